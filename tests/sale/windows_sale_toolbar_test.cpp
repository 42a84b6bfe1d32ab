/*
 * Drives the sale toolbar by its buttons and methods, then reads back its tabs, enabled states,
 * rates chip and receipt search dialog. Receipts go in as a JSON array through setReceipts and a
 * chosen one comes out through onSelectReceipt. The fixture holds one toolbar, so receipts and
 * paging offset carry over between the steps of a test but not between tests. A search has a fixed
 * order: start the task, find the dialog, act on it, and await the task last, since it ends only
 * once the dialog is answered or closed.
 */
#include "app/sale/classic/windows_sale_toolbar.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include "tests/sale/sale_widget_helpers.h"
#include "tests/support/await.h"

namespace {

using test_support::await;

// Sessions start at 101, so a tab's text tells its place in the list: receipts(4) ends with
// session 104 and "Client 4". Zero gives an empty array, not null.
Json receipts(int count) {
  Json list = Json::array();
  for (int i = 1; i <= count; ++i) list.push_back(Json{{"session", 100 + i}, {"client_name", "Client " + std::to_string(i)}});
  return list;
}

// Reads the tabs of the current page only, so ten receipts still give at most three texts.
QStringList tabTexts(const WindowsSaleToolbar& toolbar) {
  QStringList out;
  for (QPushButton* tab : toolbar.tabs()) out << tab->text();
  return out;
}

class SaleToolbarTest : public ::testing::Test {
 protected:
  // The name must belong to a button of the toolbar: findChild gives null otherwise, and the
  // callers use the result without a check.
  QToolButton* tool(const char* name) { return toolbar.findChild<QToolButton*>(name); }
  bool newerEnabled() { return tool("saleNewerReceipts")->isEnabled(); }
  bool olderEnabled() { return tool("saleOlderReceipts")->isEnabled(); }
  WindowsSaleToolbar toolbar;
};

TEST_F(SaleToolbarTest, PagingByThree) {
  struct Case {
    int count;
    QStringList tabs;
    bool older;
  };
  // One toolbar takes the three lists in turn, and the four receipts must come last because the
  // clicks after the loop page through them.
  for (const Case& c : {Case{0, {}, false}, Case{3, {"• 101", "• 102", "• 103"}, false},
                        Case{4, {"• 101", "• 102", "• 103"}, true}}) {
    toolbar.setReceipts(receipts(c.count));
    EXPECT_EQ(tabTexts(toolbar), c.tabs) << c.count;
    EXPECT_FALSE(newerEnabled()) << c.count;
    EXPECT_EQ(olderEnabled(), c.older) << c.count;
    // Search does not depend on the number of receipts; with none, its dialog shows a message
    // instead.
    EXPECT_TRUE(tool("saleSearchReceipt")->isEnabled()) << c.count;
  }
  // Four: older leaves the fourth alone, newer returns to the first three.
  tool("saleOlderReceipts")->click();
  EXPECT_EQ(tabTexts(toolbar), QStringList{"• 104"});
  EXPECT_TRUE(newerEnabled());
  EXPECT_FALSE(olderEnabled());
  tool("saleNewerReceipts")->click();
  EXPECT_EQ(tabTexts(toolbar), (QStringList{"• 101", "• 102", "• 103"}));
}

TEST_F(SaleToolbarTest, AShrunkListClampsTheOffset) {
  toolbar.setReceipts(receipts(10));
  toolbar.showOlder();
  // Two steps of three take the offset from 0 to 3 to 6.
  toolbar.showOlder();
  EXPECT_EQ(toolbar.clampedOffset(), 6);
  // Offset 6 lies past a list of two, so it falls back to the last index, 1, and not to 0: only
  // 102 shows and there is still something newer.
  toolbar.setReceipts(receipts(2));
  EXPECT_EQ(tabTexts(toolbar), QStringList{"• 102"});
  EXPECT_TRUE(newerEnabled());
  // The step has to start from the clamped 1, where 1 - 3 stops at 0. Starting from the old 6
  // would give 3, which clamps to 1 again, and 101 would stay out of reach.
  toolbar.showNewer();
  EXPECT_EQ(toolbar.clampedOffset(), 0);
  EXPECT_EQ(tabTexts(toolbar), (QStringList{"• 101", "• 102"}));
}

TEST_F(SaleToolbarTest, TabsSelectAndShowTheShownReceipt) {
  toolbar.setReceipts(receipts(3));
  // The session alone is enough to mark the matching tab.
  toolbar.setShownReceipt(Json{{"session", 102}});
  std::vector<Json> selected;
  toolbar.onSelectReceipt = [&](Json r) { selected.push_back(r); };
  ASSERT_EQ(toolbar.tabs().size(), 3u);
  EXPECT_FALSE(toolbar.tabs()[0]->property("selected").toBool());
  EXPECT_TRUE(toolbar.tabs()[1]->property("selected").toBool());
  toolbar.tabs()[2]->click();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]["session"], 103);
}

TEST_F(SaleToolbarTest, BusyDisablesEveryControl) {
  toolbar.setReceipts(receipts(5));
  // At offset 3 of 5 the newer button would be enabled, so finding it disabled below is the work
  // of setBusy and not of the paging.
  toolbar.showOlder();
  toolbar.setBusy(true);
  const auto buttons = toolbar.findChildren<QAbstractButton*>();
  // Without a lower bound the loop would also pass if no button were found.
  ASSERT_GE(buttons.size(), 9);
  for (QAbstractButton* b : buttons) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_EQ(tabTexts(toolbar), (QStringList{"• 104", "• 105"}));
}

TEST(SaleToolbarRates, BuyAndSellRates) {
  // A missing buying rate shows as a dash, a missing selling rate as 0.
  EXPECT_EQ(WindowsSaleToolbar::ratesText(Json::object()), " A  —  V  0");
  EXPECT_EQ(WindowsSaleToolbar::ratesText(Json{{"rate_buy", 132.5}, {"rate", 135.0}}), " A  132.5  V  135");
}

// The rates chip shows its whole text under the program's look, whatever the
// rates' lengths, in the bar of a 1000 or 1280 px window, and still after
// the appearance is switched while it is shown: the label is as wide as its
// text asks and lies wholly inside the chip.
TEST(SaleToolbarRates, TheChipShowsItsWholeText) {
  test_support::ProgramLook look;
  const Json rates[] = {Json::object(), Json{{"rate_buy", 7}, {"rate", 8}},
                        Json{{"rate_buy", 132.5}, {"rate", 135.25}},
                        Json{{"rate_buy", 123456.789}, {"rate", 1234567.5}}};
  for (int width : {1000, 1280}) {
    for (const Json& settings : rates) {
      // Each case begins light again, because the one before it ended dark.
      look.apply(false);
      QWidget window;
      auto* toolbar = new WindowsSaleToolbar(&window);
      toolbar->setSettings(settings);
      toolbar->setReceipts(receipts(3));
      window.resize(width, 60);
      toolbar->resize(width, 44);
      window.show();
      auto* chip = toolbar->findChild<QPushButton*>("saleRates");
      auto* label = chip->findChild<QLabel*>("saleRatesText");
      ASSERT_TRUE(test_support::spinUntil([&] { return label->isVisible(); }));
      for (bool dark : {false, true}) {
        SCOPED_TRACE(testing::Message() << width << (dark ? " dark " : " light ") << settings.dump());
        if (dark) look.apply(true);
        // Gives the event loop ten short turns, so that style and layout changes are done before
        // anything is measured.
        for (int i = 0; i < 10; ++i) test_support::spin(std::chrono::milliseconds(5));
        QTextDocument shown;
        // The label holds rich text, so it is parsed to plain text and its no-break spaces are
        // made ordinary ones before the comparison.
        shown.setHtml(label->text());
        EXPECT_EQ(shown.toPlainText().replace(QChar(0xA0), ' ').toStdString(),
                  ("$ " + WindowsSaleToolbar::ratesText(settings)).toStdString());
        EXPECT_GE(label->width(), label->sizeHint().width());
        EXPECT_TRUE(chip->rect().contains(label->geometry()));
      }
    }
  }
}

TEST(SaleToolbarSearch, MatchesSessionAndClientWithoutCase) {
  const Json list = Json::array({{{"session", "F-12"}, {"client_name", "Marie Dupont"}},
                                 {{"session", 340}},
                                 {{"session", "F-13"}, {"client_name", "Jean"}}});
  auto sessions = [&](const QString& query) {
    QStringList out;
    // dump() keeps the quotes of a string, which tells the session "F-12" from the number 340.
    for (const Json& r : WindowsSaleToolbar::matchingReceipts(list, query)) out << QString::fromStdString(r["session"].dump());
    return out;
  };
  EXPECT_EQ(sessions("marie"), QStringList{"\"F-12\""});
  EXPECT_EQ(sessions("f-1"), (QStringList{"\"F-12\"", "\"F-13\""}));
  EXPECT_EQ(sessions("340"), QStringList{"340"});
  // The blanks of the query are part of it: "340 " still matches "340 " + "".
  EXPECT_EQ(sessions("340 "), QStringList{"340"});
  // The text searched is the session, a blank and the client name, as in "f-13 jean": " jean"
  // finds the joining blank, while "jean " fails because nothing follows the name.
  EXPECT_EQ(sessions(" jean"), QStringList{"\"F-13\""});
  EXPECT_EQ(sessions("jean "), QStringList{});
}

TEST_F(SaleToolbarTest, SearchDialogFiltersAndChooses) {
  toolbar.setReceipts(Json::array({{{"session", "F-12"}, {"client_name", "Marie"}, {"currency_label", "HTG"}, {"total", 250}},
                                   {{"session", "F-13"}}}));
  std::vector<Json> selected;
  toolbar.onSelectReceipt = [&](Json r) { selected.push_back(r); };
  auto task = toolbar.searchReceipts();
  QDialog* dialog = sale_test::openDialog("saleReceiptSearch");
  ASSERT_NE(dialog, nullptr);
  auto* list = dialog->findChild<QListWidget*>("saleReceiptSearchList");
  EXPECT_EQ(list->count(), 2);
  // Typed capitals are searched in lower case.
  dialog->findChild<QLineEdit*>("saleReceiptSearchField")->setText("F-13");
  // Read without spinning: the list must already be filtered when setText returns.
  ASSERT_EQ(list->count(), 1);
  auto* entry = list->itemWidget(list->item(0))->findChild<QLabel*>("saleReceiptSearchEntry");
  // This receipt has no client_name, so the row falls back to the counter client.
  EXPECT_TRUE(entry->text().contains("Client comptoir"));
  emit list->itemClicked(list->item(0));
  await(std::move(task));
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0]["session"], "F-13");
}

// (A double click's first click already opens it.)
TEST_F(SaleToolbarTest, AReceiptOpensFromAnywhereOnItsRowOrByEnter) {
  toolbar.setReceipts(Json::array({Json{{"session", 12}, {"client_name", "Anne Durand"}, {"total", 80}},
                                   Json{{"session", 13}, {"client_name", "Paul"}, {"total", 90}}}));
  std::vector<Json> selected;
  toolbar.onSelectReceipt = [&](Json r) { selected.push_back(r); };
  for (const char* way : {"click on the number", "Enter"}) {
    SCOPED_TRACE(way);
    // Both ways share the vector, so the first one's receipt must not count for the second.
    selected.clear();
    auto task = toolbar.searchReceipts();
    QDialog* dialog = sale_test::openDialog("saleReceiptSearch");
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>("saleReceiptSearchList");
    // The row's rectangle is only meaningful once the list is shown and filled.
    ASSERT_TRUE(test_support::spinUntil([&] { return list->isVisible() && list->count() == 2; }));
    const QRect row = list->visualItemRect(list->item(1));
    const QPoint onTitle(row.left() + 20, row.center().y());
    if (std::string(way) == "Enter") {
      list->setFocus();
      list->setCurrentRow(1);
      QTest::keyClick(list, Qt::Key_Return);
    } else {
      // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to
      // the list itself.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, onTitle);
    }
    await(std::move(task));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]["session"], 13);
  }
}

TEST_F(SaleToolbarTest, SearchDialogWithoutReceipts) {
  auto task = toolbar.searchReceipts();
  QDialog* dialog = sale_test::openDialog("saleReceiptSearch");
  ASSERT_NE(dialog, nullptr);
  auto* list = dialog->findChild<QListWidget*>("saleReceiptSearchList");
  // The single row is the message, not a receipt.
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "Aucune fiche chargée.");
  sale_test::press(dialog, "saleReceiptSearchClose");
  await(std::move(task));
}

}  // namespace

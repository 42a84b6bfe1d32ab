// What the stock tools page itself decides, offscreen: which parts show for
// each view, the tables' width, and what a row being edited hides or disables.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include "app/stock_tools/windows_stock_tools.h"
#include "tests/stock_tools/stock_tools_fixture.h"

namespace {

using namespace stock_tools_test;
using test_support::await;
using test_support::until;

// These tests build the real page on the fake service and look its widgets up by object name, so
// renaming a widget in the page breaks them. The answers a test needs have to be set before
// open(), because opening already loads the list.
class StockToolsView : public test_support::SignedInCompany {
 protected:
  // The page opened on a kind, shown and settled.
  std::unique_ptr<WindowsStockTools> open(const QString& kind, int width = 1280) {
    // The wait covers both the restored state and the end of the first load, and the extra
    // processEvents() lets the widgets follow that state before a test looks at them. The check is
    // an EXPECT because a function that returns a value can't use ASSERT, so the page is returned
    // even if the wait fails.
    auto page = std::make_unique<WindowsStockTools>(api, kind, "Pertes et surplus");
    page->resize(width, 720);
    page->show();
    EXPECT_TRUE(until([&] { return page->state().restored() && !page->state().busy(); }));
    QCoreApplication::processEvents();
    return page;
  }
  template <typename T = QWidget>
  static T* shown(QWidget* page, const QString& name) {
    // findChildren() also returns hidden widgets, so a null result means either that the widget
    // doesn't exist or that it isn't visible. isVisible() needs every ancestor to be shown too,
    // which is why open() calls show() first.
    for (T* w : page->findChildren<T*>(name))
      if (w->isVisible()) return w;
    return nullptr;
  }
  static QStringList texts(QWidget* page, const QString& name) {
    QStringList out;
    for (QLabel* l : page->findChildren<QLabel*>(name))
      if (l->isVisible()) out << l->text();
    return out;
  }
};

TEST_F(StockToolsView, TheLowStockReportShowsItsGroupsWithoutViewButtons) {
  // The categories arrive as b, none, a, b. The bands keep the order of first appearance rather
  // than the alphabet, and Eau joins the B band that Jus opened, so three bands come out of four
  // rows.
  answer("tools_list", listReply({{{"group", "product"}, {"category", "b"}, {"name", "Jus"}, {"quantity", 2}, {"limit", 5}},
                                  {{"group", "product"}, {"name", "Sel"}, {"quantity", 0}, {"limit", 3}},
                                  {{"group", "product"}, {"category", "a"}, {"name", "Riz"}, {"quantity", 1}, {"limit", 4}},
                                  {{"group", "product"}, {"category", "b"}, {"name", "Eau"}, {"quantity", 1}, {"limit", 9}}}));
  auto page = open("low", 900);
  EXPECT_EQ(shown(page.get(), "stockToolsViewLoss"), nullptr);
  EXPECT_EQ(texts(page.get(), "stockToolsBand"), (QStringList{"B", "SANS CATÉGORIE", "A"}));
  // All the rows belong to the product group, so the only empty message is the one for materials.
  EXPECT_EQ(texts(page.get(), "stockToolsEmpty"), QStringList{"Aucun materiel en rupture de stock !"});
  for (QWidget* table : page->findChildren<QWidget*>("stockToolsTable")) EXPECT_GE(table->minimumWidth(), 900);
  // Narrower than its tables, the page scrolls them sideways.
  auto* scroll = shown<QScrollArea>(page.get(), "stockToolsTableScroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_LT(scroll->viewport()->width(), 900);
  EXPECT_EQ(texts(page.get(), "stockToolsPageLabel"), QStringList{"Page 1"});

  // This second answer has no rows and sets logistics_only. The product group then disappears,
  // while the material group stays visible even though it is empty.
  answer("tools_list", listReply({}, {{"logistics_only", true}}));
  await(page->state().load());
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(page.get(), "stockToolsGroup-product"), nullptr);
  EXPECT_NE(shown(page.get(), "stockToolsGroup-material"), nullptr);
}

TEST_F(StockToolsView, EditingACashRowHidesTheNewAdjustmentAndStopsNavigation) {
  // "more" is what makes Next available here, so finding it disabled during the edit and enabled
  // after the cancel shows that the edit alone blocks it. The null currency still gives amounts in
  // GDES.
  answer("tools_list", listReply({cashRow(5), cashRow(6)}, {{"more", true}, {"currency", nullptr}}));
  auto page = open("cashloss");
  EXPECT_NE(shown(page.get(), "stockToolsAdjustment"), nullptr);
  // No "total_count": the rows of the page.
  EXPECT_EQ(texts(page.get(), "stockToolsStat-Opérations"), QStringList{"2"});
  EXPECT_EQ(texts(page.get(), "stockToolsStat-Pertes"), QStringList{"0.00 GDES"});
  auto* edit = shown<QToolButton>(page.get(), "stockToolsRow-0-edit");
  ASSERT_NE(edit, nullptr);
  edit->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(page.get(), "stockToolsAdjustment"), nullptr);
  // Unlike the adjustment form, these controls stay visible and are only disabled. shown() would
  // return null for a hidden one and the call on it would crash.
  for (const char* name : {"stockToolsDate", "stockToolsViewLoss", "stockToolsViewCash"})
    EXPECT_FALSE(shown(page.get(), name)->isEnabled()) << name;
  EXPECT_FALSE(shown(page.get(), "stockToolsNext")->isEnabled());
  EXPECT_NE(shown(page.get(), "stockToolsRow-0-save"), nullptr);
  EXPECT_EQ(shown(page.get(), "stockToolsRow-0-edit"), nullptr);
  // Only the edited row swaps its edit button for save and cancel; the other row keeps its own.
  EXPECT_NE(shown(page.get(), "stockToolsRow-1-edit"), nullptr);
  shown<QToolButton>(page.get(), "stockToolsRow-0-cancel")->click();
  QCoreApplication::processEvents();
  EXPECT_NE(shown(page.get(), "stockToolsAdjustment"), nullptr);
  EXPECT_TRUE(shown(page.get(), "stockToolsNext")->isEnabled());
}

TEST_F(StockToolsView, EditingADraftClosesTheEntryLineAndHidesTheConfirmButtons) {
  answer("tools_list", listReply({lossRow(8, Json::object()), lossRow(9, Json::object(), Json::array({"confirm"}))}));
  answer("tools_lookup", Json{{"rows", Json::array({{{"id", 4}, {"name", "Sac"}}})}});
  auto page = open("loss");
  // The hook stands in for the product selection window and returns a product at once, so
  // selectProduct() finishes without anyone choosing.
  page->state().hooks.lookup = [](BusinessApi, QString, QString) -> QCoro::Task<std::optional<Json>> {
    co_return Json{{"id", 40}, {"name", "Huile"}};
  };
  await(page->state().selectProduct());
  QCoreApplication::processEvents();
  EXPECT_NE(shown(page.get(), "stockToolsEntry"), nullptr);
  // Row 1 has to show its confirm button before the edit, otherwise its absence afterwards would
  // prove nothing.
  EXPECT_NE(shown(page.get(), "stockToolsRow-1-confirm"), nullptr);
  // Row 0 is the one edited, yet the confirm button of row 1 goes too: confirming is withdrawn
  // from the whole list during an edit.
  await(page->state().editLoss(page->state().rows()[0]));
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(page.get(), "stockToolsEntry"), nullptr);
  EXPECT_EQ(shown(page.get(), "stockToolsRow-0-confirm"), nullptr);
  EXPECT_EQ(shown(page.get(), "stockToolsRow-1-confirm"), nullptr);
  EXPECT_NE(shown(page.get(), "stockToolsRow-0-save"), nullptr);
  EXPECT_NE(shown(page.get(), "stockToolsQuantity"), nullptr) << "the row's own QT field";
}

TEST_F(StockToolsView, AWaitingChangeSaysSoAndOnlyReprendreActs) {
  // The pending request is written to the store before the page exists, under the name that ends
  // with the page's kind, so open("loss") restores it as a change left by an earlier session.
  await(WindowsFinanceStore::write(api, "stock-tools-loss",
                                   Json{{"pending", {{"action", "tools_save"}, {"payload", {{"kind", "loss"}}}}}}));
  answer("tools_list", listReply({lossRow(8, Json::object())}));
  auto page = open("loss");
  ASSERT_NE(shown(page.get(), "stockToolsPending"), nullptr);
  EXPECT_TRUE(shown(page.get(), "stockToolsResume")->isEnabled());
  EXPECT_FALSE(shown(page.get(), "stockToolsRefresh")->isEnabled());
  EXPECT_FALSE(shown(page.get(), "stockToolsSearchProduct")->isEnabled());
  EXPECT_FALSE(shown(page.get(), "stockToolsRow-0-edit")->isEnabled());
  EXPECT_FALSE(shown(page.get(), "stockToolsViewCash")->isEnabled());
  answer("tools_save", Json{{"saved", true}});
  shown<QPushButton>(page.get(), "stockToolsResume")->click();
  // The click only starts the resend. The page unlocks once the answer to tools_save has arrived,
  // hence the wait before looking at the widgets.
  ASSERT_TRUE(until([&] { return !page->state().locked(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(page.get(), "stockToolsPending"), nullptr);
  EXPECT_TRUE(shown(page.get(), "stockToolsSearchProduct")->isEnabled());
}

}  // namespace

/*
 * Drives the cash register bar against a fake service and checks what a cashier sees and what is
 * sent. The first tests call two static functions that turn JSON into text; the others build a bar
 * on a parent that is never shown. Each of those scripts the service's replies, starts a task on
 * the bar, awaits it, then reads labels, buttons and recorded requests. Where a dialog is involved
 * the task stays pending while the test presses a button, and only then is it awaited.
 */
#include "app/sale/windows_cash_register_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include "tests/data/cache_test_fixture.h"
#include "tests/sale/sale_widget_helpers.h"
#include "tests/support/await.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

// The rows follow the precedence: an error beats everything, then a sync message, then a missing
// status, then open or closed. The first row has an open register number 4 as well as an error,
// and only the error is shown.
TEST(CashRegisterBarMessage, FirstRuleThatAppliesWins) {
  struct Case {
    const char* name;
    // Empty means no status has been received yet, which differs from a status that says the
    // register is closed.
    std::optional<Json> status;
    std::optional<QString> error;
    QString expected;
  };
  // The register number comes as an integer (12) or as text ("LOCAL-3"), and both must print. With
  // a sync message the number is left out, so LOCAL-1 does not appear in the expected text.
  const Case cases[] = {
      {"error first", Json{{"open", true}, {"number", 4}}, QString("Caisse introuvable."), "Caisse introuvable."},
      {"sync message, open", Json{{"open", true}, {"number", "LOCAL-1"}, {"sync_message", "1 opération(s) à synchroniser"}},
       std::nullopt, "Caisse ouverte · 1 opération(s) à synchroniser"},
      {"sync message, closed", Json{{"open", false}, {"sync_message", "Refusé"}}, std::nullopt, "Caisse fermée · Refusé"},
      {"no status", std::nullopt, std::nullopt, "Vérification de la caisse…"},
      {"open online", Json{{"open", true}, {"number", 12}}, std::nullopt, "Caisse n° 12 ouverte"},
      {"open locally", Json{{"open", true}, {"number", "LOCAL-3"}, {"offline", true}}, std::nullopt,
       "Caisse n° LOCAL-3 ouverte · locale"},
      {"closed", Json{{"enabled", true}, {"open", false}}, std::nullopt, "Caisse fermée — ouvrez-la avant de vendre."},
  };
  // The texts are compared as std::string so that a mismatch prints readably, and the case's name
  // tells which row failed.
  for (const Case& c : cases)
    EXPECT_EQ(WindowsCashRegisterBar::message(c.status, c.error).toStdString(), c.expected.toStdString()) << c.name;
}

// A row has five cells: number, opener, start, end, closer. The all-zero end date marks a register
// still open and becomes "Ouverte"; the absent "agentfin" becomes an empty cell, so the row keeps
// its five columns.
TEST(CashRegisterBarHistory, RowsShowOpenRegistersAndMissingCloser) {
  EXPECT_EQ(WindowsCashRegisterBar::historyRow(Json{{"caisse", 7},
                                                     {"agentouverture", "Anne"},
                                                     {"debut", "2026-12-19 08:00:00"},
                                                     {"fin", "0000-00-00 00:00:00"}}),
            (QStringList{"7", "Anne", "2026-12-19 08:00:00", "Ouverte", ""}));
  // Here the number is the text "6" where the row above had the integer 7; both come out as plain
  // text.
  EXPECT_EQ(WindowsCashRegisterBar::historyRow(Json{{"caisse", "6"},
                                                     {"agentouverture", "Anne"},
                                                     {"debut", "2026-12-18 08:00:00"},
                                                     {"fin", "2026-12-18 18:00:00"},
                                                     {"agentfin", "Marc"}}),
            (QStringList{"6", "Anne", "2026-12-18 08:00:00", "2026-12-18 18:00:00", "Marc"}));
}

// The widgets are found by object name, so renaming one in the bar breaks these tests.
class CashRegisterBarTest : public sale_test::ClassicGatewayTest {
 protected:
  // isVisible() would be false for every child, since the host is never shown. isHidden() reports
  // only whether the widget itself was hidden.
  static bool shown(QWidget* w) { return !w->isHidden(); }
  QPushButton* button(const char* name) { return bar.findChild<QPushButton*>(name); }
  QToolButton* tool(const char* name) { return bar.findChild<QToolButton*>(name); }
  QString text() { return bar.findChild<QLabel*>("cashRegisterMessage")->text(); }

  QWidget host;  // the workspace around the bar, never shown here
  // The host owns the bar as its Qt parent and deletes it, so nothing here may delete it again.
  // The host is declared first because the bar's initialiser takes its address.
  WindowsCashRegisterBar& bar = *new WindowsCashRegisterBar(api, &host);
};

// Loads three statuses in turn. Each reply must fully replace the one before, with no permission
// carried over from it.
TEST_F(CashRegisterBarTest, StatusDecidesTheButtons) {
  std::vector<std::optional<Json>> told;
  bar.setOnStatus([&](std::optional<Json> s) { told.push_back(std::move(s)); });
  answer("cash_register_status", Json{{"enabled", true}, {"open", false}, {"can_view_history", true}});
  await(bar.loadStatus());
  EXPECT_EQ(text(), "Caisse fermée — ouvrez-la avant de vendre.");
  EXPECT_TRUE(shown(button("cashRegisterOpen")));
  EXPECT_FALSE(shown(button("cashRegisterClose")));
  EXPECT_TRUE(shown(tool("cashRegisterHistory")));
  // One load makes exactly one call to the listener.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].has_value());

  // Without "enabled" the bar shows but never offers the opening.
  answer("cash_register_status", Json{{"open", true}, {"number", 5}, {"can_close", true}});
  // This reply has no "can_view_history", so the history button shown by the first load must go.
  // The close button appears because the register is open and "can_close" is set.
  await(bar.loadStatus());
  EXPECT_EQ(text(), "Caisse n° 5 ouverte");
  EXPECT_FALSE(shown(button("cashRegisterOpen")));
  EXPECT_TRUE(shown(button("cashRegisterClose")));
  EXPECT_FALSE(shown(tool("cashRegisterHistory")));
  EXPECT_FALSE(bar.isHidden());

  // Only an explicit false hides the whole bar; the previous reply lacked the field and the bar
  // stayed.
  answer("cash_register_status", Json{{"enabled", false}});
  await(bar.loadStatus());
  EXPECT_TRUE(bar.isHidden());
}

// The listener is told of a failure too, with an empty status, so that it does not go on with an
// older one.
TEST_F(CashRegisterBarTest, AFailedLoadLeavesOnlyTheRefreshAndTheError) {
  std::vector<std::optional<Json>> told;
  bar.setOnStatus([&](std::optional<Json> s) { told.push_back(std::move(s)); });
  answer("cash_register_status", Json{{"error", "Accès refusé."}}, 403);
  await(bar.loadStatus());
  EXPECT_FALSE(bar.status().has_value());
  ASSERT_TRUE(bar.error().has_value());
  // Only the beginning is compared, so whatever follows the service's message is left open.
  EXPECT_TRUE(text().startsWith("Accès refusé."));
  EXPECT_FALSE(shown(button("cashRegisterOpen")));
  EXPECT_FALSE(shown(button("cashRegisterClose")));
  EXPECT_FALSE(shown(tool("cashRegisterHistory")));
  EXPECT_TRUE(shown(tool("cashRegisterRefresh")));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].has_value());
  EXPECT_FALSE(bar.working());
}

// The close button is not in the list because a closed register does not offer it.
TEST_F(CashRegisterBarTest, BusyDisablesEveryButton) {
  answer("cash_register_status", Json{{"enabled", true}, {"open", false}, {"can_view_history", true}});
  await(bar.loadStatus());
  bar.setBusy(true);
  // The list's type is spelled out because the two button classes share only a base class, and a
  // bare braced list could not deduce it.
  for (QWidget* w : std::initializer_list<QWidget*>{button("cashRegisterOpen"), tool("cashRegisterHistory"),
                                                    tool("cashRegisterRefresh")})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  bar.setBusy(false);
  EXPECT_TRUE(tool("cashRegisterRefresh")->isEnabled());
}

// Three openings in a row: cancelled, accepted but already open, accepted and created. Only the
// last may raise the counter.
TEST_F(CashRegisterBarTest, OpeningAsksFirstAndTellsOnlyACreatedRegister) {
  answer("cash_register_status", Json{{"enabled", true}, {"open", false}});
  await(bar.loadStatus());
  int opened = 0;
  bar.setOnOpened([&] { ++opened; });

  // Cancelled: nothing is sent.
  auto cancelled = bar.openRegister();
  QDialog* confirm = sale_test::openDialog("cashOpenConfirm");
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->findChild<QLabel*>("cashOpenConfirmText")->text(),
            "Une nouvelle caisse sera ouverte à votre nom. Son numéro sera attribué automatiquement.");
  sale_test::press(confirm, "cashOpenConfirmCancel");
  await(std::move(cancelled));
  EXPECT_TRUE(service.requestsFor("cash_open").empty());

  // Already open: the bar follows the reply without a fresh basket.
  answer("cash_open", Json{{"enabled", true}, {"open", true}, {"number", 8}, {"created", false}});
  auto again = bar.openRegister();
  sale_test::press(sale_test::openDialog("cashOpenConfirm"), "cashOpenConfirmAccept");
  await(std::move(again));
  // With "created" false the label still moves to number 8, but the listener is not called.
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(text(), "Caisse n° 8 ouverte");

  answer("cash_open", Json{{"enabled", true}, {"open", true}, {"number", 9}, {"created", true}});
  auto created = bar.openRegister();
  sale_test::press(sale_test::openDialog("cashOpenConfirm"), "cashOpenConfirmAccept");
  await(std::move(created));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(text(), "Caisse n° 9 ouverte");
  // Two requests for three attempts: the cancelled one sent none.
  EXPECT_EQ(service.requestsFor("cash_open").size(), 2u);
  // The status is not asked again after an opening.
  EXPECT_EQ(service.requestsFor("cash_register_status").size(), 1u);
}

// Unlike a failed load, a refused opening leaves the known status in place and only puts the error
// text over it.
TEST_F(CashRegisterBarTest, ARefusedOpeningKeepsTheStatus) {
  answer("cash_register_status", Json{{"enabled", true}, {"open", false}});
  await(bar.loadStatus());
  answer("cash_open", Json{{"error", "Caisse déjà ouverte ailleurs."}}, 409);
  auto task = bar.openRegister();
  sale_test::press(sale_test::openDialog("cashOpenConfirm"), "cashOpenConfirmAccept");
  await(std::move(task));
  EXPECT_TRUE(bar.status().has_value());
  EXPECT_TRUE(text().startsWith("Caisse déjà ouverte ailleurs."));
  EXPECT_FALSE(bar.working());
}

TEST_F(CashRegisterBarTest, TwoQuickRefreshesRunOne) {
  answer("cash_register_status", Json{{"enabled", true}, {"open", false}});
  // The 100 ms delay keeps the first refresh in flight while the second one starts; with an
  // immediate reply the overlap might never happen.
  service.handle("cash_register_status", [](const RecordedRequest&) {
    return FakeReply::json(Json{{"enabled", true}, {"open", false}}).after(std::chrono::milliseconds(100));
  });
  auto first = bar.refresh();
  auto second = bar.refresh();
  // Both tasks are awaited, so neither is still running when the bar is destroyed.
  await(std::move(second));
  await(std::move(first));
  EXPECT_EQ(service.requestsFor("cash_register_status").size(), 1u);
  EXPECT_FALSE(bar.working());
}

TEST_F(CashRegisterBarTest, HistoryListsTheRegistersInTheReplysOrder) {
  answer("cash_register_history",
         Json{{"registers", Json::array({{{"caisse", 3},
                                          {"agentouverture", "Anne"},
                                          {"debut", "2026-12-19 08:00:00"},
                                          {"fin", "0000-00-00 00:00:00"}},
                                         {{"caisse", 2},
                                          {"agentouverture", "Marc"},
                                          {"debut", "2026-12-18 08:00:00"},
                                          {"fin", "2026-12-18 18:00:00"},
                                          {"agentfin", "Anne"}}})}});
  // The dialog opens before the reply is in, so the table has to be waited for separately.
  auto task = bar.showHistory();
  QDialog* dialog = sale_test::openDialog("cashHistoryDialog");
  ASSERT_NE(dialog, nullptr);
  QTableWidget* table = nullptr;
  // Waits at most 500 rounds of 10 ms, about five seconds; the assertion after the loop turns a
  // timeout into a failure.
  for (int i = 0; i < 500 && !table; ++i) {
    table = dialog->findChild<QTableWidget*>("cashHistoryTable");
    if (!table) test_support::spin(std::chrono::milliseconds(10));
  }
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "N°");
  EXPECT_EQ(table->horizontalHeaderItem(4)->text(), "Fermée par");
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(table->item(0, 0)->text(), "3");
  // Column 3 is the end date, with the same "Ouverte" rule as historyRow; column 4 is the closer.
  EXPECT_EQ(table->item(0, 3)->text(), "Ouverte");
  EXPECT_EQ(table->item(1, 4)->text(), "Anne");
  // The task ends with the dialog, so closing must come before the await.
  sale_test::press(dialog, "cashHistoryClose");
  await(std::move(task));
}

// With no registers a label gives the answer, so this test waits for the label and not for a
// table.
TEST_F(CashRegisterBarTest, EmptyHistorySaysSo) {
  answer("cash_register_history", Json{{"registers", Json::array()}});
  auto task = bar.showHistory();
  QDialog* dialog = sale_test::openDialog("cashHistoryDialog");
  ASSERT_NE(dialog, nullptr);
  QLabel* message = nullptr;
  for (int i = 0; i < 500 && !message; ++i) {
    message = dialog->findChild<QLabel*>("cashHistoryMessage");
    if (!message) test_support::spin(std::chrono::milliseconds(10));
  }
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text(), "Aucune caisse.");
  sale_test::press(dialog, "cashHistoryClose");
  await(std::move(task));
}

}  // namespace

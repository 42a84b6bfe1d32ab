// A manager chasing client credit through the whole program on the fake
// service: sign in, open the shop, "Services", the tile "Dettes", choose a
// client, pay one sheet in cash and one by cheque, then the synchronisation
// sends each payment once; a payment on the client's account goes to the
// service; an overpayment is refused and the screen unlocks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/data/offline_operations.h"
#include "app/finance/windows_debts.h"
#include "app/shell/main.h"
#include "app/shell/workspace_flow.h"
#include "tests/debts/debts_fixture.h"
#include "tests/support/program_road.h"

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

class DebtsRoad : public test_support::ProgramRoad {
 protected:
  DebtsRoad() {
    Json select = test_support::opened("7", true);
    select["permissions"] = Json{{"services", true}, {"credit", true}};
    serveSignIn(select);
    quietBackground();
    book.modes = true;
    service.handle("finance_list", [this](const RecordedRequest& r) { return FakeReply::json(book.answer(r.json())); });
    answer("cash_register_status", FakeReply::json(Json{{"enabled", false}}));
  }

  WindowsDebts* openDebts(TavrinoShopApp& app) {
    signIn(app);
    click("desktop-nav-Services");
    click("service-Dettes");
    auto* debts = find<WindowsDebts>("debtsPage");
    if (debts) until([&] { return !debts->state().busy(); });
    return debts;
  }

  // The payment line widgets of the table of the shown month, in sheet order.
  template <typename T>
  std::vector<T*> lineWidgets(const QString& name) {
    std::vector<T*> out;
    auto* table = find<QTableView>("debtsTable");
    if (!table) return out;
    for (int r = 0; r < table->model()->rowCount(); ++r)
      for (int c = 0; c < table->model()->columnCount(); ++c)
        if (auto* w = qobject_cast<T*>(table->indexWidget(table->model()->index(r, c))); w && w->objectName() == name)
          out.push_back(w);
    return out;
  }

  debts_test::DebtBook book;
};

TEST_F(DebtsRoad, CashAndChequeFromTheTileThenEachSentOnce) {
  // Two sheets of Anne in December.
  book.sheets.push_back(debts_test::sheet(20, 77, "2026-12", -80.0));
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  WindowsDebts* debts = openDebts(app);
  ASSERT_NE(debts, nullptr);
  WindowsDebtsState& state = debts->state();
  ASSERT_EQ(state.shownMonths().size(), 2u);

  // The client's link in the first table.
  QList<QTableView*> tables = debts->findChildren<QTableView*>("debtsTable");
  ASSERT_EQ(tables.size(), 2);
  QTableView* december = tables[0];
  QTest::mouseClick(december->viewport(), Qt::LeftButton, {}, december->visualRect(december->model()->index(0, 1)).center());
  ASSERT_TRUE(until([&] { return state.clientId() == 5 && !state.busy(); }));
  EXPECT_EQ(find<QWidget>("debtsClient")->property("text").toString().toStdString(), "Client : Anne Joseph");
  EXPECT_FALSE(find<QAbstractButton>("debtsMonthsRight")->isEnabled());

  std::vector<QLineEdit*> base = lineWidgets<QLineEdit>("debtsPay_base");
  ASSERT_EQ(base.size(), 2u);
  typeIn(base[0], "40");
  typeIn(base[1], "30");
  std::vector<QToolButton*> pay = lineWidgets<QToolButton>("debtsPayButton");
  ASSERT_EQ(pay.size(), 2u);
  ASSERT_EQ(pay[0]->menu()->actions().size(), 7);
  pay[0]->menu()->actions()[0]->trigger();  // "Espèces"
  ASSERT_TRUE(until([&] { return !state.busy() && state.rows().size() == 2 && state.rows()[0]["balance"] == -60.0; }));
  EXPECT_EQ(state.error().value_or("").toStdString(), "");
  ASSERT_TRUE(until([&] { return lineWidgets<QLineEdit>("debtsPay_base").size() == 2; }));
  EXPECT_EQ(lineWidgets<QLineEdit>("debtsPay_base")[0]->text().toStdString(), "");
  EXPECT_EQ(lineWidgets<QLineEdit>("debtsPay_base")[1]->text().toStdString(), "30");

  // The cheque's form, prefilled with the line's amount.
  pay = lineWidgets<QToolButton>("debtsPayButton");
  ASSERT_EQ(pay.size(), 2u);
  pay[1]->menu()->actions()[4]->trigger();  // "Chèque"
  auto* amount = find<QLineEdit>("transactionBase");
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->text().toStdString(), "30.00");
  find<QComboBox>("transactionBank")->setCurrentIndex(2);
  type("transactionReference", "CHQ-1");
  click("transactionSave");
  ASSERT_TRUE(until([&] { return !state.busy() && state.rows().size() == 2 && state.rows()[1]["balance"] == -50.0; }));
  EXPECT_EQ(state.error().value_or("").toStdString(), "");
  EXPECT_EQ(state.localPending(), 2);
  EXPECT_EQ(sent("finance_save"), 0u);

  // The synchronisation sends both, each once with its key.
  answer("finance_save", FakeReply::json({{"saved", true}, {"record_id", 1}}));
  test_support::await(OfflineOperations::sync(state.api()));
  test_support::await(OfflineOperations::sync(state.api()));
  const auto saves = service.requestsFor("finance_save");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0].json()["payment_mode"], 0);
  EXPECT_EQ(saves[1].json()["payment_mode"], 4);
  EXPECT_EQ(saves[1].json()["bank"], 2);
  EXPECT_EQ(saves[1].json()["payment_reference"], "CHQ-1");
  EXPECT_NE(saves[0].json()["request_key"], saves[1].json()["request_key"]);

  // The client's account goes to the service at once.
  base = lineWidgets<QLineEdit>("debtsPay_base");
  typeIn(base[0], "10");
  lineWidgets<QToolButton>("debtsPayButton")[0]->menu()->actions()[6]->trigger();
  click("transactionSave");  // the client's account asks for no bank nor reference
  ASSERT_TRUE(service.waitForRequests(1) && until([&] { return sent("finance_save") == 3u && !state.busy(); }));
  EXPECT_EQ(service.requestsFor("finance_save")[2].json()["payment_mode"], 6);

  // An overpayment: the journal's message, the screen unlocked, the amount kept.
  base = lineWidgets<QLineEdit>("debtsPay_base");
  typeIn(base[1], "999");
  lineWidgets<QToolButton>("debtsPayButton")[1]->menu()->actions()[0]->trigger();
  ASSERT_TRUE(until([&] { return !state.busy(); }));
  EXPECT_EQ(state.error().value_or("").toStdString(), "Le versement dépasse la dette restante.");
  EXPECT_FALSE(state.locked());
  EXPECT_EQ(lineWidgets<QLineEdit>("debtsPay_base")[1]->text().toStdString(), "999");
  EXPECT_TRUE(lineWidgets<QToolButton>("debtsPayButton")[1]->isEnabled());
  EXPECT_EQ(sent("finance_save"), 3u);
}

}  // namespace

// From the services hub's tile "Sorties" through the whole program on the
// fake service: an expense recorded by the journal at once, shown as a row of
// this PC, then sent once by the background synchronisation with its key.
#include <QTableView>

#include <gtest/gtest.h>

#include "app/data/offline_operations.h"
#include "app/finance/windows_finance_page.h"
#include "app/shell/main.h"
#include "tests/finance/finance_fixture.h"
#include "tests/support/program_road.h"

namespace {

using namespace finance_test;
using test_support::await;
using test_support::FakeReply;
using test_support::until;

class FinanceRoad : public test_support::ProgramRoad {
 protected:
  FinanceRoad() {
    serveSignIn();
    quietBackground();
    answer("cash_register_status", FakeReply::json(Json{{"enabled", false}}));
  }
};

TEST_F(FinanceRoad, TheSortiesTileRecordsAnExpenseSentOnceWithItsKey) {
  answer("finance_list", listReply({expenseRow(7, 100)}));
  answer("finance_save", {{"saved", true}, {"record_id", 700}});
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  click("desktop-nav-Services");
  click("service-Sorties");
  auto* page = find<WindowsFinancePage>("financePage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return page->state().restored() && !page->state().busy(); }));
  EXPECT_EQ(page->state().title(), "Sorties");
  type("financeName", "Carburant");
  type("financeBase", "250");
  click("financeSave");
  ASSERT_TRUE(until([&] { return page->state().rows().size() == 2 && !page->state().busy(); }));
  EXPECT_FALSE(page->state().message()) << page->state().message()->toStdString();
  // Answered by the journal at once: a row of this PC at the head.
  EXPECT_EQ(service.requestsFor("finance_save").size(), 0u);
  auto* table = find<QTableView>("financeTable");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->model()->index(0, 0).data(Qt::ToolTipRole).toString(), "Écriture de cet ordinateur");
  EXPECT_EQ(table->model()->index(1, 0).data(Qt::ToolTipRole).toString(), "Écriture du service");
  const std::string key = await(OfflineOperations::read(page->state().api()))["events"][0]["key"];

  await(OfflineOperations::sync(page->state().api()));
  const auto sends = service.requestsFor("finance_save");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].json()["request_key"], key);
  EXPECT_EQ(key.rfind("finance:", 0), 0u);
}

}  // namespace

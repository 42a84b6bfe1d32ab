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

// The main window closes while the service holds the answer to a correction.
// Whether the answer is written after the close or the service goes away,
// the closed program keeps the request it froze: the next start shows it
// pending and "Reprendre" sends it once more, unchanged and under its key,
// which the service knows.
class FinanceRoadClosing : public FinanceRoad, public ::testing::WithParamInterface<bool> {
 protected:
  // The journal opened from its tile in a new main window.
  WindowsFinancePage* openJournal(TavrinoShopApp& app) {
    app.resize(1280, 900);
    app.show();
    signIn(app);
    if (HasFatalFailure()) return nullptr;
    click("desktop-nav-Services");
    click("service-Sorties");
    auto* page = find<WindowsFinancePage>("financePage");
    if (page) {
      EXPECT_TRUE(until([&] { return page->state().restored() && !page->state().busy(); }));
    }
    return page;
  }
};

TEST_P(FinanceRoadClosing, ClosingTheWindowDuringAHeldSaveKeepsItForTheNextStart) {
  const bool answeredLate = GetParam();
  answer("finance_list", listReply({expenseRow(7, 100)}));
  answer("finance_save", FakeReply::json({{"saved", true}, {"record_id", 7}}).hold());
  {
    TavrinoShopApp app;
    WindowsFinancePage* page = openJournal(app);
    ASSERT_NE(page, nullptr);
    click("financeRowEdit");
    type("financeInlineBase", "120");
    click("financeRowSave");
    ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
    ASSERT_TRUE(page->state().pending());
    app.close();
  }
  // The window and its screens are gone; the answer comes now, or never.
  if (answeredLate) {
    EXPECT_EQ(service.release(), 1);
  } else {
    service.stop();
    service.start();
  }

  answer("finance_save", FakeReply::json({{"saved", true}, {"record_id", 7}}));
  TavrinoShopApp again;
  WindowsFinancePage* page = openJournal(again);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->state().pending());
  EXPECT_TRUE(find<QWidget>("financeResumePanel"));
  click("financeResume");
  ASSERT_TRUE(until([&] { return !page->state().pending() && !page->state().busy(); }));
  EXPECT_FALSE(page->state().message()) << page->state().message()->toStdString();
  const auto sends = service.requestsFor("finance_save");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends.front().json()["base"], 120.0);
  EXPECT_EQ(sends.front().json()["record_id"], 7);
  EXPECT_EQ(sends.back().json(), sends.front().json());
  Json stored = await(WindowsFinanceStore::read(page->state().api(), "expense"));
  EXPECT_TRUE(stored["draft"].is_null() || stored["draft"]["frozen"].is_null()) << stored.dump();
  // Nothing is sent a third time.
  await(OfflineOperations::sync(page->state().api()));
  EXPECT_EQ(service.requestsFor("finance_save").size(), 2u);
  again.close();
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FinanceRoadClosing, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("AnsweredAfterTheClose") : std::string("NeverAnswered");
                         });

}  // namespace

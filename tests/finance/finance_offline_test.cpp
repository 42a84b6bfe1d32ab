// The finance journal through the gateway's own journal: new records answered
// at once once their list is stored, sent later with their key, the stored
// list while the service is away, and refusals of the journal's own checks.
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/data/offline_operations.h"
#include "tests/data/offline_answers_fixture.h"
#include "tests/finance/finance_fixture.h"

namespace {

using namespace finance_test;
using Field = WindowsFinancePageState::Field;
using test_support::await;
using test_support::FakeReply;

class FinanceJournal : public journal_test::LocalAnswersTest {
 protected:
  void SetUp() override {
    LocalAnswersTest::SetUp();
    app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0)));
    registersOff();
  }
  Json stored(const std::string& kind) { return await(WindowsFinanceStore::read(api, kind)); }
};

TEST_F(FinanceJournal, ANewExpenseIsAnsweredAtOnceAndSentOnceWithItsKey) {
  answer("finance_list", listReply({expenseRow(7, 100)}));
  answer("finance_save", {{"saved", true}, {"record_id", 501}});
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  screen.state->type(Field::Name, "Carburant");
  screen.state->type(Field::Base, "350,5");
  await(screen.state->save());
  EXPECT_FALSE(screen.state->message()) << screen.message();
  EXPECT_FALSE(screen.state->pending());
  // The journal answered: nothing reached the service yet.
  EXPECT_EQ(sent("finance_save"), 0u);
  const Json record = journal();
  ASSERT_EQ(record["events"].size(), 1u);
  const std::string key = record["events"][0]["key"];
  EXPECT_EQ(key.rfind("finance:", 0), 0u);
  EXPECT_EQ(record["events"][0]["body"]["base"], 350.5);
  // The reloaded list shows it at the head, as a record of this PC.
  ASSERT_EQ(screen.state->rows().size(), 2u);
  const Json local = screen.state->rows()[0];
  EXPECT_LT(local["id"].get<double>(), 0);
  EXPECT_FALSE(local.contains("idcomp"));
  EXPECT_FALSE(local.value("can_edit", false));

  await(OfflineOperations::sync(api));
  await(OfflineOperations::sync(api));
  const auto sends = bodiesOf("finance_save");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0]["request_key"], key);
}

TEST_F(FinanceJournal, ACorrectionOfAServiceRowReachesTheServiceOnce) {
  answer("finance_list", listReply({expenseRow(7, 100)}));
  answer("finance_save", {{"saved", true}, {"record_id", 7}});
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  await(screen.state->edit(screen.state->rows()[0]));
  screen.state->type(Field::Base, "120");
  await(screen.state->save());
  EXPECT_FALSE(screen.state->message()) << screen.message();
  await(OfflineOperations::sync(api));
  const auto sends = bodiesOf("finance_save");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0]["record_id"], 7);
  EXPECT_EQ(sends[0]["base"], 120.0);
}

TEST_F(FinanceJournal, OfflineTheStoredListIsShownAndANewExpenseIsSentWhenTheServiceIsBack) {
  answer("finance_list", listReply({expenseRow(7, 100)}));
  {
    Screen first(api, "expense");
    ASSERT_TRUE(first.settled());
  }
  offline();
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  EXPECT_TRUE(screen.state->offline());
  EXPECT_FALSE(screen.state->message()) << screen.message();
  screen.state->type(Field::Name, "Eau");
  screen.state->type(Field::Base, "40");
  await(screen.state->save());
  EXPECT_FALSE(screen.state->pending());
  ASSERT_EQ(screen.state->rows().size(), 2u);
  EXPECT_EQ((*screen.state->shown())["local_pending"], 1);
  EXPECT_EQ(sent("finance_save"), 0u);

  api.connection()->setValue(1);
  answer("finance_save", {{"saved", true}, {"record_id", 502}});
  await(OfflineOperations::sync(api));
  EXPECT_EQ(sent("finance_save"), 1u);
}

TEST_F(FinanceJournal, ASecondDeclarationOfTheDayIsRefusedAndTheFormUnlocked) {
  answer("finance_list", listReply({}, {{"own_declaration", nullptr}}));
  Screen screen(api, "fund", "Fond de caisse");
  ASSERT_TRUE(screen.settled());
  screen.state->type(Field::Base, "2000");
  await(screen.state->save());
  EXPECT_FALSE(screen.state->message()) << screen.message();
  screen.state->type(Field::Base, "2500");
  await(screen.state->save());
  EXPECT_EQ(screen.message(), "Une déclaration existe déjà pour cette journée. Sa modification nécessite Internet.");
  EXPECT_FALSE(screen.state->pending());
  EXPECT_FALSE(screen.state->locked());
  EXPECT_EQ(screen.state->field(Field::Base), "2500");
  EXPECT_TRUE(stored("fund")["draft"]["frozen"].is_null());
  EXPECT_EQ(journal()["events"].size(), 1u);
}

TEST_F(FinanceJournal, ARequestThatWaitsForTheNetworkStaysPending) {
  // A request frozen before this PC had any expense list; the service is away.
  const Json frozen = {{"kind", "expense"}, {"operation", "save"}, {"date", kDay},  {"record_id", 0},
                       {"source", nullptr}, {"revision", nullptr}, {"base", 10.0}, {"usd", 0.0},
                       {"rate", 130.0},     {"name", "Taxi"},      {"note", ""},   {"request_key", "finance:1:9"}};
  Json draft = {{"date", kDay}, {"all_dates", false}, {"offset", 0}, {"base", "10"}, {"frozen", frozen}};
  await(WindowsFinanceStore::write(api, "expense", {{"draft", draft}}));
  offline();
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  EXPECT_EQ(screen.message(), "Ouvrez cette liste une fois avec Internet pour la télécharger.");
  ASSERT_TRUE(screen.state->pending());
  await(screen.state->save());
  EXPECT_EQ(screen.message(), "Téléchargez cette liste avant une première opération hors ligne.");
  EXPECT_TRUE(screen.state->pending());
  EXPECT_TRUE(screen.state->locked());
  EXPECT_EQ(stored("expense")["draft"]["frozen"]["request_key"], "finance:1:9");
}

// The pager's count follows the rows laid over the stored copy: new local
// rows add to it, a local deletion takes from it, and a row the service
// returns once it has the record is counted once.
struct OverlayCase {
  const char* name;
  bool away;      // the service unreachable after the copy was stored
  int added;      // new expenses recorded through the journal
  bool deleted;   // a service row deleted through the journal
  bool returned;  // synchronised, then listed by the service too
  std::size_t rows;
};

void PrintTo(const OverlayCase& c, std::ostream* out) { *out << c.name; }

class FinanceOverlayCount : public FinanceJournal, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(FinanceOverlayCount, ThePagersCountAgreesWithTheRows) {
  const OverlayCase& c = GetParam();
  std::vector<Json> served = {expenseRow(1, 10), expenseRow(2, 20), expenseRow(3, 30), expenseRow(4, 40)};
  answer("finance_list", listReply(served, {{"total_count", 4}}));
  answer("finance_save", {{"saved", true}, {"record_id", 90}});
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  if (c.away) offline();
  for (int i = 0; i < c.added; ++i) {
    screen.state->type(Field::Name, "Eau");
    screen.state->type(Field::Base, "5");
    await(screen.state->save());
    ASSERT_FALSE(screen.state->message()) << screen.message();
  }
  if (c.deleted) {
    screen.host->answerConfirm(true);
    await(screen.state->remove(screen.state->rows()[0]));
    ASSERT_FALSE(screen.state->message()) << screen.message();
  }
  if (c.returned) {
    await(OfflineOperations::sync(api));
    ASSERT_EQ(sent("finance_save"), 1u);
    served.insert(served.begin(), expenseRow(90, 5));
    answer("finance_list", listReply(served, {{"total_count", 5}}));
    screen.state->load();
    ASSERT_TRUE(screen.settled());
  }
  ASSERT_TRUE(screen.state->shown());
  EXPECT_EQ(screen.state->rows().size(), c.rows);
  EXPECT_EQ((*screen.state->shown())["total_count"], c.rows);
}

INSTANTIATE_TEST_SUITE_P(Cases, FinanceOverlayCount,
                         ::testing::Values(OverlayCase{"OnlineNothingLocal", false, 0, false, false, 4},
                                           OverlayCase{"OnlineOneWaiting", false, 1, false, false, 5},
                                           OverlayCase{"OfflineNothingLocal", true, 0, false, false, 4},
                                           OverlayCase{"OfflineOneNew", true, 1, false, false, 5},
                                           OverlayCase{"OfflineThreeNew", true, 3, false, false, 7},
                                           OverlayCase{"OfflineOneDeleted", true, 0, true, false, 3},
                                           OverlayCase{"SynchronisedAndListedByTheService", false, 1, false, true, 5}),
                         [](const ::testing::TestParamInfo<OverlayCase>& info) { return info.param.name; });

// A later page shows no local row, yet counts the new ones at the first
// page's head: its "sur" is the same as the first page's.
TEST(FinanceOverlay, ALaterPageCountsTheNewRowsOfTheFirst) {
  Json record = OfflineOperations::emptyRecord();
  record["events"] = Json::array({{{"key", "finance:1:1"},
                                   {"action", "finance_save"},
                                   {"status", "pending"},
                                   {"rate", 130.0},
                                   {"result", {{"record_id", -5}}},
                                   {"body", {{"kind", "expense"}, {"date", kDay}, {"base", 5.0}, {"usd", 0.0}}}}});
  const Json copy = listReply({expenseRow(21, 10), expenseRow(22, 20)}, {{"total_count", 22}});
  const Json query = {{"kind", "expense"}, {"date", kDay}, {"all_dates", false}, {"offset", 20}, {"page_size", 20}};
  const Json later = OfflineOperations::financeView(record, query, copy);
  EXPECT_EQ(later["rows"].size(), 2u);
  EXPECT_EQ(later["total_count"], 23);
  Json first = query;
  first["offset"] = 0;
  EXPECT_EQ(OfflineOperations::financeView(record, first, listReply({expenseRow(1, 10)}, {{"total_count", 22}}))["total_count"], 23);
  // A copy without a count keeps none: the pager counts the page.
  EXPECT_FALSE(OfflineOperations::financeView(record, query, listReply({expenseRow(21, 10)})).contains("total_count"));
}

}  // namespace

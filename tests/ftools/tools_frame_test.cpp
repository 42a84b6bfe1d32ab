// The frame of the financial tools on the fake service (or a scripted
// gateway) and the real store: the one pending request across reopening and
// its outcomes, only the latest load applied, what a reply shows, amounts
// read from the fields and the whole-list fetch.
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <QCoroTimer>

#include "app/core/app_clock.h"
#include "app/data/api_failure.h"
#include "tests/ftools/tools_fixture.h"
#include "tests/support/faulty_store.h"
#include "tests/support/screen_kit.h"

namespace {

using namespace tools_test;
using Field = WindowsFinancialToolsState::Field;
using test_support::await;
using test_support::FakeReply;

class ToolsFrame : public test_support::SignedInCompany {
 protected:
  ToolsFrame() { app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0))); }
  // Reads the record straight from the store, so a test can compare what was written with what the
  // screen's state reports.
  Json stored(const std::string& kind) { return await(WindowsFinanceStore::read(api, "aux-" + kind)); }
  std::vector<Json> bodies(const std::string& action) const {
    std::vector<Json> out;
    for (const auto& r : service.requestsFor(action)) out.push_back(r.json());
    return out;
  }
};

TEST_F(ToolsFrame, APendingRequestSurvivesReopeningAndALaterPostSendsItWithItsFirstKey) {
  answer("tools_list", pettyReply({}));
  // Other keys of the screen's record stay as they are.
  await(WindowsFinanceStore::write(api, "aux-petty", {{"kept", 1}}));
  // The connection drops without an answer, so the screen can't know whether the save was recorded
  // and has to keep the request.
  answer("tools_save", FakeReply::hangUpNow());
  // Declared outside the block because the key must outlive the first screen, which is destroyed
  // at the closing brace. The second screen can then learn of the request from the store alone.
  std::string key;
  {
    Screen screen(api, "petty");
    ASSERT_TRUE(screen.settled());
    EXPECT_FALSE(screen.state->locked());
    screen.state->type(Field::Category, "Taxi");
    screen.state->type(Field::Base, "250");
    EXPECT_FALSE(await(screen.state->savePetty()));
    EXPECT_FALSE(screen.error().empty());
    ASSERT_TRUE(screen.state->pending());
    EXPECT_TRUE(screen.state->locked());
    const Json record = stored("petty");
    // Writing the pending request must merge it into the record, not replace the record.
    EXPECT_EQ(record["kept"], 1);
    EXPECT_EQ(record["pending"]["action"], "tools_save");
    key = record["pending"]["payload"]["request_key"];
    EXPECT_EQ(key.rfind("tool:", 0), 0u);
    // The key sent is the key stored. A later resend can therefore be recognised as the same
    // request.
    EXPECT_EQ(bodies("tools_save").at(0)["request_key"], key);
  }
  answer("tools_save", {{"saved", true}});
  Screen again(api, "petty");
  ASSERT_TRUE(again.settled());
  ASSERT_TRUE(again.state->pending());
  EXPECT_TRUE(again.state->locked());
  // A different request, a delete of record 99, is posted while the first one is still pending.
  Json other = {{"kind", "petty"}, {"operation", "delete"}, {"record_id", 99}};
  EXPECT_TRUE(await(again.state->post("tools_save", other)));
  const auto sent = bodies("tools_save");
  ASSERT_EQ(sent.size(), 2u);
  // What goes out is the stored save of 250 with its first key, not the delete that was passed in.
  // The post still returns true, since the pending request went through.
  EXPECT_EQ(sent[1]["request_key"], key);
  EXPECT_EQ(sent[1]["operation"], "save");
  EXPECT_EQ(sent[1]["base"], 250.0);
  EXPECT_FALSE(again.state->pending());
  EXPECT_FALSE(again.state->locked());
  const Json record = stored("petty");
  EXPECT_FALSE(record.contains("pending"));
  EXPECT_EQ(record["kept"], 1);
}

// How each failure of the sent request settles it: dropped (the screen
// unlocked) or kept for "Reprendre".
TEST_F(ToolsFrame, ARefusalDropsThePendingRequestAndAFailureWithoutAnswerKeepsIt) {
  struct Case {
    const char* name;
    ApiFailure failure;
    bool dropped;
  };
  // A 409, a 422 or an explicit refusal is a definite no, so nothing is left to resend. A 500 or a
  // status of 0 gives no such certainty, so the request and its key are kept.
  const Case cases[] = {
      {"409", ApiFailure("Conflit.", 409), true},
      {"422", ApiFailure("Refusé.", 422), true},
      {"500", ApiFailure("Erreur du service.", 500), false},
      {"no answer", ApiFailure("Internet indisponible.", 0), false},
      {"journal check", ApiFailure::refusal("Indiquez un montant positif."), true},
      {"needs Internet",
       ApiFailure("Cette modification nécessite Internet. Les nouvelles dépenses et les versements reçus peuvent être "
                  "enregistrés localement.",
                  0),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the record between cases. Otherwise a request kept by the 500 case would lock the
    // screen opened for the next one.
    await(WindowsFinanceStore::write(api, "aux-vault", Json::object()));
    const ApiFailure failure = c.failure;
    // Replaces the gateway call, so each failure reaches the state exactly as built here. The
    // failure is captured by value, so the coroutine doesn't depend on the loop's case.
    restoreAfter(business_api::handoffs()).operations = [failure](BusinessApi, std::string action, Json,
                                                                 business_api::Remote) -> QCoro::Task<Json> {
      // The list still loads, so the error checked below can come only from the save.
      if (action == "finance_save") throw failure;
      co_return safesReply(1);
    };
    Screen screen(api, "vault");
    ASSERT_TRUE(screen.settled());
    EXPECT_FALSE(await(screen.state->post("finance_save", {{"kind", "vault"}, {"operation", "save"}})));
    EXPECT_EQ(screen.error(), failure.message);
    // The state, the lock and the stored record must agree. If the stored request outlived a drop,
    // the next opening would lock the screen again.
    EXPECT_EQ(screen.state->pending().has_value(), !c.dropped);
    EXPECT_EQ(screen.state->locked(), !c.dropped);
    EXPECT_EQ(stored("vault").contains("pending"), !c.dropped);
    if (!c.dropped) {
      EXPECT_EQ(stored("vault")["pending"]["payload"]["request_key"].get<std::string>().rfind("finance:", 0), 0u);
    }
  }
}

TEST_F(ToolsFrame, AnUnreadableRecordLocksTheScreenAndRefreshReadsItAgain) {
  test_support::FaultyStore store(messenger);
  // Reads are refused for this one key, the record that holds petty cash's pending request.
  store.refuseReads(WindowsFinanceStore::key(api, "aux-petty"));
  answer("tools_list", pettyReply({}));
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  EXPECT_EQ(screen.error(), "Reprise locale indisponible : " + store.failure);
  EXPECT_TRUE(screen.state->locked());
  // The list isn't asked for while the record is unread, since a pending request might be in it.
  EXPECT_EQ(sent("tools_list"), 0u);
  store.heal();
  // The same load() first reads the record again and then goes on to the list, which accounts for
  // the single request counted below.
  await(screen.state->load());
  EXPECT_TRUE(screen.state->restored());
  EXPECT_FALSE(screen.state->locked());
  EXPECT_EQ(sent("tools_list"), 1u);
}

// Each list call waits until the test opens its gate.
std::vector<bool> gates;
std::vector<bool> answered;
// Counts the calls and gives each its index. These three variables are at file scope because
// gatedList is a plain function and can't capture them, so the test resets them itself.
int calls = 0;
QCoro::Task<Json> gatedList(BusinessApi, std::string, Json, business_api::Remote) {
  // The index is taken before the first suspension, so it follows the order of the calls and not
  // the order in which they finish.
  const int mine = calls++;
  while (!gates.at(mine)) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
  answered.at(mine) = true;
  // The first call returns one safe and the second returns two, so the number of rows shows which
  // reply was applied.
  co_return safesReply(mine + 1);
}

TEST_F(ToolsFrame, OnlyTheLatestLoadIsAppliedAndClearsBusy) {
  gates = {false, false};
  answered = {false, false};
  calls = 0;
  restoreAfter(business_api::handoffs()).operations = &gatedList;
  Screen screen(api, "vault");
  // The first load must have reached its gate before the second starts, or the indexes might not
  // match the loads.
  ASSERT_TRUE(test_support::until([&] { return calls == 1; }));
  auto second = screen.state->load();
  ASSERT_TRUE(test_support::until([&] { return calls == 2; }));
  // Lets the older load finish while the newer one still waits. Its reply must be discarded, and
  // it must not clear the busy flag that now belongs to the second load.
  gates[0] = true;
  ASSERT_TRUE(test_support::until([&] { return answered[0]; }));
  EXPECT_TRUE(screen.state->busy());
  EXPECT_TRUE(screen.state->reply().empty());
  gates[1] = true;
  await(std::move(second));
  EXPECT_FALSE(screen.state->busy());
  EXPECT_EQ(screen.state->rows().size(), 2u);
}

TEST_F(ToolsFrame, AListFailureHidesTheViewButKeepsTheResumePanel) {
  const Json pending = {{"action", "finance_save"},
                        {"payload", {{"kind", "vault"}, {"operation", "save"}, {"request_key", "finance:1:2"}}}};
  // Written before the screen opens, as if an earlier session had left the request behind.
  await(WindowsFinanceStore::write(api, "aux-vault", {{"pending", pending}}));
  restoreAfter(business_api::handoffs()).operations = [](BusinessApi, std::string, Json,
                                                         business_api::Remote) -> QCoro::Task<Json> {
    throw ApiFailure("Ouvrez cette liste une fois avec Internet pour la télécharger.", 0);
    // Never reached, but co_return is what makes this lambda a coroutine. Without it the exception
    // would be thrown at the call itself instead of when the task is awaited.
    co_return Json();
  };
  Screen screen(api, "vault");
  ASSERT_TRUE(screen.settled());
  EXPECT_EQ(screen.error(), "Ouvrez cette liste une fois avec Internet pour la télécharger.");
  EXPECT_TRUE(screen.state->reply().empty());
  EXPECT_TRUE(screen.state->rows().empty());
  // The pending request comes from the local record, so a failed list doesn't remove it.
  ASSERT_TRUE(screen.state->pending());
  EXPECT_EQ((*screen.state->pending())["payload"]["request_key"], "finance:1:2");
  // "Reprendre" stays available: it depends on the busy flag alone.
  EXPECT_FALSE(screen.state->busy());
}

TEST_F(ToolsFrame, AReplyShowsItsSyncErrorsItsOfflineLineAndFillsOnlyAnEmptyRate) {
  // The reply is offline but has no "local_pending", which the line below must show as 0. The two
  // sync errors are joined by a line break.
  answer("tools_list", pettyReply({}, {{"sync_errors", Json::array({"Premier refus.", "Second refus."})},
                                      {"offline", true}}));
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  EXPECT_EQ(screen.error(), "Premier refus.\nSecond refus.");
  EXPECT_EQ(screen.state->offlineLine(), "Données locales · 0 opération(s) à synchroniser.");
  EXPECT_EQ(screen.state->field(Field::Rate), "130.00");
  // An emptied field is filled from the next reply, so 131.5 appears as "131.50". The typed 140
  // further down survives a reply that carries 150.
  screen.state->type(Field::Rate, "");
  answer("tools_list", pettyReply({}, {{"rate", 131.5}, {"local_pending", 2}, {"offline", true}}));
  await(screen.state->load());
  EXPECT_EQ(screen.state->field(Field::Rate), "131.50");
  EXPECT_EQ(screen.state->offlineLine(), "Données locales · 2 opération(s) à synchroniser.");
  // The second reply has no sync errors, so the earlier messages are cleared.
  EXPECT_FALSE(screen.state->error());
  screen.state->type(Field::Rate, "140");
  answer("tools_list", pettyReply({}, {{"rate", 150.0}}));
  await(screen.state->load());
  EXPECT_EQ(screen.state->field(Field::Rate), "140");
  EXPECT_EQ(screen.state->offlineLine(), "");
}

TEST(ToolsAmounts, ReadGivesZeroForBlankReadsACommaAndRefusesNegativesAndLetters) {
  EXPECT_EQ(financial_tools::readAmount(""), 0.0);
  EXPECT_EQ(financial_tools::readAmount("  "), 0.0);
  EXPECT_EQ(financial_tools::readAmount("12,5"), 12.5);
  // "inf" is listed because common number parsers accept it, and "1,2,3" because one comma is a
  // decimal mark but two are not a number.
  for (const char* bad : {"-1", "abc", "inf", "1,2,3"}) {
    SCOPED_TRACE(bad);
    try {
      financial_tools::readAmount(bad);
      // Records the failure without leaving the loop, so the remaining inputs are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& refused) {
      EXPECT_STREQ(refused.what(), "Montant incorrect.");
    }
  }
}

TEST_F(ToolsFrame, FetchAllFailsOnAnEmptyPageThatClaimsMoreAndAtTheCeiling) {
  int asked = 0;
  int lastOffset = -1;
  bool emptySecondPage = true;
  restoreAfter(business_api::handoffs()).operations = [&](BusinessApi, std::string, Json params,
                                                          business_api::Remote) -> QCoro::Task<Json> {
    // Tells fetchAll's pages of 100 from the screen's own list load, which sends no page size and
    // isn't counted.
    if (params.value("page_size", 0) != 100) co_return safesReply(1);
    ++asked;
    lastOffset = params["offset"];
    Json rows = Json::array();
    // In the first run the page at offset 0 is full and the one at 100 is empty, though it claims
    // more. Asking on would never end, so fetchAll has to stop after two requests.
    if (!(emptySecondPage && lastOffset > 0))
      for (int i = 0; i < 100; ++i) rows.push_back(safe(lastOffset + i));
    co_return Json{{"rows", rows}, {"more", true}};
  };
  Screen screen(api, "vault");
  ASSERT_TRUE(screen.settled());
  auto failure = [&] {
    try {
      // The second run goes through about a thousand pages, hence the long time limit.
      await(screen.state->fetchAll(), std::chrono::seconds(120));
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  EXPECT_EQ(failure(), "Historique incomplet. Précisez le filtre.");
  EXPECT_EQ(asked, 2);
  emptySecondPage = false;
  asked = 0;
  EXPECT_EQ(failure(), "Historique incomplet. Précisez le filtre.");
  // Offsets 0, 100, 200 and so on up to 100000 make 100000 / 100 + 1 = 1001 requests before the
  // ceiling stops the fetch.
  EXPECT_EQ(lastOffset, 100000);
  EXPECT_EQ(asked, 1001);
  // Fetching everything must leave the page shown on the screen where it was.
  EXPECT_EQ(screen.state->offset(), 0);
}

}  // namespace

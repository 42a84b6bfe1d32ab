// The finance journal's state on the fake service and the real store: the
// draft that reopens the screen, the frozen request and its outcomes, the
// screen's own checks, the latest load only and the stored list.
#include <cmath>
#include <string>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <QCoroTimer>

#include "app/core/app_clock.h"
#include "app/data/api_failure.h"
#include "tests/finance/finance_fixture.h"
#include "tests/support/faulty_store.h"
#include "tests/support/screen_kit.h"

namespace {

using namespace finance_test;
using Field = WindowsFinancePageState::Field;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

// A gateway whose first page answers only when the test lets it, after the second.
bool firstMayAnswer = false;
// Raised once the first page's reply is built, so a test can wait for the late reply instead of
// guessing a delay. Both flags keep their value between tests, hence the reset at the start of the
// test that uses them.
bool firstAnswered = false;
// Replaces the list operation with one whose order of answers the test decides. Offset 0 polls its
// flag every 2 ms, while another offset answers without waiting. The row id tells the replies
// apart on screen: 1 for the first page, 2 for the other. The parameters are taken by value, so
// they live in the coroutine across its waits.
QCoro::Task<Json> racingList(BusinessApi, std::string, Json params, business_api::Remote) {
  const bool first = params["offset"] == 0;
  while (first && !firstMayAnswer) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
  Json reply = listReply({expenseRow(first ? 1 : 2, 100)});
  if (first) firstAnswered = true;
  co_return reply;
}

// Runs the page's state against the fake service and the signed-in company's store. The helpers
// look at both ends of a save: what the store holds and what the service received.
class FinanceState : public test_support::SignedInCompany {
 protected:
  // The clock is pinned so that the day a new screen opens on is known and can be compared with
  // kDay.
  FinanceState() { app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0))); }

  // Returns the whole stored entry of one kind, with the query, the list snapshot and the draft
  // side by side.
  Json stored(const std::string& kind) { return await(WindowsFinanceStore::read(api, kind)); }
  // Keeps the order of the recorded requests, which tests rely on when they index the result or
  // take its last element.
  std::vector<Json> bodies(const std::string& action) const {
    std::vector<Json> out;
    for (const auto& r : service.requestsFor(action)) out.push_back(r.json());
    return out;
  }
  // The "finance_save" parameters as the screen built them (without the company id).
  Json lastSave() const {
    // Needs at least one recorded save, since back() on an empty list is undefined.
    Json body = service.requestsFor("finance_save").back().json();
    body.erase("id");
    return body;
  }
};

TEST_F(FinanceState, OpeningListsAllDatesForDeclarationsAndTheDayForExpenses) {
  answer("finance_list", listReply({}));
  Screen fund(api, "fund", "Fond de caisse");
  // The constructor starts the opening load without waiting for it, so the state is busy and
  // locked here. It is settled() that lets the load finish.
  EXPECT_TRUE(fund.state->busy());
  EXPECT_TRUE(fund.state->locked());
  // The first screen settles before the second is created, which fixes the order of the two list
  // requests checked below.
  ASSERT_TRUE(fund.settled());
  Screen expense(api, "expense");
  ASSERT_TRUE(expense.settled());
  const auto sent = bodies("finance_list");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["kind"], "fund");
  EXPECT_EQ(sent[0]["all_dates"], true);
  EXPECT_EQ(sent[0]["page_size"], 3);
  EXPECT_EQ(sent[1]["all_dates"], false);
  EXPECT_EQ(sent[1]["date"], kDay);
  EXPECT_EQ(sent[1]["page_size"], 20);
  EXPECT_FALSE(expense.state->locked());
  // The rate field takes the list's rate; the query and its reply are stored.
  EXPECT_EQ(expense.state->field(Field::Rate), "130.00");
  const Json saved = stored("expense");
  // The query is stored next to its reply because a later screen may show that reply without the
  // service only if it asks for the same thing.
  EXPECT_EQ(saved["query"], expense.state->query());
  EXPECT_EQ(saved["snapshot"]["currency"], "HTG");
  EXPECT_EQ(saved["draft"]["rate"], "130.00");
}

TEST_F(FinanceState, ADraftReopensOnItsDayPageFieldsAndRecordEvenOnALaterDay) {
  answer("finance_list", listReply({expenseRow(7, 2600, 10, 130)}, {{"more", true}, {"total_count", 57}}));
  {
    Screen screen(api, "expense");
    ASSERT_TRUE(screen.settled());
    // One page forward is 20 rows for expenses, so the draft has to bring back offset 20 rather
    // than the first page.
    await(screen.state->next());
    await(screen.state->edit(screen.state->rows()[0]));
    screen.state->type(Field::Note, "retour");
    // Typing writes the draft in the background. Without this wait the screen could close first
    // and the next one restore a draft without the note.
    ASSERT_TRUE(test_support::until([&] { return stored("expense")["draft"]["note"] == "retour"; }));
  }
  // Two days later a new screen would open on 21 December, so finding kDay again shows that the
  // day came from the draft.
  app_clock::set(QDateTime(QDate(2026, 12, 21), QTime(9, 0)));
  Screen again(api, "expense");
  ASSERT_TRUE(again.settled());
  EXPECT_EQ(again.state->day(), kDay);
  EXPECT_EQ(again.state->offset(), 20);
  EXPECT_FALSE(again.state->allDates());
  ASSERT_TRUE(again.state->record().has_value());
  EXPECT_EQ((*again.state->record())["id"], 7);
  // The row's amount of 2600 includes its dollars: 10 at a rate of 130 make 1300, which leaves
  // 1300.00 for the local field.
  EXPECT_EQ(again.state->field(Field::Base), "1300.00");
  EXPECT_EQ(again.state->field(Field::Usd), "10.00");
  EXPECT_EQ(again.state->field(Field::Name), "Taxi");
  EXPECT_EQ(again.state->field(Field::Note), "retour");
  EXPECT_EQ(again.state->openRow(), 0);
  const Json last = bodies("finance_list").back();
  EXPECT_EQ(last["date"], kDay);
  EXPECT_EQ(last["offset"], 20);
}

// The draft is restored before the list is requested. When that read fails, the load stops there,
// sends nothing and leaves the screen locked; calling load() again retries the restoration first.
TEST_F(FinanceState, AnUnreadableStoreLoadsNothingAndALaterLoadReadsAgain) {
  test_support::FaultyStore store(messenger);
  store.refuseReads(WindowsFinanceStore::key(api, "expense"));
  answer("finance_list", listReply({}));
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  EXPECT_EQ(screen.message(), "Brouillon local indisponible : " + store.failure);
  EXPECT_FALSE(screen.state->restored());
  EXPECT_TRUE(screen.state->locked());
  EXPECT_EQ(sent("finance_list"), 0u);

  store.heal();
  await(screen.state->load());
  EXPECT_TRUE(screen.state->restored());
  EXPECT_EQ(sent("finance_list"), 1u);
  EXPECT_FALSE(screen.state->message());
}

TEST_F(FinanceState, ADraftThatIsNotAMapIsUnavailable) {
  await(WindowsFinanceStore::write(api, "fund", {{"draft", "oops"}}));
  Screen screen(api, "fund");
  ASSERT_TRUE(screen.settled());
  // Only the start of the message is compared, as the rest is the detail of the failure.
  EXPECT_EQ(screen.message().rfind("Brouillon local indisponible : ", 0), 0u) << screen.message();
  EXPECT_EQ(sent("finance_list"), 0u);
}

// Statuses 400, 403, 409 and 422 are definite refusals, so the frozen request is dropped. After a
// 500 or a cut connection the service may or may not have recorded the expense, so the request is
// kept and goes out again under the same key.
TEST_F(FinanceState, RefusedSavesAreDroppedOthersKeptAndResentUnchanged) {
  answer("finance_list", listReply({}));
  struct Case {
    FakeReply reply;
    bool kept;
  };
  const Case cases[] = {
      {FakeReply::json({{"error", "Conflit."}}, 409), false},
      {FakeReply::json({{"error", "Refusé."}}, 422), false},
      {FakeReply::json({{"error", "Requête invalide."}}, 400), false},
      {FakeReply::json({{"error", "Accès refusé."}}, 403), false},
      {FakeReply::json({{"error", "Erreur du service."}}, 500), true},
      {FakeReply::hangUpNow(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.status);
    service.clearRequests();
    // Empties the stored entry so that a draft or frozen request left by the previous case is not
    // restored into this one.
    await(WindowsFinanceStore::write(api, "expense", Json::object()));
    Screen screen(api, "expense");
    ASSERT_TRUE(screen.settled());
    screen.state->type(Field::Name, "Taxi");
    screen.state->type(Field::Base, "150");
    answer("finance_save", c.reply);
    await(screen.state->save());
    const Json first = lastSave();
    EXPECT_FALSE(screen.message().empty());
    EXPECT_EQ(screen.state->pending().has_value(), c.kept);
    EXPECT_EQ(stored("expense")["draft"]["frozen"].is_object(), c.kept);
    // The form keeps what was typed either way.
    EXPECT_EQ(screen.state->field(Field::Base), "150");
    EXPECT_EQ(screen.state->locked(), c.kept);
    if (c.kept) {
      // "Reprendre" after the fields changed sends the very same request.
      screen.state->type(Field::Base, "999");
      answer("finance_save", {{"saved", true}, {"record_id", 80}});
      await(screen.state->save());
      // Comparing the dumped text covers the key, the amounts and the other fields at once; the
      // 999 typed meanwhile must not appear.
      EXPECT_EQ(lastSave().dump(), first.dump());
      EXPECT_FALSE(screen.state->pending());
      EXPECT_EQ(stored("expense")["draft"]["frozen"], nullptr);
      EXPECT_EQ(screen.state->field(Field::Base), "");
    } else {
      // After a refusal the same fields make a new request, so it needs a new key. The service
      // still gives the refusal set up above, which does not matter here.
      await(screen.state->save());
      EXPECT_NE(lastSave()["request_key"], first["request_key"]);
    }
  }
}

TEST_F(FinanceState, TheRequestIsStoredBeforeItIsSentAndAPendingOneKeepsTheScreenLocked) {
  answer("finance_list", listReply({}));
  test_support::FaultyStore store(messenger);
  // Stays null if the request reaches the service before it is stored, and the is_object() check
  // below then fails.
  Json frozenWhenSent;
  service.handle("finance_save", [&](const RecordedRequest&) {
    // What the store holds at the moment the service gets the request.
    const auto text = store.text(WindowsFinanceStore::key(api, "expense"));
    if (text) frozenWhenSent = Json::parse(*text)["draft"]["frozen"];
    return FakeReply::hangUpNow();
  });
  {
    // The block destroys this screen after the cut connection, so the next one can know the
    // pending request only from the store.
    Screen screen(api, "expense");
    ASSERT_TRUE(screen.settled());
    screen.state->type(Field::Name, "Eau");
    screen.state->type(Field::Usd, "2");
    await(screen.state->save());
  }
  ASSERT_TRUE(frozenWhenSent.is_object());
  EXPECT_EQ(frozenWhenSent["request_key"], lastSave()["request_key"]);
  Screen again(api, "expense");
  ASSERT_TRUE(again.settled());
  ASSERT_TRUE(again.state->pending().has_value());
  EXPECT_TRUE(again.state->locked());
  EXPECT_EQ((*again.state->pending())["request_key"], frozenWhenSent["request_key"]);
}

TEST_F(FinanceState, AFailedClearingWritePutsBackTheRequestAndItsDraft) {
  test_support::FaultyStore store(messenger);
  answer("finance_list", listReply({}));
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  screen.state->type(Field::Name, "Taxi");
  screen.state->type(Field::Base, "75");
  // Lets the background write of the draft finish first, so that the fault set up below hits the
  // clearing write and not this one.
  ASSERT_TRUE(test_support::until([&] { return stored("expense")["draft"]["base"] == "75"; }));
  // The request's own write passes, the clearing one after the answer fails.
  bool once = true;
  service.handle("finance_save", [&](const RecordedRequest&) {
    // The service is answering, so the frozen request is already stored and the next write is the
    // one that clears it. The flag keeps the second send from setting the fault again.
    if (once) store.failWritesAfter(0);
    once = false;
    return FakeReply::json({{"saved", true}, {"record_id", 81}});
  });
  await(screen.state->save());
  EXPECT_EQ(screen.message(), store.failure);
  ASSERT_TRUE(screen.state->pending().has_value());
  // The copy in memory has to go back as well, otherwise it would disagree with the store, which
  // still holds the request.
  EXPECT_TRUE(screen.state->saved()["draft"]["frozen"].is_object());
  const Json first = lastSave();
  EXPECT_EQ(stored("expense")["draft"]["frozen"]["request_key"], first["request_key"]);

  store.heal();
  await(screen.state->save());
  EXPECT_EQ(lastSave().dump(), first.dump());
  EXPECT_FALSE(screen.state->pending());
  EXPECT_EQ(sent("finance_save"), 2u);
}

TEST_F(FinanceState, ExpenseChecksComeInOrderAndSendNothing) {
  answer("finance_list", listReply({}));
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  struct Case {
    const char* name;
    const char* base;
    const char* usd;
    const char* rate;
    const char* message;
  };
  // Each row breaks one rule and respects the others, so the message identifies the check that
  // stopped it. A name made of spaces counts as missing, and an empty rate gives the same message
  // as zero.
  const Case cases[] = {
      {"Taxi", "-2", "", "130", "Saisissez un montant positif valide."},
      {"Taxi", "abc", "", "130", "Saisissez un montant positif valide."},
      {"  ", "10", "", "130", "Renseignez le motif de la sortie."},
      {"Taxi", "10", "5", "130", "Saisissez le montant dans une seule monnaie."},
      {"Taxi", "", "5", "", "Le taux doit être supérieur à zéro."},
      {"Taxi", "", "5", "0", "Le taux doit être supérieur à zéro."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Set directly: typing one amount empties the other on a new expense.
    screen.state->type(Field::Name, c.name);
    screen.state->type(Field::Rate, c.rate);
    screen.state->type(Field::Base, c.base);
    if (*c.usd) {
      screen.state->type(Field::Usd, c.usd);
      // With 10 and 5, typing the dollars empties the local amount and typing the local amount
      // again empties the dollars. The fields end as 10 and blank, so typing cannot produce this
      // case.
      if (*c.base) screen.state->type(Field::Base, c.base);
    }
    if (*c.base && *c.usd) {
      // Both amounts only reach the check through a restored draft.
      Json draft = screen.state->saved()["draft"];
      draft["base"] = c.base;
      draft["usd"] = c.usd;
      await(WindowsFinanceStore::write(api, "expense", {{"draft", draft}}));
      await(screen.state->restore());
    }
    await(screen.state->save());
    EXPECT_EQ(screen.message(), c.message);
    EXPECT_FALSE(screen.state->pending());
  }
  EXPECT_EQ(sent("finance_save"), 0u);
}

// A comma is a decimal separator and blank text is zero, which lets an unused currency stay empty.
// Signs, trailing text, non-finite values and 1e400, too large for a double, are refused with one
// message.
TEST_F(FinanceState, ParseReadsCommasAndBlanks) {
  using windows_finance_page::parse;
  EXPECT_DOUBLE_EQ(parse("1,5"), 1.5);
  EXPECT_DOUBLE_EQ(parse(" 12.25 "), 12.25);
  EXPECT_DOUBLE_EQ(parse(""), 0);
  EXPECT_DOUBLE_EQ(parse("   "), 0);
  EXPECT_DOUBLE_EQ(parse("0"), 0);
  for (const char* bad : {"-2", "1.2.3", "inf", "nan", "1e400", "12 GDES"}) {
    SCOPED_TRACE(bad);
    try {
      parse(bad);
      // Records the failure without leaving the loop, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Saisissez un montant positif valide.");
    }
  }
}

// On a new expense, typing one amount empties the other. A correction leaves both alone, because
// an existing row can hold local money and dollars together.
TEST_F(FinanceState, OneCurrencyForANewExpenseBothInACorrection) {
  answer("finance_list", listReply({expenseRow(7, 2600, 10, 130)}));
  answer("finance_save", {{"saved", true}, {"record_id", 7}});
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  screen.state->type(Field::Usd, "5");
  screen.state->type(Field::Base, "50");
  EXPECT_EQ(screen.state->field(Field::Usd), "");
  screen.state->type(Field::Usd, "5");
  EXPECT_EQ(screen.state->field(Field::Base), "");

  // Drops the typed amount first: edit() asks before replacing a typed draft, and no answer is
  // prepared here.
  screen.state->reset();
  await(screen.state->edit(screen.state->rows()[0]));
  screen.state->type(Field::Base, "10");
  screen.state->type(Field::Usd, "5");
  EXPECT_EQ(screen.state->field(Field::Base), "10");
  await(screen.state->save());
  EXPECT_FALSE(screen.state->message()) << screen.message();
  const Json sentSave = lastSave();
  EXPECT_EQ(sentSave["base"], 10.0);
  EXPECT_EQ(sentSave["usd"], 5.0);
  EXPECT_EQ(sentSave["record_id"], 7);
  EXPECT_EQ(sentSave["source"], "depense");
  EXPECT_EQ(sentSave["revision"], 1);
  EXPECT_EQ(sentSave["date"], kDay);
  // Saved: the correction is over and the list is loaded again.
  EXPECT_FALSE(screen.state->record());
  // One list request came from opening the screen and the second from the successful save.
  EXPECT_EQ(sent("finance_list"), 2u);
}

// A deletion travels as a save with operation "delete" and zero amounts. Its date is the day part
// of the row's own timestamp, 2026-12-02, and not the 19 December shown by the screen; the rate
// stays at 130.
TEST_F(FinanceState, ADeletionSendsZeroAmountsWithTheRecordsOwnDate) {
  Json row = expenseRow(9, 500);
  row["datedepense"] = "2026-12-02 16:40:00";
  answer("finance_list", listReply({row}));
  answer("finance_save", FakeReply::json({{"error", "Refusé."}}, 422));
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  screen.host->answerConfirm(true);
  await(screen.state->remove(row));
  ASSERT_EQ(screen.host->asked.size(), 1u);
  EXPECT_EQ(screen.host->asked[0].title, "Supprimer cette écriture ?");
  EXPECT_EQ(screen.host->asked[0].text, "2026-12-02 16:40:00\n500.00 HTG · 0.00 USD");
  EXPECT_EQ(screen.host->asked[0].accept, "Supprimer");
  const Json sentSave = lastSave();
  EXPECT_EQ(sentSave["operation"], "delete");
  EXPECT_EQ(sentSave["date"], "2026-12-02");
  EXPECT_EQ(sentSave["base"], 0.0);
  EXPECT_EQ(sentSave["usd"], 0.0);
  EXPECT_EQ(sentSave["rate"], 130.0);
  EXPECT_EQ(sentSave["name"], "");
  // Refused for good: the row stays the record being edited, the form empty.
  ASSERT_TRUE(screen.state->record().has_value());
  EXPECT_EQ((*screen.state->record())["id"], 9);
  EXPECT_EQ(screen.state->field(Field::Base), "");
  EXPECT_EQ(screen.firstLine(), "Refusé.");

  // A row the user may not delete asks nothing.
  await(screen.state->remove(expenseRow(10, 5, 0, 130, {{"can_delete", false}})));
  EXPECT_EQ(screen.host->asked.size(), 1u);
}

TEST_F(FinanceState, ReplacingATypedDraftAsksFirst) {
  answer("finance_list", listReply({expenseRow(7, 100)}));
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  screen.state->type(Field::Note, "brouillon");
  // The answer is set before the call because edit() asks while it runs. Declining must leave the
  // draft in place and no record open.
  screen.host->answerConfirm(false);
  await(screen.state->edit(screen.state->rows()[0]));
  EXPECT_FALSE(screen.state->record());
  ASSERT_EQ(screen.host->asked.size(), 1u);
  EXPECT_EQ(screen.host->asked[0].title, "Remplacer la saisie ?");
  EXPECT_EQ(screen.host->asked[0].accept, "Continuer");
  screen.host->answerConfirm(true);
  await(screen.state->edit(screen.state->rows()[0]));
  EXPECT_TRUE(screen.state->record());
  EXPECT_EQ(screen.state->field(Field::Note), "aller");
}

TEST_F(FinanceState, OnlyTheLatestLoadChangesTheScreen) {
  // Sends list requests to racingList instead of the fake service, and puts the real operation
  // back when the test ends.
  restoreAfter(business_api::handoffs()).operations = &racingList;
  firstMayAnswer = false;
  firstAnswered = false;
  Screen screen(api, "expense");
  // Restored and still busy means the opening load has passed the store and is now waiting for its
  // list.
  ASSERT_TRUE(test_support::until([&] { return screen.state->busy() && screen.state->restored(); }));
  auto second = screen.state->next();
  // The screen settles while the first page is still held back, so being busy depends on the
  // latest load alone.
  ASSERT_TRUE(screen.settled());
  EXPECT_EQ(screen.state->rows()[0]["id"], 2);
  firstMayAnswer = true;
  ASSERT_TRUE(test_support::until([&] { return firstAnswered; }));
  EXPECT_EQ(screen.state->rows()[0]["id"], 2);
  EXPECT_FALSE(screen.state->busy());
  // The late reply must not reach the store either: offset 0 here would mean it had overwritten
  // the second page's query.
  EXPECT_EQ(stored("expense")["query"]["offset"], 20);
}

TEST_F(FinanceState, TheStoredListStandsInOnlyForTheSameQueryWithoutAnAnswer) {
  answer("finance_list", listReply({expenseRow(7, 100)}));
  {
    Screen screen(api, "expense");
    ASSERT_TRUE(screen.settled());
  }
  answer("finance_list", FakeReply::hangUpNow());
  // The clock has not moved and no page was turned, so this screen asks exactly what the first one
  // stored.
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  EXPECT_TRUE(screen.state->offline());
  ASSERT_TRUE(screen.state->shown().has_value());
  EXPECT_EQ(screen.state->rows()[0]["id"], 7);
  EXPECT_NE(screen.message().find("Internet indisponible"), std::string::npos) << screen.message();
  // Another page: the same failure shows no list.
  await(screen.state->next());
  EXPECT_FALSE(screen.state->shown());
  // A refusal with a status shows no list either.
  await(screen.state->previous());
  // Back at offset 0 the stored list matches again, which also shows that the failed load of the
  // next page did not replace it.
  EXPECT_TRUE(screen.state->shown());
  // A 403 is an answer from the service, so the stored list must not cover it, even though the
  // query is the same.
  answer("finance_list", FakeReply::json({{"error", "Accès refusé."}}, 403));
  await(screen.state->load());
  EXPECT_FALSE(screen.state->shown());
  EXPECT_FALSE(screen.state->offline());
  EXPECT_EQ(screen.firstLine(), "Accès refusé.");
}

TEST_F(FinanceState, ASaveSettlesAfterTheScreenHasClosed) {
  answer("finance_list", listReply({}));
  service.handle("finance_save", [](const RecordedRequest&) {
    FakeReply reply = FakeReply::json({{"error", "Conflit."}}, 409);
    reply.held = true;
    return reply;
  });
  // Held by pointer so that the screen can be destroyed halfway through the test while the task of
  // its save lives on.
  auto screen = std::make_unique<Screen>(api, "expense");
  ASSERT_TRUE(screen->settled());
  screen->state->type(Field::Name, "Taxi");
  screen->state->type(Field::Base, "20");
  auto saving = screen->state->save();
  ASSERT_TRUE(test_support::until([&] { return sent("finance_save") == 1; }));
  EXPECT_TRUE(stored("expense")["draft"]["frozen"].is_object());
  // The screen goes before the answer is released, so the save has to clear the frozen request in
  // the store without it. The refusal still leaves the typed 20 in the draft.
  screen.reset();
  service.release();
  ASSERT_TRUE(test_support::until([&] { return stored("expense")["draft"]["frozen"].is_null(); }));
  EXPECT_EQ(stored("expense")["draft"]["base"], "20");
}

TEST_F(FinanceState, TheLocalAmountOfARow) {
  using windows_finance_page::financeBase;
  // Dollars are taken out of the total at the row's rate: 2600 - 10 x 130 = 1300.
  EXPECT_DOUBLE_EQ(financeBase({{"montant", 2600}, {"dollar", 10}, {"taux", 130}}, "expense"), 1300);
  // An amount given as text is read as a number, while unreadable dollars count as zero and take
  // nothing off.
  EXPECT_DOUBLE_EQ(financeBase({{"montant", "2600"}, {"dollar", "x"}}, "expense"), 2600);
  // For a fund the amount comes from "gourdes", and the 9 in "montant" is ignored.
  EXPECT_DOUBLE_EQ(financeBase({{"gourdes", 750.5}, {"montant", 9}}, "fund"), 750.5);
  EXPECT_DOUBLE_EQ(financeBase(Json::object(), "ending"), 0);
  // When a row has both dates, "datefin" wins over "date".
  EXPECT_EQ(windows_finance_page::rowDate({{"date", "b"}, {"datefin", "a"}}), "a");
  EXPECT_EQ(windows_finance_page::rowDate(Json::object()), "");
}

}  // namespace

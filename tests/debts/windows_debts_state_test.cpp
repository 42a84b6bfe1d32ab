// The debts' state on the fake service and the real store: the months paged
// two at a time, a client chosen and cleared, the search's pause, payments
// through the finance journal, the statement and the paid sheets.
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/core/app_timer.h"
#include "app/core/local_store.h"
#include "app/data/offline_operations.h"
#include "tests/debts/debts_fixture.h"
#include "tests/support/faulty_store.h"

namespace {

using namespace debts_test;
using test_support::await;

TEST_F(DebtsTest, FiveMonthsPageTwoAtATime) {
  open();
  EXPECT_EQ(state->shownMonths(), (std::vector<std::string>{"2026-12", "2026-11"}));
  EXPECT_EQ(state->monthPage(), 1);
  EXPECT_FALSE(state->canPreviousMonths());
  ASSERT_EQ(state->rows().size(), 4u);
  // Each month gathered from its own pages of 100.
  const std::vector<Json> pages = monthPages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0]["month"], "2026-12");
  EXPECT_EQ(pages[0]["page_size"], 100);
  EXPECT_EQ(pages[0]["status"], "unpaid");

  await(state->nextMonths());
  EXPECT_EQ(state->shownMonths(), (std::vector<std::string>{"2026-10", "2026-09"}));
  EXPECT_EQ(state->monthPage(), 2);
  await(state->nextMonths());
  EXPECT_EQ(state->shownMonths(), (std::vector<std::string>{"2026-08"}));
  EXPECT_EQ(state->monthPage(), 3);
  EXPECT_FALSE(state->canNextMonths());
  EXPECT_EQ(state->rows().size(), 2u);
  await(state->previousMonths());
  EXPECT_EQ(state->monthPage(), 2);
  EXPECT_TRUE(state->canPreviousMonths());

  // The months' totals to the cent, and one month's balance line.
  EXPECT_EQ(state->total().toStdString(), "2800.00 HTG · 0.00 USD");
  EXPECT_EQ(state->monthBalance("2026-10").toStdString(), "Solde du mois : 560.00 HTG · 0.00 USD");
  EXPECT_EQ(state->monthBalance("2025-01").toStdString(), "Solde du mois : 0.00 HTG · 0.00 USD");
}

TEST_F(DebtsTest, ChoosingAClientShowsThatMonthOnlyAndClearingRestores) {
  open();
  const Json paul = row(4);  // Paul's sheet of the second month
  await(state->selectClient(paul, "2026-11"));
  EXPECT_EQ(state->clientId(), 6);
  EXPECT_EQ(state->clientName().toStdString(), "Paul Pierre");
  EXPECT_EQ(state->shownMonths(), (std::vector<std::string>{"2026-11"}));
  ASSERT_EQ(state->rows().size(), 1u);
  EXPECT_EQ(state->rows()[0]["id"], 4);
  EXPECT_FALSE(state->canNextMonths());
  EXPECT_FALSE(state->canPreviousMonths());
  const Json asked = service.requestsFor("finance_list").back().json();
  EXPECT_EQ(asked["client_id"], 6);
  EXPECT_EQ(asked["month"], "2026-11");

  await(state->clearSearch());
  EXPECT_EQ(state->clientId(), 0);
  EXPECT_TRUE(state->clientName().isEmpty());
  EXPECT_EQ(state->shownMonths(), (std::vector<std::string>{"2026-12", "2026-11"}));
  EXPECT_EQ(state->rows().size(), 4u);
}

TEST_F(DebtsTest, KeystrokesWithinThePauseLoadOnce) {
  app_timer::setManual(true);
  atEnd([] { app_timer::setManual(false); });
  open();
  await(state->selectClient(row(4), "2026-11"));
  const std::size_t before = sent("finance_list");
  state->typeSearch("A");
  app_timer::advance(std::chrono::milliseconds(100));
  state->typeSearch("An");
  app_timer::advance(std::chrono::milliseconds(299));
  state->typeSearch("Ann");
  app_timer::advance(std::chrono::milliseconds(299));
  EXPECT_EQ(sent("finance_list"), before);
  EXPECT_EQ(app_timer::advance(std::chrono::milliseconds(1)), 1);
  settle();
  const auto lists = service.requestsFor("finance_list");
  // The first reply and its two months, once.
  EXPECT_EQ(lists.size(), before + 3);
  EXPECT_EQ(lists[before].json()["search"], "Ann");
  EXPECT_EQ(lists[before].json()["client_id"], 0);
  EXPECT_EQ(lists[before].json()["month"], "");
  // The client's name stays until another client is chosen.
  EXPECT_EQ(state->clientName().toStdString(), "Paul Pierre");
  EXPECT_EQ(state->rows().size(), 2u);
}

TEST_F(DebtsTest, AMonthThatCannotBeGatheredFailsTheLoad) {
  struct Case {
    const char* name;
    std::function<Json(int offset)> page;
  };
  const std::vector<Case> cases = {
      {"more without rows", [](int) { return Json{{"rows", Json::array()}, {"more", true}}; }},
      {"past 100,000 rows", [](int) {
         Json rows = Json::array();
         for (int i = 0; i < 50001; ++i) rows.push_back(Json::object());
         return Json{{"rows", rows}, {"more", true}};
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.handle("finance_list", [&](const test_support::RecordedRequest& r) {
      const Json q = r.json();
      if (q.contains("page_size")) return FakeReply::json(c.page(q.value("offset", 0)));
      return FakeReply::json(book.answer(q));
    });
    open();
    EXPECT_EQ(error(), "Historique trop volumineux. Affinez la recherche par client.");
    EXPECT_TRUE(state->reply().empty());
    EXPECT_TRUE(state->rows().empty());
  }
}

TEST(DebtsText, BalancesAndLastPayments) {
  using windows_debts::balance;
  using windows_debts::lastPayment;
  const Json dollars = {{"devicefiche", 1}, {"balance", -25}};
  EXPECT_EQ(balance(dollars, true).toStdString(), "25.00");
  EXPECT_TRUE(balance(dollars, false).isEmpty());
  const Json local = {{"devicefiche", "0"}, {"balance", -25}};
  EXPECT_EQ(balance(local, false).toStdString(), "25.00");
  EXPECT_TRUE(balance(local, true).isEmpty());
  EXPECT_EQ(balance(Json{{"balance", 0.0}}, false).toStdString(), "0.00");

  struct Case {
    Json row;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {{{"last_payment", {{"datepaiement", "2026-12-01"}}}, {"datemodi", "2026-12-05"}}, "2026-12-01"},
      {{{"datemodi", "2026-12-05"}, {"datefin", "2026-11-30"}}, "2026-12-05"},
      {{{"datemodi", "0000-00-00 00:00:00"}, {"datefin", "2026-11-30"}}, "2026-11-30"},
      {{{"last_payment", {{"datepaiement", ""}}}, {"datemodi", "2026-12-05"}, {"datefin", "2026-11-30"}}, "2026-11-30"},
      {Json::object(), ""}};
  for (const Case& c : cases) EXPECT_EQ(lastPayment(c.row).toStdString(), c.shown) << c.row.dump();

  for (const char* bad : {"-1", "abc", "1e999"}) EXPECT_THROW(windows_debts::read(bad), std::runtime_error) << bad;
  EXPECT_EQ(windows_debts::read(" 12,5 "), 12.5);
  EXPECT_EQ(windows_debts::read(""), 0);
}

TEST_F(DebtsTest, CashPaymentsJournaledEmptyOnlyTheirSheetsFields) {
  open();
  await(state->selectClient(row(1), "2026-12"));
  const Json first = row(1);
  state->typePay(first, "base", "40");
  // Another sheet's typed amounts stay through the payment and the reloads.
  Json other = debts_test::sheet(3, 33, "2026-11", -300.0);
  state->typePay(other, "base", "12");
  await(state->payDebt(first, 0));
  EXPECT_EQ(error(), "");
  EXPECT_FALSE(state->pending());
  EXPECT_TRUE(state->payField(first, "base").isEmpty());
  EXPECT_EQ(state->payField(other, "base").toStdString(), "12");
  // Journaled and answered at once: the reloaded list shows it laid over.
  EXPECT_EQ(sent("finance_save"), 0u);
  EXPECT_EQ(row(1)["balance"], -60.0);
  EXPECT_EQ(state->localPending(), 1);

  // A second payment settles the sheet: it leaves the unpaid list.
  state->typePay(first, "base", "60");
  await(state->payDebt(row(1), 0));
  EXPECT_TRUE(state->rows().empty());

  // The background synchronisation sends each once, with its key.
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 77}}));
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 78}}));
  await(OfflineOperations::sync(api));
  await(OfflineOperations::sync(api));
  const auto saves = service.requestsFor("finance_save");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_NE(saves[0].json()["request_key"], saves[1].json()["request_key"]);
  for (const auto& s : saves) {
    EXPECT_EQ(s.json()["kind"], "debt");
    EXPECT_EQ(s.json()["operation"], "pay");
    EXPECT_EQ(s.json()["record_id"], 1);
    EXPECT_EQ(s.json()["payment_mode"], 0);
    EXPECT_TRUE(s.json()["request_key"].get<std::string>().rfind("finance:", 0) == 0);
  }
  EXPECT_EQ(saves[0].json()["base"], 40.0);
}

TEST_F(DebtsTest, ALocalPaymentMovesTheBalanceOfItsMonth) {
  book.sheets.push_back(debts_test::sheet(20, 77, "2026-12", -25.0, 5, 1));  // Anne's dollar sheet
  open();
  EXPECT_EQ(state->monthBalance("2026-12").toStdString(), "Solde du mois : 120.00 HTG · 25.00 USD");
  await(state->selectClient(row(1), "2026-12"));
  state->typePay(row(1), "base", "40");
  await(state->payDebt(row(1), 0));
  state->typePay(row(20), "usd", "10");
  await(state->payDebt(row(20), 0));
  ASSERT_EQ(error(), "");
  EXPECT_EQ(state->monthBalance("2026-12").toStdString(), "Solde du mois : 60.00 HTG · 15.00 USD");
  EXPECT_EQ(state->total().toStdString(), "60.00 HTG · 15.00 USD");

  // Another client's month counts none of them.
  const Json paul = debts_test::sheet(2, 32, "2026-12", -20.0, 6);
  await(state->selectClient(paul, "2026-12"));
  EXPECT_EQ(state->total().toStdString(), "20.00 HTG · 0.00 USD");
  // The whole list: every month, less the payments of its sheets.
  await(state->clearSearch());
  EXPECT_EQ(state->monthBalance("2026-12").toStdString(), "Solde du mois : 80.00 HTG · 15.00 USD");
  EXPECT_EQ(state->total().toStdString(), "2760.00 HTG · 15.00 USD");

  // A month paid off leaves the list with its last sheet.
  await(state->selectClient(paul, "2026-12"));
  state->typePay(row(2), "base", "20");
  await(state->payDebt(row(2), 0));
  ASSERT_EQ(error(), "");
  EXPECT_TRUE(state->rows().empty());
  EXPECT_TRUE(state->months().empty());
  EXPECT_EQ(state->total().toStdString(), "0.00 HTG · 0.00 USD");
}

TEST_F(DebtsTest, TheJournalKeepsAMonthOfManyPagesInOneWrite) {
  // 250 more sheets of Anne in December: three pages.
  for (int i = 0; i < 250; ++i) book.sheets.push_back(debts_test::sheet(100 + i, 1000 + i, "2026-12", -1.0));
  test_support::FaultyStore store(messenger);
  open();
  ASSERT_EQ(error(), "");
  EXPECT_EQ(windows_debts::ofMonth(state->rows(), "2026-12").size(), 252u);
  // Asked page by page as the service pages them, without the journal's own member.
  std::vector<int> offsets;
  for (const Json& page : monthPages()) {
    EXPECT_FALSE(page.contains(offline_operations::kGatherRows));
    if (page["month"] == "2026-12") offsets.push_back(page["offset"].get<int>());
  }
  EXPECT_EQ(offsets, (std::vector<int>{0, 100, 200}));
  const int writes = store.writes;
  await(state->load());
  // The first reply: one write; each month: one of its page set and one of
  // the record, whatever their pages.
  EXPECT_EQ(store.writes - writes, 5);

  // The kept pages answer offline.
  service.stop();
  api.connection()->setValue(-1);
  await(state->load());
  EXPECT_EQ(error(), "");
  EXPECT_TRUE(state->offline());
  EXPECT_EQ(windows_debts::ofMonth(state->rows(), "2026-12").size(), 252u);

  // Pages the store cannot keep are shown all the same.
  service.start();
  api.connection()->setValue(1);
  store.failWritesAfter(1);  // the first reply's write
  await(state->load());
  EXPECT_EQ(error(), "");
  EXPECT_FALSE(state->offline());
  EXPECT_EQ(windows_debts::ofMonth(state->rows(), "2026-12").size(), 252u);
}

TEST_F(DebtsTest, APaymentJournaledWhileTheMonthsDownloadGoesThroughAndIsKept) {
  open();
  // The next month page waits at the service until the test releases it.
  bool holding = true;
  service.handle("finance_list", [this, &holding](const test_support::RecordedRequest& r) {
    FakeReply reply = FakeReply::json(book.answer(r.json()));
    if (r.json().contains("page_size") && holding) {
      holding = false;
      reply.hold();
    }
    return reply;
  });
  bool loaded = false;
  auto load = [](WindowsDebtsState* s, bool* done) -> QCoro::Task<void> {
    co_await s->load();
    *done = true;
  }(state.get(), &loaded);
  ASSERT_TRUE(test_support::until([&] { return service.heldReplies() == 1; }));

  // Anne's December sheet owes 100: the payment is answered by the journal
  // while the gathering waits for its page.
  const Json payment = {{"kind", "debt"},     {"operation", "pay"}, {"record_id", 1},    {"source", "fiche"},
                        {"revision", 1},      {"date", "2026-12-19"}, {"base", 30.0},    {"usd", 0.0},
                        {"payment_mode", 0},  {"request_key", business_api::requestKey("finance")}};
  bool paid = false;
  auto pay = [](BusinessApi api, Json body, bool* done) -> QCoro::Task<void> {
    co_await api.call("finance_save", body);
    *done = true;
  }(api, payment, &paid);
  ASSERT_TRUE(test_support::until([&] { return paid; }));
  EXPECT_EQ(service.heldReplies(), 1);
  EXPECT_FALSE(loaded);

  service.release();
  ASSERT_TRUE(test_support::until([&] { return loaded; }));
  EXPECT_EQ(error(), "");
  // The gathering's write kept the payment, and its answer lays it over.
  const Json events = await(OfflineOperations::read(api))["events"];
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["key"], payment["request_key"]);
  EXPECT_EQ(events[0]["status"], "pending");
  EXPECT_EQ(row(1)["balance"], -70.0);
  EXPECT_EQ(sent("finance_save"), 0u);
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 80}}));
  await(OfflineOperations::sync(api));
  EXPECT_EQ(sent("finance_save"), 1u);
}

// The journal's stored record and the page sets it names, by id.
struct Stored {
  Json record;
  std::map<std::string, Json> sets;
};
Stored storedJournal(BusinessApi api) {
  Stored out;
  const std::string base = OfflineOperations::key(api);
  out.record = Json::parse(await(local_store::read(base)).value());
  const Json cache = out.record.value("cache", Json::object());
  for (const Json& entry : cache) {
    if (!entry.contains(offline_operations::kPagesMember)) continue;
    const std::string id = entry[offline_operations::kPagesMember].get<std::string>();
    std::optional<std::string> text = await(local_store::read(offline_operations::pagesKey(base, id)));
    out.sets[id] = text ? Json::parse(*text) : Json(nullptr);
  }
  return out;
}

TEST_F(DebtsTest, KeptPagesLiveBesideTheRecordAndAnswerOfflineAsTheServiceDid) {
  for (int i = 0; i < 150; ++i) book.sheets.push_back(debts_test::sheet(100 + i, 1000 + i, "2026-11", -2.0, 6));
  open();
  ASSERT_EQ(error(), "");
  const std::vector<Json> online = state->rows();
  ASSERT_EQ(online.size(), 154u);

  // The record keeps no sheet: one set per month holds its pages, as the
  // service gave them.
  Stored first = storedJournal(api);
  EXPECT_EQ(first.record.dump().find("Joseph"), std::string::npos);
  ASSERT_EQ(first.sets.size(), 2u);
  std::size_t pages = 0;
  for (const auto& [id, set] : first.sets) {
    ASSERT_TRUE(set.is_object()) << id;
    for (const auto& [key, page] : set.items()) {
      ++pages;
      EXPECT_EQ(first.record["cache"][key][offline_operations::kPagesMember], id);
      EXPECT_TRUE(first.record["cache"][key].contains("_journal_seen"));
      EXPECT_FALSE(page.contains("_journal_seen"));
    }
  }
  EXPECT_EQ(pages, 3u);  // December's one, November's two

  // A second load replaces the sets: the first ones leave the store.
  await(state->load());
  Stored second = storedJournal(api);
  ASSERT_EQ(second.sets.size(), 2u);
  for (const auto& [id, set] : first.sets) {
    EXPECT_FALSE(second.sets.count(id));
    EXPECT_EQ(await(local_store::read(offline_operations::pagesKey(OfflineOperations::key(api), id))), std::nullopt);
  }

  // Offline, the kept pages show what the service showed, and a payment
  // finds its sheet in them.
  service.stop();
  api.connection()->setValue(-1);
  await(state->load());
  ASSERT_EQ(error(), "");
  EXPECT_TRUE(state->offline());
  EXPECT_EQ(state->rows(), online);
  await(state->selectClient(row(1), "2026-12"));
  state->typePay(row(1), "base", "40");
  await(state->payDebt(row(1), 0));
  ASSERT_EQ(error(), "");
  EXPECT_EQ(row(1)["balance"], -60.0);
  // The payment's write keeps the sets as they were.
  EXPECT_EQ(storedJournal(api).sets, second.sets);
}

TEST_F(DebtsTest, ARecordStoredWithItsPagesInsideIsReadAndItsPagesMoveOut) {
  open();
  // The record as it was stored before the page sets: every page and the
  // months reply in its cache.
  const std::vector<Json> asked = monthPages();
  Json record = OfflineOperations::emptyRecord();
  for (const auto& r : service.requestsFor("finance_list")) {
    Json reply = book.answer(r.json());
    reply["_journal_seen"] = Json::array();
    reply["_journal_at"] = OfflineOperations::now();
    record["cache"][OfflineOperations::queryKey("finance_list", r.json())] = reply;
  }
  // A month this view does not gather keeps its page too.
  Json october = asked.at(0);
  october["month"] = "2026-10";
  Json page = book.answer(october);
  page["_journal_seen"] = Json::array();
  page["_journal_at"] = OfflineOperations::now();
  record["cache"][OfflineOperations::queryKey("finance_list", october)] = page;
  const std::string base = OfflineOperations::key(api);
  await(local_store::write(base, record.dump()));

  // Offline it answers as it did.
  service.stop();
  api.connection()->setValue(-1);
  await(state->load());
  ASSERT_EQ(error(), "");
  EXPECT_TRUE(state->offline());
  EXPECT_EQ(state->rows().size(), 4u);

  // The next gathering moves every page out, October's too. The first call
  // after the restart can meet the socket the stop closed and be answered
  // locally; the gathering that reaches the service is the one that counts.
  service.start();
  for (int attempt = 0; attempt < 5; ++attempt) {
    api.connection()->setValue(1);
    await(state->load());
    if (!state->offline()) break;
  }
  ASSERT_EQ(error(), "");
  ASSERT_FALSE(state->offline());
  Stored moved = storedJournal(api);
  EXPECT_EQ(moved.record.dump().find("Joseph"), std::string::npos);
  ASSERT_EQ(moved.sets.size(), 2u);

  service.stop();
  api.connection()->setValue(-1);
  Json answered = await(api.call("finance_list", october));
  ASSERT_EQ(answered["rows"].size(), 2u);
  EXPECT_EQ(answered["rows"][0]["id"], 5);
}

TEST_F(DebtsTest, TheModesMenuAndTheFormOfANonCashPayment) {
  book.modes = true;
  open();
  EXPECT_TRUE(state->modesEnabled());
  EXPECT_EQ(windows_debts::modeNames().size(), 7);
  EXPECT_EQ(windows_debts::modeNames()[4].toStdString(), "Chèque");
  await(state->selectClient(row(1), "2026-12"));
  const Json first = row(1);
  state->typePay(first, "base", "25");
  state->typePay(first, "usd", "");

  std::vector<windows_debts::PaymentForm> forms;
  std::optional<Json> answer;
  state->hooks.paymentForm = [&](windows_debts::PaymentForm form) -> QCoro::Task<std::optional<Json>> {
    forms.push_back(form);
    co_return answer;
  };
  // Closed: nothing sent, the typed amounts stay.
  await(state->payDebt(first, 4));
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].title.toStdString(), "Règlement de la fiche #31");
  EXPECT_EQ(forms[0].currency.toStdString(), "HTG");
  EXPECT_EQ(forms[0].initial, Json::parse(R"({"base": 25.0, "usd": 0.0, "payment_mode": 4})"));
  EXPECT_EQ(state->payField(first, "base").toStdString(), "25");
  EXPECT_FALSE(state->pending());
  EXPECT_EQ(OfflineOperations::pending(await(OfflineOperations::read(api))), false);

  // Filled: its fields join the payment.
  answer = Json{{"bank", 2}, {"payment_reference", "CHQ-7"}, {"note", "chèque"}, {"base", 30.0}};
  await(state->payDebt(first, 4));
  EXPECT_EQ(error(), "");
  const Json event = await(OfflineOperations::read(api))["events"].back()["body"];
  EXPECT_EQ(event["payment_mode"], 4);
  EXPECT_EQ(event["bank"], 2);
  EXPECT_EQ(event["base"], 30.0);
  EXPECT_EQ(event["payment_reference"], "CHQ-7");
  EXPECT_EQ(event["date"], state->businessDate().toStdString());
  EXPECT_TRUE(state->payField(first, "base").isEmpty());

  // "Espèces" from the menu takes no form.
  state->typePay(first, "base", "5");
  await(state->payDebt(row(1), 0));
  EXPECT_EQ(error(), "");
  EXPECT_EQ(forms.size(), 2u);
  EXPECT_EQ(await(OfflineOperations::read(api))["events"].size(), 2u);
}

TEST_F(DebtsTest, RefusalsOfTheJournalUnlockAndKeepTheAmounts) {
  book.modes = true;
  open();
  await(state->selectClient(row(1), "2026-12"));
  const Json first = row(1);
  state->hooks.paymentForm = [](windows_debts::PaymentForm) -> QCoro::Task<std::optional<Json>> {
    co_return Json{{"payment_reference", ""}};
  };
  struct Case {
    const char* base;
    int mode;
    const char* message;
  };
  const std::vector<Case> cases = {{"100.01", 0, "Le versement dépasse la dette restante."},
                                   {"0", 0, "Indiquez un montant positif."},
                                   {"10", 4, "Indiquez la référence du règlement reçu."},
                                   {"abc", 0, "Montant incorrect."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    state->typePay(first, "base", c.base);
    await(state->payDebt(first, c.mode));
    EXPECT_EQ(error(), c.message);
    EXPECT_FALSE(state->pending());
    EXPECT_FALSE(state->locked());
    EXPECT_EQ(state->payField(first, "base").toStdString(), c.base);
  }
  EXPECT_TRUE(await(WindowsFinanceStore::read(api, "aux-debt")).value("pending", Json()).is_null());
  EXPECT_EQ(sent("finance_save"), 0u);
}

TEST_F(DebtsTest, AClientAccountPaymentOnlineReachesTheServiceOnce) {
  book.modes = true;
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 91}}));
  open();
  await(state->selectClient(row(1), "2026-12"));
  state->hooks.paymentForm = [](windows_debts::PaymentForm) -> QCoro::Task<std::optional<Json>> {
    co_return Json::object();
  };
  state->typePay(row(1), "base", "100");
  await(state->payDebt(row(1), 6));
  EXPECT_EQ(error(), "");
  ASSERT_EQ(sent("finance_save"), 1u);
  EXPECT_EQ(service.requestsFor("finance_save")[0].json()["payment_mode"], 6);
  await(OfflineOperations::sync(api));
  EXPECT_EQ(sent("finance_save"), 1u);
}

TEST_F(DebtsTest, OfflinePaymentsAreShownAsLocalDataAndSentOnceBack) {
  open();
  await(state->selectClient(row(1), "2026-12"));
  service.stop();
  api.connection()->setValue(-1);
  state->typePay(row(1), "base", "100");
  await(state->payDebt(row(1), 0));
  EXPECT_EQ(error(), "");
  EXPECT_TRUE(state->offline());
  EXPECT_EQ(state->localPending(), 1);
  EXPECT_TRUE(state->rows().empty());  // paid in full

  service.start();
  api.connection()->setValue(1);
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 92}}));
  await(OfflineOperations::sync(api));
  await(OfflineOperations::sync(api));
  EXPECT_EQ(sent("finance_save"), 1u);
}

TEST_F(DebtsTest, TheStatementKeepsOnlyItsMonth) {
  // The whole list answers sheets of other months too.
  service.handle("finance_list", [this](const test_support::RecordedRequest& r) {
    Json q = r.json();
    if (q.contains("page_size") && q.value("month", std::string()).empty()) {
      Json reply = book.answer(Json{{"page_size", 100}});
      reply["more"] = q.value("offset", 0) == 0;
      if (q.value("offset", 0) != 0) reply["rows"] = Json::array({book.sheets[1]});
      return FakeReply::json(reply);
    }
    return FakeReply::json(book.answer(q));
  });
  open();
  std::vector<std::pair<QString, std::vector<QStringList>>> printed;
  state->hooks.printTable = [&](QString company, QString title, QStringList headers,
                                std::vector<QStringList> rows) -> QCoro::Task<void> {
    EXPECT_EQ(company.toStdString(), "Boutique");
    EXPECT_EQ(headers.join(',').toStdString(), "Fiche,Client,HTG,USD,Dernier paiement");
    printed.emplace_back(title, rows);
    co_return;
  };
  await(state->printDebts("2026-11"));
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].first.toStdString(), "Relevé des dettes · 2026-11");
  ASSERT_EQ(printed[0].second.size(), 2u);
  EXPECT_EQ(printed[0].second[0].join('|').toStdString(), "33|Anne Joseph|300.00||2026-11-11 10:00:00");
  EXPECT_FALSE(state->busy());

  // A page that claims more rows and holds none.
  service.handle("finance_list", [this](const test_support::RecordedRequest& r) {
    Json q = r.json();
    if (q.contains("page_size") && q.value("month", std::string()).empty())
      return FakeReply::json(Json{{"rows", Json::array()}, {"more", true}});
    return FakeReply::json(book.answer(q));
  });
  await(state->printDebts("2026-11"));
  EXPECT_EQ(error(), "Historique incomplet. Précisez le filtre.");
  EXPECT_EQ(printed.size(), 1u);
}

TEST_F(DebtsTest, PaidSheetsPageByHundred) {
  WindowsPaidDebtsState paid(api);
  EXPECT_TRUE(paid.loading());
  await(paid.load());
  EXPECT_EQ(paid.rows().size(), 100u);
  EXPECT_FALSE(paid.canPrevious());
  EXPECT_TRUE(paid.canNext());
  await(paid.next());
  EXPECT_EQ(paid.offset(), 100);
  EXPECT_EQ(paid.rows().size(), 3u);
  EXPECT_FALSE(paid.canNext());
  const Json asked = service.requestsFor("finance_list").back().json();
  EXPECT_EQ(asked["status"], "paid");
  EXPECT_EQ(asked["offset"], 100);
  EXPECT_FALSE(asked.contains("page_size"));

  // A failure keeps the rows listed.
  answer("finance_list", Json{{"message", "Service indisponible"}}, 500);
  await(paid.previous());
  EXPECT_FALSE(paid.error().value_or("").isEmpty());
  EXPECT_EQ(paid.rows().size(), 3u);
  EXPECT_FALSE(paid.loading());
}

}  // namespace

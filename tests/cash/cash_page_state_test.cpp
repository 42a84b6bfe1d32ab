// The closure page's operations through the real gateway, its cash journal
// in a temporary store and the fake service: what each step sends, in what
// order, and where it stops.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include "app/cash/cash_page_state.h"
#include "tests/support/recording_screen_host.h"
#include "app/core/app_clock.h"
#include "app/data/offline_sales.h"
#include "app/sale/windows_closure_guard.h"
#include "tests/data/offline_answers_fixture.h"

namespace {

using test_support::await;
using test_support::FakeReply;

// Drives CashPageState without any widget and checks what the fake service recorded after each
// step. The fixture builds the page over the gateway, answers its confirmation and day-picker
// hooks from fields, and keeps the dialogs and messages it was given, so a test sets those fields
// before it awaits an operation. Closures run as preview, confirmation, then reload, and several
// tests pin the point where that chain stops. Bodies are compared whole once their top-level id is
// dropped. The last tests need no page and call the naming and report helpers directly.
Json withoutCompany(Json body) {
  body.erase("id");
  return body;
}

// The id 40 is what a closure must send as register_id; caisse and debut supply the dialog's title
// and its "Depuis" line.
const Json kRow = {{"id", 40}, {"caisse", 3}, {"debut", "2026-12-19 07:00:00"}, {"fin", "0000-00-00 00:00:00"}};

// Answers the first step of a closure: closed is false, so the page has to ask, and the
// fingerprint and token are the values the confirmation must send back. The amounts also feed the
// summary test, where 1300.5 has to come out as 1300.50.
Json previewReply() {
  return {{"closed", false},
          {"currency", "HTG"},
          {"fingerprint", "f-1"},
          {"closure_token", "t-1"},
          {"report",
           {{"scope", "Caisse 3"},
            {"totals", Json::array({{{"label", "Recette"}, {"base", 1500}, {"usd", 10}, {"equivalent", 1300.5}}})},
            {"payments", Json::array({{{"modepaiement", "3"}, {"count", 2}, {"base", 500}, {"usd", 0}}})},
            {"lines", Json::array()}}}};
}

// Each test gets a fresh page, with fields standing in for the user's answers and recording what
// the page asked.
class CashPage : public journal_test::LocalAnswersTest {
 protected:
  // The base goes first because the page is built on its api. The clock is fixed before the page
  // exists, so the day it takes as today is 2026-12-19 in the expected bodies.
  void SetUp() override {
    LocalAnswersTest::SetUp();
    app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0)));
    page.emplace(api);
    // The confirmation is taken by value, so it belongs to the coroutine, and it is stored before
    // the answer is given: a refused dialog is counted too.
    page->hooks.confirm = [this](cash_page::Confirmation c) -> QCoro::Task<std::optional<bool>> {
      confirmations.push_back(c);
      co_return reply;
    };
    page->host = host;
    // The day currently shown is ignored; only the allowed bounds are kept for the test to check.
    page->hooks.pickDay = [this](QDate, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
      pickerBounds = {first, last};
      co_return picked;
    };
    // A default good status, so the reload after a closure succeeds unless a test replaces it.
    answer("cash_status", {{"report", {{"totals", Json::array()}}}, {"registers", Json::array({kRow})}});
    // A queued sale can't leave while this fails, which is what keeps it pending in the local sale
    // test.
    service.reply("sale_checkout", FakeReply::json({{"message", "Indisponible"}}, 500));
  }
  // The page goes before the base tears down, since it was built on the base's api.
  void TearDown() override {
    page.reset();
    LocalAnswersTest::TearDown();
  }
  // Keeps the order of arrival and every action, so an unexpected extra request fails the
  // comparison as surely as a missing one.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& request : service.requests()) out.push_back(request.action());
    return out;
  }

  // Optional because the page can only be built once SetUp has run, and must be destroyed early in
  // TearDown.
  std::optional<CashPageState> page;
  std::vector<cash_page::Confirmation> confirmations;
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  // An alias of the host's own list. It has to stay declared after host, because members are
  // initialised in declaration order.
  std::vector<std::string>& messages = host->said;
  // True confirms, false cancels, and empty stands for a dialog dismissed without an answer.
  std::optional<bool> reply = true;
  std::optional<QDate> picked;
  std::pair<QDate, QDate> pickerBounds;
};

// Runs as one sequence: each choice builds on the selection left by the one before, so the steps
// can't be reordered.
TEST_F(CashPage, SelectionFollowsTheDayTheAgentAndTheRegister) {
  await(page->load());
  ASSERT_EQ(service.requests().size(), 1u);
  EXPECT_EQ(withoutCompany(service.requests()[0].json()).dump(),
            Json({{"web_closure", true}, {"agent", ""}, {"date", "2026-12-19"}, {"date_end", "2026-12-19"}}).dump());
  ASSERT_TRUE(page->lastReply());
  EXPECT_FALSE(page->loading());

  // A register given as text goes as a number; the agent keeps it.
  await(page->chooseRegister({{"id", "12"}}));
  EXPECT_EQ(service.requests().back().json()["report_register_id"], 12);
  // Checked apart from the value, because a JSON comparison would also accept 12.0 as equal to 12.
  EXPECT_TRUE(service.requests().back().json()["report_register_id"].is_number_integer());
  await(page->chooseAgent("luc@shop.test"));
  EXPECT_EQ(service.requests().back().json()["report_register_id"], 12);
  EXPECT_EQ(service.requests().back().json()["agent"], "luc@shop.test");

  // Cancelling the picker changes nothing; a day drops the register only.
  const std::size_t before = service.requests().size();
  // Here picked is still empty, which the page receives as a cancelled picker.
  await(page->period());
  EXPECT_EQ(service.requests().size(), before);
  EXPECT_EQ(pickerBounds, std::make_pair(QDate(2020, 1, 1), QDate(2026, 12, 19)));
  picked = QDate(2026, 12, 2);
  await(page->period());
  // Comparing the whole body proves that report_register_id is gone while the agent stays.
  Json body = withoutCompany(service.requests().back().json());
  EXPECT_EQ(body.dump(), Json({{"web_closure", true},
                               {"agent", "luc@shop.test"},
                               {"date", "2026-12-02"},
                               {"date_end", "2026-12-02"}})
                             .dump());
}

TEST_F(CashPage, AFailedLoadShowsItsTextAndKeepsNoReply) {
  answer("cash_status", {{"message", "Accès refusé."}}, 403);
  await(page->load());
  ASSERT_TRUE(page->errorText());
  EXPECT_FALSE(page->lastReply());
  EXPECT_FALSE(page->loading());
}

// The token is echoed only when the preview gave a real one: "t-1" is sent back, while a null and
// a missing token both leave the key out of the confirmation.
TEST_F(CashPage, AConfirmedClosureRepeatsThePreviewThenReloads) {
  struct Case {
    const char* name;
    // Null can't mark absence here, since a null token is a case of its own.
    Json token;  // discarded: absent from the preview
    bool sent;
  };
  const Case cases[] = {{"token", "t-1", true}, {"null", nullptr, false}, {"absent", Json::value_t::discarded, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    confirmations.clear();
    messages.clear();
    Json preview = previewReply();
    if (c.token.is_discarded()) {
      preview.erase("closure_token");
    } else {
      preview["closure_token"] = c.token;
    }
    answer("cash_close", preview);
    await(page->close(kRow));

    // Preview, confirmation, then the reload; the dialog comes between the first two and sends
    // nothing.
    EXPECT_EQ(actions(), (std::vector<std::string>{"cash_close", "cash_close", "cash_status"}));
    EXPECT_EQ(withoutCompany(service.requestsFor("cash_close")[0].json()).dump(), Json({{"register_id", 40}}).dump());
    Json expected = {{"register_id", 40}, {"fingerprint", "f-1"}};
    if (c.sent) expected["closure_token"] = c.token;
    expected["confirm"] = true;
    EXPECT_EQ(withoutCompany(service.requestsFor("cash_close")[1].json()).dump(), expected.dump());
    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].title, "Fermer la caisse 3 ?");
    EXPECT_EQ(confirmations[0].since, "Depuis 2026-12-19 07:00:00");
    EXPECT_EQ(confirmations[0].note, QString::fromUtf8(cash_page::kServiceNote));
    EXPECT_EQ(messages, std::vector<std::string>{"Caisse fermée."});
    EXPECT_FALSE(page->loading());
    EXPECT_FALSE(page->errorText());
  }
}

// With closed already true there is nothing to confirm, so the page goes straight to the reload
// and announces no closure of its own.
TEST_F(CashPage, APreviewAlreadyClosedReloadsWithoutDialog) {
  answer("cash_close", {{"closed", true}});
  await(page->close(kRow));
  EXPECT_EQ(actions(), (std::vector<std::string>{"cash_close", "cash_status"}));
  EXPECT_TRUE(confirmations.empty());
  EXPECT_TRUE(messages.empty());
}

// The preview has already gone when the dialog opens, so it is the one request allowed. No reload
// follows, and neither answer counts as an error.
TEST_F(CashPage, CancelledOrDismissedConfirmationSendsNothingMore) {
  answer("cash_close", previewReply());
  for (std::optional<bool> given : {std::optional<bool>(false), std::optional<bool>()}) {
    service.clearRequests();
    reply = given;
    await(page->close(kRow));
    EXPECT_EQ(actions(), std::vector<std::string>{"cash_close"});
    EXPECT_FALSE(page->loading());
    EXPECT_FALSE(page->errorText());
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(CashPage, ALocalSaleStillPendingAfterTheSyncStopsBeforeAnyClosure) {
  Json queue = Json::array({{{"request", {{"request_key", "sale:1"}, {"lines", Json::array()}}},
                             {"receipt", {{"total", 100.0}}},
                             {"status", "pending"}}});
  // The queue is written under its lock, as a pending sale left by an earlier checkout would be
  // found.
  await(OfflineSales::locked(api, [&] { return OfflineSales::write(api, queue); }));
  answer("cash_close", previewReply());
  await(page->close(kRow));
  // The single attempt gets the 500 from SetUp, so the sale is still pending when the page looks
  // again and no preview is requested.
  EXPECT_EQ(service.requestsFor("sale_checkout").size(), 1u);  // the sync tried it
  EXPECT_TRUE(service.requestsFor("cash_close").empty());
  EXPECT_EQ(page->errorText(), QString::fromUtf8(cash_page::kLocalSalesPending));
  EXPECT_FALSE(page->loading());
}

TEST_F(CashPage, AnOpenBasketStopsTheClosureWithTheGuardsText) {
  // Only the address matters: it identifies the tracked screen to the guard.
  int screen = 0;
  WindowsClosureGuard::track(api, &screen, [] { return true; });
  answer("cash_close", previewReply());
  await(page->close(kRow));
  // Removed before the first assertion that can leave the test, so no entry keeps the address of a
  // dead local.
  WindowsClosureGuard::untrack(api, &screen);
  EXPECT_TRUE(service.requests().empty());
  ASSERT_TRUE(page->errorText());
  EXPECT_TRUE(page->errorText()->startsWith("Une fiche de vente locale contient encore des articles."));
}

TEST_F(CashPage, ALocalClosureIsKeptByTheJournal) {
  // The journal must know register 9 before the connection goes; the row closed below carries the
  // same id.
  downloadOpenRegister({{"can_close", true}, {"can_view_history", true}, {"currency", "HTG"}});
  offline();
  service.clearRequests();
  Json row = {{"id", 9}, {"caisse", 3}, {"debut", "2026-12-19 08:00:00"}};
  await(page->close(row));
  EXPECT_FALSE(page->errorText()) << page->errorText()->toStdString();
  ASSERT_EQ(confirmations.size(), 1u);
  // The note differs from the service's one, telling the user that this closure is local.
  EXPECT_EQ(confirmations[0].note, QString::fromUtf8(cash_page::kLocalNote));
  // Nothing reached the service; the journal holds the closure for later.
  EXPECT_TRUE(service.requests().empty());
  bool recorded = false;
  const Json record = journal();
  for (const Json& event : record["events"]) recorded |= event["action"] == "cash_close";
  EXPECT_TRUE(recorded) << record.dump();
  EXPECT_EQ(messages, std::vector<std::string>{"Caisse fermée."});
}

// Only integers and integer text select a mode: 3 and "3" give MonCash, but 3.0 and "3.0" fall
// back to Espèces, as do null and plain text. An integer outside the known modes, such as 7 or -1,
// gives Autre.
TEST(CashPageNames, PaymentModes) {
  const std::pair<Json, const char*> cases[] = {
      {"3", "MonCash"},   {3, "MonCash"},      {"3.0", "Espèces"}, {"", "Espèces"}, {Json(), "Espèces"},
      {7, "Autre"},       {-1, "Autre"},       {"-1", "Autre"},    {1, "Assurance"}, {6, "Compte client"},
      {3.0, "Espèces"},   {"abc", "Espèces"},
  };
  for (const auto& [mode, name] : cases) EXPECT_EQ(cash_page::modeName(mode), QString::fromUtf8(name)) << mode.dump();
}

TEST(CashPageNames, SummaryOfAReport) {
  Json report = previewReply()["report"];
  // Amounts may come as text or null: "12.5" is shown as 12.50 and the null dollars as 0.00.
  report["lines"] = Json::array({{{"fiche", 31}, {"date", "2026-12-19 09:00"}, {"modepaiement", 2}, {"base", "12.5"},
                                  {"usd", nullptr}}});
  // A null equivalent leaves the subtitle empty instead of showing a zero.
  report["totals"].push_back({{"label", "Dépenses"}, {"base", 20}, {"usd", 0}, {"equivalent", nullptr}});
  const cash_page::Summary s = CashPageState::report(report, "HTG");
  EXPECT_EQ(s.scope, "Caisse 3");
  ASSERT_EQ(s.totals.size(), 2u);
  EXPECT_EQ(s.totals[0].subtitle, "Équivalent : 1300.50 HTG");
  EXPECT_EQ(s.totals[0].base, "1500.00 HTG");
  EXPECT_EQ(s.totals[0].usd, "10.00 USD");
  EXPECT_TRUE(s.totals[1].subtitle.isEmpty());
  ASSERT_EQ(s.payments.size(), 1u);
  EXPECT_EQ(s.payments[0].title, "MonCash");
  EXPECT_EQ(s.payments[0].subtitle, "2 règlement(s)");
  ASSERT_EQ(s.sheets.size(), 1u);
  EXPECT_EQ(s.sheets[0].title, "Fiche #31 · Carte");
  EXPECT_EQ(s.sheets[0].base, "12.50 HTG");
  EXPECT_EQ(s.sheets[0].usd, "0.00 USD");
  // Nothing to summarise: an empty block, no failure.
  const cash_page::Summary none = CashPageState::report(Json(), "");
  EXPECT_TRUE(none.scope.isEmpty() && none.totals.empty() && none.payments.empty() && none.sheets.empty());
}

// The reply's own details value is overwritten by the flag, true unless given, so "x" never
// reaches the printed document.
TEST(CashPageNames, PrintDocumentIsACashReportCopy) {
  const Json reply = {{"report", Json::object()}, {"details", "x"}};
  EXPECT_EQ(CashPageState::printDocument(reply)["details"], true);
  const Json without = CashPageState::printDocument(reply, false);
  EXPECT_EQ(without["details"], false);
  EXPECT_EQ(without["document_type"], "cash_report");
  EXPECT_EQ(without["report"], Json::object());
}

}  // namespace

// The register through the gateway while the journal answers locally: its
// state, a local opening, the report and the two-step closure.
#include <string>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "embedding/json.h"
#include "app/data/offline_sales.h"
#include "tests/data/offline_answers_fixture.h"
#include "tests/support/fake_service.h"

namespace {

using test_support::FakeReply;

// Drives the cash actions through the gateway as a screen would and checks both the answers and
// what the journal keeps. Most tests first download the register state and the finance lists, then
// cut the connection so that openings, expenses and closures are answered locally. Closing takes
// two calls: the first returns a report with a fingerprint, the second confirms with that
// fingerprint and is refused with this message if the money has moved since. The remaining tests
// cover missing downloads, refused rights, older queued sales and a closure made by the service
// itself.
const char* const kChanged = "Le bilan a changé. Vérifiez-le à nouveau.";

// The state as the service gives it with no register open. The history right is a parameter
// because it decides whether closed registers may be read back.
Json access(bool history = true) {
  return {{"enabled", true}, {"can_close", true}, {"can_view_history", history}, {"currency", "HTG"}, {"open", false},
          {"register", nullptr}};
}

class OfflineCash : public journal_test::LocalAnswersTest {
 protected:
  // The register state and the expense list downloaded from the service,
  // then the service out of reach.
  void downloadThenGoOffline(Json state = access()) {
    service.reply("cash_register_status", FakeReply::json(state));
    call("cash_register_status", Json::object());
    service.reply("finance_list", FakeReply::json({{"rows", Json::array()}, {"rate", 150.0}}));
    call("finance_list", {{"kind", "expense"}});
    offline();
  }
  // The key given here becomes the token of the new register, which is why tests look for "open:1"
  // after a first opening.
  Json open() { return call("cash_open", {{"request_key", "open:" + std::to_string(++keys)}}); }
  Json expense(double base) {
    return call("finance_save", {{"request_key", "finance:" + std::to_string(++keys)}, {"kind", "expense"},
                                 {"record_id", 0}, {"base", base}, {"usd", 0}, {"name", "Taxi"}, {"date", "2026-12-19"}});
  }
  // Openings and expenses share this counter, so numbers are skipped: after two calls of open(),
  // the next expense is "finance:3".
  int keys = 0;
};

// Nothing is downloaded here, so the journal has no rights or register to rely on. The refusal has
// status 0, as it is made locally and not by an HTTP answer.
TEST_F(OfflineCash, EveryLocalCashActionNeedsTheDownloadedState) {
  offline();
  for (const char* action : {"cash_register_status", "cash_register_history", "cash_open", "cash_status", "cash_close"}) {
    SCOPED_TRACE(action);
    ApiFailure refused = failure(action, Json::object());
    EXPECT_EQ(refused.message, "Téléchargez l’état de votre caisse avant de travailler hors ligne.");
    EXPECT_EQ(refused.status, 0);
  }
  EXPECT_EQ(sent("cash_register_status"), 0u);
}

TEST_F(OfflineCash, OpensOneLocalRegisterAndReportsItsState) {
  downloadThenGoOffline();
  Json before = call("cash_register_status", Json::object());
  EXPECT_EQ(before["open"], false);
  EXPECT_TRUE(before["register"].is_null());
  EXPECT_EQ(before["number"], 0);
  EXPECT_EQ(before["currency"], "HTG");
  EXPECT_EQ(before["offline"], true);
  EXPECT_EQ(before["sync_message"], "0 opération(s) à synchroniser");

  // The clock must be set before the opening, since the local register takes its identity from it:
  // the id is the negated clock value and the number is "LOCAL-" followed by the same digits.
  app_clock::set(1'766'000'000'123'456);
  Json opened = open();
  EXPECT_EQ(opened["created"], true);
  EXPECT_EQ(opened["open"], true);
  EXPECT_EQ(opened["register"]["id"], -1'766'000'000'123'456);
  EXPECT_EQ(opened["register"]["caisse"], "LOCAL-1766000000123456");
  EXPECT_EQ(opened["number"], "LOCAL-1766000000123456");
  EXPECT_EQ(opened["can_close"], true);
  // Opening while a register is open returns that register with created false, even under a new
  // request key. The journal below still holds a single event.
  Json again = open();
  EXPECT_EQ(again["created"], false);
  EXPECT_EQ(again["register"], opened["register"]);

  Json record = journal();
  ASSERT_EQ(record["events"].size(), 1u);
  EXPECT_EQ(record["events"][0]["action"], "cash_open");
  EXPECT_EQ(record["events"][0]["key"], "open:1");
  // The connection was known to be down, so no sending was attempted and the event has no "sent"
  // copy.
  EXPECT_FALSE(record["events"][0].contains("sent"));
  EXPECT_EQ(record["current"], "open:1");

  expense(100);
  expense(200);
  Json status = call("cash_register_status", Json::object());
  EXPECT_EQ(status["open"], true);
  EXPECT_EQ(status["number"], "LOCAL-1766000000123456");
  // The opening counts as an operation too: one opening and two expenses make 3.
  EXPECT_EQ(status["sync_message"], "3 opération(s) à synchroniser");
  record = journal();
  // An error on an event takes the place of the count in the message, so the user sees the refusal
  // first.
  record["events"][1]["error"] = "Refus du serveur";
  storeJournal(record);
  EXPECT_EQ(call("cash_register_status", Json::object())["sync_message"], "Refus du serveur");

  Json history = call("cash_register_history", Json::object());
  ASSERT_EQ(history["registers"].size(), 1u);
  EXPECT_EQ(history["registers"][0]["token"], "open:1");
  EXPECT_EQ(sent("cash_open"), 0u);
}

// Here the gateway still believes the service is reachable when the opening is called, so a
// request is attempted and fails. The journal then keeps the body in "sent", because a request
// without an answer may have reached the service.
TEST_F(OfflineCash, OpeningAttemptedWithoutAnswerKeepsWhatWasSent) {
  service.reply("cash_register_status", FakeReply::json(access()));
  call("cash_register_status", Json::object());
  service.stop();
  Json opened = call("cash_open", {{"note", "matin"}});
  EXPECT_EQ(opened["created"], true);
  const Json event = journal()["events"][0];
  EXPECT_EQ(event["sent"], event["body"]);
  EXPECT_EQ(event["body"]["note"], "matin");
  // No request key was passed, so one was generated; the test can check its prefix alone.
  EXPECT_EQ(event["key"].get<std::string>().rfind("open:", 0), 0u);
}

TEST_F(OfflineCash, RefusalsFollowTheDownloadedRights) {
  Json limited = access(false);
  limited["enabled"] = false;
  limited["can_close"] = false;
  downloadThenGoOffline(limited);
  // Missing rights are refused with status 403, as the service would do, whereas disabled cash
  // management gives status 0. The closure is refused even as a preview, since the call carries no
  // confirm.
  const struct {
    const char* action;
    const char* message;
    int status;
  } cases[] = {
      {"cash_register_history", "Liste des caisses réservée aux administrateurs.", 403},
      {"cash_open", "La gestion des caisses est désactivée.", 0},
      {"cash_status", "Droit de fermeture requis.", 403},
      {"cash_close", "Droit de fermeture requis.", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    ApiFailure refused = failure(c.action, Json::object());
    EXPECT_EQ(refused.message, c.message);
    EXPECT_EQ(refused.status, c.status);
  }
}

TEST_F(OfflineCash, PreviewThenConfirmClosesOnlyWhileTheMoneyIsUnchanged) {
  downloadThenGoOffline();
  // With no register there is nothing to report on, which is an answer with a null report and not
  // a failure.
  Json none = call("cash_status", Json::object());
  EXPECT_TRUE(none["report"].is_null());
  EXPECT_EQ(none["open"], Json::array());

  open();
  expense(100);
  // Without confirm the closure is a preview: the journal keeps its two events, the opening and
  // the expense.
  Json preview = call("cash_close", Json::object());
  EXPECT_EQ(preview["closed"], false);
  EXPECT_EQ(journal()["events"].size(), 2u);

  // Money added in between: the confirmation is refused and records nothing.
  expense(50);
  Json changed = journal();
  // The fingerprint covers an expense of 100 while the register now counts 150.
  ApiFailure refused = failure("cash_close", {{"confirm", true}, {"fingerprint", preview["fingerprint"]}});
  EXPECT_EQ(refused.message, kChanged);
  EXPECT_EQ(journal(), changed);

  // A background replay in between sends the events and marks them, which
  // changes nothing that the report counts.
  Json second = call("cash_close", Json::object());
  answer("cash_open", {{"open", true}, {"register", {{"id", 900}}}, {"number", 12}});
  answer("finance_save", {{"saved", true}});
  test_support::await(OfflineOperations::sync(api));
  ASSERT_FALSE(OfflineOperations::pending(journal()));
  EXPECT_EQ(journal()["registers"]["open:1"]["server_id"], 900);
  // The replay reached the service, so the connection is put back to its failed state for the
  // confirmation to be handled by the journal.
  offline();
  Json closed = call("cash_close", {{"confirm", true}, {"fingerprint", second["fingerprint"]}});
  EXPECT_EQ(closed["closed"], true);
  EXPECT_EQ(closed["closed_at"], journal()["registers"]["open:1"]["fin"]);
  EXPECT_EQ(closed["report"]["totals"][1]["label"], "Dépenses");
  EXPECT_DOUBLE_EQ(closed["report"]["totals"][1]["base"].get<double>(), 150);

  Json record = journal();
  // One opening, two expenses and the closure; the refused confirmation left no trace.
  ASSERT_EQ(record["events"].size(), 4u);
  const Json& close = record["events"][3];
  EXPECT_EQ(close["action"], "cash_close");
  EXPECT_EQ(close["register"], "open:1");
  EXPECT_EQ(close["key"].get<std::string>().rfind("close:", 0), 0u);
  EXPECT_EQ(record["registers"]["open:1"]["closed"], true);

  // A second confirmation records nothing; the closed register stays in the history.
  call("cash_close", {{"confirm", true}, {"fingerprint", second["fingerprint"]}});
  EXPECT_EQ(journal()["events"].size(), 4u);
  // A closed register is no longer listed as open but can still be asked for by its id.
  Json status = call("cash_status", {{"register_id", record["registers"]["open:1"]["id"]}});
  EXPECT_EQ(status["open"], Json::array());
  EXPECT_EQ(status["history"].size(), 1u);
  EXPECT_EQ(call("cash_register_status", Json::object())["open"], false);
}

// Each step removes the cause of the previous refusal to reach the next one. The register comes
// from the service, so its token is "server:40", built from its id.
TEST_F(OfflineCash, ClosureChecksTheRegisterAndTheOldSalesQueue) {
  Json state = access(false);
  state["open"] = true;
  state["register"] = {{"id", 40}, {"caisse", 3}, {"debut", "2026-12-19 07:00:00"}};
  state["unfinished"] = Json::array({{{"id", 5}}});
  downloadThenGoOffline(state);
  EXPECT_EQ(failure("cash_close", Json::object()).message,
            "Des fiches serveur étaient ouvertes au dernier téléchargement. Terminez-les avant la fermeture.");
  EXPECT_EQ(call("cash_status", Json::object())["open"][0]["token"], "server:40");

  Json record = journal();
  // With the unfinished list emptied, the closure gets as far as the opening balance, which this
  // state never provided: it has no local_report.
  record["registers"]["server:40"]["unfinished"] = Json::array();
  storeJournal(record);
  EXPECT_EQ(failure("cash_close", Json::object()).message,
            "Le bilan initial de cette caisse n’a pas été téléchargé. Reconnectez-vous avant sa fermeture.");

  record["registers"]["server:40"]["closed"] = true;
  storeJournal(record);
  // The id is passed as text and still finds register 40. Reading it now needs the history right,
  // because it is closed.
  ApiFailure history = failure("cash_status", {{"report_register_id", "40"}});
  EXPECT_EQ(history.message, "Historique réservé aux administrateurs.");
  EXPECT_EQ(history.status, 403);

  Json queue = Json::array({{{"request", {{"request_key", "sale:1"}}}, {"status", "pending"}}});
  // The queue is written inside the lock that OfflineSales provides for it.
  test_support::await(OfflineSales::locked(api, [&] { return OfflineSales::write(api, queue); }));
  // The register is marked closed by now, yet the answer is about the pending sale: a sale in the
  // older queue is not part of the journal's count and would be left out of the closure.
  EXPECT_EQ(failure("cash_close", Json::object()).message,
            "Synchronisez les anciennes ventes locales avant cette première fermeture avec le journal de caisse.");
}

TEST_F(OfflineCash, AClosedRegisterTakesNoMoreCashRecordsOrPayments) {
  // The records below are dated 2026-12-19, so the clock is fixed on that day to make them
  // today's.
  app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(12, 0)));
  // The lists of every kind the register counts, downloaded with the state.
  service.reply("cash_register_status", FakeReply::json(access()));
  call("cash_register_status", Json::object());
  service.handle("finance_list", [](const test_support::RecordedRequest& request) {
    Json rows = Json::array();
    const std::string kind = request.json().value("kind", "");
    if (kind == "debt")
      rows.push_back({{"id", 1}, {"source", "fiche"}, {"balance", -500.0}, {"devicefiche", 0}, {"session", 4}});
    // Today's own expense, which the register counts once it is changed here.
    if (kind == "expense")
      rows.push_back({{"id", 7}, {"source", "depense"}, {"revision", 3}, {"can_edit", true}, {"montant", 80.0},
                      {"dollar", 0.0}, {"taux", 150.0}, {"datedepense", "2026-12-19"}, {"email", "anne@shop.test"}});
    return FakeReply::json({{"rows", rows}, {"rate", 150.0}, {"payment_modes_enabled", true}});
  });
  for (const char* kind : {"expense", "fund", "ending", "debt"}) call("finance_list", {{"kind", kind}});
  offline();

  open();
  expense(100);
  Json preview = call("cash_close", Json::object());
  Json closed = call("cash_close", {{"confirm", true}, {"fingerprint", preview["fingerprint"]}});
  ASSERT_EQ(closed["closed"], true);
  const Json counted = journal();
  const Json report = call("cash_status", {{"register_id", closed["register"]["id"]}});

  // Typed after the count: each one refused as a sale is, nothing recorded.
  const Json payment = {{"kind", "debt"}, {"operation", "pay"}, {"record_id", 1}, {"source", "fiche"},
                        {"base", 200.0}, {"usd", 0.0}, {"payment_mode", 0}};
  const Json change = {{"kind", "expense"}, {"record_id", 7}, {"revision", 3}, {"name", "Taxi"}, {"base", 150.0},
                       {"usd", 0.0}};
  // Five cases: a new expense, a changed one, a fund, an ending and a debt payment. They are taken
  // by value because the loop completes each request, and elements of an initializer list are
  // constant.
  for (Json request : {Json{{"kind", "expense"}, {"name", "Taxi"}, {"base", 200.0}}, change,
                       Json{{"kind", "fund"}, {"base", 2000.0}}, Json{{"kind", "ending"}, {"base", 900.0}}, payment}) {
    SCOPED_TRACE(request.dump());
    // A new key for each request, so that none can be taken for a repetition of an earlier one.
    request["request_key"] = "finance:" + std::to_string(++keys);
    request["date"] = "2026-12-19";
    if (!request.contains("record_id")) request["record_id"] = 0;
    ApiFailure refused = failure("finance_save", request);
    EXPECT_EQ(refused.message, "Ouvrez votre caisse avant d’enregistrer cette opération.");
    EXPECT_EQ(refused.status, 0);
  }
  // The whole journal is compared, so a refusal that changed any entry would show, not just one
  // that added an event.
  EXPECT_EQ(journal(), counted);
  Json after = call("cash_status", {{"register_id", closed["register"]["id"]}});
  EXPECT_EQ(after["fingerprint"], report["fingerprint"]);
  EXPECT_EQ(after["report"]["totals"], closed["report"]["totals"]);

  // The next register takes them.
  Json next = open();
  ASSERT_EQ(next["created"], true);
  expense(200);
  // The expense is attached to the token of the new register, which keeps it out of the closed
  // one's report.
  EXPECT_EQ(journal()["events"].back()["register"], next["register"]["token"]);
}

TEST_F(OfflineCash, AClosureConfirmedByTheServiceClosesTheJournalsRegisterAtOnce) {
  Json state = access();
  state["open"] = true;
  state["register"] = {{"id", 40}, {"caisse", 3}, {"debut", "2026-12-19 07:00:00"}};
  // This is the opening balance whose absence blocks a local closure.
  state["local_report"] = {{"payments", Json::array()}};
  service.reply("cash_register_status", FakeReply::json(state));
  call("cash_register_status", Json::object());
  service.reply("finance_list", FakeReply::json({{"rows", Json::array()}, {"rate", 150.0}}));
  call("finance_list", {{"kind", "expense"}});

  service.reply("cash_close", FakeReply::json({{"closed", true}, {"closed_at", "2026-12-19 18:00:00"}}));
  ASSERT_EQ(call("cash_close", {{"register_id", 40}, {"confirm", true}, {"fingerprint", "f"}})["closed"], true);
  // The journal's copy follows the service's answer: closed_at becomes fin, without waiting for
  // another download of the state.
  const Json reg = journal()["registers"]["server:40"];
  EXPECT_EQ(reg["closed"], true);
  EXPECT_EQ(reg["fin"], "2026-12-19 18:00:00");

  // Online too, a new expense is journaled: it is not attached to the closed register.
  ApiFailure refused = failureOf([&] { expense(200); });
  EXPECT_EQ(refused.message, "Ouvrez votre caisse avant d’enregistrer cette opération.");
  EXPECT_TRUE(journal()["events"].empty());
  EXPECT_EQ(sent("finance_save"), 0u);
}

}  // namespace

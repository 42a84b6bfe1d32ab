// A whole day of a shop with the service out of reach from opening to
// closure, then the replay once the service is back.
#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/offline_sales.h"
#include "tests/data/offline_answers_fixture.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"

namespace {

using test_support::FakeReply;

// Plays full shop days through the gateway: a morning download, then an opening, sales, expenses,
// debt payments and a closure with the service stopped, and finally a replay against the restarted
// service. Sales enter through OfflineSales::enqueue and the rest through gateway calls, yet they
// share one journal, whose order the replay must keep. The first test checks that each event is
// sent once with the ids and data the service needs. The second adds a next day and checks that
// the closed day's figures stay fixed.
class OfflineDay : public journal_test::LocalAnswersTest {
 protected:
  // A sale recorded on this PC, paid in cash.
  std::string sell(double base, double usd, double change) {
    const std::string key = business_api::requestKey("sale");
    Json request = {{"request_key", key}, {"client_id", 0}, {"currency", "base"}, {"payment_mode", 0},
                    {"cash_base", base},  {"cash_usd", usd}, {"lines", Json::array()}};
    Json receipt = {{"created_at", OfflineOperations::now()}, {"session", "LOCAL-" + key}, {"change", change},
                    {"currency", "base"}, {"rate", 150.0}, {"payment_mode", 0}, {"debt", 0.0}, {"lines", Json::array()}};
    test_support::await(OfflineSales::enqueue(api, request, receipt));
    return key;
  }
  // A new record or debt payment as the finance screens send it, a minute on.
  Json record(Json request) {
    app_clock::advance(std::chrono::minutes(1));
    request["request_key"] = business_api::requestKey("finance");
    if (!request.contains("record_id")) request["record_id"] = 0;
    request["date"] = OfflineOperations::now().substr(0, 10);
    return call("finance_save", request);
  }
  // A report's totals to the cent, by label.
  static std::map<std::string, std::pair<std::string, std::string>> totals(const Json& answer) {
    std::map<std::string, std::pair<std::string, std::string>> out;
    for (const Json& row : answer["report"]["totals"])
      out[row["label"]] = {business_api::amount(row["base"]), business_api::amount(row["usd"])};
    return out;
  }
};

TEST_F(OfflineDay, EverythingRecordedOfflineReachesTheServiceOnceInItsOrder) {
  // The morning download while the service answers.
  service.reply("cash_register_status",
                FakeReply::json({{"enabled", true}, {"can_close", true}, {"can_view_history", true},
                                 {"currency", "HTG"}, {"open", false}, {"register", nullptr}}));
  // The debt of 1000 is given as a negative balance. Its balance and session are kept by the
  // journal and come back in the replayed payment.
  service.handle("finance_list", [](const test_support::RecordedRequest& request) {
    if (request.json().value("kind", "") == "debt") {
      return FakeReply::json(Json::parse(R"({"rows": [{"id": 1, "source": "fiche", "balance": -1000.0,
                                             "devicefiche": 0, "session": 12}], "rate": 150.0})"));
    }
    return FakeReply::json({{"rows", Json::array()}, {"rate", 150.0}});
  });
  call("cash_register_status", Json::object());
  call("finance_list", {{"kind", "expense"}, {"date", OfflineOperations::now().substr(0, 10)}});
  call("finance_list", {{"kind", "debt"}, {"status", "open"}});

  // The service stops without the gateway being told, so the opening is the first call to find it
  // unreachable.
  service.stop();
  Json opened = call("cash_open", Json::object());
  ASSERT_EQ(opened["created"], true);
  const std::string openKey = opened["register"]["token"];
  const std::string sale1 = sell(1000, 0, 200);
  // 300 of local change for 10 dollars at a rate of 150 is worth 2 dollars: 8 dollars stay.
  const std::string sale2 = sell(0, 10, 300);
  const std::string expenseKey = business_api::requestKey("finance");
  call("finance_save", {{"request_key", expenseKey}, {"kind", "expense"}, {"record_id", 0}, {"base", 250.0},
                        {"usd", 0.0}, {"name", "Transport"}, {"date", OfflineOperations::now().substr(0, 10)}});
  const std::string paymentKey = business_api::requestKey("finance");
  call("finance_save", {{"request_key", paymentKey}, {"kind", "debt"}, {"operation", "pay"}, {"record_id", 1},
                        {"source", "fiche"}, {"base", 1000.0}, {"usd", 0.0}, {"payment_mode", 0}});

  Json preview = call("cash_close", Json::object());
  const Json& totals = preview["report"]["totals"];
  // 800 from the first sale and 1000 from the debt payment make 1800 local; the second sale brings
  // the 8 dollars.
  EXPECT_EQ(totals[0], Json::parse(R"({"label": "Recette", "base": 1800.0, "usd": 8.0})"));
  EXPECT_EQ(totals[1], Json::parse(R"({"label": "Dépenses", "base": 250.0, "usd": 0.0})"));
  // 1800 less the expense of 250, with no fund and no deposit.
  EXPECT_EQ(totals[5], Json::parse(R"({"label": "En caisse", "base": 1550.0, "usd": 8.0})"));
  Json closed = call("cash_close", {{"confirm", true}, {"fingerprint", preview["fingerprint"]}});
  ASSERT_EQ(closed["closed"], true);
  // The three morning downloads and nothing since.
  EXPECT_EQ(service.requests().size(), 3u);

  // The service is back: one replay sends every event once, in order.
  service.start();
  // The downloads are forgotten so that the indexes below start at the first replayed request.
  service.clearRequests();
  service.reply("cash_open", FakeReply::json({{"open", true}, {"register", {{"id", 900}}}, {"number", 12}}));
  service.handle("sale_checkout", [](const test_support::RecordedRequest& request) {
    return FakeReply::json({{"session", "S-" + request.json().value("request_key", "")}});
  });
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 77}}));
  service.reply("cash_close", FakeReply::json({{"closed", true}}));
  test_support::await(OfflineOperations::sync(api));

  // The order in which things were recorded. The opening must come first because the closure needs
  // the register id it obtains, and the closure last so that the service has received everything
  // it closes.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"cash_open", openKey},        {"sale_checkout", sale1},     {"sale_checkout", sale2},
      {"finance_save", expenseKey}, {"finance_save", paymentKey}, {"cash_close", ""}};
  const auto& requests = service.requests();
  // A different count stops the test here, before the loop and the fixed indexes below read past
  // the end.
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].action(), expected[i].first);
    EXPECT_EQ(requests[i].json().value("request_key", ""), expected[i].second);
    EXPECT_FALSE(requests[i].json().contains("_sync_operations"));
  }
  // The register had no id on the service when it was closed. The replay puts in the one returned
  // for the opening.
  EXPECT_EQ(requests[5].json()["register_id"], 900);
  EXPECT_TRUE(requests[3].json().contains("offline_recorded_at"));
  // The payment carries the debt as it was known when the payment was recorded, taken from the
  // morning download.
  EXPECT_EQ(requests[4].json()["offline_debt_expected"], Json::parse(R"({"balance": -1000.0, "session": 12})"));
  for (const auto& event : journal()["events"]) EXPECT_EQ(event["status"], "synced") << event["key"];

  // Nothing is sent twice.
  test_support::await(OfflineOperations::sync(api));
  // Both replays are tried, since sales have an entry point of their own.
  test_support::await(OfflineSales::sync(api));
  EXPECT_EQ(service.requests().size(), expected.size());
}

TEST_F(OfflineDay, AClosedDayKeepsItsCountWhileTheNextDayWorksOnANewOpening) {
  app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(8, 0)));
  service.reply("cash_register_status",
                FakeReply::json({{"enabled", true}, {"can_close", true}, {"can_view_history", true},
                                 {"currency", "HTG"}, {"open", false}, {"register", nullptr}}));
  service.handle("finance_list", [](const test_support::RecordedRequest& request) {
    Json rows = Json::array();
    if (request.json().value("kind", "") == "debt")
      rows.push_back({{"id", 1}, {"source", "fiche"}, {"balance", -250.30}, {"devicefiche", 0}, {"session", 12}});
    return FakeReply::json({{"rows", rows}, {"rate", 150.0}, {"own_declaration", nullptr}});
  });
  call("cash_register_status", Json::object());
  // The expense and fund lists are downloaded for the first day only; the second day has to work
  // without lists of its own.
  for (const char* kind : {"expense", "fund"}) call("finance_list", {{"kind", kind}, {"date", "2026-12-19"}});
  call("finance_list", {{"kind", "debt"}, {"status", "open"}});
  service.stop();

  const Json pay = {{"kind", "debt"}, {"operation", "pay"}, {"record_id", 1}, {"source", "fiche"}, {"usd", 0.0},
                    {"payment_mode", 0}};
  // Each call copies the shared request and sets its amount, leaving pay itself unchanged for the
  // next one.
  auto payment = [&pay](double base) {
    Json request = pay;
    request["base"] = base;
    return request;
  };
  auto expense = [](double base) { return Json{{"kind", "expense"}, {"name", "Transport"}, {"base", base}, {"usd", 0.0}}; };
  auto fund = [](double base) { return Json{{"kind", "fund"}, {"base", base}, {"usd", 0.0}}; };

  // Day one, from opening to the count.
  const Json first = call("cash_open", Json::object())["register"];
  record(fund(1000.00));
  sell(1000.10, 0, 200.05);
  sell(0, 10, 300);
  record(expense(250.35));
  record(payment(200.00));
  // Moved to the evening before the preview and the confirmation; this is the end time the report
  // must keep.
  app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(19, 0)));
  Json preview = call("cash_close", Json::object());
  Json closed = call("cash_close", {{"confirm", true}, {"fingerprint", preview["fingerprint"]}});
  ASSERT_EQ(closed["closed"], true);
  using Figures = std::map<std::string, std::pair<std::string, std::string>>;
  // Receipts are 800.05 from the first sale and 200.00 from the payment, with 8 dollars from the
  // second sale. The cash is 1000.05 + 1000.00 - 250.35 = 1749.70. Both cash totals agree because
  // each payment used mode 0.
  const Figures dayOne = {{"Recette", {"1000.05", "8.00"}},        {"Dépenses", {"250.35", "0.00"}},
                          {"Fond de caisse", {"1000.00", "0.00"}},  {"Dépôts clients", {"0.00", "0.00"}},
                          {"Cash avec fond", {"1749.70", "8.00"}}, {"En caisse", {"1749.70", "8.00"}}};
  EXPECT_EQ(totals(closed), dayOne);
  // A snapshot of the closed register, whose fingerprint is compared again once the second day has
  // its own records.
  const Json counted = call("cash_status", {{"register_id", first["id"]}});
  // Typed after the count: refused, the count stands.
  EXPECT_EQ(failureOf([&] { record(expense(200)); }).message, "Ouvrez votre caisse avant d’enregistrer cette opération.");

  // Day two on a new opening: its own fund declaration, sales and payments.
  app_clock::set(QDateTime(QDate(2026, 12, 20), QTime(8, 0)));
  const Json second = call("cash_open", Json::object())["register"];
  // A closed register is not reused: the opening creates another one with its own token.
  ASSERT_NE(second["token"], first["token"]);
  record(fund(500.00));
  // One fund declaration is accepted per day. The first day's did not prevent this day's, but a
  // second on the same date is refused.
  EXPECT_EQ(failureOf([&] { record(fund(500.00)); }).message,
            "Une déclaration existe déjà pour cette journée. Sa modification nécessite Internet.");
  sell(600.00, 0, 0);
  record(expense(100.10));
  record(payment(50.30));
  // Asked without an id, the status is that of the current register. It starts from nothing:
  // 600.00 + 50.30 in receipts, then 650.30 + 500.00 - 100.10 = 1050.20 in cash, with none of the
  // first day's money.
  EXPECT_EQ(totals(call("cash_status", Json::object())),
            (Figures{{"Recette", {"650.30", "0.00"}},        {"Dépenses", {"100.10", "0.00"}},
                     {"Fond de caisse", {"500.00", "0.00"}},  {"Dépôts clients", {"0.00", "0.00"}},
                     {"Cash avec fond", {"1050.20", "0.00"}}, {"En caisse", {"1050.20", "0.00"}}}));
  Json dayOneAgain = call("cash_status", {{"register_id", first["id"]}});
  EXPECT_EQ(totals(dayOneAgain), dayOne);
  EXPECT_EQ(dayOneAgain["fingerprint"], counted["fingerprint"]);
  // The refused expense had moved the clock to 19:01 and the next day followed, yet the end stays
  // at the closing time.
  EXPECT_EQ(dayOneAgain["report"]["end"], "2026-12-19 19:00:00");
  // The two payments settled the debt.
  Json paid = call("finance_list", {{"kind", "debt"}, {"status", "paid"}});
  ASSERT_EQ(paid["rows"].size(), 1u);
  // 250.30 owed, less 200.00 on the first day and 50.30 on the second. The balance is followed
  // across registers even though each payment belongs to its own.
  EXPECT_EQ(business_api::amount(paid["rows"][0]["balance"]), "0.00");

  // Once the service is back, day one is closed before day two opens.
  service.start();
  service.clearRequests();
  int opened = 0;
  // Each opening gets a different id, 901 then 902. With one fixed reply the test could not tell
  // which register the closure names.
  service.handle("cash_open", [&opened](const test_support::RecordedRequest&) {
    ++opened;
    return FakeReply::json({{"open", true}, {"register", {{"id", 900 + opened}}}, {"number", 12 + opened}});
  });
  service.handle("sale_checkout", [](const test_support::RecordedRequest& request) {
    return FakeReply::json({{"session", "S-" + request.json().value("request_key", "")}});
  });
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 77}}));
  service.reply("cash_close", FakeReply::json({{"closed", true}}));
  test_support::await(OfflineOperations::sync(api));
  std::vector<std::string> actions;
  for (const auto& request : service.requests()) actions.push_back(request.action());
  // Seven requests for the first day, from its opening to its closure, then five for the second,
  // which is still open. The two refused records do not appear.
  EXPECT_EQ(actions, (std::vector<std::string>{"cash_open", "finance_save", "sale_checkout", "sale_checkout",
                                               "finance_save", "finance_save", "cash_close", "cash_open",
                                               "finance_save", "sale_checkout", "finance_save", "finance_save"}));
  ASSERT_EQ(service.requestsFor("cash_close").size(), 1u);
  // The first day's register, although the second has been opened by the end of the replay.
  EXPECT_EQ(service.requestsFor("cash_close")[0].json()["register_id"], 901);
  EXPECT_FALSE(OfflineOperations::pending(journal()));
}

}  // namespace

// A whole day of a shop with the service out of reach from opening to
// closure, then the replay once the service is back.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/json.h"
#include "app/data/business_api.h"
#include "app/data/offline_sales.h"
#include "tests/data/offline_answers_fixture.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"

namespace {

using test_support::FakeReply;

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
};

TEST_F(OfflineDay, EverythingRecordedOfflineReachesTheServiceOnceInItsOrder) {
  // The morning download while the service answers.
  service.reply("cash_register_status",
                FakeReply::json({{"enabled", true}, {"can_close", true}, {"can_view_history", true},
                                 {"currency", "HTG"}, {"open", false}, {"register", nullptr}}));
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

  service.stop();
  Json opened = call("cash_open", Json::object());
  ASSERT_EQ(opened["created"], true);
  const std::string openKey = opened["register"]["token"];
  const std::string sale1 = sell(1000, 0, 200);
  const std::string sale2 = sell(0, 10, 300);
  const std::string expenseKey = business_api::requestKey("finance");
  call("finance_save", {{"request_key", expenseKey}, {"kind", "expense"}, {"record_id", 0}, {"base", 250.0},
                        {"usd", 0.0}, {"name", "Transport"}, {"date", OfflineOperations::now().substr(0, 10)}});
  const std::string paymentKey = business_api::requestKey("finance");
  call("finance_save", {{"request_key", paymentKey}, {"kind", "debt"}, {"operation", "pay"}, {"record_id", 1},
                        {"source", "fiche"}, {"base", 1000.0}, {"usd", 0.0}, {"payment_mode", 0}});

  Json preview = call("cash_close", Json::object());
  const Json& totals = preview["report"]["totals"];
  EXPECT_EQ(totals[0], Json::parse(R"({"label": "Recette", "base": 1800.0, "usd": 8.0})"));
  EXPECT_EQ(totals[1], Json::parse(R"({"label": "Dépenses", "base": 250.0, "usd": 0.0})"));
  EXPECT_EQ(totals[5], Json::parse(R"({"label": "En caisse", "base": 1550.0, "usd": 8.0})"));
  Json closed = call("cash_close", {{"confirm", true}, {"fingerprint", preview["fingerprint"]}});
  ASSERT_EQ(closed["closed"], true);
  EXPECT_EQ(service.requests().size(), 3u);

  // The service is back: one replay sends every event once, in order.
  service.start();
  service.clearRequests();
  service.reply("cash_open", FakeReply::json({{"open", true}, {"register", {{"id", 900}}}, {"number", 12}}));
  service.handle("sale_checkout", [](const test_support::RecordedRequest& request) {
    return FakeReply::json({{"session", "S-" + request.json().value("request_key", "")}});
  });
  service.reply("finance_save", FakeReply::json({{"saved", true}, {"record_id", 77}}));
  service.reply("cash_close", FakeReply::json({{"closed", true}}));
  test_support::await(OfflineOperations::sync(api));

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"cash_open", openKey},        {"sale_checkout", sale1},     {"sale_checkout", sale2},
      {"finance_save", expenseKey}, {"finance_save", paymentKey}, {"cash_close", ""}};
  const auto& requests = service.requests();
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].action(), expected[i].first);
    EXPECT_EQ(requests[i].json().value("request_key", ""), expected[i].second);
    EXPECT_FALSE(requests[i].json().contains("_sync_operations"));
  }
  EXPECT_EQ(requests[5].json()["register_id"], 900);
  EXPECT_TRUE(requests[3].json().contains("offline_recorded_at"));
  EXPECT_EQ(requests[4].json()["offline_debt_expected"], Json::parse(R"({"balance": -1000.0, "session": 12})"));
  for (const auto& event : journal()["events"]) EXPECT_EQ(event["status"], "synced") << event["key"];

  // Nothing is sent twice.
  test_support::await(OfflineOperations::sync(api));
  test_support::await(OfflineSales::sync(api));
  EXPECT_EQ(service.requests().size(), expected.size());
}

}  // namespace

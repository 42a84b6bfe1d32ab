#pragma once
// A signed-in gateway on the fake service and the real store, with the cash
// journal and the sales queue at hand.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/data/api_failure.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"

namespace journal_test {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

class JournalTest : public cache_test::GatewayTest {
 protected:
  Json call(std::string action, Json params = Json::object()) {
    return await(api.call(std::move(action), std::move(params)));
  }
  // The ApiFailure that a step throws (a test failure when it throws none).
  static ApiFailure failureOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const ApiFailure& failure) {
      return failure;
    }
    ADD_FAILURE() << "no ApiFailure";
    return ApiFailure("", -99);
  }

  Json journal() { return await(OfflineOperations::read(api)); }
  void storeJournal(const Json& record) { await(OfflineOperations::write(api, record)); }
  // Register management off: sales are attached without a register.
  void registersOff() {
    Json record = OfflineOperations::emptyRecord();
    record["access"] = {{"enabled", false}};
    storeJournal(record);
  }
  Json queue() { return await(OfflineSales::read(api)); }

  // The service's state of an enabled register 9, downloaded through the journal.
  void downloadOpenRegister(Json access = Json::object()) {
    Json reply = {{"enabled", true},
                  {"open", true},
                  {"register", {{"id", 9}, {"caisse", 3}, {"debut", "2026-12-19 08:00:00"}}},
                  {"local_report", {{"payments", Json::array()}}}};
    reply.update(access);
    answer("cash_register_status", reply);
    call("cash_register_status");
  }
  // Every request of the action goes unanswered while *down holds.
  void unreachable(const std::string& action, const bool* down, Json body) {
    service.handle(action, [down, body](const RecordedRequest&) {
      return *down ? FakeReply::hangUpNow() : FakeReply::json(body);
    });
  }
  // An ApiFailure's message without the incident reference line.
  static std::string firstLine(const Json& text) {
    std::string line = text.is_string() ? text.get<std::string>() : std::string();
    return line.substr(0, line.find('\n'));
  }

  static Json saleRequest(const std::string& key, Json clientId = 0) {
    return Json{{"request_key", key}, {"client_id", clientId}, {"lines", Json::array({{{"product_id", 5}}})}};
  }
  static Json receipt(double debt = 0, Json extra = Json::object()) {
    Json r = {{"created_at", "2026-12-19 09:30:00"},
              {"lines", Json::array({{{"product_id", 5}, {"stock_quantity", 2.0}}})},
              {"total", 100.0},
              {"debt", debt}};
    r.update(extra);
    return r;
  }
  // The bodies the service got for an action, in order.
  std::vector<Json> bodiesOf(const std::string& action) const {
    std::vector<Json> bodies;
    for (const auto& request : service.requestsFor(action)) bodies.push_back(request.json());
    return bodies;
  }
};

}  // namespace journal_test

// The cost of one offline sale and of one replay pass with journals of 100,
// 1,000 and 10,000 events, beside the floor: a bare store read and write of
// values of the same sizes as the journal record and the sales queue (the
// least that any journaled sale must do). Prints ms per operation and the
// ratio to the floor; a ratio that stays flat as the journal grows means the
// cost of a sale grows no faster than the records' size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>

#include "app/core/local_store.h"
#include "app/data/business_api.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "bench/bench_support.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

using Clock = std::chrono::steady_clock;

Company shop() {
  Company company;
  company.id = "12";
  company.name = "Boutique";
  return company;
}

Json saleRequest(const std::string& key) {
  return Json{{"request_key", key},
              {"client_id", 0},
              {"currency", "base"},
              {"payment_mode", 0},
              {"cash", "250.00"},
              {"lines", Json::array({{{"product_id", 5}, {"unit_id", 1}, {"quantity", 2.0}, {"discount", 0.0},
                                      {"discount_type", "amount"}},
                                     {{"product_id", 8}, {"unit_id", 3}, {"quantity", 1.0}, {"discount", 0.0},
                                      {"discount_type", "amount"}}})}};
}

Json receipt() {
  return Json{{"created_at", "2026-12-19 09:30:00"},
              {"company_name", "Boutique"},
              {"client_name", "Client comptoir"},
              {"lines", Json::array({{{"product_id", 5}, {"name", "Savon"}, {"quantity", 2.0}, {"unit", "Pièce"},
                                      {"price", 50.0}, {"discount", 0.0}, {"total", 100.0}, {"stock_quantity", 2.0}},
                                     {{"product_id", 8}, {"name", "Riz"}, {"quantity", 1.0}, {"unit", "Sac"},
                                      {"price", 150.0}, {"discount", 0.0}, {"total", 150.0}, {"stock_quantity", 5.0}}})},
              {"subtotal", 250.0},
              {"discount", 0.0},
              {"total", 250.0},
              {"currency_label", "HTG"},
              {"offline", true}};
}

// A journal of n synced sales of the open register, and their queue.
void prepare(const BusinessApi& api, int n, std::size_t* journalBytes, std::size_t* queueBytes) {
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", true}};
  record["registers"]["server:9"] = {{"id", 9},          {"token", "server:9"}, {"caisse", 3},
                                     {"debut", "2026-12-19 08:00:00"}, {"report", {{"payments", Json::array()}}},
                                     {"seen_events", Json::array()}, {"unfinished", Json::array()},
                                     {"closed", false}};
  record["current"] = "server:9";
  Json queue = Json::array();
  for (int i = 0; i < n; ++i) {
    std::string key = "sale:1766136600000000:" + std::to_string(1000000 + i);
    Json request = saleRequest(key);
    request["local_journal"] = true;
    request["offline_recorded_at"] = "2026-12-19 09:30:00";
    record["events"].push_back({{"key", key},        {"action", "sale_checkout"}, {"body", request},
                                {"receipt", receipt()}, {"register", "server:9"},  {"created_at", "2026-12-19 09:30:00"},
                                {"status", "synced"},  {"server_session", 1000 + i}});
    Json sent = request;
    sent.erase("local_journal");
    sent["offline_register_id"] = 9;
    Json reply = receipt();
    reply["session"] = 1000 + i;
    queue.push_back({{"request", request},         {"receipt", reply},
                     {"status", "synced"},         {"queued_at", "2026-12-19T09:30:00.000Z"},
                     {"attempted_at", "2026-12-19T09:31:00.000Z"}, {"sent", sent},
                     {"stock_lines", receipt()["lines"]}, {"stock_snapshot", Json::object()},
                     {"synced_at", "2026-12-19T09:31:01.000Z"}});
  }
  std::string journalText = record.dump();
  std::string queueText = queue.dump();
  *journalBytes = journalText.size();
  *queueBytes = queueText.size();
  auto task = [](std::string journalKey, std::string journal, std::string queueKey,
                 std::string queueValue) -> QCoro::Task<void> {
    co_await local_store::write(journalKey, journal);
    co_await local_store::write(queueKey, queueValue);
  }(OfflineOperations::key(api), std::move(journalText), OfflineSales::key(api), std::move(queueText));
  bench::timed(std::move(task));
}

QCoro::Task<void> enqueueSales(BusinessApi api, int from, int count) {
  for (int i = 0; i < count; ++i) {
    co_await OfflineSales::enqueue(api, saleRequest("sale:bench:" + std::to_string(from + i)), receipt());
  }
}

// One sale recorded, then one replay pass that sends it; only the passes are timed.
QCoro::Task<void> replayPasses(BusinessApi api, int count, double* passMs) {
  for (int i = 0; i < count; ++i) {
    co_await OfflineSales::enqueue(api, saleRequest("sale:replay:" + std::to_string(i)), receipt());
    auto start = Clock::now();
    co_await OfflineOperations::sync(api);
    *passMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
}

QCoro::Task<void> replayAll(BusinessApi api) { co_await OfflineOperations::sync(api); }

QCoro::Task<void> bareRounds(std::string journalValue, std::string queueValue, int count) {
  for (int i = 0; i < count; ++i) {
    co_await local_store::write("bench.journal", journalValue);
    std::optional<std::string> a = co_await local_store::read("bench.journal");
    co_await local_store::write("bench.queue", queueValue);
    std::optional<std::string> b = co_await local_store::read("bench.queue");
    if (!a || !b) std::exit(1);
  }
}

// Tasks start as soon as they are made: the clock starts before.
template <typename Make>
double elapsedMs(Make make) {
  auto start = Clock::now();
  bench::timed(make());
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  FakeService service;
  UseFakeService use(service);
  service.handle("sale_checkout", [](const RecordedRequest& request) {
    Json reply = receipt();
    reply["session"] = 5000;
    reply["request_key"] = request.json().value("request_key", "");
    return FakeReply::json(reply);
  });

  std::printf("%-7s %10s %10s %10s %10s %7s %12s %7s %12s\n", "events", "journal", "queue", "floor ms", "sale ms",
              "ratio", "replay ms", "ratio", "sale us/KB");
  const struct {
    int events;
    int rounds;
  } sizes[] = {{100, 40}, {1000, 15}, {10000, 4}};
  for (const auto& size : sizes) {
    TestMessenger messenger;
    auto session = WorkspaceApi::create();
    session->setIdentity("https://shop.test|caisse@shop.test");
    BusinessApi api(session, shop());
    std::size_t journalBytes = 0;
    std::size_t queueBytes = 0;
    prepare(api, size.events, &journalBytes, &queueBytes);

    std::string journalValue(journalBytes, 'j');
    std::string queueValue(queueBytes, 'q');
    bench::timed(bareRounds(journalValue, queueValue, 1));  // creates the keys
    double floor = elapsedMs([&] { return bareRounds(journalValue, queueValue, size.rounds); }) / size.rounds;
    double sale = elapsedMs([&] { return enqueueSales(api, 0, size.rounds); }) / size.rounds;
    bench::timed(replayAll(api));  // sends the sales recorded above
    double passes = 0;
    bench::timed(replayPasses(api, size.rounds, &passes));
    double replay = passes / size.rounds;
    // The last column: a sale's cost per kilobyte of the two records, flat
    // when that cost grows with their size and no faster.
    double kilobytes = static_cast<double>(journalBytes + queueBytes) / 1024;
    std::printf("%-7d %9zuK %9zuK %10.3f %10.3f %7.2f %12.3f %7.2f %12.2f\n", size.events, journalBytes / 1024,
                queueBytes / 1024, floor, sale, sale / floor, replay, replay / floor, sale * 1000 / kilobytes);
  }
  return 0;
}

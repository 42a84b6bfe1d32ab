// The cost of one journaled sale with 100, 1,000 and 6,000 synced sales
// already in both records (stored as an earlier version kept them: all in
// the journal and the queue themselves, the open register downloaded after
// they were sent) and a catalogue of 60,000 products stored, beside the
// floor: one store write and read of the sale's own journal event and queue
// entry (the least any journaled sale must do), floors and sales
// alternating. The first sale of each size moves the synced history into
// its own records and is shown apart; the median is of the sales after it.
// Then a replay pass of the pending sales, whose first sends take the stock
// snapshot from the stored catalogue, over records of the earlier version
// ("moved": the pass moves their history out) and over records whose history
// is already in segments ("replay"), with the catalogue decoded once before
// in this process (the sale screen read it when it opened); then the same
// pass right after another program stored the catalogue again ("cold": the
// pass decodes it, on a worker thread); beside the same number of bare calls
// of the service through the gateway (the part of a replay that no record
// layout removes). Prints the medians, the ratio to the floor and the growth
// of a sale's cost between the sizes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "app/core/local_store.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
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

// A journal of n synced sales of the open register, and their queue, then
// `pending` sales recorded and not sent yet.
void prepare(const BusinessApi& api, int n, std::size_t* journalBytes, std::size_t* queueBytes, int pending = 0) {
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", true}};
  record["registers"]["server:9"] = {{"id", 9},          {"token", "server:9"}, {"caisse", 3},
                                     {"debut", "2026-12-19 08:00:00"}, {"report", {{"payments", Json::array()}}},
                                     {"seen_events", Json::array()}, {"unfinished", Json::array()},
                                     {"closed", false}};
  record["current"] = "server:9";
  Json queue = Json::array();
  Json& seen = record["registers"]["server:9"]["seen_events"];
  for (int i = 0; i < n; ++i) {
    std::string key = "sale:1766136600000000:" + std::to_string(1000000 + i);
    seen.push_back(key);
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
                     {"stock_lines", receipt()["lines"]},
                     {"stock_snapshot", {{"5", {{"revision", 5}, {"quantity", 40.0}}}, {"8", {{"revision", 8}, {"quantity", 40.0}}}}},
                     {"synced_at", "2026-12-19T09:31:01.000Z"}});
  }
  for (int i = 0; i < pending; ++i) {
    std::string key = "sale:pending:" + std::to_string(i);
    Json request = saleRequest(key);
    request["local_journal"] = true;
    request["offline_recorded_at"] = "2026-12-19 09:30:00";
    record["events"].push_back({{"key", key},        {"action", "sale_checkout"}, {"body", request},
                                {"receipt", receipt()}, {"register", "server:9"},  {"created_at", "2026-12-19 09:30:00"},
                                {"status", "pending"}});
    queue.push_back({{"request", request}, {"receipt", receipt()}, {"status", "pending"},
                     {"queued_at", "2026-12-19T09:30:00.000Z"}});
  }
  std::string journalText = record.dump();
  std::string queueText = queue.dump();
  *journalBytes = journalText.size();
  *queueBytes = queueText.size();
  auto task = [](std::string journalKey, std::string journal, std::string queueKey,
                 std::string queueValue) -> QCoro::Task<void> {
    co_await local_store::write(journalKey, journal);
    co_await local_store::write(queueKey, queueValue);
    // Records of the earlier layout: no history of the queue's own.
    co_await local_store::clear(queueKey + "|archive");
  }(OfflineOperations::key(api), std::move(journalText), OfflineSales::key(api), std::move(queueText));
  bench::timed(std::move(task));
}

// A catalogue of n products, stored as the catalogue cache keeps it, by
// another program (nothing of it is decoded in this one); the stamp makes
// each stored text another.
void storeCatalogue(const BusinessApi& api, int n, const std::string& stamp) {
  Json products = Json::array();
  for (int id = 1; id <= n; ++id) {
    products.push_back({{"id", id},
                        {"name", "Produit " + std::to_string(id)},
                        {"code", "C" + std::to_string(id)},
                        {"category", "Divers"},
                        {"tracked", true},
                        {"quantity", 40.0},
                        {"revision", id},
                        {"units", Json::array({{{"id", id}, {"name", "Pièce"}, {"factor", 1.0}, {"price", 50.0}}})}});
  }
  Json catalogue = {{"version", 1}, {"products", std::move(products)}, {"settings", Json::object()}, {"saved_at", stamp}};
  auto task = [](std::string key, std::string value) -> QCoro::Task<void> {
    co_await local_store::write(key, value);
  }(CatalogCache::key(api), catalogue.dump());
  bench::timed(std::move(task));
}

QCoro::Task<void> enqueueOne(BusinessApi api, std::string key) {
  co_await OfflineSales::enqueue(api, saleRequest(key), receipt());
}

QCoro::Task<void> replayAll(BusinessApi api, std::string* failure) {
  try {
    co_await OfflineOperations::sync(api);
  } catch (const std::exception& error) {
    *failure = error.what();
  }
}

// What a replay of n sales cannot do without: the service's answer to each,
// one after the other, through the gateway.
QCoro::Task<void> callsOnly(BusinessApi api, int n) {
  for (int i = 0; i < n; ++i) {
    Json body = saleRequest("sale:call:" + std::to_string(i));
    body["_journal_sale_sync"] = true;
    co_await api.call("sale_checkout", std::move(body));
  }
}

// The O(1) work of a sale: its own event and queue entry, written and read back.
QCoro::Task<void> floorRound(std::string event, std::string entry) {
  co_await local_store::write("bench.event", event);
  std::optional<std::string> a = co_await local_store::read("bench.event");
  co_await local_store::write("bench.entry", entry);
  std::optional<std::string> b = co_await local_store::read("bench.entry");
  if (!a || !b) std::exit(1);
}

// Tasks start as soon as they are made: the clock starts before.
template <typename Make>
double elapsedMs(Make make) {
  auto start = Clock::now();
  bench::timed(make());
  return bench::msSince(start);
}

// The sale screen's opening read of the catalogue.
QCoro::Task<void> openSaleScreen(BusinessApi api) {
  std::optional<Json> record = co_await CatalogCache::read(api);
  if (!record) std::exit(1);
}

// True when the replayed sales took their stock snapshots from the catalogue.
bool snapshotsTaken(const BusinessApi& api) {
  Json list;
  auto task = [](BusinessApi api, Json* out) -> QCoro::Task<void> { *out = co_await OfflineSales::read(api); }(
      api, &list);
  bench::timed(std::move(task));
  int taken = 0;
  for (const auto& entry : list) {
    if (!entry.value("request", Json::object()).value("request_key", "").starts_with("sale:pending:")) continue;
    const Json snapshot = entry.value("stock_snapshot", Json::object());
    if (!snapshot.contains("5") || !snapshot.contains("8") || snapshot["5"].value("quantity", 0.0) != 40.0)
      return false;
    ++taken;
  }
  return taken > 0;
}

// The error of the first event the replay left unsent, if any.
std::string firstError(const BusinessApi& api) {
  Json record;
  auto task = [](BusinessApi api, Json* out) -> QCoro::Task<void> { *out = co_await OfflineOperations::read(api); }(
      api, &record);
  bench::timed(std::move(task));
  for (const auto& event : record["events"]) {
    if (event.value("status", "") != "synced") return event.value("error", std::string("pending"));
  }
  return "";
}

}  // namespace

// sales_journal_bench [pending sales replayed, 200 by default]
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int replayed = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  FakeService service;
  UseFakeService use(service);
  service.handle("sale_checkout", [](const RecordedRequest& request) {
    Json reply = receipt();
    reply["session"] = 5000;
    reply["request_key"] = request.json().value("request_key", "");
    return FakeReply::json({{"receipt", reply}});
  });

  // One sale's own records, as the journal and the queue store them.
  const std::string eventText =
      Json{{"key", "sale:bench:0"}, {"action", "sale_checkout"}, {"body", saleRequest("sale:bench:0")},
           {"receipt", receipt()},   {"register", "server:9"},   {"created_at", "2026-12-19 09:30:00"},
           {"status", "pending"}}
          .dump();
  const std::string entryText = Json{{"request", saleRequest("sale:bench:0")},
                                     {"receipt", receipt()},
                                     {"status", "pending"},
                                     {"queued_at", "2026-12-19T09:30:00.000Z"}}
                                    .dump();

  std::printf("%-7s %9s %9s %10s %10s %10s %8s %8s %8s %10s %10s %10s %10s\n", "stored", "journal", "queue",
              "floor ms", "first ms", "sale ms", "ratio", "growth", "replay", "moved ms", "replay ms", "cold ms",
              "calls ms");
  const struct {
    int stored;
    int rounds;
  } sizes[] = {{100, 31}, {1000, 21}, {6000, 11}};
  double firstSale = 0;
  for (const auto& size : sizes) {
    TestMessenger messenger;
    auto session = WorkspaceApi::create();
    session->setIdentity("https://shop.test|caisse@shop.test");
    BusinessApi api(session, shop());
    std::size_t journalBytes = 0;
    std::size_t queueBytes = 0;
    prepare(api, size.stored, &journalBytes, &queueBytes);
    storeCatalogue(api, 60000, "size " + std::to_string(size.stored));
    bench::timed(floorRound(eventText, entryText));  // creates the keys

    std::vector<double> floors;
    std::vector<double> sales;
    double first = 0;
    for (int i = 0; i <= size.rounds; ++i) {
      floors.push_back(elapsedMs([&] { return floorRound(eventText, entryText); }));
      std::string key = "sale:bench:" + std::to_string(i);
      const double sale = elapsedMs([&] { return enqueueOne(api, key); });
      if (i == 0) {
        first = sale;
      } else {
        sales.push_back(sale);
      }
    }
    // A replay pass of pending sales over the same history, in fresh records:
    // first as the earlier version left them (the pass moves the history
    // out), then with the history already in its segments, as after the
    // day's first sale (the last pending sale is that sale).
    auto timedReplay = [&](const char* layout) {
      const std::size_t before = service.requestsFor("sale_checkout").size();
      std::string failure;
      const double ms = elapsedMs([&] { return replayAll(api, &failure); });
      const std::size_t sent = service.requestsFor("sale_checkout").size() - before;
      if (sent != static_cast<std::size_t>(replayed)) {
        std::printf("replay (%s) at %d stored: %zu of %d sales sent (%s)\n", layout, size.stored, sent, replayed,
                    failure.empty() ? firstError(api).c_str() : failure.c_str());
      }
      if (!snapshotsTaken(api)) std::printf("replay (%s) at %d stored: no stock snapshot taken\n", layout, size.stored);
      return ms;
    };
    bench::timed(openSaleScreen(api));
    prepare(api, size.stored, &journalBytes, &queueBytes, replayed);
    const double moved = timedReplay("earlier layout");
    prepare(api, size.stored, &journalBytes, &queueBytes, replayed - 1);
    bench::timed(enqueueOne(api, "sale:pending:last"));
    const double replay = timedReplay("history in segments");
    prepare(api, size.stored, &journalBytes, &queueBytes, replayed - 1);
    bench::timed(enqueueOne(api, "sale:pending:last"));
    storeCatalogue(api, 60000, "again " + std::to_string(size.stored));
    const double cold = timedReplay("catalogue stored again elsewhere");

    const double calls = elapsedMs([&] { return callsOnly(api, replayed); });
    const double floor = bench::median(floors);
    const double sale = bench::median(sales);
    if (firstSale == 0) firstSale = sale;
    std::printf("%-7d %8zuK %8zuK %10.3f %10.3f %10.3f %8.2f %8.2f %8d %10.1f %10.1f %10.1f %10.1f\n", size.stored,
                journalBytes / 1024, queueBytes / 1024, floor, first, sale, sale / floor, sale / firstSale, replayed,
                moved, replay, cold, calls);
  }
  return 0;
}

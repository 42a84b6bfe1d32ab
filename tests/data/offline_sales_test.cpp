// The offline sales queue against the fake service and the real store.
#include <string>
#include <vector>

#include <QTimeZone>
#include <QTimer>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/catalog_cache.h"
#include "tests/data/offline_journal_fixture.h"

using namespace journal_test;

namespace {

class SalesQueue : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    registersOff();
  }
  // A queue entry recorded without the journal (as an older queue holds them).
  void storeQueue(const std::vector<std::string>& keys) {
    Json list = Json::array();
    for (const auto& key : keys) {
      list.push_back({{"request", saleRequest(key)}, {"receipt", receipt()}, {"status", "pending"},
                      {"queued_at", "2026-12-19T09:30:00.000Z"}});
    }
    await(local_store::write(OfflineSales::key(api), list.dump()));
  }
  // The service answers each sale by the last digit of its request key.
  void answerByKey() {
    service.handle("sale_checkout", [](const RecordedRequest& request) {
      std::string key = request.json().value("request_key", "");
      char last = key.empty() ? '0' : key.back();
      if (last == '2') return FakeReply::json(Json{{"error", "Stock épuisé."}}, 422);
      if (last == '3') return FakeReply::json(Json{{"error", "Vente déjà clôturée."}}, 409);
      if (last == '4') return FakeReply::hangUpNow();
      return FakeReply::json(Json{{"session", 900}, {"key", key}});
    });
  }
};

TEST_F(SalesQueue, EnqueueTwiceQueuesAndJournalsOnce) {
  await(OfflineSales::enqueue(api, saleRequest("sale:1:1"), receipt()));
  await(OfflineSales::enqueue(api, saleRequest("sale:1:1"), receipt()));
  Json list = queue();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["status"], "pending");
  EXPECT_EQ(list[0]["request"]["local_journal"], true);
  EXPECT_EQ(list[0]["request"]["offline_recorded_at"], "2026-12-19 09:30:00");
  EXPECT_EQ(list[0]["receipt"], receipt());
  std::string queued = list[0]["queued_at"];
  EXPECT_EQ(queued.size(), 24u);
  EXPECT_EQ(queued.back(), 'Z');
  EXPECT_EQ(journal()["events"].size(), 1u);

  // A refusal of the journal queues nothing.
  Json record = journal();
  record.erase("access");
  storeJournal(record);
  EXPECT_THROW(await(OfflineSales::enqueue(api, saleRequest("sale:1:2"), receipt())), ApiFailure);
  EXPECT_EQ(queue().size(), 1u);
}

TEST_F(SalesQueue, PassContinuesAfter422AndEndsAt409OrWithoutAnswer) {
  answerByKey();
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> statuses;
    std::vector<std::string> sent;  // request keys that reached the service
  };
  const std::vector<Case> cases = {
      {{"s:1", "s:2", "s:5"}, {"synced", "conflict", "synced"}, {"s:1", "s:2", "s:5"}},
      {{"s:3", "s:5"}, {"conflict", "pending"}, {"s:3"}},
      {{"s:4", "s:5"}, {"pending", "pending"}, {"s:4"}},
  };
  for (const auto& c : cases) {
    storeQueue(c.keys);
    service.clearRequests();
    await(OfflineSales::sync(api));
    Json list = queue();
    std::vector<std::string> statuses, sent;
    for (const auto& entry : list) statuses.push_back(entry["status"]);
    for (const auto& body : bodiesOf("sale_checkout")) {
      if (sent.empty() || sent.back() != body["request_key"]) sent.push_back(body["request_key"]);
    }
    EXPECT_EQ(statuses, c.statuses) << c.keys[0];
    EXPECT_EQ(sent, c.sent) << c.keys[0];
  }
  // The unanswered sale keeps its error with status 0; a later one was never tried.
  Json list = queue();
  EXPECT_EQ(list[0]["error_code"], 0);
  EXPECT_EQ(firstLine(list[0]["error"]).rfind("Connexion Internet indisponible.", 0), 0u);
  EXPECT_FALSE(list[1].contains("attempted_at"));

  // A synced entry keeps the service's reply and loses its error.
  storeQueue({"s:1"});
  Json entry = queue()[0];
  entry["error"] = "old";
  entry["error_code"] = 0;
  await(local_store::write(OfflineSales::key(api), Json::array({entry}).dump()));
  await(OfflineSales::sync(api));
  entry = queue()[0];
  EXPECT_EQ(entry["receipt"], (Json{{"session", 900}, {"key", "s:1"}}));
  EXPECT_FALSE(entry.contains("error"));
  EXPECT_FALSE(entry.contains("error_code"));
  EXPECT_TRUE(entry.contains("synced_at"));

  // The background pass leaves a conflict alone; a named retry sends it again.
  storeQueue({"s:2"});
  await(OfflineSales::sync(api));
  service.clearRequests();
  await(OfflineSales::sync(api));
  EXPECT_TRUE(service.requests().empty());
  OfflineSales::SyncOptions only;
  only.onlyKey = "s:2";
  await(OfflineSales::sync(api, only));
  EXPECT_EQ(service.requestsFor("sale_checkout").size(), 1u);
}

TEST_F(SalesQueue, FirstAttemptFreezesWhatIsSentAndTheStockItWasSoldFrom) {
  Json catalogue = {{"version", 1},
                    {"products", Json::array({{{"id", 5}, {"revision", "r1"}, {"quantity", 10.0}}})},
                    {"settings", Json::object()}};
  await(local_store::write(CatalogCache::key(api), catalogue.dump()));
  storeQueue({"s:4"});
  bool down = true;
  unreachable("sale_checkout", &down, Json{{"session", 1}});
  OfflineSales::SyncOptions first;
  first.onlyKey = "s:4";
  first.registerId = 31;
  await(OfflineSales::sync(api, first));
  Json entry = queue()[0];
  EXPECT_EQ(entry["sent"]["offline_register_id"], 31);
  EXPECT_EQ(entry["stock_lines"], receipt()["lines"]);
  EXPECT_EQ(entry["stock_snapshot"], (Json{{"5", {{"revision", "r1"}, {"quantity", 10.0}}}}));

  // Another catalogue and another register id change nothing of the second attempt.
  catalogue["products"][0]["revision"] = "r2";
  await(local_store::write(CatalogCache::key(api), catalogue.dump()));
  down = false;
  OfflineSales::SyncOptions second = first;
  second.registerId = 77;
  await(OfflineSales::sync(api, second));
  std::vector<RecordedRequest> sent = service.requestsFor("sale_checkout");
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front().body, sent.back().body);
  entry = queue()[0];
  EXPECT_EQ(entry["status"], "synced");
  EXPECT_EQ(entry["stock_snapshot"]["5"]["revision"], "r1");
  // The field order of an entry follows its life.
  std::vector<std::string> fields;
  for (auto it = entry.begin(); it != entry.end(); ++it) fields.push_back(it.key());
  EXPECT_EQ(fields, (std::vector<std::string>{"request", "receipt", "status", "queued_at", "attempted_at", "sent",
                                              "stock_lines", "stock_snapshot", "synced_at"}));
}

// Each pass takes the catalogue as stored when it starts: the decoded copy
// kept from the pass before no longer serves once another program stored
// another catalogue, even one of the same length.
TEST_F(SalesQueue, EachPassTakesItsSnapshotsFromTheCatalogueStoredThen) {
  Json catalogue = {{"version", 1},
                    {"products", Json::array({{{"id", 5}, {"revision", "r1"}, {"quantity", 10.0}}})},
                    {"settings", Json::object()}};
  answer("sale_checkout", Json{{"session", 900}});
  for (const char* revision : {"r1", "r2", "r2"}) {
    catalogue["products"][0]["revision"] = revision;
    await(local_store::write(CatalogCache::key(api), catalogue.dump()));
    storeQueue({std::string("s:") + revision});
    await(OfflineSales::sync(api));
    EXPECT_EQ(queue()[0]["stock_snapshot"], (Json{{"5", {{"revision", revision}, {"quantity", 10.0}}}})) << revision;
  }
}

TEST_F(SalesQueue, ASaleCutOffBetweenTheJournalAndTheQueueIsQueuedAgainAndSentOnceInOrder) {
  answer("sale_checkout", Json{{"session", 700}});
  // A kill after the journal's write and before the queue's: the event alone.
  await(OfflineOperations::attachSale(api, saleRequest("sale:1:1"), receipt(0, {{"total", 11.0}})));
  EXPECT_TRUE(queue().empty());
  // The restarted till goes on selling.
  await(OfflineSales::enqueue(api, saleRequest("sale:1:2"), receipt()));

  await(OfflineOperations::sync(api));
  std::vector<Json> sent = bodiesOf("sale_checkout");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["request_key"], "sale:1:1");
  EXPECT_EQ(sent[1]["request_key"], "sale:1:2");
  EXPECT_EQ(sent[0]["offline_recorded_at"], "2026-12-19 09:30:00");
  EXPECT_FALSE(sent[0].contains("local_journal"));
  Json list = queue();
  ASSERT_EQ(list.size(), 2u);
  for (const auto& entry : list) {
    EXPECT_EQ(entry["status"], "synced");
    EXPECT_EQ(entry["request"]["local_journal"], true);
    EXPECT_EQ(entry["stock_lines"], receipt()["lines"]);
  }
  EXPECT_FALSE(OfflineOperations::pending(journal()));

  // Nothing is sent twice by later passes of either journal, nor by an
  // enqueue of the same sale retried after the restart.
  await(OfflineSales::enqueue(api, saleRequest("sale:1:1"), receipt()));
  await(OfflineOperations::sync(api));
  await(OfflineSales::sync(api));
  EXPECT_EQ(bodiesOf("sale_checkout").size(), 2u);
  EXPECT_EQ(queue().size(), 2u);
}

TEST_F(SalesQueue, WithAWholeCatalogueStoredEachEntryKeepsOnlyItsOwnProductsAndEverySaleIsSentOnce) {
  Json products = Json::array();
  for (int id = 1; id <= 60000; ++id) {
    products.push_back({{"id", id}, {"name", "Produit " + std::to_string(id)}, {"revision", "r" + std::to_string(id)},
                        {"quantity", 50.0}, {"tracked", true}});
  }
  Json catalogue = {{"version", 1}, {"products", std::move(products)}, {"settings", Json::object()}};
  await(local_store::write(CatalogCache::key(api), catalogue.dump()));
  catalogue = nullptr;
  // Each send still rewrites the whole queue: 200 sales keep the test short.
  const int sales = 200;
  Json list = Json::array();
  for (int i = 0; i < sales; ++i) {
    Json lines = Json::array({{{"product_id", 1 + i * 37 % 60000}, {"stock_quantity", 1.0}},
                              {{"product_id", 60000 - i}, {"stock_quantity", 2.0}}});
    list.push_back({{"request", saleRequest("s:" + std::to_string(i))},
                    {"receipt", receipt(0, {{"lines", lines}})},
                    {"status", "pending"},
                    {"queued_at", "2026-12-19T09:30:00.000Z"}});
  }
  await(local_store::write(OfflineSales::key(api), list.dump()));
  answer("sale_checkout", Json{{"session", 900}});
  // Two hundred round trips: a limit for a loaded machine, not a goal.
  await(OfflineSales::sync(api), std::chrono::minutes(2));

  std::vector<Json> sent = bodiesOf("sale_checkout");
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(sales));
  list = queue();
  ASSERT_EQ(list.size(), static_cast<std::size_t>(sales));
  for (int i = 0; i < sales; ++i) {
    const Json& entry = list[i];
    EXPECT_EQ(sent[i]["request_key"], "s:" + std::to_string(i));
    EXPECT_EQ(entry["status"], "synced");
    const std::string a = std::to_string(1 + i * 37 % 60000);
    const std::string b = std::to_string(60000 - i);
    Json expected = Json::object();
    expected[a] = {{"revision", "r" + a}, {"quantity", 50.0}};
    expected[b] = {{"revision", "r" + b}, {"quantity", 50.0}};
    EXPECT_EQ(entry["stock_snapshot"], expected) << i;
    EXPECT_LT(entry.dump().size(), 4096u) << i;
  }
}

TEST_F(SalesQueue, SyncedEntriesLeaveAfterTheRetentionAndUnsentOnesNever) {
  app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(12, 0), QTimeZone::utc()));
  auto entry = [](const std::string& key, const char* status, const char* syncedAt) {
    Json e = {{"request", {{"request_key", key}}}, {"receipt", Json::object()}, {"status", status},
              {"queued_at", "2026-10-01T09:30:00.000Z"}};
    if (syncedAt) e["synced_at"] = syncedAt;
    return e;
  };
  Json list = Json::array({entry("old", "synced", "2026-11-19T11:59:59.999Z"),
                           entry("recent", "synced", "2026-11-19T12:00:00.001Z"),
                           entry("pending", "pending", nullptr),
                           entry("conflict", "conflict", nullptr),
                           entry("odd", "synced", "19/11/2026")});
  await(local_store::write(OfflineSales::key(api), list.dump()));
  // A queue stored by an earlier version reads as it was written.
  Json kept = await(OfflineSales::read(api));
  EXPECT_EQ(kept, list);
  // Its next write drops what the retention lets go.
  auto body = [this, kept]() { return OfflineSales::write(api, kept); };
  await(OfflineSales::locked(api, std::move(body)));
  std::vector<std::string> keys;
  for (const auto& e : queue()) keys.push_back(e["request"]["request_key"]);
  EXPECT_EQ(keys, (std::vector<std::string>{"recent", "pending", "conflict", "odd"}));
}

TEST_F(SalesQueue, ASaleJournaledWhileAReplayRunsWaitsForTheJournalLockAndIsSentByTheNextPass) {
  app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(12, 0)));
  // A long synced history, so that the records are decoded and encoded on a
  // worker thread while the screen's loop goes on.
  Json record = journal();
  for (int i = 0; i < 3000; ++i) {
    record["events"].push_back({{"key", "old:" + std::to_string(i)}, {"action", "sale_checkout"},
                                {"body", saleRequest("old:" + std::to_string(i))}, {"receipt", receipt()},
                                {"register", nullptr}, {"created_at", "2026-12-19 08:00:00"}, {"status", "synced"}});
  }
  storeJournal(record);
  await(OfflineSales::enqueue(api, saleRequest("sale:1:1"), receipt()));
  service.handle("sale_checkout", [](const RecordedRequest& request) {
    return FakeReply::json(Json{{"receipt", {{"session", 800}, {"request_key", request.json()["request_key"]}}}})
        .after(std::chrono::milliseconds(100));
  });

  std::vector<std::string> ends;
  auto replay = [](BusinessApi api, std::vector<std::string>* log) -> QCoro::Task<void> {
    co_await OfflineOperations::sync(api);
    log->push_back("replay");
  }(api, &ends);
  // The replay holds the journal lock and the general lock while the service thinks.
  ASSERT_TRUE(test_support::spinUntil([&] { return service.requestsFor("sale_checkout").size() == 1; }));
  auto sale = [](BusinessApi api, std::vector<std::string>* log) -> QCoro::Task<void> {
    co_await OfflineSales::enqueue(api, JournalTest::saleRequest("sale:1:2"), JournalTest::receipt());
    log->push_back("sale");
  }(api, &ends);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(0);
  ASSERT_TRUE(test_support::spinUntil([&] { return ends.size() == 2; }));
  EXPECT_EQ(ends, (std::vector<std::string>{"replay", "sale"}));
  EXPECT_GT(ticks, 0);

  std::vector<Json> sent = bodiesOf("sale_checkout");
  ASSERT_EQ(sent.size(), 1u);
  // The synced history left the record for its own segments: every event
  // is in one or the other.
  const Json stored = journal();
  Json events = await(OfflineOperations::history(api, stored));
  for (const auto& event : stored["events"]) events.push_back(event);
  ASSERT_EQ(events.size(), 3002u);
  EXPECT_EQ(events[3000]["status"], "synced");
  EXPECT_EQ(events[3001]["key"], "sale:1:2");
  EXPECT_EQ(events[3001]["status"], "pending");
  Json list = queue();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["status"], "synced");
  EXPECT_EQ(list[1]["status"], "pending");

  await(OfflineOperations::sync(api));
  sent = bodiesOf("sale_checkout");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["request_key"], "sale:1:2");
  EXPECT_FALSE(OfflineOperations::pending(journal()));
}

TEST_F(SalesQueue, JournalSalesAreSentOnlyByTheJournal) {
  answerByKey();
  await(OfflineSales::enqueue(api, saleRequest("s:1"), receipt()));
  await(OfflineSales::sync(api));
  OfflineSales::SyncOptions named;
  named.onlyKey = "s:1";
  await(OfflineSales::sync(api, named));
  EXPECT_TRUE(service.requests().empty());
  EXPECT_EQ(queue()[0]["status"], "pending");

  // The journal's replay sends it, with the marker that skips the register guard.
  Json record = journal();
  record["access"] = {{"enabled", true}};
  storeJournal(record);
  await(OfflineOperations::sync(api));
  ASSERT_EQ(service.requestsFor("sale_checkout").size(), 1u);
  Json body = service.requestsFor("sale_checkout")[0].json();
  EXPECT_FALSE(body.contains("_journal_sale_sync"));
  EXPECT_FALSE(body.contains("local_journal"));
  EXPECT_FALSE(body.contains("offline_register_id"));
  EXPECT_EQ(queue()[0]["status"], "synced");
}

TEST_F(SalesQueue, SignedOutReadsEmptyAndRefusesToWrite) {
  storeQueue({"s:1"});
  session->setIdentity("");
  EXPECT_EQ(queue(), Json::array());
  ApiFailure failure = failureOf([&] { await(OfflineSales::write(api, Json::array())); });
  EXPECT_EQ(failure.message, "Reconnectez votre compte avant une vente hors ligne.");
  EXPECT_EQ(failure.status, 0);
  ApiFailure journalFailure = failureOf([&] { await(OfflineOperations::write(api, OfflineOperations::emptyRecord())); });
  EXPECT_EQ(journalFailure.message, "Reconnectez votre compte avant de travailler localement.");
}

TEST_F(SalesQueue, AvailableStockCountsSalesTheCatalogueDoesNotShowYet) {
  auto entry = [](const char* status, Json lines, Json snapshot) {
    Json e = {{"request", {{"request_key", std::string("s:") + status}}}, {"receipt", {{"lines", lines}}},
              {"status", status}};
    if (!snapshot.is_null()) {
      e["stock_lines"] = lines;
      e["stock_snapshot"] = snapshot;
    }
    return e;
  };
  auto line = [](int product, double quantity) {
    return Json{{"product_id", product}, {"stock_quantity", quantity}};
  };
  Json list = Json::array(
      {entry("pending", Json::array({line(1, 2), line(2, 1)}), nullptr),
       entry("conflict", Json::array({line(1, 1)}), nullptr),
       // Synced, and the catalogue still shows the stock it was sold from: counted.
       entry("synced", Json::array({line(1, 4)}), {{"1", {{"revision", "a"}, {"quantity", 20}}}}),
       // Synced, and the catalogue moved on: not counted.
       entry("synced", Json::array({line(2, 5)}), {{"2", {{"revision", "old"}, {"quantity", 9}}}}),
       // Synced without a revision in the snapshot: not counted.
       entry("synced", Json::array({line(1, 8)}), {{"1", {{"revision", nullptr}, {"quantity", 20}}}})});
  await(local_store::write(OfflineSales::key(api), list.dump()));
  Json products = Json::array({{{"id", 1}, {"tracked", true}, {"revision", "a"}, {"quantity", "20"}},
                               {{"id", 2}, {"tracked", true}, {"revision", "new"}, {"quantity", 9}},
                               {{"id", 3}, {"tracked", false}, {"quantity", 4}}});
  Json adjusted = await(OfflineSales::adjusted(api, products));
  ASSERT_EQ(adjusted.size(), 3u);
  EXPECT_EQ(adjusted[0]["quantity"], 13.0);
  EXPECT_EQ(adjusted[1]["quantity"], 8.0);
  EXPECT_EQ(adjusted[2], products[2]);
}

}  // namespace

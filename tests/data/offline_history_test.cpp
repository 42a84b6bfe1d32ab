// The synced history of the cash journal and of the sales queue, moved out of
// their records once it piles up: records of the earlier layout read
// unchanged, every reader of that history still finds it, and a sale made
// while a replay runs keeps the lock order and loses nothing.
#include <map>
#include <set>
#include <string>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/clients_cache.h"
#include "app/data/record_archive.h"
#include "app/data/sync_overview.h"
#include "tests/data/offline_journal_fixture.h"

using namespace journal_test;

namespace {

constexpr int kSynced = 250;  // above one batch

std::string oldKey(int i) { return "sale:old:" + std::to_string(i); }

class SyncedHistory : public JournalTest {
 protected:
  void SetUp() override {
    JournalTest::SetUp();
    app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(12, 0)));
  }

  // A month's records as the earlier layout stored them: kSynced synced sales
  // of the open register "server:9" (seen by its downloaded state), the
  // client 4's last one on credit, in the journal and the queue, written
  // straight into the store.
  void storeEarlierLayout(bool registers, const char* pendingKey = nullptr) {
    journalBefore = OfflineOperations::emptyRecord();
    queueBefore = Json::array();
    journalBefore["access"] = {{"enabled", registers}, {"can_close", true}};
    Json seen = Json::array();
    for (int i = 0; i < kSynced; ++i) {
      const bool credit = i == kSynced - 1;
      Json request = saleRequest(oldKey(i), credit ? Json(4) : Json(0));
      request["local_journal"] = true;
      request["offline_recorded_at"] = "2026-12-18 09:30:00";
      Json local = receipt(credit ? 30.0 : 0.0);
      journalBefore["events"].push_back({{"key", oldKey(i)},
                                         {"action", "sale_checkout"},
                                         {"body", request},
                                         {"receipt", local},
                                         {"register", registers ? Json("server:9") : Json(nullptr)},
                                         {"created_at", "2026-12-18 09:30:00"},
                                         {"status", "synced"},
                                         {"server_session", 1000 + i}});
      seen.push_back(oldKey(i));
      Json entry = {{"request", request},
                    {"receipt", {{"session", 1000 + i}, {"lines", local["lines"]}}},
                    {"status", "synced"},
                    {"queued_at", "2026-12-18T09:30:00.000Z"},
                    {"sent", request},
                    {"stock_lines", local["lines"]},
                    {"stock_snapshot", {{"5", {{"revision", 3}, {"quantity", 40.0}}}}},
                    {"synced_at", "2026-12-18T09:31:00.000Z"}};
      queueBefore.push_back(std::move(entry));
    }
    if (pendingKey) {
      // A sale not sent yet, recorded by the journal and the queue.
      Json request = saleRequest(pendingKey);
      request["local_journal"] = true;
      request["offline_recorded_at"] = "2026-12-19 09:30:00";
      journalBefore["events"].push_back({{"key", pendingKey},
                                         {"action", "sale_checkout"},
                                         {"body", request},
                                         {"receipt", receipt()},
                                         {"register", nullptr},
                                         {"created_at", "2026-12-19 09:30:00"},
                                         {"status", "pending"}});
      queueBefore.push_back({{"request", request},
                             {"receipt", receipt()},
                             {"status", "pending"},
                             {"queued_at", "2026-12-19T09:30:00.000Z"}});
    }
    if (registers) {
      journalBefore["registers"]["server:9"] = {{"id", 9},
                                                {"token", "server:9"},
                                                {"caisse", 3},
                                                {"debut", "2026-12-01 08:00:00"},
                                                {"report", {{"payments", Json::array()}}},
                                                {"seen_events", seen},
                                                {"unfinished", Json::array()},
                                                {"closed", false}};
      journalBefore["current"] = "server:9";
    }
    await(local_store::write(OfflineOperations::key(api), journalBefore.dump()));
    await(local_store::write(OfflineSales::key(api), queueBefore.dump()));
  }

  // Every journal event: the history's, then the record's.
  Json allEvents() {
    Json record = journal();
    Json events = await(OfflineOperations::history(api, record));
    for (const auto& event : record["events"]) events.push_back(event);
    return events;
  }

  Json journalBefore;
  Json queueBefore;
};

TEST_F(SyncedHistory, EarlierRecordsReadUnchangedAndTheirHistoryLeavesWithTheNextSale) {
  storeEarlierLayout(true);
  EXPECT_EQ(journal(), journalBefore);
  EXPECT_EQ(queue(), queueBefore);
  EXPECT_EQ(await(OfflineOperations::history(api, journal())), Json::array());

  await(OfflineSales::enqueue(api, saleRequest("sale:new:1"), receipt()));
  // Only the new sale is left in the records a sale reads and writes.
  Json record = journal();
  ASSERT_EQ(record["events"].size(), 1u);
  EXPECT_EQ(record["events"][0]["key"], "sale:new:1");
  EXPECT_EQ(record["registers"]["server:9"]["seen_events"], Json::array());
  ASSERT_EQ(await(OfflineSales::_read(api)).size(), 1u);
  // The history holds the rest, unchanged and in order.
  Json events = allEvents();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kSynced) + 1);
  for (int i = 0; i < kSynced; ++i) EXPECT_EQ(events[i], journalBefore["events"][i]) << i;
  Json whole = queue();
  ASSERT_EQ(whole.size(), static_cast<std::size_t>(kSynced) + 1);
  for (int i = 0; i < kSynced; ++i) EXPECT_EQ(whole[i], queueBefore[i]) << i;
  EXPECT_EQ(whole[kSynced]["request"]["request_key"], "sale:new:1");

  // A sale already sent and moved out is neither journaled nor queued again.
  await(OfflineSales::enqueue(api, saleRequest(oldKey(7)), receipt()));
  EXPECT_EQ(allEvents().size(), static_cast<std::size_t>(kSynced) + 1);
  EXPECT_EQ(queue().size(), static_cast<std::size_t>(kSynced) + 1);
}

TEST_F(SyncedHistory, ReadersOfTheHistoryFindItWhereItWasMoved) {
  storeEarlierLayout(true);
  // The local report of the open register before the history leaves.
  const Json before = OfflineOperations::report(journalBefore, journalBefore["registers"]["server:9"], api);
  await(OfflineSales::enqueue(api, saleRequest("sale:new:1"), receipt()));
  ASSERT_EQ(journal()["events"].size(), 1u);

  // The report counts what it counted, plus the new sale.
  Json expected = journalBefore;
  expected["events"].push_back(journal()["events"][0]);
  Json record = journal();
  EXPECT_EQ(OfflineOperations::report(record, record["registers"]["server:9"], api)["fingerprint"],
            OfflineOperations::report(expected, expected["registers"]["server:9"], api)["fingerprint"]);
  EXPECT_NE(before["fingerprint"], OfflineOperations::report(record, record["registers"]["server:9"], api)["fingerprint"]);

  // The credit check counts the client's sale sent after the clients were
  // downloaded (its session unknown to them), though it left the record.
  Json clients = {{"version", 1},
                  {"index", Json::object()},
                  {"clients", Json::array({{{"id", 4}, {"credit", 50.0}, {"credit_balance", 0.0},
                                            {"credit_sessions", Json::array()}}})}};
  await(local_store::write(ClientsCache(api).key(), clients.dump()));
  Json credit = {{"credit_allowed", true}, {"credit_limit_enabled", true}};
  ApiFailure over = failureOf([&] { await(OfflineOperations::attachSale(api, saleRequest("sale:new:2", 4), receipt(30, credit))); });
  EXPECT_EQ(over.status, 422);
  EXPECT_NO_THROW(await(OfflineOperations::attachSale(api, saleRequest("sale:new:3", 4), receipt(20, credit))));

  // The available stock still takes off the sent sales while the catalogue
  // shows the stock they were sold from, and no longer once it moved on.
  Json products = Json::array({{{"id", 5}, {"tracked", true}, {"quantity", 40.0}, {"revision", 3}}});
  Json adjusted = await(OfflineSales::adjusted(api, products));
  EXPECT_DOUBLE_EQ(adjusted[0]["quantity"].get<double>(), 40.0 - 2.0 * (kSynced + 1));
  products[0]["revision"] = 4;
  adjusted = await(OfflineSales::adjusted(api, products));
  EXPECT_DOUBLE_EQ(adjusted[0]["quantity"].get<double>(), 40.0 - 2.0);

  // The synchronisation overview lists every operation once.
  std::vector<SyncItem> items = await(SyncOverview(api).all());
  std::set<std::string> operations;
  for (const auto& item : items) {
    if (item.kind == "operation") operations.insert(item.key);
  }
  EXPECT_EQ(operations.size(), static_cast<std::size_t>(kSynced) + 2);
}

TEST_F(SyncedHistory, RetentionDropsAHistorySegmentOnlyWhenItsRegisterIsClosed) {
  storeEarlierLayout(true);
  await(OfflineSales::enqueue(api, saleRequest("sale:new:1"), receipt()));
  Json record = journal();
  ASSERT_EQ(record["archive"].size(), 1u);
  // Forty days on, the register still open: its history stays.
  app_clock::set(QDateTime(QDate(2027, 1, 28), QTime(12, 0)));
  EXPECT_EQ(offline_operations::prune(record, app_clock::nowLocal())["archive"].size(), 1u);
  // Once no register of it is in use, the old history goes.
  record["current"] = nullptr;
  Json pruned = offline_operations::prune(record, app_clock::nowLocal());
  EXPECT_EQ(pruned["archive"].size(), 0u);
  // Written, the dropped segment leaves the store.
  const std::string segment = record_archive::segmentKey(OfflineOperations::key(api), record["archive"][0]["id"]);
  ASSERT_TRUE(await(local_store::read(segment)).has_value());
  storeJournal(record);
  EXPECT_FALSE(await(local_store::read(segment)).has_value());
}

TEST_F(SyncedHistory, ASaleJournaledWhileAReplayRunsKeepsTheLockOrderAndLosesNothing) {
  storeEarlierLayout(false, "sale:1:1");
  service.handle("sale_checkout", [](const RecordedRequest& request) {
    return FakeReply::json(Json{{"receipt", {{"session", 800}, {"request_key", request.json()["request_key"]}}}})
        .hold();
  });
  const int jobsBefore = record_archive::workerJobs();
  const std::string journalLock = OfflineOperations::key(api);
  const std::string generalLock = OfflineSales::key(api);

  std::vector<std::string> ends;
  auto replay = [](BusinessApi api, std::vector<std::string>* log) -> QCoro::Task<void> {
    co_await OfflineOperations::sync(api);
    log->push_back("replay");
  }(api, &ends);
  // The replay sends its sale holding the journal's lock, then the general one.
  ASSERT_TRUE(test_support::spinUntil([&] { return service.heldReplies() == 1; }));
  EXPECT_TRUE(OfflineOperations::locks().held(journalLock));
  EXPECT_TRUE(OfflineSales::locks().held(generalLock));
  // The history left both records on worker threads meanwhile.
  EXPECT_GT(record_archive::workerJobs(), jobsBefore);

  auto sale = [](BusinessApi api, std::vector<std::string>* log) -> QCoro::Task<void> {
    co_await OfflineSales::enqueue(api, JournalTest::saleRequest("sale:1:2"), JournalTest::receipt());
    log->push_back("sale");
  }(api, &ends);
  // The sale asks for the journal's lock first and waits there, never
  // holding or asking for the general lock meanwhile.
  ASSERT_TRUE(test_support::spinUntil([&] { return OfflineOperations::locks().waiting(journalLock) == 1; }));
  EXPECT_EQ(OfflineSales::locks().waiting(generalLock), 0u);
  EXPECT_TRUE(ends.empty());

  EXPECT_EQ(service.release(), 1);
  ASSERT_TRUE(test_support::spinUntil([&] { return ends.size() == 2; }));
  EXPECT_EQ(ends, (std::vector<std::string>{"replay", "sale"}));

  // Every sale once in each record, the new one waiting.
  std::map<std::string, std::string> journaled;
  for (const auto& event : allEvents()) {
    EXPECT_TRUE(journaled.emplace(event["key"].get<std::string>(), event["status"].get<std::string>()).second);
  }
  std::map<std::string, std::string> queued;
  for (const auto& entry : queue()) {
    EXPECT_TRUE(
        queued.emplace(entry["request"]["request_key"].get<std::string>(), entry["status"].get<std::string>()).second);
  }
  EXPECT_EQ(journaled.size(), static_cast<std::size_t>(kSynced) + 2);
  EXPECT_EQ(journaled, queued);
  EXPECT_EQ(journaled["sale:1:1"], "synced");
  EXPECT_EQ(journaled["sale:1:2"], "pending");
  EXPECT_EQ(await(OfflineSales::_read(api)).size(), 2u);

  // The next pass sends the new sale, once.
  service.handle("sale_checkout", [](const RecordedRequest& request) {
    return FakeReply::json(Json{{"receipt", {{"session", 801}, {"request_key", request.json()["request_key"]}}}});
  });
  await(OfflineOperations::sync(api));
  std::vector<Json> sent = bodiesOf("sale_checkout");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["request_key"], "sale:1:2");
  EXPECT_FALSE(OfflineOperations::pending(journal()));
}

}  // namespace

// A replay of the cash journal killed while it sends its sales: the next
// passes resend only the sales whose outcome was not stored yet, each under
// its request key with the very body first sent, and the service, which
// records a sale once per key, ends with every sale once.
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QProcess>

#include <gtest/gtest.h>

#include "app/data/api.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/faulty_store.h"
#include "tests/support/test_messenger.h"

using test_support::await;

namespace {

Company shop() {
  Company company;
  company.id = "12";
  company.name = "Boutique";
  return company;
}

Json saleRequest(const std::string& key) {
  return Json{{"request_key", key}, {"client_id", 0}, {"lines", Json::array({{{"product_id", 5}}})}};
}

Json saleReceipt() {
  return Json{{"created_at", "2026-12-19 09:30:00"},
              {"lines", Json::array({{{"product_id", 5}, {"stock_quantity", 1.0}}})},
              {"total", 10.0}};
}

// Every event of the journal and every entry of the queue, history included.
Json journalEvents(const BusinessApi& api) {
  const Json record = await(OfflineOperations::read(api));
  Json events = await(OfflineOperations::history(api, record));
  for (const auto& event : record["events"]) events.push_back(event);
  return events;
}

std::map<std::string, std::string> statusByKey(const Json& items, bool queue) {
  std::map<std::string, std::string> out;
  for (const auto& item : items) {
    const std::string key = queue ? item["request"]["request_key"] : item["key"];
    EXPECT_TRUE(out.emplace(key, item["status"].get<std::string>()).second) << "twice: " << key;
  }
  return out;
}

TEST(SalesReplayKill, AReplayKilledBetweenOrInsideRunsResendsOnlyUnstoredSalesUnderTheirKeysAndEachIsRecordedOnce) {
  test_support::TestMessenger messenger;
  test_support::FakeService service;
  test_support::UseFakeService use(service);
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|caisse@shop.test");
  BusinessApi api(session, shop());
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", false}};
  await(OfflineOperations::write(api, record));

  const int batch = static_cast<int>(offline_operations::kReplayBatch);
  const int count = batch + batch / 2 + 5;
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) {
    keys.push_back("sale:replay:" + std::to_string(i));
    await(OfflineSales::enqueue(api, saleRequest(keys.back()), saleReceipt()));
  }

  // The service records a sale once per request key and answers a key it
  // knows with the receipt it gave; the child dies once the request it is
  // told to die at has been recorded, before its answer arrives.
  std::map<std::string, Json> recorded;
  std::vector<std::string> recordedOrder;
  std::map<std::string, std::vector<Json>> bodies;
  int requests = 0;
  int killAt = 0;
  QProcess* child = nullptr;
  service.handle("sale_checkout", [&](const test_support::RecordedRequest& request) {
    Json body = request.json();
    const std::string key = body.value("request_key", "");
    bodies[key].push_back(body);
    auto found = recorded.find(key);
    if (found == recorded.end()) {
      recordedOrder.push_back(key);
      found = recorded.emplace(key, Json{{"session", 1000 + recordedOrder.size()}, {"request_key", key}}).first;
    }
    if (++requests == killAt && child) ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
    return test_support::FakeReply::json(Json{{"receipt", found->second}});
  });

  auto replayUntilKilled = [&](int at) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVRINO_STORE_KEY_FILE", QString::fromStdString(messenger.keyFile().string()));
    process.setProcessEnvironment(env);
    child = &process;
    killAt = at;
    process.start(SALES_JOURNAL_REPLAYER, {QString::fromStdString(messenger.dataFolder().string()),
                                           service.endpoint().toString(), test_support::FakeService::caFile()});
    ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    // The service answers from this process's event loop: spin it meanwhile.
    ASSERT_TRUE(test_support::spinUntil([&] { return process.state() == QProcess::NotRunning; },
                                        std::chrono::seconds(120)));
    child = nullptr;
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << process.readAllStandardError().toStdString();
  };

  // Killed at the first send of the second run: the first run's outcomes
  // are stored in both records, the second run's bodies are fixed.
  replayUntilKilled(batch + 1);
  {
    std::map<std::string, std::string> journaled = statusByKey(journalEvents(api), false);
    std::map<std::string, std::string> queued = statusByKey(await(OfflineSales::read(api)), true);
    ASSERT_EQ(journaled.size(), keys.size());
    ASSERT_EQ(queued.size(), keys.size());
    for (int i = 0; i < count; ++i) {
      const char* wanted = i < batch ? "synced" : "pending";
      EXPECT_EQ(journaled[keys[i]], wanted) << keys[i];
      EXPECT_EQ(queued[keys[i]], wanted) << keys[i];
    }
  }
  // Killed inside the next run, some of its sales answered but not stored.
  replayUntilKilled(requests + batch / 4);
  // The pass after the restart goes to its end.
  ASSERT_NO_THROW(await(OfflineOperations::sync(api)));

  // Every sale recorded once, in the journal's order.
  EXPECT_EQ(recordedOrder, keys);
  for (int i = 0; i < count; ++i) {
    const std::vector<Json>& sent = bodies[keys[i]];
    ASSERT_FALSE(sent.empty()) << keys[i];
    // A sale whose outcome was stored before a kill is never sent again.
    if (i < batch) {
      EXPECT_EQ(sent.size(), 1u) << keys[i];
    }
    EXPECT_LE(sent.size(), 3u) << keys[i];
    // A resent sale carries its key and the body it was first sent with.
    for (const Json& body : sent) EXPECT_EQ(body, sent.front()) << keys[i];
  }
  std::set<std::string> resent;
  for (const auto& [key, sent] : bodies) {
    if (sent.size() > 1) resent.insert(key);
  }
  EXPECT_FALSE(resent.empty());
  // Nothing waits any more, and each sale is once in each record.
  EXPECT_FALSE(OfflineOperations::pending(await(OfflineOperations::read(api))));
  std::map<std::string, std::string> journaled = statusByKey(journalEvents(api), false);
  std::map<std::string, std::string> queued = statusByKey(await(OfflineSales::read(api)), true);
  EXPECT_EQ(journaled.size(), keys.size());
  EXPECT_EQ(queued.size(), keys.size());
  for (const auto& key : keys) {
    EXPECT_EQ(journaled[key], "synced") << key;
    EXPECT_EQ(queued[key], "synced") << key;
  }
}

// The journal's write of a run lost after the queue stored the run's
// outcomes: the next pass finds the sales synced, even once the queue has
// moved them to its history, and sends none of them again.
TEST(SalesReplayKill, AJournalWriteLostAfterTheQueueStoredItsRunResendsNothingAndLeavesNothingWaiting) {
  test_support::TestMessenger messenger;
  test_support::FaultyStore store(messenger);
  test_support::FakeService service;
  test_support::UseFakeService use(service);
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|caisse@shop.test");
  BusinessApi api(session, shop());
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", false}};
  await(OfflineOperations::write(api, record));
  const int count = static_cast<int>(offline_operations::kReplayBatch);
  for (int i = 0; i < count; ++i) {
    await(OfflineSales::enqueue(api, saleRequest("sale:lost:" + std::to_string(i)), saleReceipt()));
  }
  std::map<std::string, int> sends;
  service.handle("sale_checkout", [&sends](const test_support::RecordedRequest& request) {
    const std::string key = request.json().value("request_key", "");
    ++sends[key];
    return test_support::FakeReply::json(Json{{"receipt", {{"session", 900}, {"request_key", key}}}});
  });

  store.refuseWrites(OfflineOperations::key(api));
  EXPECT_ANY_THROW(await(OfflineOperations::sync(api)));
  store.heal();
  EXPECT_TRUE(OfflineOperations::pending(await(OfflineOperations::read(api))));
  for (const auto& entry : await(OfflineSales::read(api))) EXPECT_EQ(entry["status"], "synced");

  ASSERT_NO_THROW(await(OfflineOperations::sync(api)));
  EXPECT_FALSE(OfflineOperations::pending(await(OfflineOperations::read(api))));
  // The queue's synced entries went to its history at the pass's start.
  EXPECT_TRUE(await(OfflineSales::_read(api)).empty());
  EXPECT_EQ(sends.size(), static_cast<std::size_t>(count));
  for (const auto& [key, times] : sends) EXPECT_EQ(times, 1) << key;
}

}  // namespace

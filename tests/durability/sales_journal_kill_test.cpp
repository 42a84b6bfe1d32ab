// Sales journaled by a process that is killed at random moments: every sale
// whose enqueue returned is kept exactly once, both records always decode,
// and replays between the restarts send each sale once, in order.
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>

#include <gtest/gtest.h>

#include "app/data/api.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using test_support::await;

namespace {

Company shop() {
  Company company;
  company.id = "12";
  company.name = "Boutique";
  return company;
}

// Every event of the journal: its synced history's, then the record's own.
Json journalEvents(const BusinessApi& api) {
  const Json record = await(OfflineOperations::read(api));
  Json events = await(OfflineOperations::history(api, record));
  for (const auto& event : record["events"]) events.push_back(event);
  return events;
}

// Starts the writer on the store of messenger; gives the sales it returned
// before it was killed at a random moment inside one of the next ones.
std::vector<std::string> journalUntilKilled(const test_support::TestMessenger& messenger, const std::string& prefix,
                                            std::mt19937& random, bool busy) {
  std::vector<std::string> returned;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVRINO_STORE_KEY_FILE", QString::fromStdString(messenger.keyFile().string()));
  child.setProcessEnvironment(env);
  QStringList arguments = {QString::fromStdString(messenger.dataFolder().string()), QString::fromStdString(prefix)};
  if (busy) arguments << QStringLiteral("busy");
  child.start(SALES_JOURNAL_WRITER, arguments);
  EXPECT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
  const int target = std::uniform_int_distribution<int>(1, 8)(random);
  while (static_cast<int>(returned.size()) < target && child.state() == QProcess::Running) {
    if (!child.canReadLine() && !child.waitForReadyRead(30000)) break;
    while (child.canReadLine() && static_cast<int>(returned.size()) < target) {
      returned.push_back(child.readLine().trimmed().toStdString());
    }
  }
  EXPECT_EQ(static_cast<int>(returned.size()), target) << child.readAllStandardError().toStdString();
  // Lands before, inside or after the next sale's two writes.
  std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  EXPECT_TRUE(child.waitForFinished(30000));
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (!line.trimmed().isEmpty()) returned.push_back(line.trimmed().toStdString());
  }
  return returned;
}

TEST(SalesJournalKill, RestartsAndReplaysSendEveryReturnedSaleOnceInOrder) {
  test_support::TestMessenger messenger;
  test_support::FakeService service;
  test_support::UseFakeService use(service);
  std::vector<std::string> received;
  service.handle("sale_checkout", [&received](const test_support::RecordedRequest& request) {
    std::string key = request.json().value("request_key", "");
    received.push_back(key);
    return test_support::FakeReply::json(Json{{"receipt", {{"session", 1000 + received.size()}, {"request_key", key}}}});
  });
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|caisse@shop.test");
  BusinessApi api(session, shop());
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", false}};
  await(OfflineOperations::write(api, record));

  std::mt19937 random(20261219);
  std::vector<std::string> returned;
  std::set<std::string> cutInside;
  const int rounds = 12;
  for (int round = 0; round < rounds; ++round) {
    // Most rounds on a busy till, where a kill often lands between a sale's two writes.
    std::vector<std::string> these =
        journalUntilKilled(messenger, "sale:" + std::to_string(round), random, round % 4 != 3);
    returned.insert(returned.end(), these.begin(), these.end());
    // Sales a kill left journaled but not queued, which the replay must mend.
    Json queued = await(OfflineSales::read(api));
    std::set<std::string> inQueue;
    for (const auto& entry : queued) inQueue.insert(entry["request"]["request_key"]);
    Json events = journalEvents(api);
    for (const auto& event : events) {
      if (!inQueue.count(event["key"])) cutInside.insert(event["key"]);
    }
    // Some restarts sell again before the service is back; others replay first.
    if (round % 3 != 2 && round != rounds - 1) continue;
    ASSERT_NO_THROW(await(OfflineOperations::sync(api))) << "round " << round;

    Json journal = await(OfflineOperations::read(api));
    EXPECT_FALSE(OfflineOperations::pending(journal)) << "round " << round;
    std::vector<std::string> journaled;
    for (const auto& event : journalEvents(api)) journaled.push_back(event["key"]);
    // Each journaled sale was sent once, in the journal's order.
    EXPECT_EQ(received, journaled) << "round " << round;
    std::set<std::string> sent(received.begin(), received.end());
    EXPECT_EQ(sent.size(), received.size());
    for (const auto& key : returned) EXPECT_EQ(sent.count(key), 1u) << key;
    Json queue = await(OfflineSales::read(api));
    EXPECT_EQ(queue.size(), journaled.size());
    for (const auto& entry : queue) EXPECT_EQ(entry["status"], "synced") << entry["request"]["request_key"];
  }
  // The sales returned in the order the writer made them: so they were sent.
  std::vector<std::string> inOrder;
  std::set<std::string> wanted(returned.begin(), returned.end());
  for (const auto& key : received) {
    if (wanted.count(key)) inOrder.push_back(key);
  }
  EXPECT_EQ(inOrder, returned);
  RecordProperty("cut_inside", static_cast<int>(cutInside.size()));
}

TEST(SalesJournalKill, EveryReturnedSaleSurvivesOnceAndTheRecordsDecode) {
  test_support::TestMessenger messenger;
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|caisse@shop.test");
  BusinessApi api(session, shop());
  // Register management off: sales are attached without a register.
  Json record = OfflineOperations::emptyRecord();
  record["access"] = {{"enabled", false}};
  await(OfflineOperations::write(api, record));

  std::mt19937 random(std::random_device{}());
  std::set<std::string> returned;
  const int rounds = 20;
  std::set<std::string> cutInside;  // sales a kill left journaled but not queued
  for (int round = 0; round < rounds; ++round) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAVRINO_STORE_KEY_FILE", QString::fromStdString(messenger.keyFile().string()));
    child.setProcessEnvironment(env);
    child.start(SALES_JOURNAL_WRITER, {QString::fromStdString(messenger.dataFolder().string()),
                                       QStringLiteral("sale:%1").arg(round)});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();

    // Let it return a random number of sales, then kill it somewhere inside
    // one of the next ones.
    const int target = std::uniform_int_distribution<int>(1, 12)(random);
    int seen = 0;
    while (seen < target && child.state() == QProcess::Running) {
      if (!child.canReadLine() && !child.waitForReadyRead(10000)) break;
      while (child.canReadLine() && seen < target) {
        returned.insert(child.readLine().trimmed().toStdString());
        ++seen;
      }
    }
    ASSERT_EQ(seen, target) << child.readAllStandardError().toStdString();
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    // Lines written before the kill are sales that returned too.
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
      if (!line.trimmed().isEmpty()) returned.insert(line.trimmed().toStdString());
    }

    Json queue;
    Json journal;
    ASSERT_NO_THROW(queue = await(OfflineSales::read(api))) << "round " << round;
    ASSERT_NO_THROW(journal = await(OfflineOperations::read(api))) << "round " << round;
    std::map<std::string, int> queued;
    std::map<std::string, int> journaled;
    for (const auto& entry : queue) queued[entry["request"]["request_key"]]++;
    for (const auto& event : journalEvents(api)) journaled[event["key"]]++;
    for (const auto& key : returned) {
      EXPECT_EQ(queued[key], 1) << key;
      EXPECT_EQ(journaled[key], 1) << key;
    }
    // Nothing is doubled, and nothing is queued that the journal lacks.
    for (const auto& [key, count] : queued) {
      EXPECT_EQ(count, 1) << key;
      EXPECT_EQ(journaled[key], 1) << key;
    }
    for (const auto& [key, count] : journaled) {
      EXPECT_EQ(count, 1) << key;
      if (!queued.count(key)) cutInside.insert(key);
    }
  }
  RecordProperty("cut_inside", static_cast<int>(cutInside.size()));
  EXPECT_GE(returned.size(), static_cast<std::size_t>(rounds));
}

}  // namespace

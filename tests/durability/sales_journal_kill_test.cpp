// Sales journaled by a process that is killed at random moments: every sale
// whose enqueue returned is kept exactly once, and both records always decode.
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
#include "tests/support/test_messenger.h"

using test_support::await;

namespace {

Company shop() {
  Company company;
  company.id = "12";
  company.name = "Boutique";
  return company;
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
    for (const auto& event : journal["events"]) journaled[event["key"]]++;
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

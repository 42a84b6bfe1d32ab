// The debts screen killed at random moments while it pays sheet after sheet
// through the journal and the journal sends them: every payment the journal
// acknowledged reaches the service under one key, recorded once, and nothing
// stays pending once the screen and the journal are opened again.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>

#include <gtest/gtest.h>

#include "app/data/offline_operations.h"
#include "tests/debts/debts_fixture.h"

namespace {

using namespace debts_test;
using test_support::await;
using test_support::RecordedRequest;
using test_support::until;

class DebtsKill : public DebtsTest {};

// Runs the writer on this test's store until a random moment, then kills it;
// gives the keys it printed as acknowledged. `hold` makes the service keep
// its answers (true) or write them (false).
std::vector<std::string> payUntilKilled(const QProcessEnvironment& env, const QString& dataFolder, int round,
                                        std::mt19937& random, const int& received,
                                        const std::function<void(bool)>& hold) {
  std::vector<std::string> acknowledged;
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(DEBTS_PAYMENT_WRITER, {dataFolder, QString::number(round)});
  EXPECT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
  auto readLines = [&] {
    while (child.canReadLine()) acknowledged.push_back(child.readLine().trimmed().toStdString());
  };
  // A few acknowledged payments, then a few more sends reaching the service;
  // half the rounds hold the last answer, so that the kill lands between a
  // send and its answer.
  const std::size_t target = std::uniform_int_distribution<int>(0, 3)(random);
  EXPECT_TRUE(until([&] { readLines(); return acknowledged.size() >= target || child.state() != QProcess::Running; },
                    std::chrono::seconds(60)))
      << child.readAllStandardError().toStdString();
  const bool holding = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  hold(holding);
  const int more = received + (holding ? 1 : std::uniform_int_distribution<int>(0, 2)(random));
  EXPECT_TRUE(until([&] { return received >= more || child.state() != QProcess::Running; }, std::chrono::seconds(60)));
  // Lands anywhere in the work that follows: no outcome waits on this pause.
  std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  EXPECT_TRUE(child.waitForFinished(30000));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
  hold(false);
  readLines();
  return acknowledged;
}

TEST_F(DebtsKill, KilledAtRandomMomentsEveryAcknowledgedPaymentReachesTheServiceOnce) {
  // Sheet 1000 of Anne owes enough for every payment of every round.
  book.sheets.push_back(debts_test::sheet(1000, 4000, "2026-12", -100000.0));
  int received = 0;
  bool holding = false;
  std::set<std::string> recorded;                            // the service's record, by request key
  std::map<std::string, std::set<std::string>> keysOfAmount;  // each payment, by the keys it came with
  service.handle("finance_save", [&](const RecordedRequest& request) {
    ++received;
    const Json body = request.json();
    const std::string key = body.value("request_key", "");
    // A key already recorded is answered as the first time, not recorded again.
    if (recorded.insert(key).second) keysOfAmount[body["base"].dump()].insert(key);
    FakeReply reply = FakeReply::json({{"saved", true}, {"record_id", 5000 + static_cast<int>(recorded.size())}});
    reply.held = holding;
    return reply;
  });
  auto hold = [&](bool on) {
    holding = on;
    // Answers kept for a killed child go nowhere.
    if (!on) service.release();
  };

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVRINO_STORE_KEY_FILE", QString::fromStdString(messenger.keyFile().string()));
  env.insert("TAVRINO_ENDPOINT", service.endpoint().toString());
  env.insert("TAVRINO_EXTRA_CA", test_support::FakeService::caFile());
  const QString dataFolder = QString::fromStdString(messenger.dataFolder().string());
  std::mt19937 random(20261220);
  std::vector<std::string> acknowledged;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::string> these = payUntilKilled(env, dataFolder, round, random, received, hold);
    acknowledged.insert(acknowledged.end(), these.begin(), these.end());
  }

  // Opened again on the same store: the screen resumes what it kept, the
  // journal sends what waits.
  open();
  if (state->pending()) await(state->resume());
  EXPECT_FALSE(state->pending()) << error();
  EXPECT_FALSE(state->locked());
  await(OfflineOperations::sync(api));
  EXPECT_FALSE(OfflineOperations::pending(await(OfflineOperations::read(api))));
  EXPECT_TRUE(await(WindowsFinanceStore::read(api, "aux-debt")).value("pending", Json()).is_null());

  EXPECT_FALSE(acknowledged.empty());
  for (const auto& key : acknowledged) EXPECT_EQ(recorded.count(key), 1u) << key;
  // No payment reached the service under two keys.
  for (const auto& [amount, keys] : keysOfAmount) EXPECT_EQ(keys.size(), 1u) << amount;
  RecordProperty("acknowledged", static_cast<int>(acknowledged.size()));
  RecordProperty("sent", received);
}

// The writer run in one of its modes on this test's store: until it ends, or
// until it stops at its page-set call and is killed there. Gives the key it
// stopped at.
std::string runWriter(const QProcessEnvironment& env, const QString& dataFolder, const QString& mode) {
  QProcess child;
  child.setProcessEnvironment(env);
  child.start(DEBTS_PAYMENT_WRITER, {dataFolder, "0", mode});
  EXPECT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
  if (!mode.startsWith("gather")) {
    // The service answers from this process's event loop.
    EXPECT_TRUE(until([&] { return child.state() == QProcess::NotRunning; }, std::chrono::seconds(120)));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    return {};
  }
  std::string key;
  EXPECT_TRUE(until([&] {
    if (child.canReadLine()) key = child.readLine().trimmed().toStdString();
    return !key.empty() || child.state() != QProcess::Running;
  }, std::chrono::seconds(120))) << child.readAllStandardError().toStdString();
  // Killed while it waits on the store, between the two writes of its step.
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  EXPECT_TRUE(child.waitForFinished(30000));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(key.rfind("stalled ", 0), 0u) << key;
  return key.substr(std::min<std::size_t>(key.size(), 8));
}

TEST_F(DebtsKill, PageSetsLeftByAGatheringKilledBetweenItsWritesAreClearedAtTheNextStart) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVRINO_STORE_KEY_FILE", QString::fromStdString(messenger.keyFile().string()));
  env.insert("TAVRINO_ENDPOINT", service.endpoint().toString());
  env.insert("TAVRINO_EXTRA_CA", test_support::FakeService::caFile());
  const QString dataFolder = QString::fromStdString(messenger.dataFolder().string());
  const std::string base = OfflineOperations::key(api);
  auto fileOf = [&](const std::string& key) { return messenger.recordFile("catalog", key); };
  // The ids of the sets the stored record names.
  auto named = [&] {
    std::set<std::string> ids;
    for (const Json& entry : await(OfflineOperations::read(api)).value("cache", Json::object()))
      if (entry.contains(offline_operations::kPagesMember)) ids.insert(entry[offline_operations::kPagesMember]);
    return ids;
  };
  // The store's files that are no page set the record names.
  auto others = [&] {
    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(messenger.dataFolder()))
      if (entry.path().extension() == ".bin") files.insert(entry.path());
    for (const std::string& id : named()) EXPECT_EQ(files.erase(fileOf(offline_operations::pagesKey(base, id))), 1u) << id;
    return files;
  };

  runWriter(env, dataFolder, "open");
  const std::set<std::filesystem::path> clean = others();
  ASSERT_EQ(named().size(), 2u);  // December's set and November's

  // Killed once a reload's record is stored, before the set it replaced is cleared.
  const std::string replaced = runWriter(env, dataFolder, "gather-clear");
  ASSERT_TRUE(std::filesystem::exists(fileOf(replaced))) << replaced;
  EXPECT_FALSE(named().count(replaced.substr(replaced.rfind('|') + 1)));

  // Killed once a set is written, before its record is: the start of this
  // run has cleared the set left by the last one.
  const std::string written = runWriter(env, dataFolder, "gather-set");
  EXPECT_FALSE(std::filesystem::exists(fileOf(replaced)));
  ASSERT_TRUE(std::filesystem::exists(fileOf(written))) << written;
  EXPECT_FALSE(named().count(written.substr(written.rfind('|') + 1)));

  // A start that gathers nothing: the sets left are the ones the record names.
  runWriter(env, dataFolder, "start");
  EXPECT_FALSE(std::filesystem::exists(fileOf(written)));
  EXPECT_EQ(others(), clean);

  // The journal reads back whole: every kept page comes out of its set.
  const Json record = await(OfflineOperations::read(api));
  Json filled = record;
  await(offline_operations::withPages(api, &filled, std::string()));
  ASSERT_EQ(filled["cache"].size(), record["cache"].size());
  for (const auto& [key, entry] : record["cache"].items()) {
    if (!entry.contains(offline_operations::kPagesMember)) continue;
    EXPECT_TRUE(filled["cache"][key].contains("rows")) << key;
  }
  // And offline the screen shows the rows the service gave.
  open();
  const std::vector<Json> online = state->rows();
  service.stop();
  api.connection()->setValue(-1);
  await(state->load());
  EXPECT_TRUE(state->offline());
  EXPECT_EQ(state->rows(), online);
}

}  // namespace

// The debts screen killed at random moments while it pays sheet after sheet
// through the journal and the journal sends them: every payment the journal
// acknowledged reaches the service under one key, recorded once, and nothing
// stays pending once the screen and the journal are opened again.
#include <csignal>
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

}  // namespace

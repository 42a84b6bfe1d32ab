// A program killed with its expense frozen in the store and sent, before the
// service's answer: at the next start "Reprendre" sends the same request with
// the same key, and the service records it once.
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/finance/finance_fixture.h"
#include "tests/support/screen_kit.h"
#include "tests/support/writer_kit.h"

namespace {

using namespace finance_test;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;
using test_support::await;

class FinanceKill : public test_support::SignedInCompany {};

TEST_F(FinanceKill, TheFrozenRequestIsResentWithItsKeyAndRecordedOnce) {
  answer("finance_list", listReply({}));
  std::set<std::string> recorded;
  int received = 0;
  bool answering = false;
  service.handle("finance_save", [&](const RecordedRequest& request) {
    ++received;
    FakeReply reply = FakeReply::json({{"saved", true}, {"record_id", 70}});
    // The service records a key once and answers it the same way again.
    if (answering) recorded.insert(request.json().value("request_key", ""));
    else reply.held = true;
    return reply;
  });

  test_support::WriterProgram child(FINANCE_JOURNAL_WRITER, test_support::WriterStore::of(messenger, service));
  ASSERT_TRUE(child.start()) << child.errors();
  // The event loop runs meanwhile: the service answers the child's list and holds its save.
  ASSERT_TRUE(until([&] { return child.hasLine() && received == 1; }, std::chrono::seconds(60))) << child.errors();
  const std::string key = child.takeLines().front();
  ASSERT_TRUE(child.kill()) << child.errors();
  const Json first = service.requestsFor("finance_save").front().json();
  EXPECT_EQ(first["request_key"], key);
  service.release();

  answering = true;
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  ASSERT_TRUE(screen.state->pending().has_value());
  EXPECT_TRUE(screen.state->locked());
  await(screen.state->save());
  EXPECT_FALSE(screen.state->pending());
  const auto sends = service.requestsFor("finance_save");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].json().dump(), first.dump());
  EXPECT_EQ(recorded, std::set<std::string>{key});
}

// Saves expense after expense in a child on the store of this test until a
// random moment, then kills it; gives the keys that it printed as acknowledged.
// `hold` makes the service keep its answers (true) or write them (false).
std::vector<std::string> saveUntilKilled(const test_support::WriterStore& store, const std::string& prefix,
                                         std::mt19937& random, const int& received,
                                         const std::function<void(bool)>& hold) {
  std::vector<std::string> acknowledged;
  test_support::WriterProgram child(FINANCE_JOURNAL_WRITER, store);
  EXPECT_TRUE(child.start({QStringLiteral("loop"), QString::fromStdString(prefix)})) << child.errors();
  auto readLines = [&] {
    for (std::string& line : child.takeLines()) acknowledged.push_back(std::move(line));
  };
  // A few acknowledged saves, then a few more requests reaching the service,
  // then a pause of the service: the kill lands before a freeze, between the
  // freeze and the answer, or just after an answer.
  const std::size_t target = std::uniform_int_distribution<int>(0, 3)(random);
  EXPECT_TRUE(until([&] { readLines(); return acknowledged.size() >= target || !child.running(); },
                    std::chrono::seconds(60)))
      << child.errors();
  // Half the rounds keep the answer of the last request: the kill then lands
  // between its freeze and its answer.
  const bool holding = std::uniform_int_distribution<int>(0, 1)(random) == 1;
  hold(holding);
  const int more = received + (holding ? 1 : std::uniform_int_distribution<int>(0, 2)(random));
  EXPECT_TRUE(until([&] { return received >= more || !child.running(); }, std::chrono::seconds(60)));
  test_support::randomPause(random, std::chrono::microseconds(4000));
  EXPECT_TRUE(child.kill()) << child.errors();
  hold(false);
  readLines();
  return acknowledged;
}

TEST_F(FinanceKill, KilledAtRandomMomentsEveryAcknowledgedSaveReachesTheServiceOnce) {
  answer("finance_list", listReply({}));
  int received = 0;
  int resent = 0;  // requests whose key the service held already
  bool holding = false;
  std::set<std::string> recorded;                   // the service's record, by request key
  std::map<std::string, std::set<std::string>> keysOfNote;  // each typed expense, by the keys it came with
  service.handle("finance_save", [&](const RecordedRequest& request) {
    ++received;
    const Json body = request.json();
    const std::string key = body.value("request_key", "");
    // A key already recorded is answered as the first time, not recorded again.
    if (recorded.insert(key).second)
      keysOfNote[body.value("note", "")].insert(key);
    else
      ++resent;
    FakeReply reply = FakeReply::json({{"saved", true}, {"record_id", 900 + static_cast<int>(recorded.size())}});
    reply.held = holding;
    return reply;
  });
  auto hold = [&](bool on) {
    holding = on;
    // Answers kept for a killed child go nowhere.
    if (!on) service.release();
  };

  const auto store = test_support::WriterStore::of(messenger, service);
  std::mt19937 random(20261220);
  std::vector<std::string> acknowledged;
  const int rounds = 8;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    // Each start sends first what the last kill left frozen.
    std::vector<std::string> these = saveUntilKilled(store, "r" + std::to_string(round), random, received, hold);
    acknowledged.insert(acknowledged.end(), these.begin(), these.end());
  }

  // The replay: the journal reopened on the same store settles what is left.
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  if (screen.state->pending()) await(screen.state->save());
  EXPECT_FALSE(screen.state->pending()) << screen.message();
  EXPECT_FALSE(screen.state->locked());
  EXPECT_TRUE(await(WindowsFinanceStore::read(api, "expense"))["draft"]["frozen"].is_null());

  EXPECT_FALSE(acknowledged.empty());
  for (const auto& key : acknowledged) EXPECT_EQ(recorded.count(key), 1u) << key;
  // No expense was recorded twice under two keys.
  for (const auto& [note, keys] : keysOfNote) EXPECT_EQ(keys.size(), 1u) << note;
  RecordProperty("acknowledged", static_cast<int>(acknowledged.size()));
  RecordProperty("sent", received);
  RecordProperty("resent", resent);
}

}  // namespace

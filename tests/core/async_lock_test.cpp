/*
 * Drives AsyncLock from coroutines that append to a shared log, then compares the log with the
 * order the lock has to give. A worker runs its body under a key and sleeps in the middle of it,
 * so two holders at once would show up as interleaved start and end entries. Tests with several
 * workers start them first, then one collecting task awaits them in turn while the event loop
 * runs. The last two tests take the guard directly, to check a moved guard, a repeated release and
 * a nested request for a key already held.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <QTimer>
#include <QCoroTimer>

#include "app/core/async_lock.h"
#include "tests/support/await.h"

using test_support::await;

namespace {

QCoro::Task<void> sleepMs(int ms) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(ms);
  co_await timer;
}

// Takes the key, notes its start and end around a short sleep.
QCoro::Task<int> worker(AsyncLock* lock, std::string key, int id, std::vector<std::string>* log, int sleep,
                        bool fail = false) {
  // The captures live in the lambda object, not in the frame of the coroutine it starts. Awaiting
  // run in the same full expression keeps that temporary alive until the body has ended.
  co_return co_await lock->run(key, [=]() -> QCoro::Task<int> {
    log->push_back("start " + std::to_string(id));
    co_await sleepMs(sleep);
    log->push_back("end " + std::to_string(id));
    if (fail) throw std::runtime_error("holder failed");
    co_return id;
  });
}

// Awaits in vector order, so outcomes follow the order of the tasks and not that of completion. A
// runtime_error is turned into its text and the loop goes on to the next task.
QCoro::Task<void> all(std::vector<QCoro::Task<int>> tasks, std::vector<std::string>* outcomes) {
  for (auto& task : tasks) {
    try {
      outcomes->push_back(std::to_string(co_await std::move(task)));
    } catch (const std::runtime_error& error) {
      outcomes->push_back(error.what());
    }
  }
}

}  // namespace

TEST(AsyncLock, ServesWaitersOfOneKeyInOrderOneAtATime) {
  AsyncLock lock;
  std::vector<std::string> log;
  std::vector<QCoro::Task<int>> tasks;
  // Later askers sleep less: without the lock they would finish first.
  for (int id = 1; id <= 4; ++id) tasks.push_back(worker(&lock, "k", id, &log, 40 - id * 10));
  // A QCoro task runs up to its first suspension as soon as it is created, so id 1 already holds
  // the key and ids 2 to 4 are queued before the loop turns.
  EXPECT_TRUE(lock.held("k"));
  EXPECT_EQ(lock.waiting("k"), 3u);
  std::vector<std::string> outcomes;
  await(all(std::move(tasks), &outcomes));
  EXPECT_EQ(log, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2", "start 3", "end 3", "start 4",
                                           "end 4"}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_FALSE(lock.held("k"));
}

TEST(AsyncLock, KeysAreIndependent) {
  AsyncLock lock;
  std::vector<std::string> log;
  std::vector<QCoro::Task<int>> tasks;
  tasks.push_back(worker(&lock, "a", 1, &log, 60));
  tasks.push_back(worker(&lock, "b", 2, &log, 5));
  std::vector<std::string> outcomes;
  await(all(std::move(tasks), &outcomes));
  // The second worker sleeps 5 ms against 60 ms, so its whole run fits inside the first one's
  // hold.
  EXPECT_EQ(log, (std::vector<std::string>{"start 1", "start 2", "end 2", "end 1"}));
}

TEST(AsyncLock, AFailedHolderReleasesAndTheChainGoesOn) {
  AsyncLock lock;
  std::vector<std::string> log;
  std::vector<QCoro::Task<int>> tasks;
  tasks.push_back(worker(&lock, "k", 1, &log, 5, true));
  tasks.push_back(worker(&lock, "k", 2, &log, 5, true));
  tasks.push_back(worker(&lock, "k", 3, &log, 5));
  std::vector<std::string> outcomes;
  await(all(std::move(tasks), &outcomes));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"holder failed", "holder failed", "3"}));
  // The failing workers throw after noting their end, so each of the three still leaves two
  // entries.
  EXPECT_EQ(log.size(), 6u);
  EXPECT_FALSE(lock.held("k"));
}

TEST(AsyncLock, GuardReleasesOnceAndCanBeMoved) {
  AsyncLock lock;
  auto scoped = [](AsyncLock* lock, std::vector<std::string>* log) -> QCoro::Task<void> {
    AsyncLock::Guard first = co_await lock->acquire("k");
    AsyncLock::Guard moved = std::move(first);
    EXPECT_FALSE(first.owns());
    EXPECT_TRUE(moved.owns());
    log->push_back("held");
    moved.release();
    moved.release();  // a second release does nothing
    EXPECT_FALSE(lock->held("k"));
  };
  std::vector<std::string> log;
  await(scoped(&lock, &log));
  // A second run on the same lock would wait without end if the first had left the key held.
  await(scoped(&lock, &log));
  EXPECT_EQ(log.size(), 2u);
}

TEST(AsyncLock, IsNotReentrant) {
  AsyncLock lock;
  bool innerRan = false;
  auto outer = [](AsyncLock* lock, bool* innerRan) -> QCoro::Task<void> {
    AsyncLock::Guard guard = co_await lock->acquire("k");
    // Starts at once and queues behind guard. Awaiting it before guard.release() would deadlock,
    // hence the sleep and the check in between.
    auto inner = lock->run(std::string("k"), [innerRan]() -> QCoro::Task<void> {
      *innerRan = true;
      co_return;
    });
    co_await sleepMs(20);
    EXPECT_FALSE(*innerRan);  // waits behind its own caller
    guard.release();
    co_await std::move(inner);
  };
  await(outer(&lock, &innerRan));
  EXPECT_TRUE(innerRan);
}

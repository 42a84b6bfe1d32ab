/*
 * Tests three helpers: a guard that tells a coroutine whether its QObject survived a suspension, a
 * clock that can be frozen, and random values. The guard test deletes the object while the
 * coroutine waits on a timer. The clock test changes shared state, so it ends with a reset.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include <QCoroTimer>
#include <QTimer>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/core/secure_random.h"
#include "tests/support/await.h"

using test_support::await;

namespace {

class Screen : public QObject {
 public:
  int shown = 0;
};

// The shape every awaiting screen uses.
QCoro::Task<bool> refresh(Screen* screen) {
  // Has to be taken before the await, while screen is still alive. Afterwards the raw pointer may
  // dangle, so the code goes through the guard.
  auto guard = receiverGuard(screen);
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(20);
  co_await timer;
  if (!guard) co_return false;
  guard->shown++;
  co_return true;
}

}  // namespace

TEST(ReceiverGuard, TellsWhetherTheReceiverOutlivedTheAwait) {
  auto kept = std::make_unique<Screen>();
  EXPECT_TRUE(await(refresh(kept.get())));
  EXPECT_EQ(kept->shown, 1);

  auto* closed = new Screen;
  auto task = refresh(closed);
  delete closed;
  EXPECT_FALSE(await(std::move(task)));
}

TEST(AppClock, CanBeFrozenAdvancedAndReset) {
  app_clock::set(QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30, 400), Qt::UTC));
  EXPECT_EQ(app_clock::nowMicros(), 1709288430400000);
  app_clock::advance(std::chrono::microseconds(123));
  EXPECT_EQ(app_clock::nowMicros(), 1709288430400123);
  // QDateTime counts in milliseconds, so the 123 microseconds added above do not show: .400123
  // reads as .400.
  EXPECT_EQ(app_clock::nowUtc().toString(Qt::ISODateWithMs), "2024-03-01T10:20:30.400Z");
  EXPECT_EQ(app_clock::nowLocal().toUTC(), app_clock::nowUtc());
  EXPECT_EQ(app_clock::nowLocal().timeSpec(), Qt::LocalTime);
  app_clock::reset();
  EXPECT_FALSE(app_clock::frozen());
  auto system = QDateTime::currentMSecsSinceEpoch();
  EXPECT_LE(std::llabs(app_clock::nowMicros() / 1000 - system), 2000);
}

TEST(SecureRandom, GivesHexBytesAndBoundedValues) {
  std::string hex = secure_random::hex(6);
  ASSERT_EQ(hex.size(), 12u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(secure_random::hex(16), secure_random::hex(16));
  EXPECT_EQ(secure_random::bytes(0).size(), 0u);

  std::set<std::uint32_t> seen;
  for (int i = 0; i < 200; ++i) {
    auto value = secure_random::below(3);
    EXPECT_LT(value, 3u);
    seen.insert(value);
  }
  // With 200 even draws from three values, the chance of missing one is about 3 * (2/3)^200,
  // practically zero.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(secure_random::below(1), 0u);
  EXPECT_THROW(secure_random::below(0), std::invalid_argument);
}

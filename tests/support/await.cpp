/*
 * Blocks a test on asynchronous work by turning a local Qt event loop, either until a driven
 * coroutine sets its flag or until a polled condition holds, and records a test failure when the
 * limit passes first.
 */
#include "tests/support/await.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace test_support {
namespace detail {
void runUntil(bool* done, QEventLoop& loop, std::chrono::milliseconds limit) {
  // A task that ended without suspending has already called quit, before the loop was running, so
  // exec would wait out the whole limit.
  if (*done) return;
  QTimer timer;
  timer.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  timer.start(limit);
  loop.exec();
  if (timedOut && !*done) {
    ADD_FAILURE() << "coroutine did not finish within " << limit.count() << " ms";
    throw AwaitTimeout();
  }
}
}  // namespace detail

void spin(std::chrono::milliseconds duration) {
  QEventLoop loop;
  QTimer::singleShot(duration, &loop, &QEventLoop::quit);
  loop.exec();
}

bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    // The condition is tested before the clock, so one that already holds passes even with a zero
    // limit.
    if (clock.elapsed() > limit.count()) {
      ADD_FAILURE() << "the condition did not hold within " << limit.count() << " ms";
      return false;
    }
    spin(std::chrono::milliseconds(5));
  }
  return true;
}
}  // namespace test_support

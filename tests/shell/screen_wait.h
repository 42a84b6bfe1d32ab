#pragma once
// Waiting on a screen's own state in tests: runs the event loop until the
// condition holds, failing the test after a generous limit.
#include <chrono>
#include <functional>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "tests/support/await.h"

namespace screen_wait {

inline bool until(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QElapsedTimer clock;
  clock.start();
  while (!ready()) {
    if (clock.elapsed() > limit.count()) {
      ADD_FAILURE() << "condition not reached";
      return false;
    }
    test_support::spin(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace screen_wait

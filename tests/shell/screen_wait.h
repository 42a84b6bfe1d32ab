#pragma once
// Screen tests: waiting on a screen's own state (the event loop runs until
// the condition holds; the test fails after a generous limit) and the open company.
#include <chrono>
#include <functional>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "app/data/company.h"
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

// The open company of a screen test (id "12").
inline Company company(std::string name, BusinessType type = BusinessType::Shop) {
  Company c;
  c.id = "12";
  c.name = std::move(name);
  c.type = type;
  return c;
}

}  // namespace screen_wait

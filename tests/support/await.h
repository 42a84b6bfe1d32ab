#pragma once
#include <functional>
// Runs the event loop until a coroutine ends, failing the test past a limit.
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace test_support {

struct AwaitTimeout : std::runtime_error {
  AwaitTimeout() : std::runtime_error("task did not finish in time") {}
};

namespace detail {
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error, bool* done,
                        QEventLoop* loop) {
  try {
    out->emplace(co_await std::move(task));
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
  loop->quit();
}
inline QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::exception_ptr* error, bool* done,
                                   QEventLoop* loop) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
  loop->quit();
}
void runUntil(bool* done, QEventLoop& loop, std::chrono::milliseconds limit);
}  // namespace detail

// Awaits a task; rethrows what it threw; throws AwaitTimeout past the limit.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::optional<T> out;
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  auto driver = detail::drive<T>(std::move(task), &out, &error, &done, &loop);
  detail::runUntil(&done, loop, limit);
  if (error) std::rethrow_exception(error);
  return std::move(*out);
}

inline void await(QCoro::Task<void> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  auto driver = detail::driveVoid(std::move(task), &error, &done, &loop);
  detail::runUntil(&done, loop, limit);
  if (error) std::rethrow_exception(error);
}

// Awaits a task that must fail with E, and gives that failure; a task that
// ends otherwise fails the test (and gives a default E).
template <typename E, typename T>
E awaitFailure(QCoro::Task<T> task, E otherwise, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  try {
    await(std::move(task), limit);
  } catch (const E& failure) {
    return failure;
  }
  ADD_FAILURE() << "the task did not fail as expected";
  return otherwise;
}

// Runs the event loop for a while (for timers and late replies).
void spin(std::chrono::milliseconds duration);

// The one wait of the tests: runs the event loop until the condition holds
// (checked after every turn of the loop) and FAILS THE TEST past the limit,
// so a wait that never ends cannot pass unnoticed. Gives whether it held,
// for ASSERT_TRUE(until(...)) where the test must stop there. For waits on
// events whose time depends on the machine's load; the limit is generous on
// purpose and is never a timing assertion.
bool until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The older name of until().
inline bool spinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return until(condition, limit);
}

}  // namespace test_support

#pragma once
// A FIFO asynchronous lock keyed by text, for the journals and stores whose
// read-modify-write must not interleave across co_await points.
//
// - One holder per key at a time; other keys are independent.
// - Waiters of one key are served strictly in the order in which they asked:
//   a release hands the key straight to the oldest waiter, so nobody barges in.
// - Not re-entrant: acquiring a key that the current holder already holds waits
//   for ever. Code under the lock uses only the unlocked reads and writes.
// - A holder that throws still releases (the guard is RAII).
// - The next waiter is resumed from the event loop, not from inside the
//   releasing code, so long chains do not grow the stack.
//
// Usage:
//   static AsyncLock lock;
//   Json value = co_await lock.run(key, [=]() -> QCoro::Task<Json> { ... });
// or, for a scope:
//   AsyncLock::Guard guard = co_await lock.acquire(key);
//   ...  // released when guard goes out of scope (or guard.release())
#include <coroutine>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include <QCoroTask>

namespace async_lock::detail {
struct Waiter {
  std::coroutine_handle<> handle;
  bool granted = false;    // the key was handed to this waiter
  bool resumed = false;    // the waiter took the key (its coroutine ran on)
  bool cancelled = false;  // its coroutine frame went away while waiting
};
struct Queue {
  bool held = false;
  std::deque<std::shared_ptr<Waiter>> waiters;
};
struct State {
  std::unordered_map<std::string, Queue> queues;
  void release(const std::string& key);
};
}  // namespace async_lock::detail

class AsyncLock {
 public:
  // Holds one key; releases it when destroyed. Move-only.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    void release();
    bool owns() const { return state_ != nullptr; }

   private:
    friend class AsyncLock;
    Guard(std::shared_ptr<async_lock::detail::State> state, std::string key)
        : state_(std::move(state)), key_(std::move(key)) {}
    std::shared_ptr<async_lock::detail::State> state_;
    std::string key_;
  };

  // The awaitable of acquire(); gives the Guard.
  class Acquire {
   public:
    Acquire(std::shared_ptr<async_lock::detail::State> state, std::string key)
        : state_(std::move(state)), key_(std::move(key)) {}
    Acquire(Acquire&& other) noexcept = default;
    Acquire& operator=(Acquire&&) = delete;
    Acquire(const Acquire&) = delete;
    Acquire& operator=(const Acquire&) = delete;
    ~Acquire();
    bool await_ready();
    void await_suspend(std::coroutine_handle<> handle);
    Guard await_resume();

   private:
    std::shared_ptr<async_lock::detail::State> state_;
    std::string key_;
    std::shared_ptr<async_lock::detail::Waiter> waiter_;
  };

  AsyncLock();

  Acquire acquire(std::string key) { return Acquire(state_, std::move(key)); }

  // Runs fn (a callable giving a QCoro::Task) while holding the key; gives
  // what fn gives, throws what it throws. fn is kept alive until it ends.
  template <typename Fn>
  auto run(std::string key, Fn fn) -> decltype(fn()) {
    Guard guard = co_await acquire(std::move(key));
    co_return co_await fn();
  }

  // Whether the key is held now, and how many wait for it.
  bool held(const std::string& key) const;
  std::size_t waiting(const std::string& key) const;

 private:
  std::shared_ptr<async_lock::detail::State> state_;
};

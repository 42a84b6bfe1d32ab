/*
 * Hands each key from holder to waiter through one shared table of queues. An Acquire takes a free
 * key at once or queues a waiter; the Guard it yields calls State::release, which grants the key
 * to the next waiter and schedules its coroutine. A key's entry stays in the table while it is
 * held and is erased once a release finds nobody waiting.
 */
#include "app/core/async_lock.h"

#include <algorithm>

#include <QTimer>

namespace async_lock::detail {

void State::release(const std::string& key) {
  auto it = queues.find(key);
  if (it == queues.end()) return;
  Queue& queue = it->second;
  while (!queue.waiters.empty()) {
    std::shared_ptr<Waiter> next = std::move(queue.waiters.front());
    queue.waiters.pop_front();
    if (next->cancelled) continue;
    // The key passes to the oldest waiter now; it runs on from the event loop.
    next->granted = true;
    // The queue's held flag stays true during the handover, so a newcomer's await_ready() still
    // fails between grant and resumption.
    QTimer::singleShot(0, [next] {
      if (next->cancelled) return;  // its frame went away: its Acquire released
      next->resumed = true;
      next->handle.resume();
    });
    return;
  }
  queues.erase(it);
}

}  // namespace async_lock::detail

AsyncLock::AsyncLock() : state_(std::make_shared<async_lock::detail::State>()) {}

AsyncLock::Guard::Guard(Guard&& other) noexcept
    : state_(std::move(other.state_)), key_(std::move(other.key_)) {
  other.state_.reset();
}

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    key_ = std::move(other.key_);
    other.state_.reset();
  }
  return *this;
}

void AsyncLock::Guard::release() {
  if (!state_) return;
  // Emptied first, so a second release() does nothing; the local pointer keeps the table alive
  // through the call.
  auto state = std::move(state_);
  state_.reset();
  state->release(key_);
}

AsyncLock::Acquire::~Acquire() {
  if (!waiter_ || waiter_->resumed) return;
  // The awaiting coroutine was destroyed while suspended.
  waiter_->cancelled = true;
  // Granted but not yet run: no Guard exists to give the key back, so it is passed on here.
  if (waiter_->granted) {
    state_->release(key_);
    return;
  }
  auto it = state_->queues.find(key_);
  if (it == state_->queues.end()) return;
  auto& waiters = it->second.waiters;
  waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter_), waiters.end());
}

bool AsyncLock::Acquire::await_ready() {
  auto& queue = state_->queues[key_];
  if (queue.held) return false;
  queue.held = true;
  return true;
}

void AsyncLock::Acquire::await_suspend(std::coroutine_handle<> handle) {
  waiter_ = std::make_shared<async_lock::detail::Waiter>();
  waiter_->handle = handle;
  state_->queues[key_].waiters.push_back(waiter_);
}

AsyncLock::Guard AsyncLock::Acquire::await_resume() {
  if (waiter_) waiter_->resumed = true;
  return Guard(state_, key_);
}

bool AsyncLock::held(const std::string& key) const {
  auto it = state_->queues.find(key);
  return it != state_->queues.end() && it->second.held;
}

// A waiter already granted the key has left the queue and is not counted.
std::size_t AsyncLock::waiting(const std::string& key) const {
  auto it = state_->queues.find(key);
  if (it == state_->queues.end()) return 0;
  return std::count_if(it->second.waiters.begin(), it->second.waiters.end(),
                       [](const auto& w) { return !w->cancelled; });
}

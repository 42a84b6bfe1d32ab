/*
 * Runs one-shot actions either on a QTimer or on a hand-moved time shared by the process. start()
 * picks the path by the mode in force at that moment; in manual mode it enters the delay in a
 * shared list, from which advance() takes and runs those that are due. cancel() clears both paths,
 * whichever was used.
 */
#include "app/core/app_timer.h"

#include <algorithm>
#include <vector>

#include <QTimer>

namespace app_timer {

struct Manual {
  bool on = false;
  std::int64_t now = 0;
  std::uint64_t serial = 0;
  // Plain pointers, not owned: cancel(), which the destructor calls, takes a delay out before it
  // goes away.
  std::vector<Delay*> armed;

  void drop(Delay* delay) { armed.erase(std::remove(armed.begin(), armed.end(), delay), armed.end()); }
};

namespace {
Manual& manualTime() {
  static Manual state;
  return state;
}
}  // namespace

Delay::Delay() = default;

Delay::~Delay() { cancel(); }

void Delay::start(std::chrono::milliseconds after, std::function<void()> action) {
  cancel();
  action_ = std::move(action);
  pending_ = true;
  Manual& m = manualTime();
  if (m.on) {
    due_ = m.now + after.count();
    order_ = ++m.serial;
    m.armed.push_back(this);
    return;
  }
  if (!timer_) {
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this]() {
      if (!pending_) return;
      pending_ = false;
      // The action may restart or destroy this delay: run a copy.
      std::function<void()> run = std::move(action_);
      action_ = nullptr;
      if (run) run();
    });
  }
  timer_->start(after);
}

void Delay::cancel() {
  pending_ = false;
  action_ = nullptr;
  if (timer_) timer_->stop();
  manualTime().drop(this);
}

bool Delay::pending() const { return pending_; }

void setManual(bool manual) {
  Manual& m = manualTime();
  m.on = manual;
  if (!manual) {
    // Walks a copy, because cancel() erases from armed.
    for (Delay* delay : std::vector<Delay*>(m.armed)) delay->cancel();
    m.armed.clear();
  }
}

bool manual() { return manualTime().on; }

int advance(std::chrono::milliseconds by) {
  Manual& m = manualTime();
  const std::int64_t until = m.now + by.count();
  int fired = 0;
  for (;;) {
    auto next = m.armed.end();
    for (auto it = m.armed.begin(); it != m.armed.end(); ++it) {
      if (next == m.armed.end() || (*it)->due_ < (*next)->due_ ||
          ((*it)->due_ == (*next)->due_ && (*it)->order_ < (*next)->order_))
        next = it;
    }
    if (next == m.armed.end() || (*next)->due_ > until) break;
    Delay* delay = *next;
    // Taken off the list before its action runs, since that action may change armed or destroy the
    // delay.
    m.armed.erase(next);
    // Time stops at each due moment, so new delays count from there: in advance(100) from 0, an
    // action at 30 that starts a 50 ms delay makes it due at 80, within this same call.
    m.now = std::max(m.now, delay->due_);
    delay->pending_ = false;
    std::function<void()> run = std::move(delay->action_);
    delay->action_ = nullptr;
    ++fired;
    if (run) run();
  }
  m.now = until;
  return fired;
}

int pendingCount() { return static_cast<int>(manualTime().armed.size()); }

}  // namespace app_timer

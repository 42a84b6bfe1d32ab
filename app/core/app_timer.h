#pragma once
// One-shot delays beside the clock seam. The program runs them on QTimer;
// tests switch to manual time and move it by hand, so a delay fires exactly
// when the test says and never because the machine was slow.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QTimer;

namespace app_timer {

int advance(std::chrono::milliseconds by);

// A delay that runs its action once, unless cancelled or restarted first.
// Owned by the object it serves; destroying it cancels it.
class Delay {
 public:
  Delay();
  ~Delay();
  Delay(const Delay&) = delete;
  Delay& operator=(const Delay&) = delete;

  // Cancels what was pending and arms the delay anew.
  void start(std::chrono::milliseconds after, std::function<void()> action);
  void cancel();
  bool pending() const;

 private:
  friend int advance(std::chrono::milliseconds by);
  std::unique_ptr<QTimer> timer_;
  std::function<void()> action_;
  std::int64_t due_ = 0;  // manual time, in milliseconds
  bool pending_ = false;
  std::uint64_t order_ = 0;
};

// Tests: delays started from now on wait for advance() instead of QTimer.
void setManual(bool manual);
bool manual();
// Moves manual time on and fires, in order of their due time, the delays that
// fall due; gives how many fired. Actions may start further delays.
int advance(std::chrono::milliseconds by);
// The delays armed and not fired yet (manual time only).
int pendingCount();

}  // namespace app_timer

/*
 * Gives the current time from the system clock, or from one frozen value that, once set, replaces
 * it for every reading until reset.
 */
#include "app/core/app_clock.h"

#include <optional>

namespace app_clock {
namespace {
std::optional<std::int64_t> g_frozen;
}

std::int64_t nowMicros() {
  if (g_frozen) return *g_frozen;
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

static std::int64_t floorDiv(std::int64_t value, std::int64_t by) {
  std::int64_t q = value / by;
  // C++ division truncates toward zero, so times before 1970 need one step down: -1500 / 1000
  // gives -1, corrected to -2. The divisor must be positive.
  if ((value % by != 0) && (value < 0)) --q;
  return q;
}

QDateTime nowUtc() { return QDateTime::fromMSecsSinceEpoch(floorDiv(nowMicros(), 1000), Qt::UTC); }

QDateTime nowLocal() { return QDateTime::fromMSecsSinceEpoch(floorDiv(nowMicros(), 1000), Qt::LocalTime); }

void set(std::int64_t utcMicros) { g_frozen = utcMicros; }

void set(const QDateTime& instant) { g_frozen = instant.toMSecsSinceEpoch() * 1000; }

// Also freezes a running clock, at the present time plus the step.
void advance(std::chrono::microseconds by) { g_frozen = nowMicros() + by.count(); }

void reset() { g_frozen.reset(); }

bool frozen() { return g_frozen.has_value(); }

}  // namespace app_clock

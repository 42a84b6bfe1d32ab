#pragma once
// The application's clock. Everything that needs "now" asks here, so tests can
// freeze and move time. (Not named "clock": that name belongs to the C library.)
#include <chrono>
#include <cstdint>

#include <QDateTime>

namespace app_clock {

// Now in UTC, microseconds since the Unix epoch.
std::int64_t nowMicros();
// Now in UTC (QDateTime keeps milliseconds only).
QDateTime nowUtc();
// Now in the PC's local time.
QDateTime nowLocal();

// Tests: freeze the clock at a UTC instant, move it, go back to the system clock.
void set(std::int64_t utcMicros);
void set(const QDateTime& instant);
void advance(std::chrono::microseconds by);
void reset();
bool frozen();

}  // namespace app_clock

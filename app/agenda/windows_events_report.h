#pragma once
// The events report's shared reading of appointment dates.
#include <optional>

#include <QDateTime>

#include "embedding/json.h"

namespace windows_events_report {

// An appointment date text as wall-clock fields, tolerating the service's
// "day 00" (read as the first of the month): a calendar date alone or with a
// time after a blank or "T". None for an absent or unreadable value.
std::optional<QDateTime> eventCivilDate(const Json& value);

}  // namespace windows_events_report

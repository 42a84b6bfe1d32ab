#pragma once
// Small rules about offline use that the sign-in and the company opening share.
#include <QString>

#include "embedding/json.h"
#include "app/data/api_failure.h"

namespace offline_access {
// True when a "select" reply's "offline_access" is a map whose "allowed" is exactly true.
bool allowed(const Json& reply);
// True for a failure without answer that says the service cannot be reached or is too slow.
bool unreachable(const ApiFailure& failure);
// A stored time stamp as "dd/MM/yyyy à HH:mm" in the PC's local time, or
// "date inconnue — actualisez en ligne" when it does not read as one.
QString localDataDate(const Json& value);
}  // namespace offline_access

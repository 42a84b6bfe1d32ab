#pragma once
// What the equipment page hands to its editor and usage history: the one way
// they change data, and a look at the change that still waits, so that a
// dialog left open shows that change instead of a form it would not send.
#include <functional>
#include <optional>

#include <QCoroTask>

#include "embedding/json.h"

struct LogisticsSend {
  // Completes once the service has accepted the request; fails otherwise.
  // While a request waits, that request is sent again instead.
  std::function<QCoro::Task<void>(Json request)> send;
  // The request that waits for a definitive answer, if any.
  std::function<std::optional<Json>()> pending;
};

#pragma once
// Before a cash register's daily closure: no open sale screen of the company
// with articles in its basket, no payment waiting for its confirmation and,
// for the final step, no local sale the service has not received yet.
#include <functional>
#include <map>
#include <string>

#include <QCoroTask>

#include "app/data/business_api.h"

class WindowsClosureGuard {
 public:
  using Probe = std::function<bool()>;
  static void track(const BusinessApi& api, const void* screen, Probe probe);
  static void untrack(const BusinessApi& api, const void* screen);
  static QCoro::Task<void> ensureNoDraft(BusinessApi api);
  static QCoro::Task<void> ensureReady(BusinessApi api);

  // Namespace key -> registered screen -> probe.
  static std::map<std::string, std::map<const void*, Probe>>& drafts();
};

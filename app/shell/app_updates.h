#pragma once
// The installed version, as the host would tell it on the version channel.
// This system's host does not answer that channel, so callers must expect a
// failure and show the version as unavailable.
#include <cstdint>
#include <stdexcept>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"

// A version reply that does not have the required form.
class AppReleaseFormatError : public std::runtime_error {
 public:
  AppReleaseFormatError() : std::runtime_error("Version publiée incorrecte") {}
};

struct AppRelease {
  std::string version;
  std::int64_t build = 0;

  // Requires "version" (text), "build" (integer above 0), "package" exactly
  // "com.tavrinoshop.mobile" and "signature" (64 hex digits, either case);
  // throws AppReleaseFormatError otherwise.
  static AppRelease fromJson(const Json& map);
  // "2.4.1+37".
  std::string text() const;
};

class AppUpdates {
 public:
  // "installed" on the host's version channel; fails without a handler, on an
  // empty or non-map reply, or when the map is refused.
  static QCoro::Task<AppRelease> installed();
};

#pragma once
// The incident log of the whole process: the latest 20 failures of the
// service exchange, shown and copied by the diagnostics page.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "embedding/json.h"

struct DiagnosticIncident {
  std::string reference;
  std::string action;
  std::string kind;
  int status = 0;
  std::int64_t timeMicros = 0;  // UTC, microseconds since the epoch
  bool fromServer = false;

  std::string nextStep() const;
  // The time in ISO 8601, UTC: milliseconds always, three more digits only
  // when the microseconds are not zero ("2024-03-01T10:20:30.400Z").
  std::string timeText() const;
};

class AppDiagnostics {
 public:
  // The names kept as they are in an incident; any other becomes "unknown".
  static bool knownAction(const std::string& action);

  static AppDiagnostics& instance();

  DiagnosticIncident record(const std::string& action, const std::string& kind, std::int64_t status,
                            const Json& reference = nullptr);
  static std::optional<std::string> safeReference(const Json& value);
  void clear();
  // Newest first.
  std::vector<DiagnosticIncident> items() const;
  std::string report(const std::string& version) const;

 private:
  std::deque<DiagnosticIncident> incidents_;
};

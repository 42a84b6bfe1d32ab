/*
 * Reads replies and failures strictly: whatever is missing or of another type counts as no.
 */
#include "app/ui/offline_access.h"

#include "app/ui/history_snapshot_notice.h"

namespace offline_access {

bool allowed(const Json& reply) {
  if (!reply.is_object()) return false;
  auto access = reply.find("offline_access");
  if (access == reply.end() || !access->is_object()) return false;
  auto flag = access->find("allowed");
  // The type test comes first, so a 1 or "true" gives false instead of throwing in get<bool>().
  return flag != access->end() && flag->is_boolean() && flag->get<bool>();
}

bool unreachable(const ApiFailure& failure) {
  // Depends on the message wording; keep both fragments in step with it.
  return failure.status == 0 && (failure.message.find("Internet indisponible") != std::string::npos ||
                                 failure.message.find("trop de temps") != std::string::npos);
}

QString localDataDate(const Json& value) {
  const QString date = history_snapshot_notice::snapshotDate(value);
  // Matches snapshotDate's fallback text exactly.
  return date == QStringLiteral("date inconnue") ? QStringLiteral("date inconnue — actualisez en ligne") : date;
}

}  // namespace offline_access

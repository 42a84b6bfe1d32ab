/*
 * Reads the offline permission from a service reply and recognises the failures that mean the
 * service could not be reached.
 */
#include "app/shell/offline_access.h"

namespace offline_access {

// Only a JSON true grants access; a missing key, 1 or "true" gives false.
bool allowed(const Json& reply) {
  if (!reply.is_object()) return false;
  auto access = reply.find("offline_access");
  if (access == reply.end() || !access->is_object()) return false;
  auto flag = access->find("allowed");
  return flag != access->end() && flag->is_boolean() && flag->get<bool>();
}

// Matches the wording of the messages, so rewording them changes the result.
bool unreachable(const ApiFailure& failure) {
  return failure.status == 0 && (failure.message.find("Internet indisponible") != std::string::npos ||
                                 failure.message.find("trop de temps") != std::string::npos);
}

}  // namespace offline_access

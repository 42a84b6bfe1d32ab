/*
 * Asks the host for the installed version and turns the reply into an AppRelease. installed()
 * awaits one call on the version channel, throws ChannelError for a missing handler or a reported
 * error, and hands a map to fromJson(), which throws AppReleaseFormatError when a field is absent
 * or malformed. The package and signature are checked but not kept.
 */
#include "app/shell/app_updates.h"

#include <cctype>

#include "app/core/channel.h"
#include "embedding/messenger.h"

AppRelease AppRelease::fromJson(const Json& map) {
  if (!map.is_object()) throw AppReleaseFormatError();
  auto version = map.find("version");
  auto build = map.find("build");
  auto package = map.find("package");
  auto signature = map.find("signature");
  if (version == map.end() || !version->is_string()) throw AppReleaseFormatError();
  if (build == map.end() || !build->is_number_integer()) throw AppReleaseFormatError();
  // The number may be held as signed or unsigned, so each form has its own range check. An
  // unsigned 9223372036854775808 is refused because it is one above INT64_MAX and would not fit in
  // build; 0 is refused in both forms.
  if (!build->is_number_unsigned() && build->get<std::int64_t>() <= 0) throw AppReleaseFormatError();
  if (build->is_number_unsigned() &&
      (build->get<std::uint64_t>() == 0 || build->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
    throw AppReleaseFormatError();
  if (package == map.end() || !package->is_string() || package->get<std::string>() != "com.tavrinoshop.mobile")
    throw AppReleaseFormatError();
  if (signature == map.end() || !signature->is_string()) throw AppReleaseFormatError();
  const std::string digits = signature->get<std::string>();
  if (digits.size() != 64) throw AppReleaseFormatError();
  // The cast matters: isxdigit is undefined for a negative char.
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw AppReleaseFormatError();
  return AppRelease{version->get<std::string>(), build->get<std::int64_t>()};
}

std::string AppRelease::text() const { return version + "+" + std::to_string(build); }

QCoro::Task<AppRelease> AppUpdates::installed() {
  channel::CallAwaiter call = channel::call(embedding::kVersionChannel, "installed", Json());
  embedding::MethodReply reply = co_await call;
  if (reply.isNotImplemented()) throw ChannelError("unimplemented", "Fonction indisponible.", true);
  if (reply.isError()) throw ChannelError(reply.code, reply.message);
  if (reply.value.is_null()) throw AppReleaseFormatError();
  if (!reply.value.is_object()) throw AppReleaseFormatError();
  co_return AppRelease::fromJson(reply.value);
}

/*
 * Keeps both destination tables as function-local statics, built on first use, so they can be
 * filled whatever the order of static initialisation. The accessors hand out the live maps, so a
 * replaced entry takes effect at the next lookup.
 */
#include "app/ui/destinations.h"

#include <string>

#include <QString>

namespace screen_destinations {

std::map<Destination, Opener>& openers() {
  static std::map<Destination, Opener> entries;
  return entries;
}

std::map<Destination, Screen>& screens() {
  static std::map<Destination, Screen> entries;
  return entries;
}

QWidget* screen(Destination destination, BusinessApi api, Json args) {
  const auto found = screens().find(destination);
  // An entry may exist and still hold an empty function, which would throw when called.
  if (found == screens().end() || !found->second) return nullptr;
  // A copy: a screen's construction may replace the entry.
  Screen make = found->second;
  return make(std::move(api), std::move(args));
}

QString text(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return {};
  return QString::fromStdString(args[key].get<std::string>());
}

}  // namespace screen_destinations

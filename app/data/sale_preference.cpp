/*
 * Carries the two sale layout switches of a settings record into the cached catalogue. The hook
 * starts out as storeSwitches, which asks switches what the record sets, compares that with the
 * catalogue's settings and writes the catalogue back when a value differs.
 */
#include "app/data/sale_preference.h"

#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"

namespace sale_preference {

// Returned by reference, so assigning to the result replaces the hook for later callers.
SettingsWritten& settingsWritten() {
  static SettingsWritten hook = &storeSwitches;
  return hook;
}

bool switchOn(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() == 1;
  return value.is_string() && value.get<std::string>() == "1";
}

Json switches(const std::string& section, const Json& record) {
  Json result = Json::object();
  if (section != "operation") return result;
  const Json& code = store_record::member(record, "error_code");
  if (code == Json(401) || code == Json(403)) return result;
  Json values = store_record::objectOf(store_record::member(record, "snapshot"), "values");
  const Json patch = store_record::objectOf(record, "patch");
  // The patch goes on last so that it wins: a snapshot value of 1 under a patch of "0" gives
  // false.
  for (const auto& [name, value] : patch.items()) values[name] = value;
  if (values.contains("formeventemarket")) result["market_sale_enabled"] = switchOn(values["formeventemarket"]);
  if (values.contains("formeventeimage")) result["image_sale_enabled"] = switchOn(values["formeventeimage"]);
  return result;
}

QCoro::Task<void> storeSwitches(BusinessApi api, std::string section, Json record) {
  const Json found = switches(section, record);
  if (found.empty()) co_return;
  try {
    std::optional<Json> catalogue = co_await CatalogCache::read(api);
    if (!catalogue) co_return;
    Json settings = store_record::objectOf(*catalogue, "settings");
    bool changed = false;
    for (const auto& [name, value] : found.items()) {
      // A switch the settings lack reads as null here, which differs from both true and false, so
      // it is stored.
      if (settings.value(name, Json()) != value) {
        settings[name] = value;
        changed = true;
      }
    }
    // Writing the catalogue starts its image warm-up: only when a switch moved.
    if (!changed) co_return;
    (*catalogue)["settings"] = std::move(settings);
    co_await CatalogCache::write(api, std::move(*catalogue));
  } catch (...) {
  }
}

}  // namespace sale_preference

/*
 * Carries the image and market switches from a written settings entry to their listeners and into
 * the stored catalogue. Two process-wide maps hold one notifier per catalogue key, so screens that
 * ask with the same key share one object. settingsWritten sets the notifier first and patches the
 * catalogue afterwards; the pending methods go the other way and read a switch from the locally
 * stored settings patch. install must run before the settings store's hook can reach this code.
 */
#include "app/sale/windows_sale_preference.h"

#include <map>
#include <memory>

#include "app/core/local_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_settings.h"
#include "app/data/sale_preference.h"
#include "app/data/store_record.h"
#include "app/sale/catalog_sync.h"

namespace {

// Creates the notifier on first request and returns the same one afterwards. The map owns it and
// nothing here erases it, so callers may keep the pointer but must not delete it.
SwitchNotifier* notifierOf(std::map<std::string, std::unique_ptr<SwitchNotifier>>& map, const std::string& key) {
  auto& slot = map[key];
  if (!slot) slot = std::make_unique<SwitchNotifier>();
  return slot.get();
}

std::map<std::string, std::unique_ptr<SwitchNotifier>>& values() {
  static std::map<std::string, std::unique_ptr<SwitchNotifier>> map;
  return map;
}
// Kept apart from values() because both maps use the same catalogue key; in one map the two
// switches would share a notifier.
std::map<std::string, std::unique_ptr<SwitchNotifier>>& market() {
  static std::map<std::string, std::unique_ptr<SwitchNotifier>> map;
  return map;
}

// Sets one switch in the stored catalogue's settings, under the catalogue's
// write lock; failures are ignored (the notifier is already set).
QCoro::Task<void> patchCatalogue(BusinessApi api, std::string name, bool flag) {
  try {
    // The guard is held until the coroutine ends, so the read, change and write form one step for
    // writers that take the same lock. Without it, a catalogue stored in between would be
    // overwritten by the older copy.
    AsyncLock::Guard guard = co_await catalog_sync::writeLock().acquire(CatalogCache::key(api));
    std::optional<Json> record = co_await CatalogCache::read(api);
    // With no stored catalogue there is nothing to patch, and none is created.
    if (!record) co_return;
    Json settings = store_record::objectOf(*record, "settings");
    settings[name] = flag;
    (*record)["settings"] = std::move(settings);
    co_await CatalogCache::write(api, std::move(*record));
  } catch (...) {
  }
}

// Returns none when no entry is stored, the patch lacks the field, or reading or parsing throws.
// None therefore means "no local change known", which differs from a stored false.
QCoro::Task<std::optional<bool>> pendingField(BusinessApi api, std::string field) {
  try {
    const std::string key = OfflineSettings::key(api, "operation");
    std::optional<std::string> text = co_await local_store::read(key);
    if (!text) co_return std::nullopt;
    Json entry = Json::parse(*text);
    const Json& code = store_record::member(entry, "error_code");
    // An entry that carries HTTP code 401 or 403 was refused, so its patch no longer counts as a
    // change on its way.
    if (code == Json(401) || code == Json(403)) co_return std::nullopt;
    const Json patch = store_record::objectOf(entry, "patch");
    if (!patch.contains(field)) co_return std::nullopt;
    co_return sale_preference::switchOn(patch[field]);
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

SwitchNotifier* WindowsSalePreference::listenable(const BusinessApi& api) {
  return notifierOf(values(), CatalogCache::key(api));
}

SwitchNotifier* WindowsSalePreference::marketListenable(const BusinessApi& api) {
  return notifierOf(market(), CatalogCache::key(api));
}

QCoro::Task<void> WindowsSalePreference::settingsWritten(BusinessApi api, std::string section, Json entry) {
  // A switch that is absent from the result leaves both its notifier and the catalogue as they
  // were.
  const Json found = sale_preference::switches(section, entry);
  // The market switch first, then the image switch.
  if (found.contains("market_sale_enabled")) {
    const bool flag = found["market_sale_enabled"].get<bool>();
    // Set before the wait, so listeners hear of the change without depending on the lock or the
    // disk.
    marketListenable(api)->set(flag);
    co_await patchCatalogue(api, "market_sale_enabled", flag);
  }
  if (found.contains("image_sale_enabled")) {
    const bool flag = found["image_sale_enabled"].get<bool>();
    listenable(api)->set(flag);
    co_await patchCatalogue(api, "image_sale_enabled", flag);
  }
}

QCoro::Task<std::optional<bool>> WindowsSalePreference::pending(BusinessApi api) {
  return pendingField(std::move(api), "formeventeimage");
}

QCoro::Task<std::optional<bool>> WindowsSalePreference::pendingMarket(BusinessApi api) {
  return pendingField(std::move(api), "formeventemarket");
}

void WindowsSalePreference::install() { sale_preference::settingsWritten() = &WindowsSalePreference::settingsWritten; }

/*
 * Keeps, per company key, the probes of the open sale screens, and refuses a closure by throwing
 * ApiFailure with a text for the user. Screens enter with track and leave with untrack;
 * ensureNoDraft asks the probes, then the stored payment, and ensureReady goes on to the journal
 * of local sales.
 */
#include "app/sale/windows_closure_guard.h"

#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_sales.h"
#include "app/data/pending_sale.h"

std::map<std::string, std::map<const void*, WindowsClosureGuard::Probe>>& WindowsClosureGuard::drafts() {
  static std::map<std::string, std::map<const void*, Probe>> map;
  return map;
}

void WindowsClosureGuard::track(const BusinessApi& api, const void* screen, Probe probe) {
  drafts()[CatalogCache::key(api)][screen] = std::move(probe);
}

// The screen address is only a map key and is never dereferenced; an unknown one is ignored.
void WindowsClosureGuard::untrack(const BusinessApi& api, const void* screen) {
  auto it = drafts().find(CatalogCache::key(api));
  if (it == drafts().end()) return;
  it->second.erase(screen);
  if (it->second.empty()) drafts().erase(it);
}

QCoro::Task<void> WindowsClosureGuard::ensureNoDraft(BusinessApi api) {
  // The probes are asked now, before any wait.
  auto it = drafts().find(CatalogCache::key(api));
  if (it != drafts().end()) {
    // A wait inside this loop would let track or untrack change the map under the iterators.
    for (const auto& [screen, probe] : it->second) {
      (void)screen;
      if (probe && probe()) {
        throw ApiFailure(
            "Une fiche de vente locale contient encore des articles. Terminez cette fiche ou videz son panier avant "
            "de fermer la caisse.",
            0);
      }
    }
  }
  if (api.identity().empty()) co_return;
  std::optional<Json> record = co_await PendingSale::read(PendingSale::key(api));
  // Null and {} count as no payment; any other value blocks.
  if (record && !(record->is_object() && record->empty()) && !record->is_null()) {
    throw ApiFailure(
        "Un encaissement attend confirmation sur cet ordinateur. Vérifiez la vente en attente avant de fermer la "
        "caisse.",
        0);
  }
}

QCoro::Task<void> WindowsClosureGuard::ensureReady(BusinessApi api) {
  co_await ensureNoDraft(api);
  Json journal = co_await OfflineSales::read(api);
  for (const Json& entry : journal) {
    // A missing status reads as null and blocks too.
    if (!entry.is_object() || entry.value("status", Json()) != Json("synced")) {
      throw ApiFailure("Des ventes locales restent à synchroniser. Synchronisez-les avant de fermer la caisse.", 0);
    }
  }
}

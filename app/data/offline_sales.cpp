// The offline sales queue and the general lock.
#include "app/data/offline_sales.h"

#include <stdexcept>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_operations.h"

namespace {

const char* const kSignedOut = "Reconnectez votre compte avant une vente hors ligne.";

}  // namespace

AsyncLock& OfflineSales::locks() {
  static AsyncLock table;
  return table;
}

std::string OfflineSales::key(const BusinessApi& api) { return "offline-sales|" + CatalogCache::key(api); }

QCoro::Task<Json> OfflineSales::_read(BusinessApi api) {
  if (api.identity().empty()) co_return Json::array();
  std::optional<std::string> stored = co_await local_store::read(key(api));
  if (!stored) co_return Json::array();
  Json list = Json::parse(*stored, nullptr, false);
  if (!list.is_array()) throw std::runtime_error("File des ventes locales illisible.");
  for (const auto& entry : list) {
    if (!entry.is_object()) throw std::runtime_error("File des ventes locales illisible.");
  }
  co_return list;
}

QCoro::Task<Json> OfflineSales::read(BusinessApi api) {
  co_return co_await locked(api, [api]() { return _read(api); });
}

QCoro::Task<void> OfflineSales::write(BusinessApi api, Json list) {
  if (api.identity().empty()) throw ApiFailure(kSignedOut, 0);
  co_await local_store::write(key(api), list.dump());
}

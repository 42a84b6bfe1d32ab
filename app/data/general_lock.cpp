#include "app/data/general_lock.h"

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"

namespace general_lock {

std::string key(const BusinessApi& api) { return "offline-sales|" + CatalogCache::key(api); }

AsyncLock& table() {
  static AsyncLock lock;
  return lock;
}

}  // namespace general_lock

/*
 * Builds the lock key from the account and company and creates the one lock table on first use.
 */
#include "app/data/general_lock.h"

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_keys.h"

namespace general_lock {

std::string key(const BusinessApi& api) { return store_keys::of(store_keys::kOfflineSales, api); }

AsyncLock& table() {
  static AsyncLock lock;
  return lock;
}

}  // namespace general_lock

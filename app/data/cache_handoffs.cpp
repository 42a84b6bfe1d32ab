/*
 * Stores function addresses in the shared hook table that business_api::handoffs() returns by
 * reference, so that the gateway reaches these caches without naming them; until install() runs,
 * this code has linked none.
 */
#include "app/data/cache_handoffs.h"

#include "app/data/business_api.h"
#include "app/data/history_cache.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_proformas.h"
#include "app/data/product_image_cache.h"

namespace cache_handoffs {

void install() {
  business_api::Handoffs& hooks = business_api::handoffs();
  hooks.productImages = &ProductImageCache::load;
  hooks.histories = &HistoryCache::load;
  hooks.invalidateImages = &ProductImageCache::invalidate;
  hooks.operations = &OfflineOperations::handle;
  hooks.proformas = &OfflineProformas::handle;
}

}  // namespace cache_handoffs

#include "app/data/catalog_cache.h"

#include "app/data/business_api.h"

std::string CatalogCache::key(const BusinessApi& api) { return api.identity() + "|" + api.company().id; }

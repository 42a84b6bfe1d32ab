// The keys of a company's records in the local store: their texts are what
// existing stores hold, so they must never change; and the shop-network
// preflight reads the very records the stores write.
#include <gtest/gtest.h>

#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/clients_cache.h"
#include "app/data/clinic_cache.h"
#include "app/data/general_lock.h"
#include "app/data/local_network/local_shop_preflight.h"
#include "app/data/local_network/local_shop_routing.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_proformas.h"
#include "app/data/offline_sales.h"
#include "app/data/offline_settings.h"
#include "app/data/pending_sale.h"
#include "app/data/product_image_cache.h"
#include "app/data/store_keys.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;

class StoreKeys : public test_support::SignedInCompany {};

TEST_F(StoreKeys, EveryCompanyStoreKeepsItsKeyText) {
  const std::string ns = "https://shop.test|anne@shop.test|12";
  ASSERT_EQ(store_keys::namespaceKey(api), ns);
  struct Case {
    const char* store;
    std::string key;
    std::string text;
  };
  const Case cases[] = {
      {"catalogue", CatalogCache::key(api), ns},
      {"pending sale", PendingSale::key(api), ns},
      {"clients", ClientsCache(api).key(), "clients|" + ns},
      {"patient", ClinicCache(api, 41).key(), "clinic-v1|" + ns + "|41"},
      {"patient index", ClinicCache::indexKey(api), "clinic-index|" + ns},
      {"sales queue", OfflineSales::key(api), "offline-sales|" + ns},
      {"general lock", general_lock::key(api), "offline-sales|" + ns},
      {"cash journal", OfflineOperations::key(api), "operations-v1|" + ns},
      {"proformas", OfflineProformas::key(api), "proformas-v1|" + ns},
      {"settings", OfflineSettings::key(api, "operation"), "settings-v1|" + ns + "|operation"},
      {"calendar", CalendarStore(api).key(), "calendar-v1|" + ns},
      {"finance screen", WindowsFinanceStore::key(api, "caisse"), "finance-windows-v1|" + ns + "|caisse"},
      {"product images", ProductImageCache::key(identity, "12", Json(44)), "product-images-v1|" + ns + "|44"},
      {"shop route", LocalShopRouting::key(identity, "12"), "local-route-v1|" + ns},
  };
  for (const Case& c : cases) EXPECT_EQ(c.key, c.text) << c.store;
}

// The preflight's view of the waiting work is the stores' own records.
TEST_F(StoreKeys, ThePreflightReadsWhatTheStoresWrote) {
  const Json patch = {{"vente", 1}};
  await(OfflineSettings::write(api, "operation", Json{{"patch", patch}}));
  EXPECT_EQ(await(local_shop_records::settingsSection(api, "operation")).value("patch", Json()), patch);
  Json journal = await(OfflineProformas::read(api));
  journal["queue"] = Json::array({{{"request_key", "p-1"}}});
  await(OfflineProformas::write(api, journal));
  EXPECT_EQ(await(local_shop_records::proformaQueue(api)), journal["queue"]);
}

}  // namespace

// The layout switches' hook and pending readers, and the closure guard.
#include <gtest/gtest.h>

#include "app/data/catalog_cache.h"
#include "app/data/pending_sale.h"
#include "app/data/sale_preference.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/windows_closure_guard.h"
#include "app/sale/windows_sale_preference.h"
#include "tests/sale/sale_fixture.h"

using namespace sale_test;

namespace {

// The notifiers come from static functions and are not owned by the fixture, so SetUp puts both
// back to nullopt, the unset state, lest a value from an earlier test decide the result.
class Switches : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    WindowsSalePreference::listenable(api)->set(std::nullopt);
    WindowsSalePreference::marketListenable(api)->set(std::nullopt);
  }
  // Gives a null Json when no catalogue is stored, which is how a test tells "nothing was written"
  // from "written without the switch".
  Json settingsStored() {
    auto record = await(CatalogCache::read(api));
    return record ? (*record)["settings"] : Json();
  }
  // Writes the raw entry under the settings key of the operation section, replacing the previous
  // one, so the pending readers are tested on stored text alone.
  void storeEntry(const Json& entry) {
    await(local_store::write("settings-v1|" + CatalogCache::key(api) + "|operation", entry.dump()));
  }
};

TEST_F(Switches, HookPublishesAndPatchesTheStoredCatalogue) {
  SwitchNotifier* image = WindowsSalePreference::listenable(api);
  SwitchNotifier* market = WindowsSalePreference::marketListenable(api);
  // No stored catalogue: the notifiers change, nothing is written.
  await(WindowsSalePreference::settingsWritten(api, "operation", {{"snapshot", {{"values", {{"formeventemarket", true}}}}}}));
  EXPECT_EQ(market->value(), true);
  EXPECT_TRUE(settingsStored().is_null());

  await(CatalogCache::write(api, {{"products", Json::array()}, {"settings", {{"rate", 1}}}, {"saved_at", "x"}}));
  // Snapshot and patch disagree on purpose: the snapshot holds "0", the patch 1, and true is
  // expected, so the patch must win. The notifier and the stored catalogue have to agree
  // afterwards.
  await(WindowsSalePreference::settingsWritten(
      api, "operation", {{"snapshot", {{"values", {{"formeventeimage", "0"}}}}}, {"patch", {{"formeventeimage", 1}}}}));
  EXPECT_EQ(image->value(), true);
  EXPECT_EQ(settingsStored()["image_sale_enabled"], true);

  // Both writes carry a 0 that would turn the switch off. The first belongs to the company section
  // and the second came back with an error code, so neither may change the notifier or the stored
  // settings.
  await(WindowsSalePreference::settingsWritten(api, "company", {{"patch", {{"formeventeimage", 0}}}}));
  await(WindowsSalePreference::settingsWritten(api, "operation",
                                               {{"patch", {{"formeventeimage", 0}}}, {"error_code", 403}}));
  EXPECT_EQ(image->value(), true);
  EXPECT_EQ(settingsStored()["image_sale_enabled"], true);

  // The settings store's hook reaches it once a sale screen installed it.
  WindowsSalePreference::install();
  await(sale_preference::settingsWritten()(api, "operation", {{"patch", {{"formeventeimage", false}}}}));
  EXPECT_EQ(image->value(), false);
}

// Three results must stay distinct: nullopt when no change is waiting, true, and false. An empty
// patch gives nullopt, "1" gives true, and "oui" gives false because the key is there but its text
// does not count as on.
TEST_F(Switches, PendingReadsTheLocalPatch) {
  EXPECT_EQ(await(WindowsSalePreference::pending(api)), std::nullopt);
  struct Case { Json patch; std::optional<bool> expected; };
  for (const Case& c : {Case{Json::object(), std::nullopt}, Case{{{"formeventeimage", "1"}}, true},
                        Case{{{"formeventeimage", "oui"}}, false}}) {
    storeEntry({{"patch", c.patch}});
    EXPECT_EQ(await(WindowsSalePreference::pending(api)), c.expected) << c.patch.dump();
  }
  // A patch that carries an error code no longer counts as pending, although its value alone would
  // read as true.
  storeEntry({{"patch", {{"formeventeimage", 1}}}, {"error_code", 401}});
  EXPECT_EQ(await(WindowsSalePreference::pending(api)), std::nullopt);
  // Text that does not parse must read as no pending change instead of throwing.
  await(local_store::write("settings-v1|" + CatalogCache::key(api) + "|operation", "{broken"));
  EXPECT_EQ(await(WindowsSalePreference::pendingMarket(api)), std::nullopt);
}

TEST_F(Switches, AnOpenSaleScreenSwitchesLayoutKeepingItsBasket) {
  // The catalogue download fails with status 0, so the basket and the layout are tested without
  // any help from the service.
  script["sale_catalog"] = [](const Json&) -> Json { throw ApiFailure("Internet indisponible.", 0); };
  SalePageState s{SaleArgs(api)};
  s.start();
  // Gives the work begun by start() time on the event loop before the test changes the state by
  // hand.
  test_support::spin(std::chrono::milliseconds(50));
  s.restoring = false;
  await(s.add(product(1, "Riz", Json::array({unit(1, 5)}))));
  EXPECT_FALSE(s.imageSaleEnabled());
  await(WindowsSalePreference::settingsWritten(api, "operation", {{"patch", {{"formeventeimage", true}}}}));
  EXPECT_TRUE(s.imageSaleEnabled());
  EXPECT_EQ(s.lines.size(), 1u);
}

class Guard : public SaleTest {
 protected:
  // Turns the guard's outcome into text: the ApiFailure message when it refuses, an empty string
  // when it lets the closure pass. `ready` picks ensureReady over ensureNoDraft; any other
  // exception escapes and fails the test.
  std::string failure(BusinessApi gateway, bool ready = false) {
    try {
      await(ready ? WindowsClosureGuard::ensureReady(gateway) : WindowsClosureGuard::ensureNoDraft(gateway));
    } catch (const ApiFailure& f) {
      return f.message;
    }
    return "";
  }
};

TEST_F(Guard, BasketsOfThisCompanyBlock) {
  EXPECT_EQ(failure(api), "");
  auto empty = std::make_unique<SalePageState>(SaleArgs(api));
  auto filled = std::make_unique<SalePageState>(SaleArgs(api));
  script["sale_catalog"] = [](const Json&) -> Json { throw ApiFailure("Internet indisponible.", 0); };
  empty->start();
  filled->start();
  // The line is added directly, with no signal, so the guard has to look at the basket's present
  // lines when asked.
  filled->lines.push_back(line(unit(1, 5)));

  // Same session but another company id: the filled basket must block only the company it was
  // opened for.
  Company other = company();
  other.id = "99";
  BusinessApi otherApi{session, other};
  EXPECT_EQ(failure(otherApi), "");
  EXPECT_EQ(failure(api),
            "Une fiche de vente locale contient encore des articles. Terminez cette fiche ou videz son panier avant de "
            "fermer la caisse.");
  // Destroying the state is enough to lift the block, even with its basket still full. The empty
  // state is still open at that point and does not block.
  filled.reset();
  EXPECT_EQ(failure(api), "");
  empty.reset();
  EXPECT_TRUE(WindowsClosureGuard::drafts().empty());
  // Only the address is used, never the value: untracking something that was never tracked must
  // leave the list as it is.
  int never;
  WindowsClosureGuard::untrack(api, &never);
  EXPECT_TRUE(WindowsClosureGuard::drafts().empty());
  test_support::spin(std::chrono::milliseconds(50));
}

TEST_F(Guard, PendingPaymentAndLocalSalesBlock) {
  // An empty stored object does not count as a payment in progress; the one below, with a request
  // key, does.
  await(PendingSale::write(PendingSale::key(api), Json::object()));
  EXPECT_EQ(failure(api), "");
  await(PendingSale::write(PendingSale::key(api), Json{{"request_key", "sale:1:1"}}));
  EXPECT_EQ(failure(api),
            "Un encaissement attend confirmation sur cet ordinateur. Vérifiez la vente en attente avant de fermer la "
            "caisse.");
  // Cleared so that the pending payment cannot be behind a refusal in the queue cases that follow.
  await(PendingSale::clear(PendingSale::key(api)));

  // Each call replaces the whole queue. The first sale is synced in both cases and only the second
  // varies, so the guard has to look past the first entry to find the conflict.
  auto storeQueue = [&](const char* status) {
    Json list = Json::array({{{"request", {{"request_key", "sale:1:2"}}}, {"status", "synced"}},
                             {{"request", {{"request_key", "sale:1:3"}}}, {"status", status}}});
    await(local_store::write(OfflineSales::key(api), list.dump()));
  };
  storeQueue("synced");
  EXPECT_EQ(failure(api, true), "");
  storeQueue("conflict");
  EXPECT_EQ(failure(api, true), "Des ventes locales restent à synchroniser. Synchronisez-les avant de fermer la caisse.");
}

}  // namespace

namespace {

// The catalogue starts with no products and no switch; the download brings one product and the
// patch brings the switch. Checking both at the end shows that neither write replaced the other's
// part of the record.
TEST_F(Switches, ASwitchPatchDuringADownloadIsNotOverwritten) {
  await(CatalogCache::write(api, {{"products", Json::array()}, {"settings", Json::object()}, {"saved_at", "x"}}));
  script["sale_catalog"] = [](const Json&) {
    return Json{{"products", Json::array({product(1, "Riz", Json::array())})}, {"more", false}};
  };
  catalog_sync::Hooks hooks;
  QCoro::Task<void> patch;
  // The hook starts the patch but returns the settings it was given, without the new value, so the
  // download goes on with outdated settings. The task is kept outside the hook because it may
  // still be running when the hook returns.
  hooks.settings = [&](BusinessApi gateway, Json settings) -> QCoro::Task<Json> {
    // The switch changes while the download holds its result.
    patch = WindowsSalePreference::settingsWritten(gateway, "operation", {{"patch", {{"formeventemarket", 1}}}});
    co_return settings;
  };
  await(catalog_sync::run(api, Json::array(), Json::object(), hooks));
  // The patch is awaited after the download, so both writes have ended before the stored record is
  // read.
  await(std::move(patch));
  // Neither the switch nor the fresh download is lost.
  EXPECT_EQ(settingsStored()["market_sale_enabled"], true);
  EXPECT_EQ((*await(CatalogCache::read(api)))["products"].size(), 1u);
}

}  // namespace

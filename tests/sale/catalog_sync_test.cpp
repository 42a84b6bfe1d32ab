// The catalogue download of the sale page: the incremental form by the
// revision index, the paged form, and what a failure leaves on the page.
#include <gtest/gtest.h>

#include <functional>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/catalog_cache.h"
#include "app/sale/sale_page_state.h"
#include "tests/sale/sale_fixture.h"

using namespace sale_test;

namespace {

// Runs the page's catalogue synchronisation against a scripted service and looks at both the page
// and the stored record. A synchronisation asks for the revision index, fetches new or changed
// products in batches of up to 250 ids, and asks for the index again before storing. A service
// that sends no index is read in pages by offset instead. The index, revisions and missing fields
// steer the fake's answers and are read at each call, so a test may change them between
// synchronisations.
class CatalogSync : public SaleTest {
 protected:
  static Json item(int id, int revision) {
    return product(id, "P" + std::to_string(id), Json::array({unit(id, 10)}), {{"revision", revision}});
  }
  // The service's catalogue: id -> revision, in order.
  void serve(std::vector<std::pair<int, int>> catalogue, Json revision = "r1") {
    index = Json::object();
    // Object keys are the ids as text. Their insertion order matters, because the page's products
    // are expected in the order of the index.
    for (auto [id, rev] : catalogue) index[std::to_string(id)] = rev;
    script["sale_catalog"] = [this, revision](const Json& params) -> Json {
      if (params.value("index_only", false)) {
        // Each queued revision answers one index request, so {r1, r2} plays a catalogue that moves
        // between the first and the second; with the queue empty the fixed revision is given.
        Json reply = {{"catalog_index", index}, {"catalog_revision", revisions.empty() ? revision : revisions.front()},
                      {"currency", "HTG"}, {"from", "index"}};
        if (!revisions.empty()) revisions.erase(revisions.begin());
        return reply;
      }
      Json products = Json::array();
      for (const Json& id : params["product_ids"]) {
        // An id in missing stays in the index but does not come back in a batch, which makes the
        // download incomplete.
        if (!missing.count(id.get<int>())) products.push_back(item(id.get<int>(), index[id.dump()].get<int>()));
      }
      return Json{{"products", products}, {"currency", "HTG"}, {"from", "batch"}};
    };
  }
  std::unique_ptr<SalePageState> page() {
    auto s = std::make_unique<SalePageState>(SaleArgs(api));
    s->restoring = false;
    return s;
  }
  std::vector<std::size_t> batchSizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& c : callsOf("sale_catalog")) {
      if (c.params.contains("product_ids")) sizes.push_back(c.params["product_ids"].size());
    }
    return sizes;
  }
  std::vector<int> ids(const Json& products) const {
    std::vector<int> out;
    for (const Json& p : products) out.push_back(p["id"].get<int>());
    return out;
  }
  Json stored() {
    auto record = await(CatalogCache::read(api));
    return record ? *record : Json();
  }
  Json index;
  std::vector<Json> revisions;
  std::set<int> missing;
};

TEST_F(CatalogSync, IncrementalFetchesOnlyWhatChanged) {
  std::vector<std::pair<int, int>> all;
  for (int id = 1; id <= 300; ++id) all.push_back({id, 1});
  serve(all);
  auto s = page();
  await(s->syncCatalog());
  EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{250, 50}));
  EXPECT_EQ(s->products.size(), 300u);
  EXPECT_FALSE(s->syncing);
  EXPECT_FALSE(s->localCopy);
  EXPECT_EQ(stored()["settings"]["catalog_index"].size(), 300u);

  // Nothing changed: two index requests and no batch; settings from the index.
  calls.clear();
  await(s->syncCatalog());
  // The second index request confirms that the revision did not move, so it is sent even when
  // there is nothing to fetch.
  EXPECT_EQ(callsOf("sale_catalog").size(), 2u);
  EXPECT_TRUE(batchSizes().empty());
  EXPECT_EQ(s->settings["from"], "index");

  // 251 changed, one dropped, one new: batches of 250 and 1; order of the index.
  for (auto& [id, rev] : all) {
    // Products 1 to 250 get a new revision; with the new 999 that makes 251 ids to fetch. One
    // removed and one added keep the total at 300.
    if (id <= 250) rev = 2;
  }
  all.erase(all.begin() + 260);  // product 261 goes
  all.insert(all.begin(), {999, 1});
  serve(all);
  calls.clear();
  await(s->syncCatalog());
  EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{250, 1}));
  EXPECT_EQ(s->products.size(), 300u);
  EXPECT_EQ(s->products[0]["id"], 999);
  EXPECT_EQ(s->products[1]["revision"], 2);
  std::vector<int> got = ids(s->products);
  EXPECT_EQ(std::count(got.begin(), got.end(), 261), 0);
  EXPECT_EQ(s->settings["from"], "batch");
  EXPECT_EQ(stored()["products"].size(), 300u);
}

TEST_F(CatalogSync, IncompleteOrMovingCatalogueStoresNothing) {
  serve({{1, 1}, {2, 1}});
  auto s = page();
  missing = {2};
  await(s->syncCatalog());
  EXPECT_EQ(s->catalogueError.value_or("").toStdString(), "Catalogue incomplet. Réessayez.");
  EXPECT_TRUE(stored().is_null());

  missing.clear();
  revisions = {"r1", "r2"};
  await(s->syncCatalog());
  // Both products arrive this time, but the revision went from r1 to r2 meanwhile, so the set may
  // mix two states and neither the page nor the store takes it.
  EXPECT_EQ(s->catalogueError.value_or("").toStdString(), "Catalogue modifié pendant la synchronisation. Réessayez.");
  EXPECT_TRUE(stored().is_null());
  EXPECT_TRUE(s->products.empty());
  EXPECT_FALSE(s->syncing);
  EXPECT_FALSE(s->loading);
}

TEST_F(CatalogSync, PagedFormStopsAtOneHundredThousand) {
  std::size_t size = 100'000;
  // size is captured by reference so that the second run can raise it. The index_only reply has no
  // catalog_index, which sends the page to the paged form.
  script["sale_catalog"] = [&size](const Json& params) -> Json {
    if (params.value("index_only", false)) return Json{{"currency", "HTG"}};
    const std::size_t offset = params["offset"].get<std::size_t>();
    Json products = Json::array();
    for (std::size_t i = offset; i < std::min(size, offset + 250); ++i) {
      products.push_back({{"id", static_cast<int>(i + 1)}, {"name", "P"}, {"revision", 1}});
    }
    // At offset 99,750 the last page ends exactly at 100,000 and more is false; with 100,001
    // products more stays true and the download would pass the limit.
    return Json{{"products", products}, {"more", offset + 250 < size}, {"page", offset}};
  };
  auto s = page();
  await(s->syncCatalog(), std::chrono::seconds(120));
  EXPECT_EQ(s->products.size(), 100'000u);
  EXPECT_FALSE(s->settings.contains("catalog_index"));
  EXPECT_FALSE(s->settings.contains("products"));
  EXPECT_EQ(s->settings["page"], 99'750);

  size = 100'001;
  await(s->syncCatalog(), std::chrono::seconds(120));
  EXPECT_EQ(s->catalogueNotice.value_or("").toStdString(),
            "Catalogue local · " + *s->savedAt + " · Prix et stocks à actualiser");
  // The failed run leaves the 100,000 products of the first one, now marked as a local copy with
  // the time it was saved.
  EXPECT_EQ(s->products.size(), 100'000u);
  EXPECT_TRUE(s->localCopy);
}

TEST_F(CatalogSync, RefusalClearsTheCopyAndBusyServiceKeepsIt) {
  serve({{1, 1}});
  auto s = page();
  await(s->syncCatalog());
  ASSERT_FALSE(stored().is_null());

  // A 429 is a passing refusal, so the copy stays on the page and in the store and no error is
  // set.
  script["sale_catalog"] = [](const Json&) -> Json { throw ApiFailure("Trop de demandes.", 429); };
  await(s->syncCatalog());
  EXPECT_TRUE(s->localCopy);
  EXPECT_EQ(s->products.size(), 1u);
  EXPECT_FALSE(s->catalogueError);
  EXPECT_FALSE(stored().is_null());

  // A 403 refuses access itself, so the products, the settings and the stored copy all go.
  script["sale_catalog"] = [](const Json&) -> Json { throw ApiFailure("Accès refusé.", 403); };
  await(s->syncCatalog());
  EXPECT_TRUE(stored().is_null());
  EXPECT_TRUE(s->products.empty());
  EXPECT_TRUE(s->settings.empty());
  EXPECT_FALSE(s->savedAt);
  EXPECT_EQ(s->catalogueError.value_or("").toStdString(), "Accès refusé.");
}

TEST_F(CatalogSync, StartShowsTheStoredCopyAndPendingSwitchWins) {
  serve({{1, 1}});
  Json record = {{"products", Json::array({item(1, 1)})}, {"settings", {{"rate", 130}}}, {"saved_at", "2026-12-18 17:05"}};
  await(CatalogCache::write(api, record));
  // A settings change still waiting to be sent: the snapshot holds the old value "0" and the patch
  // the wanted 1.
  Json entry = {{"snapshot", {{"values", {{"formeventeimage", "0"}}}}}, {"patch", {{"formeventeimage", 1}}}};
  await(local_store::write("settings-v1|" + CatalogCache::key(api) + "|operation", entry.dump()));
  script["sale_catalog"] = [](const Json&) -> Json { throw ApiFailure("Internet indisponible.", 0); };
  auto s = page();
  await(s->startCatalog());
  EXPECT_EQ(s->settings["rate"], 130);
  EXPECT_EQ(s->catalogueNotice.value_or("").toStdString(),
            "Catalogue local · 2026-12-18 17:05 · Prix et stocks à actualiser");
  EXPECT_EQ(s->filtered.size(), 1u);

  serve({{1, 1}});
  await(s->syncCatalog());
  // The served replies say nothing of image_sale_enabled, so the true comes from the waiting
  // patch, which must also reach the stored record.
  EXPECT_EQ(s->settings["image_sale_enabled"], true);
  EXPECT_TRUE(s->imageSaleEnabled());
  EXPECT_EQ(stored()["settings"]["image_sale_enabled"], true);
}

// Whatever a synchronisation changed, the record it stores is the text of a
// whole rewrite of what it holds, in the index's order; a second unchanged
// synchronisation stores the same bytes.
TEST_F(CatalogSync, StoredRecordIsTheTextOfAWholeRewrite) {
  // The saved time is part of the record; with a running clock two unchanged synchronisations
  // could store different bytes.
  app_clock::set(QDateTime(QDate(2026, 3, 2), QTime(8, 15), Qt::UTC));
  std::vector<std::pair<int, int>> all;
  for (int id = 1; id <= 40; ++id) all.push_back({id, 1});
  // One page goes through all the steps, so each starts from what the previous one left and their
  // order matters.
  auto s = page();
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"first download", [] {}},
      {"unchanged", [] {}},
      {"unchanged again", [] {}},
      {"changed", [&] {
         for (auto& [id, rev] : all)
           if (id % 5 == 0) rev = 2;
       }},
      {"added", [&] {
         all.push_back({41, 1});
         all.insert(all.begin(), {50, 1});
       }},
      {"removed", [&] {
         // With 50 now at the front, position 3 holds product 3; pop_back takes 41 away again,
         // leaving 40 products.
         all.erase(all.begin() + 3);
         all.pop_back();
       }},
  };
  std::string previous;
  for (const Step& step : steps) {
    step.change();
    serve(all);
    await(s->syncCatalog());
    ASSERT_FALSE(s->catalogueError.has_value()) << step.what;
    const std::string text = await(local_store::read(CatalogCache::key(api))).value_or("");
    const Json stored = Json::parse(text);
    EXPECT_EQ(text, CatalogCache::prepare(stored).text) << step.what;
    EXPECT_EQ(stored["products"], s->products) << step.what;
    std::vector<int> order;
    for (auto [id, rev] : all) order.push_back(id);
    EXPECT_EQ(ids(stored["products"]), order) << step.what;
    if (std::string(step.what) == "unchanged again") {
      EXPECT_EQ(text, previous);
    }
    previous = text;
  }
  app_clock::reset();
}

}  // namespace

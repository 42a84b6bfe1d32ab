/*
 * Test fixture that joins a page state to the real catalogue store and a scripted service.
 * Products given to serve() answer index and batch requests, storeCatalogue() plants an earlier
 * saved copy, and page() builds the state on first use. The request counters read back what the
 * service recorded, so a test sets its data first, runs the page, then counts.
 */
#pragma once
// A signed-in company on the fake service and the real store, with a
// "stock_list" that serves a scripted catalogue by index and batches, the
// stock page's state, and product builders.
#include <chrono>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/catalog_cache.h"
#include "app/stock/stock_page_state.h"
#include "tests/support/await.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

namespace stock_test {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

// The extra fields are merged last, so they replace the defaults: item(2, 1, {{"quantity", 2.5}})
// has 2.5 instead of 10.
inline Json item(int id, Json revision = 1, Json extra = Json::object()) {
  Json p = {{"id", id},        {"name", "Article " + std::to_string(id)}, {"code", "A" + std::to_string(id)},
            {"category", "Divers"}, {"tracked", true}, {"quantity", 10}, {"limit", 2},
            {"price", 100.0}, {"revision", revision}};
  p.update(extra);
  return p;
}

class StockTest : public test_support::SignedInCompany {
 protected:
  StockTest() {
    installCaches();
    answer("sale_product_images", Json{{"images", Json::array()}});
    answer("stock_images", Json{{"images", Json::array()}});
    answer("stock_summary", Json{{"counts", {{"trash", 3}, {"low", 1}}}});
  }
  ~StockTest() override {
    // The page state goes first, while the service and the host it works with still exist. The
    // wait below is bounded: 500 turns of 10 ms, about 5 seconds.
    state.reset();
    // The catalogue write warms the image cache in the background: let it end
    // before the service goes.
    for (int i = 0; i < 500 && !CatalogCache::imageSyncs().empty(); ++i) test_support::spin(std::chrono::milliseconds(10));
  }

  // The service's catalogue, in index order; read at each request.
  void serve(std::vector<Json> products) {
    catalogue = std::move(products);
    // The handler keeps this and reads the members at request time, so changing revisions after
    // serve() affects the next reply.
    service.handle("stock_list", [this](const RecordedRequest& r) {
      const Json params = r.json();
      if (params.value("index_only", false)) {
        Json index = Json::object();
        for (const Json& p : catalogue) index[catalog_cache::textOf(p["id"])] = p["revision"];
        Json reply = {{"catalog_index", index}, {"currency", "HTG"}, {"from", "index"}};
        // Each index reply uses up one scripted revision, and "r1" is sent once none are left.
        // With {"r1", "r2"} the two index calls of one synchronisation disagree.
        reply["catalog_revision"] = revisions.empty() ? Json("r1") : revisions.front();
        if (!revisions.empty()) revisions.pop_front();
        return FakeReply::json(reply);
      }
      Json out = Json::array();
      // Products come back in the order asked for; an id outside the catalogue adds nothing.
      for (const Json& id : params["product_ids"]) {
        for (const Json& p : catalogue)
          if (p["id"] == id) out.push_back(p);
      }
      return FakeReply::json(Json{{"products", out}, {"currency", "HTG"}, {"from", "batch"}});
    });
  }
  std::vector<std::size_t> batchSizes() const {
    std::vector<std::size_t> sizes;
    // One entry per batch request, in the order received; index requests are skipped.
    for (const auto& r : service.requestsFor("stock_list"))
      if (r.json().contains("product_ids")) sizes.push_back(r.json()["product_ids"].size());
    return sizes;
  }
  std::size_t indexCalls() const {
    std::size_t n = 0;
    for (const auto& r : service.requestsFor("stock_list")) n += r.json().value("index_only", false) ? 1 : 0;
    return n;
  }
  // A stored catalogue of these products, with the index of their revisions.
  void storeCatalogue(const std::vector<Json>& products, const std::string& savedAt = "2026-03-02 08:15") {
    Json index = Json::object();
    for (const Json& p : products) index[catalog_cache::textOf(p["id"])] = p["revision"];
    Json record = {{"products", products}, {"settings", {{"catalog_index", index}, {"currency", "HTG"}}},
                   {"saved_at", savedAt}};
    await(CatalogCache::write(api, record));
  }
  Json stored() {
    auto record = await(CatalogCache::read(api));
    // A null Json stands for no record, which tests check with is_null().
    return record ? *record : Json();
  }
  StockPageState& page() {
    // After state.reset() the next call builds a new state with nothing in memory, and references
    // from earlier calls are no longer valid.
    if (!state) {
      state = std::make_unique<StockPageState>(api);
      state->host = host;
    }
    return *state;
  }
  static std::vector<int> ids(const Json& list) {
    std::vector<int> out;
    for (const Json& p : list) out.push_back(p["id"].get<int>());
    return out;
  }
  std::string status() { return page().status.value_or(QString()).toStdString(); }
  std::string error() { return page().error.value_or(QString()).toStdString(); }

  std::vector<Json> catalogue;
  std::deque<Json> revisions;
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  std::unique_ptr<StockPageState> state;
};

}  // namespace stock_test

// The stock page's catalogue through the real gateway, the real store and the
// fake service: the stored copy first, the incremental download, what each
// failure leaves, the counters, the local sales, and the action dispatcher.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include "app/core/app_clock.h"
#include "app/data/offline_sales.h"
#include "tests/stock/stock_fixture.h"

using namespace stock_test;

namespace {

// Both ends are included: items(1, 42) gives 42 products.
std::vector<Json> items(int from, int to, Json revision = 1) {
  std::vector<Json> out;
  for (int id = from; id <= to; ++id) out.push_back(item(id, revision));
  return out;
}

class StockSync : public StockTest {};

TEST_F(StockSync, StoredCopyFirstThenAnUnchangedCatalogueCostsTwoIndexCalls) {
  const std::vector<Json> products = items(1, 42);
  storeCatalogue(products);
  serve(products);
  // The clock is fixed because the record written by the synchronisation takes its saved_at from
  // it. The planted copy carries its own, earlier time, so the two can be told apart.
  app_clock::set(QDateTime(QDate(2026, 3, 3), QTime(9, 30)));
  StockPageState& s = page();
  // A new state is already loading before anything has been started, and has no counters.
  EXPECT_TRUE(s.loading);
  EXPECT_FALSE(s.settings.contains("stock_counts"));
  await(s.startCatalog());
  // One index call opens the synchronisation and a second closes it, to check that the catalogue
  // revision has not moved. With every product revision known, no batch comes between them.
  EXPECT_EQ(indexCalls(), 2u);
  EXPECT_TRUE(batchSizes().empty());
  EXPECT_EQ(status(), "42 produits disponibles hors ligne");
  EXPECT_FALSE(s.loading);
  EXPECT_FALSE(s.syncing);
  EXPECT_EQ(s.available->size(), 42u);
  // The record is rewritten with the first index reply as its settings, and
  // the counters stay in memory only.
  const Json record = stored();
  EXPECT_EQ(record["saved_at"], "2026-03-03 09:30");
  EXPECT_EQ(record["settings"]["from"], "index");
  EXPECT_EQ(record["settings"]["catalog_index"].size(), 42u);
  EXPECT_FALSE(record["settings"].contains("stock_counts"));
  EXPECT_EQ(s.settings["stock_counts"]["trash"], 3);
  EXPECT_EQ(service.requestsFor("stock_summary").size(), 1u);
}

TEST_F(StockSync, StoredCatalogueShowsBeforeTheServiceAnswers) {
  storeCatalogue(items(1, 3));
  // The reply is held until release(), which freezes the page between showing the stored copy and
  // learning that the download failed.
  service.reply("stock_list", FakeReply::json(Json{{"error", "Indisponible"}}, 503).hold());
  StockPageState& s = page();
  // Not awaited, since the task cannot finish while the reply is held; progress is watched through
  // until() instead.
  s.startCatalog();
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  EXPECT_FALSE(s.loading);
  EXPECT_TRUE(s.syncing);
  EXPECT_EQ(s.available->size(), 3u);
  EXPECT_EQ(status(), "Actualisation du catalogue…");
  // A refresh while the download runs does nothing.
  await(s.syncCatalog());
  service.release();
  ASSERT_TRUE(until([&] { return !s.syncing; }));
  // Still one request: the refresh made during the download returned without sending its own, and
  // the 503 on the first index call ended the synchronisation.
  EXPECT_EQ(service.requestsFor("stock_list").size(), 1u);
  EXPECT_EQ(status(), "Catalogue local · 2026-03-02 08:15 · Prix et stocks à actualiser");
  EXPECT_EQ(error(), "");
  EXPECT_EQ(s.available->size(), 3u);
  // The counters are asked for only after a download that succeeds.
  EXPECT_TRUE(service.requestsFor("stock_summary").empty());
}

TEST_F(StockSync, OnlyChangedProductsAreFetchedInBatchesOf250) {
  std::vector<Json> products = items(1, 700);
  storeCatalogue(products);
  // 599 changed and one new (600 to fetch), one deleted on the service, the
  // others unchanged.
  for (int i = 0; i < 599; ++i) products[i]["revision"] = 2;
  // Index 650 holds id 651, as ids start at 1. What is left to fetch is ids 1 to 599 plus the new
  // 900, 600 in all, which splits into 250, 250 and 100.
  products.erase(products.begin() + 650);
  products.push_back(item(900));
  serve(products);
  StockPageState& s = page();
  await(s.startCatalog());
  EXPECT_EQ(batchSizes(), (std::vector<std::size_t>{250, 250, 100}));
  std::set<int> fetched;
  for (const auto& r : service.requestsFor("stock_list"))
    for (const Json& id : r.json().value("product_ids", Json::array())) fetched.insert(id.get<int>());
  EXPECT_TRUE(fetched.count(900));
  EXPECT_FALSE(fetched.count(651));  // unchanged: from memory
  EXPECT_FALSE(fetched.count(700));
  const std::vector<int> got = ids(s.products);
  // 700 stored, less 651, plus 900. A product missing from the service's index is dropped even
  // though the stored copy has it.
  EXPECT_EQ(got.size(), 700u);
  EXPECT_EQ(std::count(got.begin(), got.end(), 651), 0);
  EXPECT_EQ(got.back(), 900);
  EXPECT_EQ(s.products[0]["revision"], 2);
  // When batches were fetched the settings come from a batch reply; with none fetched, as in the
  // unchanged case above, they come from the index reply.
  EXPECT_EQ(s.settings["from"], "batch");
  EXPECT_EQ(status(), "700 produits disponibles hors ligne");
}

TEST_F(StockSync, RevisionMovingDuringTheDownload) {
  serve(items(1, 2));
  // The opening index call gets "r1" and the closing one "r2", so the downloaded products may mix
  // two states of the catalogue and are thrown away.
  revisions = {"r1", "r2"};
  StockPageState& s = page();
  // Without a catalogue on screen the error shows.
  await(s.syncCatalog());
  EXPECT_EQ(error(), "Catalogue modifié pendant la synchronisation. Réessayez.");
  EXPECT_EQ(status(), "");
  // The rejected download is not written to the store either.
  EXPECT_TRUE(stored().is_null());
  // With one, only the local-catalogue line.
  storeCatalogue(items(1, 2));
  // The new state starts with an empty memory and must read the record just stored. From here on s
  // refers to a destroyed object, hence the calls to page().
  state.reset();
  // The first synchronisation used up both values. Left empty, the script would answer "r1" twice
  // and the download would succeed.
  revisions = {"r1", "r2"};
  await(page().startCatalog());
  EXPECT_EQ(error(), "");
  EXPECT_EQ(status(), "Catalogue local · 2026-03-02 08:15 · Prix et stocks à actualiser");
  EXPECT_EQ(page().available->size(), 2u);
  // The saved time is the planted one, which shows that the failed download did not rewrite the
  // record.
  EXPECT_EQ(stored()["saved_at"], "2026-03-02 08:15");
}

TEST_F(StockSync, RefusalClearsTheRecordAndTheTableWhileOtherFailuresKeepThem) {
  // A status of 0 stands for a connection dropped without any reply.
  struct Case {
    int status;
    bool refusal;
  };
  // Only 401 and 403 count as a refusal of access and erase the local copy. Timeouts, rate limits,
  // server errors and a lost connection say nothing about the user's rights, so the copy stays
  // usable.
  for (const Case c : {Case{403, true}, Case{401, true}, Case{408, false}, Case{429, false}, Case{500, false},
                       Case{0, false}}) {
    SCOPED_TRACE(c.status);
    // Planted again on each turn, because a refusal on the previous one has erased the record.
    storeCatalogue(items(1, 5));
    state.reset();
    if (c.status == 0)
      service.handle("stock_list", [](const RecordedRequest&) { return FakeReply::hangUpNow(); });
    else
      answer("stock_list", Json{{"error", "Accès refusé au catalogue"}}, c.status);
    StockPageState& s = page();
    await(s.startCatalog());
    if (c.refusal) {
      EXPECT_TRUE(stored().is_null());
      EXPECT_TRUE(s.products.empty());
      EXPECT_TRUE(s.available->empty());
      // The saved time goes along with the record it described.
      EXPECT_FALSE(s.savedAt);
      // Searched for as a part of the message, so text around the service's own words does not
      // matter.
      EXPECT_NE(error().find("Accès refusé au catalogue"), std::string::npos) << error();
      EXPECT_EQ(status(), "");
    } else {
      EXPECT_EQ(stored()["products"].size(), 5u);
      EXPECT_EQ(s.available->size(), 5u);
      EXPECT_EQ(error(), "");
      EXPECT_EQ(status(), "Catalogue local · 2026-03-02 08:15 · Prix et stocks à actualiser");
    }
    EXPECT_FALSE(s.syncing);
    EXPECT_FALSE(s.loading);
  }
}

TEST_F(StockSync, PagedServiceAcceptsOneHundredThousandProductsAndNoMore) {
  // In-process answers: 400 pages over TLS would only slow the run down; and
  // no image warm-up of 100,000 products after the write.
  std::size_t size = 100'000;
  // Marking this company's image synchronisation as already running keeps the write from starting
  // one. The key has to be removed afterwards, since the fixture's destructor waits for this set
  // to become empty.
  CatalogCache::imageSyncs().insert(CatalogCache::key(api));
  atEnd([key = CatalogCache::key(api)] { CatalogCache::imageSyncs().erase(key); });
  restoreAfter(business_api::handoffs().shopRoute) =
      [&size](std::string, std::string, std::string action, Json params) -> QCoro::Task<std::optional<Json>> {
    if (action != "stock_list") co_return std::nullopt;
    // The reply has no catalog_index, which makes the page state fall back to downloading by
    // offset, page after page, until "more" is false.
    if (params.value("index_only", false)) co_return Json{{"currency", "HTG"}};
    // With 100,000 products the last page starts at 99,750 and ends the list, since 99,750 + 250
    // is not below the size. With 100,001 that same page still announces more.
    const std::size_t offset = params["offset"].get<std::size_t>();
    Json products = Json::array();
    for (std::size_t i = offset; i < std::min(size, offset + 250); ++i)
      products.push_back({{"id", static_cast<int>(i + 1)}, {"name", "P"}, {"revision", 1}});
    co_return Json{{"products", products}, {"more", offset + 250 < size}};
  };
  StockPageState& s = page();
  await(s.syncCatalog(), std::chrono::seconds(120));
  EXPECT_EQ(s.products.size(), 100'000u);
  EXPECT_EQ(status(), "100000 produits disponibles hors ligne");
  // The route holds size by reference, so this changes what the next download serves. One product
  // over the limit makes the whole download fail, and the 100,000 already shown stay.
  size = 100'001;
  await(s.syncCatalog(), std::chrono::seconds(120));
  EXPECT_EQ(s.products.size(), 100'000u);
  EXPECT_EQ(status(), "Catalogue local · " + *s.savedAt + " · Prix et stocks à actualiser");
  // With neither a catalogue in memory nor a stored one to fall back on, the size error itself
  // reaches the page instead of the local-catalogue line.
  state.reset();
  await(CatalogCache::clear(api));
  await(page().syncCatalog(), std::chrono::seconds(120));
  EXPECT_EQ(error(), "Catalogue trop volumineux.");
}

TEST_F(StockSync, CountersArriveAfterTheDownloadAndSurviveAFailedSummary) {
  serve(items(1, 2));
  StockPageState& s = page();
  await(s.syncCatalog());
  EXPECT_EQ(s.settings["stock_counts"], (Json{{"trash", 3}, {"low", 1}}));
  // Only the counters fail from here; the catalogue download still succeeds and replaces the
  // settings, so the old counters have to be carried over.
  answer("stock_summary", Json{{"error", "Erreur"}}, 500);
  await(s.syncCatalog());
  EXPECT_EQ(s.settings["stock_counts"]["trash"], 3);
  EXPECT_EQ(service.requestsFor("stock_summary").size(), 2u);
  // The counters are kept in the page's settings but left out of the stored record, as they would
  // be out of date when read back.
  EXPECT_FALSE(stored()["settings"].contains("stock_counts"));
}

TEST_F(StockSync, SignedOutTheCatalogueIsShownButNotKept) {
  session->setIdentity("");
  serve(items(1, 4));
  StockPageState& s = page();
  await(s.syncCatalog());
  EXPECT_EQ(s.available->size(), 4u);
  // The download itself worked, so the products are on screen; only the write to the store failed,
  // and the status says so instead of promising offline use.
  EXPECT_EQ(status(), "Catalogue chargé. Sauvegarde sur le téléphone impossible.");
}

TEST_F(StockSync, QuantitiesLessTheUnsentLocalSales) {
  // Has a sale of 4 waiting below, which must not change its quantity because its stock is not
  // tracked.
  Json untracked = item(2);
  untracked["tracked"] = false;
  serve({item(1), untracked});
  Json queue = Json::array();
  queue.push_back({{"status", "pending"},
                   {"stock_lines", Json::array({{{"product_id", 1}, {"stock_quantity", 3}},
                                                {{"product_id", 2}, {"stock_quantity", 4}}})}});
  await(OfflineSales::write(api, queue));
  StockPageState& s = page();
  await(s.syncCatalog());
  // 10 less the 3 sold gives 7, while the untracked product keeps its 10.
  EXPECT_EQ(business_api::number((*s.available)[0]["quantity"]), 7);
  EXPECT_EQ(business_api::number((*s.available)[1]["quantity"]), 10);
  EXPECT_EQ(business_api::number(s.products[0]["quantity"]), 10);  // the catalogue itself is not adjusted
}

TEST_F(StockSync, SyncedSalesCountWhileTheCatalogueShowsTheirSnapshot) {
  serve({item(1), item(2, 4), item(3), item(4, 1, {{"tracked", false}})});
  // Builds a sent sale of 2 units. The snapshot, keyed by the product id as text, holds the
  // revision and quantity to compare with the catalogue: the sale is still deducted only while
  // both match.
  auto synced = [](int id, Json revision, Json quantity) {
    return Json{{"status", "synced"},
                {"stock_lines", Json::array({{{"product_id", id}, {"stock_quantity", 2}}})},
                {"stock_snapshot", {{std::to_string(id), {{"revision", revision}, {"quantity", quantity}}}}}};
  };
  Json queue = Json::array();
  // 10.0 here and 10 in the catalogue must compare equal as numbers, or this sale would be missed.
  queue.push_back(synced(1, 1, 10.0));  // the catalogue does not show it yet: counts
  queue.push_back(synced(2, 3, 10));    // another revision since: already counted by the service
  queue.push_back(synced(3, 1, 12));    // another quantity since
  // A synced sale without a snapshot cannot be compared with the catalogue, and its 5 units are
  // not deducted.
  queue.push_back({{"status", "synced"}, {"stock_lines", Json::array({{{"product_id", 3}, {"stock_quantity", 5}}})}});
  // A sale in conflict is deducted, and its lines are read from the receipt when the entry has no
  // stock_lines of its own.
  queue.push_back({{"status", "conflict"}, {"receipt", {{"lines", Json::array({{{"product_id", 3}, {"stock_quantity", 1}}})}}}});
  await(OfflineSales::write(api, queue));
  StockPageState& s = page();
  await(s.syncCatalog());
  std::vector<double> shown;
  for (const Json& p : *s.available) shown.push_back(business_api::number(p["quantity"]));
  // Product 1 shows 10 - 2 = 8. Product 2 stays at 10 because its revision is 4, not 3. Product 3
  // loses only the conflicting unit, 10 - 1 = 9, and product 4 is not tracked.
  EXPECT_EQ(shown, (std::vector<double>{8, 10, 9, 10}));
  EXPECT_EQ((*s.available)[3]["quantity"], Json(10));  // not tracked: the record as it came
}

TEST_F(StockSync, AFailedSyncKeepsTheCatalogueAsDownloaded) {
  // A whole quantity, a fractional one and an untracked product, to show that each keeps its exact
  // form through a failed synchronisation.
  serve({item(1), item(2, 1, {{"quantity", 2.5}}), item(3, 1, {{"tracked", false}})});
  Json queue = Json::array();
  queue.push_back({{"status", "pending"}, {"stock_lines", Json::array({{{"product_id", 1}, {"stock_quantity", 3}}})}});
  await(OfflineSales::write(api, queue));
  StockPageState& s = page();
  await(s.syncCatalog());
  // A copy, because s.products may be replaced by the next synchronisation.
  const Json downloaded = s.products;
  answer("stock_list", Json{{"error", "Indisponible"}}, 503);
  await(s.syncCatalog());
  EXPECT_EQ(status(), "Catalogue local · " + *s.savedAt + " · Prix et stocks à actualiser");
  // The very values the service sent (10 stays a whole number), the local
  // sale still taken off what the table shows.
  EXPECT_EQ(s.products.dump(), downloaded.dump());
  EXPECT_EQ(business_api::number((*s.available)[0]["quantity"]), 7);
  // And the next synchronisation finds them all known: nothing fetched again.
  serve({item(1), item(2, 1, {{"quantity", 2.5}}), item(3, 1, {{"tracked", false}})});
  // Forgets the batch request of the first download, so the check below sees only the last
  // synchronisation.
  service.clearRequests();
  await(s.syncCatalog());
  EXPECT_TRUE(batchSizes().empty());
  EXPECT_EQ(s.products.dump(), downloaded.dump());
}

TEST_F(StockSync, CurrencyLabelFollowsTheSettings) {
  serve(items(1, 1));
  StockPageState& s = page();
  // The label has a default before any settings have been received.
  EXPECT_EQ(s.currencyLabel, "HTG");
  // Takes the place of the handler set by serve(). The empty index leads to no batch, and the
  // constant revision lets the closing index call agree with the opening one.
  service.handle("stock_list", [](const RecordedRequest& r) {
    Json reply = {{"catalog_index", Json::object()}, {"catalog_revision", "r"}, {"currency", "GDES"}};
    (void)r;
    return FakeReply::json(reply);
  });
  await(s.syncCatalog());
  EXPECT_EQ(s.currencyLabel, "GDES");
}

// ----- Actions -------------------------------------------------------------

class StockActions : public StockTest {
 protected:
  // The page first downloads three products, then the requests are cleared, so each test counts
  // only what its own action causes. The replaced windows open nothing: they note their arguments
  // in opened and close at once with closeWith.
  StockActions() {
    serve({item(1), item(2), item(3)});
    await(page().syncCatalog());
    service.clearRequests();
    StockWindows& w = page().windows;
    w.productEditor = [this](ProductEditorArgs a) -> QCoro::Task<std::optional<Json>> {
      // The size is noted as 0 when no list was handed over, so the tests see a missing list and
      // an empty one alike.
      opened.push_back({"editor", a.product, a.service, a.catalogue ? a.catalogue->size() : 0});
      co_return closeWith;
    };
    w.movement = [this](StockMovementArgs a) -> QCoro::Task<std::optional<Json>> {
      opened.push_back({"movement:" + a.kind.toStdString(), a.product, false, 0});
      co_return closeWith;
    };
    w.stockAction = [this](StockActionArgs a) -> QCoro::Task<std::optional<Json>> {
      opened.push_back({"router:" + a.mode.toStdString(), a.product, false, a.products ? a.products->size() : 0});
      co_return closeWith;
    };
  }
  struct Opened {
    std::string window;
    std::optional<Json> product;
    bool service;
    std::size_t list;
  };
  // A single product, against three in the catalogue, so the size noted by a window tells which of
  // the two lists it was given.
  std::shared_ptr<const Json> listed() { return std::make_shared<const Json>(Json::array({item(2)})); }
  std::size_t syncs() const { return indexCalls(); }

  std::vector<Opened> opened;
  std::optional<Json> closeWith;
};

TEST_F(StockActions, EachModeOpensItsWindowWithItsList) {
  struct Case {
    const char* mode;
    bool product;
    std::string window;
    bool service;
    std::size_t list;
  };
  // The editor and the entry window receive the whole catalogue (3), the other router windows
  // receive the list on screen (1), and the movement window receives none (0). "move" opens as an
  // outgoing movement.
  for (const Case& c : {Case{"edit", true, "editor", false, 3}, Case{"add", false, "editor", false, 3},
                       Case{"add_service", false, "editor", true, 3}, Case{"move", true, "movement:out", false, 0},
                       Case{"entry", true, "router:entry", false, 3}, Case{"export", false, "router:export", false, 1},
                       Case{"print", false, "router:print", false, 1}, Case{"images", true, "router:images", false, 1},
                       Case{"trash", false, "router:trash", false, 1}}) {
    SCOPED_TRACE(c.mode);
    opened.clear();
    std::optional<Json> product = c.product ? std::optional<Json>(item(2)) : std::nullopt;
    await(page().windowsAction(c.mode, product, listed()));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].window, c.window);
    EXPECT_EQ(opened[0].service, c.service);
    EXPECT_EQ(opened[0].list, c.list);
    EXPECT_EQ(opened[0].product.has_value(), c.product && std::string(c.mode) != "add");
  }
  // closeWith stays empty during this test, and a window closed without a result starts no
  // synchronisation.
  EXPECT_EQ(syncs(), 0u);
}

TEST_F(StockActions, OnlyAWindowClosingWithTrueSynchronisesOnce) {
  // The result must be the boolean true; the text "true" is not taken for it.
  for (const auto& [value, expected] : std::vector<std::pair<std::optional<Json>, std::size_t>>{
           {std::nullopt, 0}, {Json(false), 0}, {Json("true"), 0}, {Json(true), 1}}) {
    SCOPED_TRACE(value ? value->dump() : "none");
    service.clearRequests();
    closeWith = value;
    await(page().windowsAction("edit", item(1), listed()));
    EXPECT_EQ(indexCalls(), expected * 2);  // one synchronisation: two index calls
    EXPECT_EQ(service.requestsFor("stock_summary").size(), expected);
  }
}

TEST_F(StockActions, RemovalAsksThenSendsAFreshKeyAndSynchronises) {
  answer("stock_delete", Json{{"ok", true}});
  // "Annuler" sends nothing.
  host->answerConfirm(false);
  await(page().windowsAction("delete", item(2, 7), listed()));
  ASSERT_EQ(host->asked.size(), 1u);
  EXPECT_EQ(host->asked[0].title, "Retirer cet article ?");
  EXPECT_EQ(host->asked[0].text,
            "Article 2 ne sera plus proposé à la vente. Les anciennes fiches seront conservées.");
  EXPECT_EQ(host->asked[0].cancel, "Annuler");
  EXPECT_EQ(host->asked[0].accept, "Retirer");
  EXPECT_TRUE(service.requestsFor("stock_delete").empty());

  // Two answers are queued, one for each of the removals that follow.
  host->answerConfirm(true);
  host->answerConfirm(true);
  await(page().windowsAction("delete", item(2, 7), listed()));
  await(page().windowsAction("delete", item(2, 7), listed()));
  const auto sent = service.requestsFor("stock_delete");
  ASSERT_EQ(sent.size(), 2u);
  const Json body = sent[0].json();
  EXPECT_EQ(body["product_id"], 2);
  EXPECT_EQ(body["revision"], 7);
  // rfind with position 0 looks only at the start, so this tests the prefix of the key.
  EXPECT_EQ(body["request_key"].get<std::string>().rfind("delete:", 0), 0u);
  // The same product at the same revision is removed twice, and each removal still has a key of
  // its own.
  EXPECT_NE(body["request_key"], sent[1].json()["request_key"]);
  // Two synchronisations of two index calls each.
  EXPECT_EQ(indexCalls(), 4u);  // one synchronisation after each
  EXPECT_TRUE(host->said.empty());
}

TEST_F(StockActions, FailedRemovalSaysWhyAndDoesNotSynchronise) {
  answer("stock_delete", Json{{"error", "Article introuvable."}}, 422);
  host->answerConfirm(true);
  // Called directly instead of through windowsAction; the confirmation is still asked, hence the
  // answer queued above.
  await(page().removeProduct(item(3)));
  ASSERT_EQ(host->said.size(), 1u);
  EXPECT_NE(host->said[0].find("Article introuvable."), std::string::npos);
  EXPECT_EQ(indexCalls(), 0u);
  // The row stays in the table, since the service did not accept the removal.
  EXPECT_EQ(page().available->size(), 3u);
}

}  // namespace

// The catalogue download of the sale page over 100,000 products from the
// fake service, incremental with 1 % changed and paged from empty, beside
// the bare fetch and parse of the same replies (the floor); the peak memory;
// and the catalogue filter per keystroke over 100,000 products.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include <QApplication>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "app/data/cache_handoffs.h"
#include "app/data/catalog_cache.h"
#include "app/sale/catalog_sync.h"
#include "app/sale/sale_page_state.h"
#include "bench/bench_support.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

constexpr int kProducts = 100'000;
const char* const kWords[] = {"Riz", "Savon", "Huile", "Sucre", "Farine", "Café", "Lait", "Sel"};

// Two revisions of a product differ in the revision field alone, so a changed product costs as
// much to send and parse as an unchanged one.
Json productOf(int id, int revision) {
  return Json{{"id", id},
              {"name", std::string(kWords[id % 8]) + " " + std::to_string(id)},
              {"code", "P" + std::to_string(id)},
              {"category", id % 2 ? "Épicerie" : "Hygiène"},
              {"tracked", false},
              {"quantity", 10},
              {"revision", revision},
              {"units", Json::array({{{"id", id * 10}, {"name", "pièce"}, {"factor", 1}, {"price", 25.5}, {"usd", 0.2}}})}};
}

// The state behind the fake service's catalogue. Revisions are looked up by product id; ids start
// at 1, so entry 0 is unused.
struct Catalogue {
  std::vector<int> revisions = std::vector<int>(kProducts + 1, 1);
  bool paged = false;
  // Nothing clears this reply once it is made, so the revisions must have their final values
  // before the first index request outside paged mode.
  std::optional<FakeReply> index;  // made once per catalogue state
};

// The kind of request is decided in this order: index only, then named products, then a page by
// offset.
FakeReply answer(Catalogue& c, const Json& body) {
  if (body.value("index_only", false)) {
    // Without a catalog_index in the reply, the client has no revisions to compare its products
    // with.
    if (c.paged) return FakeReply::json({{"currency", "HTG"}});
    // The index has 100,000 entries. Keeping the reply means that later requests do not pay for
    // building it again inside a measured time.
    if (!c.index) {
      Json index = Json::object();
      for (int id = 1; id <= kProducts; ++id) index[std::to_string(id)] = c.revisions[id];
      c.index = FakeReply::json({{"catalog_index", index}, {"catalog_revision", "r"}, {"currency", "HTG"}});
    }
    return *c.index;
  }
  Json products = Json::array();
  if (body.contains("product_ids")) {
    // The ids index the revisions directly, so a request may only name ids from 1 to kProducts.
    for (const Json& id : body["product_ids"]) products.push_back(productOf(id.get<int>(), c.revisions[id.get<int>()]));
    return FakeReply::json({{"products", products}, {"currency", "HTG"}});
  }
  // Pages hold 250 products whatever limit the request gives. Offset 99,750 yields ids 99,751 to
  // 100,000 and more is false, which ends the paging.
  const int offset = body.value("offset", 0);
  for (int id = offset + 1; id <= std::min(kProducts, offset + 250); ++id) products.push_back(productOf(id, c.revisions[id]));
  return FakeReply::json({{"products", products}, {"more", offset + 250 < kProducts}});
}

// The floor: the same requests by a bare client, each reply parsed.
QCoro::Task<void> bare(QNetworkAccessManager* manager, QUrl endpoint, std::vector<Json> bodies) {
  const QNetworkRequest request = bench::bareRequest(endpoint, "sale_catalog");
  for (Json body : bodies) {
    // The loop variable is a copy, so the caller's list stays as it was and can be sent again in
    // later rounds. The id is the one main gives the company.
    body["id"] = "42";
    // Each reply is awaited before the next request goes out, so the floor is a strictly
    // sequential exchange.
    QNetworkReply* reply = co_await manager->post(request, QByteArray::fromStdString(body.dump()));
    QByteArray bytes = reply->readAll();
    reply->deleteLater();
    // Parsing without exceptions turns a bad reply into a discarded value. That is no object, so
    // it is reported below and the loop goes on.
    Json decoded = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!decoded.is_object()) std::fprintf(stderr, "bare fetch failed\n");
  }
}

// The arguments are taken by value because the coroutine outlives the call expression. The result
// is written through the pointer only when the run completes, so its target must live until then.
QCoro::Task<void> download(BusinessApi api, Json products, Json settings, catalog_sync::Result* out) {
  catalog_sync::Hooks hooks;
  *out = co_await catalog_sync::run(api, std::move(products), std::move(settings), hooks);
}

long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  // Tells a missing entry apart from a real figure in kB.
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TestMessenger messenger;
  FakeService service;
  Catalogue catalogue;
  // The catalogue is captured by reference: switching paged or raising a revision in main changes
  // the next answers.
  service.handle("sale_catalog", [&catalogue](const RecordedRequest& r) { return answer(catalogue, r.json()); });
  service.handle("sale_product_images", [](const RecordedRequest&) { return FakeReply::json({{"images", Json::array()}}); });
  UseFakeService use(service);
  cache_handoffs::install();
  auto session = WorkspaceApi::create();
  session->setIdentity(WorkspaceApi::origin() + "|bench@example.com");
  Company company;
  company.id = "42";
  BusinessApi api(session, company);
  QNetworkAccessManager manager;

  // Paged from empty.
  catalogue.paged = true;
  std::vector<Json> pages = {Json{{"index_only", true}}};
  // With the index request before them, the 400 pages make 401 requests.
  for (int offset = 0; offset < kProducts; offset += 250) pages.push_back({{"offset", offset}, {"limit", 250}});
  const double barePaged = bench::timed(bare(&manager, service.endpoint(), pages));
  catalog_sync::Result result;
  const double paged = bench::timed(download(api, Json::array(), Json::object(), &result));
  std::printf("paged download of %d products: %.0f ms, bare fetch and parse %.0f ms, ratio %.2f\n", kProducts, paged,
              barePaged, paged / barePaged);

  // Incremental, 1 % changed.
  catalogue.paged = false;
  Json products = Json::array();
  Json index = Json::object();
  // The client's side of the incremental run: every product, and its entry in the stored index, at
  // revision 1.
  for (int id = 1; id <= kProducts; ++id) {
    products.push_back(productOf(id, 1));
    index[std::to_string(id)] = 1;
  }
  // Ids 1, 101 and so on to 99,901: 1,000 products. This must come before the first incremental
  // index request, which fixes the index reply.
  for (int id = 1; id <= kProducts; id += 100) catalogue.revisions[id] = 2;
  std::vector<Json> incremental = {Json{{"index_only", true}}};
  Json ids = Json::array();
  // The same step as above, so that the floor asks for exactly the changed products, in four
  // batches of 250.
  for (int id = 1; id <= kProducts; id += 100) {
    ids.push_back(id);
    if (ids.size() == 250) {
      incremental.push_back({{"product_ids", ids}, {"limit", 250}});
      ids = Json::array();
    }
  }
  // Sends an incomplete last batch. With 1,000 ids nothing is left here; with 1,010 it would carry
  // ten.
  if (!ids.empty()) incremental.push_back({{"product_ids", ids}, {"limit", 250}});
  // A second index request closes the list, which makes six requests, two of them with the full
  // index.
  incremental.push_back(Json{{"index_only", true}});
  const double bareIncremental = bench::timed(bare(&manager, service.endpoint(), incremental));
  Json settings = {{"catalog_index", index}};
  // The paged run's result goes before the clock starts: freeing it is not
  // part of this run.
  result = catalog_sync::Result();
  // The products and settings are copied while the arguments are made, before bench::timed is
  // entered, and every later run starts from the same old catalogue.
  const double inc = bench::timed(download(api, products, settings, &result));
  std::printf("incremental download, 1 %% of %d changed: %.0f ms, bare fetch and parse %.0f ms, ratio %.2f\n", kProducts,
              inc, bareIncremental, inc / bareIncremental);

  // The same run with no image warm-up behind it: the paged run's warm-up
  // (a request per product) otherwise shares the event loop with it. Its
  // workers stop when the session is no longer theirs.
  const std::string warmKey = CatalogCache::key(api);
  session->setIdentity(WorkspaceApi::origin() + "|elsewhere@example.com");
  // Waits until the warm-up's key leaves the set, for at most 2,000 turns of up to 5 ms each,
  // about ten seconds. After that the run goes on anyway.
  for (int i = 0; i < 2000 && CatalogCache::imageSyncs().count(warmKey); ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
  // The first identity returns before the next downloads, which are meant to run as the same user
  // as before.
  session->setIdentity(WorkspaceApi::origin() + "|bench@example.com");
  CatalogCache::imageSyncs().insert(warmKey);  // the runs below start none
  std::vector<double> quiet, quietFloor, stores, makes, wholes, dumps;
  for (int round = 0; round < 3; ++round) {
    quietFloor.push_back(bench::timed(bare(&manager, service.endpoint(), incremental)));
    result = catalog_sync::Result();
    quiet.push_back(bench::timed(download(api, products, settings, &result)));
    // What the run spends storing the record: made and written alone,
    // beside a dump of the same record.
    Json record = Json{{"products", std::move(result.products)}, {"settings", std::move(result.settings)}, {"saved_at", "x"}};
    QElapsedTimer timer;
    timer.start();
    const std::string text = record.dump();
    dumps.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    // Using the text keeps the dump from being optimised away.
    if (text.empty()) std::printf("?");
    // Made as the run makes it (with the kept texts of the unchanged
    // products), then written; timed from before the task is made: a task
    // runs at once up to its first wait.
    timer.restart();
    (void)CatalogCache::prepare(record);
    // Made without a key, so no kept product texts are used: the costly case, to set beside the
    // keyed one below.
    wholes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    timer.restart();
    CatalogCache::Prepared prepared = CatalogCache::prepare(record, CatalogCache::key(api));
    makes.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    bench::timed(CatalogCache::write(api, std::move(prepared)));
    // The timer was not restarted after the making, so this figure covers making and writing. The
    // report subtracts the first to get the second: 100 ms stored and 40 ms made leave 60 ms
    // written.
    stores.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    // The record took the products by move. They go back because the filter measure after the loop
    // reads them from the result.
    result.products = std::move(record["products"]);
  }
  std::printf("incremental download, no warm-up behind it: %.0f ms, bare fetch and parse %.0f ms, ratio %.2f\n",
              bench::median(quiet), bench::median(quietFloor), bench::median(quiet) / bench::median(quietFloor));
  // The rest is the median run less the median store, not a difference taken round by round. A run
  // of 900 ms, a store of 300 and a floor of 400 give a rest of 600 ms and a ratio of 1.50.
  std::printf("  of which the record stored: %.0f ms (made with the kept product texts %.0f ms, a whole dump of it "
              "%.0f ms, made whole %.0f ms; written %.0f ms); the rest %.0f ms, ratio %.2f\n",
              bench::median(stores), bench::median(makes), bench::median(dumps), bench::median(wholes),
              bench::median(stores) - bench::median(makes), bench::median(quiet) - bench::median(stores),
              (bench::median(quiet) - bench::median(stores)) / bench::median(quietFloor));
  std::printf("peak memory (process): %.1f MB\n", static_cast<double>(peakKb()) / 1024);

  // The filter per keystroke.
  const QString typed = "savon 12";
  double worst = 0, sum = 0;
  SalePageState state{SaleArgs(api)};
  QElapsedTimer indexTimer;
  indexTimer.start();
  // Timed apart from the keystrokes, because this work is done once for a catalogue and not at
  // each key.
  state.setAvailable(result.products);
  const double indexing = static_cast<double>(indexTimer.nsecsElapsed()) / 1e6;
  // Eight prefixes, from "s" to the full text, stand for eight keystrokes. The state is driven
  // directly, so no widget or painting is in the figure.
  for (int n = 1; n <= typed.size(); ++n) {
    QElapsedTimer timer;
    timer.start();
    state.search = typed.left(n);
    state.load();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    worst = std::max(worst, ms);
    sum += ms;
  }
  QElapsedTimer floorTimer;
  floorTimer.start();
  std::size_t seen = 0;
  // The names are read by reference, without copies. Their sizes are added up and printed so that
  // the pass cannot be dropped; they count UTF-8 bytes, so the é of "Café" counts as two.
  for (const Json& p : result.products) seen += p["name"].get_ref<const std::string&>().size();
  const double floor = static_cast<double>(floorTimer.nsecsElapsed()) / 1e6;
  std::printf("filter over %zu products: %.2f ms per keystroke on average, worst %.2f ms (one pass over the names: "
              "%.2f ms, %zu bytes); search forms made once per catalogue: %.0f ms\n",
              result.products.size(), sum / typed.size(), worst, floor, seen, indexing);
  return 0;
}

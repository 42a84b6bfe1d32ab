// The stock page over 100,000 products, offscreen: a search keystroke, a
// sort change and a tab change up to the painted frame, each beside the
// catalogue search of the same text (the floor); "Afficher tout" up to its
// first painted frame with the number of picture requests; then the
// synchronisation of an unchanged catalogue with the quantities less 1,000
// queued local sales, beside the bare fetch and parse of the same replies.
// Medians of alternating rounds; the peak memory at the end.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCoroNetworkReply>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_sales.h"
#include "app/stock/stock_page_state.h"
#include "app/stock/windows_stock_workspace.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

// The ids run from 1 to this number. The fake service finds a product at index id - 1, so the ids
// have to stay dense and in order.
constexpr int kProducts = 100'000;
constexpr int kRounds = 7;
const char* const kWords[] = {"Riz parfumé", "Savon de Marseille", "Huile de cuisine", "Sucre blanc",
                              "Farine de blé", "Café moulu", "Lait en poudre", "Sel fin",
                              "Haricots rouges", "Sardines en boîte", "Pâtes spaghetti", "Eau minérale"};
const char* const kCategories[] = {"Épicerie", "Hygiène", "Boissons", "Conserves", "Soins"};

Json productOf(int id) {
  // Id 60 gives "Riz parfumé 60 g réf. 60" in Épicerie, a tracked service with quantity 10, price
  // 25.5 + 60 * 13.25 = 820.5 and 1.5 in usd. The id at the end keeps every name distinct,
  // although the words and the number before it repeat.
  Json p = {{"id", id},
            {"name", std::string(kWords[id % 12]) + " " + std::to_string(id % 997) + " g réf. " + std::to_string(id)},
            {"code", "P" + std::to_string(id)},
            {"category", kCategories[id % 5]},
            {"service", id % 10 == 0},
            {"tracked", id % 7 != 0},
            {"quantity", id % 50},
            {"limit", 5},
            {"price", 25.5 + (id % 400) * 13.25},
            {"usd", id % 3 == 0 ? 1.5 : 0.0},
            {"revision", 1}};
  // The key exists only on every sixth product. The month stays between 1 and 9, so the literal 0
  // before it always makes two digits: id 60 gives 2026-07-15.
  if (id % 6 == 0) p["expiration"] = "2026-0" + std::to_string(1 + id % 9) + "-15";
  if (id % 4 == 0) p["location"] = "Rayon " + std::to_string(id % 20);
  return p;
}

// Processing the events first lets queued work and layout changes happen; repaint then draws at
// once, before returning. With update instead, the drawing would be left for later and fall
// outside the clock.
void painted(QWidget& window) {
  QApplication::processEvents();
  window.repaint();
}

long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // VmHWM is the peak resident size in kB. stol skips the blanks after the colon and stops at the
  // unit. Where the file or the line does not exist, the result is 0.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void report(const char* what, double measured, double floor) {
  std::printf("%-44s %8.2f ms   floor %8.2f ms   ratio %6.1f\n", what, measured, floor, floor > 0 ? measured / floor : 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication, which chooses its platform plugin when it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TestMessenger messenger;
  Json products = Json::array();
  for (int id = 1; id <= kProducts; ++id) products.push_back(productOf(id));

  // ----- The table ---------------------------------------------------------
  {
    WindowsStockWorkspace view;
    view.resize(1280, 720);
    view.show();
    int pictures = 0;
    // Counts calls, not pictures, and answers with an empty list at once, so no network time
    // enters the figures.
    view.state().loadImages = [&pictures](Json) -> QCoro::Task<Json> {
      ++pictures;
      co_return Json{{"images", Json::array()}};
    };
    WindowsStockWorkspaceState::Inputs in;
    in.products = std::make_shared<const Json>(products);
    const double first = bench::ms([&] {
      view.state().setInputs(in);
      painted(view);
    });
    std::printf("first display of %d products: %.2f ms\n", kProducts, first);
    // Folded once here, outside the clocks, so each floor below is a bare find over texts already
    // prepared.
    const catalog_cache::CatalogSearch floorSearch(*in.products);
    const char* texts[] = {"r", "ri", "riz", "riz 4", "sav", "savon"};
    std::vector<double> keys, keyFloors, sorts, sortFloors, tabs, tabFloors;
    for (int round = 0; round < kRounds; ++round) {
      for (const char* t : texts) {
        keyFloors.push_back(bench::ms([&] { (void)floorSearch.find(t); }));
        keys.push_back(bench::ms([&] {
          view.state().setSearch(QString::fromUtf8(t));
          painted(view);
        }));
      }
      // Clears the text outside the clock, so the sorts and tabs work on the unsearched list and
      // the next round types from an empty field again.
      view.state().setSearch(QString());
      // Each round ends on "newest" and the next begins with "name_asc", so from one round to the
      // next every call is a real change. The two tabs below alternate in the same way.
      for (const char* order : {"name_asc", "name_desc", "newest"}) {
        sortFloors.push_back(bench::ms([&] { (void)floorSearch.find(""); }));
        sorts.push_back(bench::ms([&] {
          view.state().chooseSort(order);
          painted(view);
        }));
      }
      for (const char* kind : {"services", "products"}) {
        tabFloors.push_back(bench::ms([&] { (void)floorSearch.find(""); }));
        tabs.push_back(bench::ms([&] {
          view.state().chooseKind(kind);
          painted(view);
        }));
      }
    }
    report("search keystroke to painted frame", bench::median(keys), bench::median(keyFloors));
    report("sort change to painted frame", bench::median(sorts), bench::median(sortFloors));
    report("tab change to painted frame", bench::median(tabs), bench::median(tabFloors));
    // Earlier displays have already asked for pictures; the difference from this value leaves only
    // the requests caused by showing all rows.
    const int before = pictures;
    const double all = bench::ms([&] {
      view.state().toggleShowAll();
      painted(view);
    });
    std::printf("\"Afficher tout\" (%zu rows) to first painted frame: %.2f ms, %d picture requests, %zu row widgets\n",
                view.state().filtered().size(), all, pictures - before, view.shownRowWidgets().size());
  }

  // ----- The synchronisation -----------------------------------------------
  FakeService service;
  UseFakeService use{service};
  Json index = Json::object();
  for (const Json& p : products) index[std::to_string(p["id"].get<int>())] = p["revision"];
  const Json indexReply = {{"catalog_index", index}, {"catalog_revision", "r1"}, {"currency", "HTG"}};
  // Two kinds of reply come from one action: the index of ids and revisions when index_only is
  // set, otherwise the full products for the ids asked. The handler refers to products and
  // indexReply by reference, so both have to outlive the synchronisations.
  service.handle("stock_list", [&](const RecordedRequest& r) {
    const Json params = r.json();
    if (params.value("index_only", false)) return FakeReply::json(indexReply);
    Json batch = Json::array();
    for (const Json& id : params["product_ids"]) batch.push_back(products[id.get<std::size_t>() - 1]);
    return FakeReply::json(Json{{"products", batch}, {"currency", "HTG"}});
  });
  service.reply("stock_summary", FakeReply::json(Json{{"counts", {{"trash", 4}}}}));
  auto session = WorkspaceApi::create();
  session->setIdentity("https://bench.test|bench@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api{session, company};
  // The image warm-up after each write is not what is measured here.
  CatalogCache::imageSyncs().insert(CatalogCache::key(api));
  Json queue = Json::array();
  for (int n = 0; n < 1000; ++n) {
    Json lines = Json::array();
    // Sale 2 takes one unit each of products 75, 86 and 97. The step of 37 between sales exceeds
    // the largest offset of 22 and nothing wraps, so the 3,000 lines touch 3,000 different
    // products.
    for (int k = 0; k < 3; ++k) lines.push_back({{"product_id", 1 + (n * 37 + k * 11) % kProducts}, {"stock_quantity", 1}});
    queue.push_back({{"status", "pending"}, {"stock_lines", lines}});
  }
  await(OfflineSales::write(api, queue), std::chrono::seconds(60));
  StockPageState page(api);
  await(page.syncCatalog(), std::chrono::seconds(300));  // the first download fills the catalogue
  std::printf("status: %s\n", page.status.value_or("").toStdString().c_str());
  QNetworkAccessManager manager;
  // The lambda captures by reference and its coroutine suspends, so the closure has to outlive the
  // task. Keeping it in a named variable ensures that; a temporary closure would be gone at the
  // first resumption.
  auto bare = [&]() -> QCoro::Task<void> {
    for (int i = 0; i < 2; ++i) {
      QNetworkRequest request = bench::bareRequest(service.endpoint(), "stock_list");
      QNetworkReply* reply = manager.post(request, QByteArray(R"({"index_only":true,"id":"12"})"));
      co_await qCoro(reply).waitForFinished();
      const QByteArray body = reply->readAll();
      reply->deleteLater();
      Json parsed = Json::parse(body.begin(), body.end());
      (void)parsed;
    }
  };
  std::vector<double> syncs, floors;
  // The first download has already happened, so these rounds meet a filled cache and unchanged
  // revisions. Alternating with the floor spreads any drift of the machine over both.
  for (int round = 0; round < 5; ++round) {
    floors.push_back(bench::timed(bare()));
    syncs.push_back(bench::timed(page.syncCatalog()));
  }
  report("unchanged sync + available (1,000 sales)", bench::median(syncs), bench::median(floors));
  std::printf("available list: %zu products\n", page.available->size());
  std::printf("peak memory: %.1f MB\n", static_cast<double>(peakKb()) / 1024.0);
  return 0;
}

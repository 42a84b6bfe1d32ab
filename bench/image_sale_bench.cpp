// The image and market layouts of the sale screen over 100,000 products,
// shown offscreen: the cost of one refresh after a basket change, a search
// keystroke, a category chip, a sort choice and a new catalogue, each up to
// the painted frame, beside the
// sale page's own filter for the same keystroke (its search forms made once)
// and a bare pass over the product names (the floors). Medians of
// alternating rounds; nothing here fails a build.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include "app/data/cache_handoffs.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/image/windows_image_catalogue.h"
#include "app/sale/image/windows_image_sale.h"
#include "app/sale/market/market_catalogue_state.h"
#include "app/sale/market/windows_market_sale.h"
#include "bench/bench_support.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

// 100,000 products unless another count is given (a small one shows what
// does not depend on the catalogue).
int kProducts = 100'000;
constexpr int kRounds = 7;
const char* const kWords[] = {"Riz", "Savon", "Huile", "Sucre", "Farine", "Café", "Lait", "Sel"};
const char* const kCategories[] = {"Épicerie", "Hygiène", "Boissons", "Entretien", "Frais", "Bazar"};

// One catalogue product as the service sends it: one unit, or a piece and a
// carton for one product in four.
Json productOf(int id) {
  const double price = 10 + id % 97;
  Json units = Json::array({{{"id", id * 10}, {"name", "Pièce"}, {"factor", 1}, {"price", price}, {"usd", price / 130}}});
  if (id % 4 == 0)
    units.push_back({{"id", id * 10 + 1}, {"name", "Carton"}, {"factor", 12}, {"price", price * 11}, {"usd", price * 11 / 130}});
  return Json{{"id", id},
              {"name", std::string(kWords[id % 8]) + " " + std::to_string(id)},
              {"code", "P" + std::to_string(id)},
              {"category", kCategories[id % 6]},
              {"tracked", false},
              {"quantity", id % 50},
              {"price", price},
              {"usd", price / 130},
              {"revision", 1 + id % 3},
              {"units", units}};
}

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// One change and the frame that shows it.
template <typename F>
double frame(F&& change) {
  QElapsedTimer timer;
  timer.start();
  change();
  QApplication::processEvents();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

template <typename F>
double timedMs(F&& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

QCoro::Task<void> addTo(SalePageState* state, Json product) { co_await state->add(std::move(product)); }

struct Floors {
  double filter = 0;  // the sale page's filter for the keystroke
  double pass = 0;    // one pass over the names
};

void report(const char* layout, const char* what, double ms, double floor, const char* floorName) {
  std::printf("%-7s %-34s %8.2f ms   %-22s %7.2f ms   ratio %7.2f   beyond it %8.2f ms\n", layout, what, ms, floorName,
              floor, floor > 0 ? ms / floor : 0.0, ms - floor);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 1 && std::atoi(argv[1]) >= 1000) kProducts = std::atoi(argv[1]);
  TestMessenger messenger;
  FakeService service;
  service.handle("sale_product_images", [](const RecordedRequest&) { return FakeReply::json({{"images", Json::array()}}); });
  service.handle("cash_register_status", [](const RecordedRequest&) { return FakeReply::json({{"enabled", false}}); });
  UseFakeService use(service);
  cache_handoffs::install();
  auto session = WorkspaceApi::create();
  session->setIdentity(WorkspaceApi::origin() + "|bench@example.com");
  Company company;
  company.id = "42";
  BusinessApi api(session, company);

  Json products = Json::array();
  for (int id = 1; id <= kProducts; ++id) products.push_back(productOf(id));
  const sale_page::CatalogIndex index(products);

  // The floors of one keystroke: the page's filter and a bare pass.
  auto floorsOf = [&](const QString& text) {
    std::vector<double> filter, pass;
    for (int round = 0; round < kRounds; ++round) {
      filter.push_back(timedMs([&] { (void)index.filter("simple", true, text, {}, {}, {}); }));
      pass.push_back(timedMs([&] {
        std::size_t seen = 0;
        for (const Json& p : products) seen += p["name"].get_ref<const std::string&>().size();
        if (seen == 0) std::printf("?");
      }));
    }
    return Floors{bench::median(filter), bench::median(pass)};
  };
  const Floors narrow = floorsOf("savon");
  const Floors broad = floorsOf("1");
  const Floors empty = floorsOf("");
  std::printf("%d products; floors: page filter \"savon\" %.2f ms, \"1\" %.2f ms; a pass over the names %.2f ms\n\n",
              kProducts, narrow.filter, broad.filter, narrow.pass);

  for (const bool market : {false, true}) {
    const char* layout = market ? "market" : "image";
    SalePageState state{SaleArgs(api)};
    state.settings = Json{{"image_sale_enabled", true}, {"market_sale_enabled", market}, {"currency", "HTG"}};
    state.restoring = false;
    state.loading = false;
    state.dialogs.unitSheet = [](Json product, std::string, double, QString) -> QCoro::Task<std::optional<Json>> {
      co_return product["units"][0];
    };
    state.products = products;
    state.setAvailable(products);
    state.load();
    WindowsImageSale view(&state);
    view.resize(1366, 768);
    view.show();
    settle();

    // (a) A basket change: one product more in the basket.
    std::vector<double> basket;
    int next = 1;
    for (int round = 0; round < kRounds; ++round)
      basket.push_back(frame([&] { bench::timed(addTo(&state, state.available[static_cast<std::size_t>(next++ * 997 % kProducts)])); }));
    report(layout, "basket change (add a product)", bench::median(basket), narrow.pass, "pass over names");

    // (b) A search keystroke: "savo" to "savon", and the first "1" of an
    // empty field, with the field's own path. The market list filters on its
    // own: its floor is that filter alone, for the same change of the search,
    // on a state that nothing shows, in rounds alternating with the frames.
    MarketCatalogueState marketAlone;
    if (market) marketAlone.setProducts(view.market()->state().productsShared(), view.market()->state().revision());
    struct Keystroke {
      double frame = 0, floor = 0;
    };
    auto keystroke = [&](const QString& before, const QString& after) {
      std::vector<double> times, floors;
      for (int round = 0; round < kRounds; ++round) {
        if (market) {
          marketAlone.setSearch(before);
          (void)marketAlone.filtered();
          floors.push_back(timedMs([&] {
            marketAlone.setSearch(after);
            (void)marketAlone.filtered();
          }));
          view.market()->state().setSearch(before);
          settle();
          times.push_back(frame([&] { view.market()->state().setSearch(after); }));
        } else {
          state.search = before;
          state.load();
          settle();
          times.push_back(frame([&] {
            state.search = after;
            state.load();
          }));
        }
      }
      return Keystroke{bench::median(times), floors.empty() ? 0.0 : bench::median(floors)};
    };
    const struct {
      const char* what;
      const char* before;
      const char* after;
      const Floors& page;
    } keys[] = {{"keystroke \"savo\" -> \"savon\"", "savo", "savon", narrow},
                {"keystroke \"\" -> \"1\"", "", "1", broad},
                {"search cleared \"savon\" -> \"\"", "savon", "", empty}};
    for (const auto& key : keys) {
      const Keystroke k = keystroke(key.before, key.after);
      if (market)
        report(layout, key.what, k.frame, k.floor, "market filter");
      else
        report(layout, key.what, k.frame, key.page.filter, "page filter");
    }
    if (market) {
      view.market()->state().setSearch({});
    } else {
      state.search.clear();
      state.load();
    }
    settle();

    // (c) A category chip (the image layout only: the market list has no
    // chips, its search covers the categories).
    if (!market) {
      auto chip = [&](const QString& value) {
        for (auto* button : view.catalogue()->findChildren<QPushButton*>("image-category-chip")) {
          if (button->property("value").toString() == value) return button;
        }
        return static_cast<QPushButton*>(nullptr);
      };
      QPushButton* first = chip(QString::fromUtf8("Hygiène"));
      QPushButton* second = chip(QString::fromUtf8("Épicerie"));
      if (!first || !second) {
        std::fprintf(stderr, "no category chips\n");
        return 1;
      }
      std::vector<double> times;
      for (int round = 0; round < kRounds; ++round) {
        times.push_back(frame([&] { first->click(); }));
        settle();
        times.push_back(frame([&] { second->click(); }));
        settle();
      }
      report(layout, "category chip", bench::median(times), narrow.pass, "pass over names");

      // The sort choice: the order of the whole list is made again.
      QComboBox* sort = view.catalogue()->findChild<QComboBox*>("image-catalogue-sort");
      std::vector<double> sorts;
      for (int round = 0; round < 3; ++round) {
        for (int choice : {1, 0}) {
          sorts.push_back(frame([&] {
            sort->setCurrentIndex(choice);
            Q_EMIT sort->activated(choice);
          }));
          settle();
        }
      }
      report(layout, "sort choice", bench::median(sorts), narrow.pass, "pass over names");
    }

    // A new catalogue (after a synchronisation): the page's own work beside
    // the layout's.
    std::vector<double> replaced, alone;
    SalePageState bare{SaleArgs(api)};
    for (int round = 0; round < 3; ++round) {
      alone.push_back(timedMs([&] {
        bare.setAvailable(products);
        bare.load();
      }));
      replaced.push_back(frame([&] {
        state.setAvailable(products);
        state.load();
      }));
      settle();
    }
    report(layout, "catalogue replaced", bench::median(replaced), bench::median(alone), "page alone");
    std::printf("\n");
  }
  return 0;
}

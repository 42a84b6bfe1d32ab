// The catalogue list of the classic sale screen over 100,000 products, shown
// offscreen: the first display with a blank search, one keystroke narrowing
// it, clearing it back to every product, one product added to the basket and
// the categories chip of the search options turned off and on again,
// each beside the filter alone for the same search (the floor). Medians of
// alternating rounds. The keystroke, the search cleared and the chip are
// timed up to the frame Qt paints for them (what they invalidated), with
// the whole window's repaint after it printed beside; the other figures
// include a repaint of the whole screen.
#include <cstdio>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/data/cache_handoffs.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

constexpr int kProducts = 100'000;
constexpr int kRounds = 5;
const char* const kWords[] = {"Riz parfumé", "Savon de Marseille", "Huile de cuisine", "Sucre blanc",
                              "Farine de blé", "Café moulu", "Lait en poudre", "Sel fin",
                              "Haricots rouges", "Sardines en boîte", "Pâtes spaghetti", "Eau minérale"};
const char* const kUnits[] = {"pièce", "sac", "boîte", "litre"};
const char* const kCategories[] = {"Épicerie", "Hygiène", "Boissons", "Conserves"};

Json productOf(int id) {
  Json units = Json::array({{{"id", id * 10}, {"name", kUnits[id % 4]}, {"factor", 1}, {"price", 25.5 + (id % 400) * 13.25}, {"usd", 0.2}}});
  if (id % 3 == 0) units.push_back({{"id", id * 10 + 1}, {"name", "carton"}, {"factor", 12}, {"price", 290.0}});
  return Json{{"id", id},
              {"name", std::string(kWords[id % 12]) + " " + std::to_string(id % 997) + " g réf. " + std::to_string(id)},
              {"code", "P" + std::to_string(id)},
              {"category", kCategories[id % 4]},
              {"tracked", id % 7 != 0},
              {"quantity", id % 50},
              {"revision", 1},
              {"units", units}};
}

// Lets the deferred layout run, then paints the screen at once.
void shown(QWidget& window) {
  QApplication::processEvents();
  window.repaint();
}

// Lets a new window's own start-up requests (the receipts list, the
// register's state) be answered and shown before anything is timed, so that
// no reply of theirs lands inside a measured frame.
void settle() {
  const auto start = bench::Clock::now();
  while (bench::msSince(start) < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TestMessenger messenger;
  FakeService service;
  service.handle("sale_history", [](const RecordedRequest&) { return FakeReply::json({{"sales", Json::array()}}); });
  service.handle("cash_register_status",
                 [](const RecordedRequest&) { return FakeReply::json({{"enabled", true}, {"open", true}, {"number", 4}}); });
  UseFakeService use(service);
  cache_handoffs::install();
  auto session = WorkspaceApi::create();
  session->setIdentity(WorkspaceApi::origin() + "|bench@example.com");
  Company company;
  company.id = "42";
  BusinessApi api(session, company);

  Json products = Json::array();
  for (int id = 1; id <= kProducts; ++id) products.push_back(productOf(id));
  const Json settings = {{"currency", "HTG"}, {"rate", 132.5}};
  // The floor: the same searches on a state that nothing shows.
  SalePageState bare{SaleArgs(api)};
  bare.settings = settings;
  bare.setAvailable(products);
  auto floor = [&](const QString& search) {
    return bench::ms([&] {
      bare.search = search;
      bare.load();
    });
  };

  const QString key = "s";
  std::vector<double> keyChange, keyLayout, keyWhole, clearedWhole;
  std::vector<double> chip, chipFloor, chipWhole;
  std::vector<double> repaint, first, firstFloor, keystroke, keystrokeFloor, cleared, clearedFloor, added, addedFloor;
  std::size_t narrowed = 0;
  for (int round = 0; round < kRounds; ++round) {
    SalePageState state{SaleArgs(api)};
    state.settings = settings;
    state.restoring = false;
    state.setAvailable(products);
    QWidget window;
    window.resize(1280, 720);
    auto* workspace = new WindowsClassicWorkspace(&state, &window);
    workspace->resize(window.size());
    window.show();
    shown(window);
    settle();
    auto* field = workspace->findChild<QLineEdit*>("saleSearchField");
    auto* clear = workspace->findChild<QToolButton*>("saleSearchClear");

    firstFloor.push_back(floor(QString()));
    first.push_back(bench::ms([&] {
      state.loading = false;
      state.load();
      shown(window);
    }));

    keystrokeFloor.push_back(floor(key));
    keystroke.push_back(bench::ms([&] {
      const auto start = bench::Clock::now();
      field->setText(key);
      keyChange.push_back(bench::msSince(start));
      const auto laid = bench::Clock::now();
      bench::frame();
      keyLayout.push_back(bench::msSince(laid));
    }));
    keyWhole.push_back(bench::ms([&] { window.repaint(); }));
    narrowed = state.filtered.size();

    clearedFloor.push_back(floor(QString()));
    cleared.push_back(bench::ms([&] {
      clear->click();
      bench::frame();
    }));
    clearedWhole.push_back(bench::ms([&] { window.repaint(); }));

    repaint.push_back(bench::ms([&] { shown(window); }));
    addedFloor.push_back(floor(QString()));
    const Json product = state.filteredAt(static_cast<std::size_t>(round + 1) * 3 + 1);  // one unit
    added.push_back(bench::ms([&] {
      await(state.add(product));
      shown(window);
    }));
    if (state.lines.size() != 1 || state.filtered.size() != static_cast<std::size_t>(kProducts))
      std::fprintf(stderr, "unexpected state: %zu lines, %zu shown\n", state.lines.size(), state.filtered.size());

    window.hide();
  }

  // The chip "Inclure les catégories" of the search options with the key
  // typed: the category words leave the search and come back. One window of
  // its own, so that the options it stores are read by no round above.
  {
    SalePageState state{SaleArgs(api)};
    state.settings = settings;
    state.restoring = false;
    state.loading = false;
    state.setAvailable(products);
    QWidget window;
    window.resize(1280, 720);
    auto* workspace = new WindowsClassicWorkspace(&state, &window);
    workspace->resize(window.size());
    window.show();
    shown(window);
    workspace->findChild<QToolButton*>("saleSearchOptionsToggle")->click();
    workspace->findChild<QLineEdit*>("saleSearchField")->setText(key);
    shown(window);
    settle();
    auto* categories = workspace->findChild<QPushButton*>("saleSearchCategories");
    for (int round = 0; round < kRounds; ++round) {
      for (const bool include : {false, true}) {
        bare.searchCategories = include;
        chipFloor.push_back(floor(key));
        chip.push_back(bench::ms([&] {
          categories->click();
          bench::frame();
        }));
        chipWhole.push_back(bench::ms([&] { window.repaint(); }));
      }
    }
    bare.searchCategories = true;
  }

  // A basket already holding 10 (then 60) lines: one product more, then
  // that line removed again, each up to the painted frame, beside the same
  // change of the state alone.
  struct BasketCase {
    std::size_t lines;
    std::vector<double> add, remove, floor;
  };
  std::vector<BasketCase> baskets = {{10, {}, {}, {}}, {60, {}, {}, {}}};
  for (BasketCase& basket : baskets) {
    SalePageState state{SaleArgs(api)};
    state.settings = settings;
    state.restoring = false;
    state.loading = false;
    state.setAvailable(products);
    state.load();
    QWidget window;
    window.resize(1280, 720);
    auto* workspace = new WindowsClassicWorkspace(&state, &window);
    workspace->resize(window.size());
    window.show();
    shown(window);
    for (std::size_t i = 0; i < basket.lines; ++i) await(state.add(state.filteredAt(i * 3 + 1)));
    shown(window);
    SalePageState alone{SaleArgs(api)};
    alone.settings = settings;
    alone.restoring = false;
    alone.lines = state.lines;
    for (int round = 0; round < kRounds; ++round) {
      const Json product = state.filteredAt(static_cast<std::size_t>(basket.lines + round) * 3 + 1);
      basket.floor.push_back(bench::ms([&] {
        await(alone.add(product));
        alone.lines.pop_back();
        emit alone.changed();
      }));
      basket.add.push_back(bench::ms([&] {
        await(state.add(product));
        shown(window);
      }));
      basket.remove.push_back(bench::ms([&] {
        state.lines.pop_back();
        emit state.changed();
        shown(window);
      }));
    }
    if (state.lines.size() != basket.lines) std::fprintf(stderr, "unexpected basket: %zu lines\n", state.lines.size());
    window.hide();
  }

  auto report = [](const char* what, const std::vector<double>& v, const std::vector<double>& f) {
    const double m = bench::median(v), fl = bench::median(f);
    std::printf("%-44s %9.1f ms   floor %7.1f ms   ratio %7.1f\n", what, m, fl, m / fl);
  };
  std::printf("classic catalogue list, %d products, medians of %d rounds\n", kProducts, kRounds);
  report("(a) first display, blank search", first, firstFloor);
  const std::string keyLine = "(b) keystroke \"s\" (" + std::to_string(narrowed) + " shown)";
  auto whole = [](const std::vector<double>& v) {
    std::printf("    the whole window repainted after it %.1f ms\n", bench::median(v));
  };
  report(keyLine.c_str(), keystroke, keystrokeFloor);
  std::printf("    of which the search and the screen's change %.1f ms, the events and the frame after it %.1f ms\n",
              bench::median(keyChange), bench::median(keyLayout));
  whole(keyWhole);
  report("(c) search cleared, all shown", cleared, clearedFloor);
  whole(clearedWhole);
  report("(d) one product added to the basket", added, addedFloor);
  report("(e) categories chip, \"s\" typed", chip, chipFloor);
  whole(chipWhole);
  for (const BasketCase& basket : baskets) {
    const std::string add = "(f) basket of " + std::to_string(basket.lines) + " lines, one added";
    const std::string remove = "(g) basket of " + std::to_string(basket.lines + 1) + " lines, the last removed";
    report(add.c_str(), basket.add, basket.floor);
    report(remove.c_str(), basket.remove, basket.floor);
  }
  std::printf("%-44s %9.1f ms\n", "the repaint alone, nothing changed", bench::median(repaint));
  return 0;
}

// The basket of the classic sale screen beside 100,000 products, shown
// offscreen in the program's own theme: each change a cashier makes to a
// basket of 10 and of 60 lines (a line added, the last or the first one
// removed, a quantity typed, another unit, the basket cleared, a tender
// button, an amount tendered, a basket rebate typed, the currency switched
// by a line priced only in gourdes), each up to the painted frame, beside
// the same change of states that nothing shows (the floor) and the repaint
// of the unchanged window. Medians of alternating rounds.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/data/cache_handoffs.h"
#include "app/sale/basket/cart_page.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/sale/sale_page_state.h"
#include "app/ui/windows_theme_controller.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

constexpr int kProducts = 100'000;
constexpr int kRounds = 7;
const char* const kWords[] = {"Riz parfumé", "Savon de Marseille", "Huile de cuisine", "Sucre blanc",
                              "Farine de blé", "Café moulu", "Lait en poudre", "Sel fin",
                              "Haricots rouges", "Sardines en boîte", "Pâtes spaghetti", "Eau minérale"};
const char* const kUnits[] = {"pièce", "sac", "boîte", "litre"};
const char* const kCategories[] = {"Épicerie", "Hygiène", "Boissons", "Conserves"};

// Every product has a unit priced in both currencies and a carton of 12
// priced in both too; every tenth has a third unit priced in gourdes only,
// which turns a dollar basket back to gourdes.
Json productOf(int id) {
  Json units = Json::array({{{"id", id * 10}, {"name", kUnits[id % 4]}, {"factor", 1}, {"price", 25.5 + (id % 400) * 13.25}, {"usd", 0.2 + (id % 40) * 0.1}},
                            {{"id", id * 10 + 1}, {"name", "carton de 12"}, {"factor", 12}, {"price", 290.0}, {"usd", 2.2}}});
  if (id % 10 == 0) units.push_back({{"id", id * 10 + 2}, {"name", "palette"}, {"factor", 120}, {"price", 2800.0}});
  return Json{{"id", id},
              {"name", std::string(kWords[id % 12]) + " " + std::to_string(id % 997) + " g réf. " + std::to_string(id)},
              {"code", "P" + std::to_string(id)},
              {"category", kCategories[id % 4]},
              {"tracked", id % 7 != 0},
              {"quantity", id % 50},
              {"revision", 1},
              {"units", units}};
}

BasketLine lineOf(const Json& product, std::size_t unit = 0) {
  BasketLine line;
  line.product = product;
  line.unit = product["units"][unit];
  return line;
}

// Lets the deferred layout run, then paints what the change made dirty, as
// the window's next frame does (the program repaints only that), and
// deletes what the change left for later: all of it is the UI thread's work.
void shown(QWidget& window) {
  QApplication::processEvents();
  QEvent frame(QEvent::UpdateRequest);
  QApplication::sendEvent(&window, &frame);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The whole window painted again, whatever changed.
void repainted(QWidget& window) {
  QApplication::processEvents();
  window.repaint();
}

// The dialogs answer at once: the sale's unit sheet its first unit, the
// basket's the other unit of two, and "Vider la fiche".
void scriptDialogs(SalePageState& sale, CartPageState& cart) {
  sale.dialogs.unitSheet = [](Json product, std::string, double, QString) -> QCoro::Task<std::optional<Json>> {
    co_return product["units"][0];
  };
  cart.dialogs.unit = [](BasketLine line, std::string, double, QString) -> QCoro::Task<std::optional<Json>> {
    co_return line.product["units"][line.unit == line.product["units"][0] ? 1 : 0];
  };
  cart.dialogs.confirmClear = []() -> QCoro::Task<bool> { co_return true; };
}

struct Case {
  std::string what;
  std::vector<double> view, floor;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  WindowsThemeController::instance().attachApplication(false);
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
  const Json settings = {{"currency", "HTG"},        {"rate", 132.5}, {"usd_enabled", true}, {"usd_payment_allowed", true},
                         {"discount_allowed", true}, {"line_discount_allowed", true}};
  auto product = [&](int id) { return products[static_cast<std::size_t>(id - 1)]; };

  std::vector<std::pair<std::size_t, std::vector<Case>>> results;
  std::vector<double> repaint;
  for (const std::size_t size : {std::size_t{10}, std::size_t{60}}) {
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
    // Products 1, 2, … with their first unit: a basket in dollars.
    for (std::size_t i = 0; i < size; ++i) state.lines.push_back(lineOf(product(static_cast<int>(i) + 1)));
    emit state.changed();
    shown(window);
    CartPageState* cart = workspace->findChild<CartPage*>("saleBasket")->state();
    scriptDialogs(state, *cart);
    auto* tender = workspace->findChild<QLineEdit*>("tenderBase");
    auto* rebate = workspace->findChild<QLineEdit*>("rebatePercentField");

    // The floor: the same changes of a sale and a basket that nothing shows.
    SalePageState alone{SaleArgs(api)};
    alone.settings = settings;
    alone.restoring = false;
    alone.lines = state.lines;
    CartPageState aloneCart(CartArgs(api, &alone.lines, &alone.settings));
    scriptDialogs(alone, aloneCart);

    std::vector<Case> cases;
    auto measure = [&](const std::string& what, const std::function<void(SalePageState&, CartPageState&)>& change) {
      auto it = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.what == what; });
      if (it == cases.end()) it = cases.insert(cases.end(), Case{what, {}, {}});
      it->floor.push_back(bench::ms([&] { change(alone, aloneCart); }));
      it->view.push_back(bench::ms([&] {
        change(state, *cart);
        shown(window);
      }));
    };
    int next = static_cast<int>(size) + 1;
    for (int round = 0; round < kRounds; ++round) {
      const Json added = product(next++);
      measure("a line added", [&](SalePageState& s, CartPageState&) { await(s.add(added)); });
      measure("the last line removed", [&](SalePageState& s, CartPageState& c) { c.removeDesktopLine(s.lines.size() - 1); });
      // The first line leaves, every row under it moves up; it comes back last.
      const Json first = state.lines.front().product;
      measure("the first line removed", [&](SalePageState&, CartPageState& c) { c.removeDesktopLine(0); });
      for (SalePageState* s : {&state, &alone}) await(s->add(first));
      shown(window);
      const std::size_t middle = size / 2;
      measure("a quantity typed", [&](SalePageState&, CartPageState& c) { c.setQuantity(middle, 2.0 + round); });
      measure("another unit", [&](SalePageState&, CartPageState& c) { await(c.changeDesktopUnit(middle)); });
      measure("a tender button", [&](SalePageState&, CartPageState& c) { c.pressTender(round % 2 ? 50 : 100); });
      measure("an amount tendered (a keystroke)", [&](SalePageState&, CartPageState& c) {
        if (&c == cart) {
          QTest::keyClick(tender, Qt::Key_1);
        } else {
          c.tenderBase += '1';
          emit c.changed();
        }
      });
      measure("a basket rebate typed (a keystroke)", [&](SalePageState&, CartPageState& c) {
        if (&c == cart) {
          rebate->selectAll();
          QTest::keyClick(rebate, round % 2 ? Qt::Key_5 : Qt::Key_2);
        } else {
          c.typePercent(round % 2 ? "5" : "2");
        }
      });
      // A line priced in gourdes only turns the dollar basket to gourdes, and
      // its removal turns it back: every row's amounts change.
      const Json gourdes = product(10 * (round + 1));
      measure("the currency switched by a line", [&](SalePageState& s, CartPageState&) {
        BasketLine line = lineOf(gourdes, 2);
        s.lines.push_back(line);
        emit s.changed();
      });
      measure("the currency switched back", [&](SalePageState& s, CartPageState& c) { c.removeDesktopLine(s.lines.size() - 1); });
      const std::vector<BasketLine> kept = state.lines;
      measure("the basket cleared", [&](SalePageState&, CartPageState& c) { await(c.clearDesktopDraft()); });
      state.lines = kept;
      alone.lines = kept;
      emit state.changed();
      shown(window);
      repaint.push_back(bench::ms([&] { repainted(window); }));
    }
    if (state.lines.size() != size) std::fprintf(stderr, "unexpected basket: %zu lines\n", state.lines.size());
    if (state.currency() != "usd") std::fprintf(stderr, "unexpected currency: %s\n", state.currency().c_str());
    results.emplace_back(size, std::move(cases));
    window.hide();
  }

  std::printf("basket of the classic sale screen, %d products, 1280 x 720, medians of %d rounds\n", kProducts, kRounds);
  for (const auto& [size, cases] : results) {
    std::printf("basket of %zu lines\n", size);
    for (const Case& c : cases) {
      const double m = bench::median(c.view), f = bench::median(c.floor);
      std::printf("  %-40s %8.1f ms   floor %7.2f ms   ratio %7.1f\n", c.what.c_str(), m, f, m / f);
    }
  }
  std::printf("%-42s %8.1f ms\n", "the whole window repainted, nothing changed", bench::median(repaint));
  return 0;
}

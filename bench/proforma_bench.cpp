// The proforma workspace offscreen, under the program's own style: one
// keystroke in the catalogue search over 100,000 products up to the painted
// frame (floor: the search alone, CatalogSearch::find), and one keystroke in a
// quantity cell of a 200-line proforma up to the painted frame (floor: the
// totals alone). The frame is what the keystroke makes Qt paint (its posted
// events, the views' delayed layouts and the repaint of what changed); the
// whole window repainted after it is given beside, for reference. Medians of
// alternating rounds, and the process's peak memory.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "app/core/app_timer.h"
#include "app/data/cache_handoffs.h"
#include "app/proforma/windows_proforma_workspace.h"
#include "app/ui/windows_theme_controller.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

constexpr int kProducts = 100'000;
constexpr int kLines = 200;
constexpr int kRounds = 9;
const char* const kWords[] = {"Riz parfumé", "Savon de Marseille", "Huile de cuisine", "Sucre blanc",
                              "Farine de blé", "Café moulu", "Lait en poudre", "Sel fin"};

// A product follows from its id alone. Its unit has id times 10, which the proforma lines in main
// rely on when they name a unit. Prices repeat every 400 ids: id 8 costs 25.5 + 8 * 13.25 = 131.5.
Json productOf(int id) {
  Json units = Json::array({{{"id", id * 10}, {"name", "pièce"}, {"price", 25.5 + (id % 400) * 13.25}, {"usd", 0.2}}});
  return Json{{"id", id}, {"name", std::string(kWords[id % 8]) + " réf. " + std::to_string(id)},
              {"code", "P" + std::to_string(id)}, {"category", "Épicerie"}, {"tracked", id % 7 != 0},
              {"quantity", id % 50}, {"units", units}};
}

// The kernel's high-water mark of resident memory only rises, so a later reading still holds every
// earlier peak. It gives 0 when the status file or the entry is absent.
double peakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // Six characters are cut with the label; stod skips the blanks before the number and stops at
    // the unit after it. 204800 kB gives 200 MiB.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Called outside the clocks, so that paint work left by a setup step or a cleared search does not
// fall into the next measure.
void shown(QWidget& window) {
  bench::frame();
  window.repaint();
}

// The ratio is that of the two medians, not the median of each round's ratio. A floor of zero
// prints 0.0 instead of dividing by it.
void report(const char* what, const std::vector<double>& measured, const std::vector<double>& floor) {
  const double m = bench::median(measured), f = bench::median(floor);
  std::printf("%-52s %8.2f ms   floor %8.3f ms   ratio %8.1f\n", what, m, f, f > 0 ? m / f : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform when the application object is made, so this comes before it. A platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app_timer::setManual(true);  // no autosave runs during the measures
  WindowsThemeController::instance().attachApplication(false);
  TestMessenger messenger;
  FakeService service;
  service.handle("sale_catalog", [](const RecordedRequest&) { return FakeReply::json({{"products", Json::array()}, {"more", false}}); });
  service.handle("proforma_list", [](const RecordedRequest&) { return FakeReply::json({{"rows", Json::array()}, {"more", false}}); });
  UseFakeService use(service);
  cache_handoffs::install();
  auto session = WorkspaceApi::create();
  session->setIdentity(WorkspaceApi::origin() + "|bench@example.com");
  Company company;
  company.id = "42";
  BusinessApi api(session, company);

  Json products = Json::array();
  for (int id = 1; id <= kProducts; ++id) products.push_back(productOf(id));
  const Json settings = {{"currency", "HTG"}, {"rate", 132.5}, {"line_discount_allowed", true}, {"discount_allowed", true}};
  // Read once the product list is built, so that the list's own memory is not taken for the
  // screen's.
  const double before = peakMiB();

  QWidget window;
  window.resize(1280, 720);
  auto* workspace = new WindowsProformaWorkspace(api, &window);
  workspace->resize(window.size());
  window.show();
  // The catalogue goes in only after the workspace's own loading has ended, since the service
  // answers with an empty one.
  spinUntil([&] { return !workspace->state().loading(); });
  workspace->state().showCatalogue(products, settings);
  shown(window);
  auto* search = workspace->findChild<QLineEdit*>("proformaSearch");
  // A second search over the same products, built before the clocks, so the floor counts find and
  // not the making of the index.
  catalog_cache::CatalogSearch bare(products);

  std::vector<double> key, keyWhole, keyFloor;
  const char* const typed[] = {"s", "sa", "savon", "riz 12"};
  for (int round = 0; round < kRounds; ++round) {
    // Nine rounds over four texts: "s" comes up three times, the others twice. Each text is set in
    // one change, not letter by letter.
    const std::string text = typed[round % 4];
    keyFloor.push_back(bench::ms([&] { (void)bare.find(text); }));
    // The clock starts before setText because slots connected directly to the field's signals run
    // inside that call.
    const auto start = bench::Clock::now();
    search->setText(QString::fromStdString(text));
    bench::frame();
    key.push_back(bench::msSince(start));
    window.repaint();
    // Counted from the same start, so this figure contains the one above plus the full repaint.
    keyWhole.push_back(bench::msSince(start));
    // Emptying the field is not timed; it makes each round start from the unfiltered catalogue.
    search->clear();
    shown(window);
  }
  const double catalogPeak = peakMiB();

  Json lines = Json::array();
  for (int i = 0; i < kLines; ++i) {
    lines.push_back({{"product_id", i + 1}, {"unit_id", (i + 1) * 10}, {"line_id", i + 1}, {"name", "Article " + std::to_string(i)},
                     {"unit", "pièce"}, {"price", 100.0 + i}, {"quantity", 1.0}, {"discount", 0.0}});
  }
  workspace->state().adopt({{"record_id", 9}, {"revision", "1"}, {"session", 9}, {"lines", lines}, {"currency", "base"}, {"discount", 0.0}});
  shown(window);
  auto cells = workspace->findChildren<ProformaCellEdit*>("qtyCell");
  // Index 100 needs at least 101 cells. With fewer, the run ends with code 1 before it prints any
  // figure.
  ProformaCellEdit* cell = cells.size() > 100 ? cells[100] : nullptr;
  if (!cell) {
    std::printf("no quantity cell\n");
    return 1;
  }
  cell->setFocus();
  std::vector<double> cellKey, cellWhole, cellFloor;
  // Writing to a volatile keeps the compiler from dropping the totals, whose values nothing else
  // uses.
  volatile double sink = 0;
  for (int round = 0; round < kRounds; ++round) {
    cellFloor.push_back(bench::ms([&] { sink = workspace->state().subtotal() + workspace->state().lineDiscount() + workspace->state().total(); }));
    // With the old text selected, the digit replaces it. Otherwise the digits would pile up from
    // round to round.
    cell->selectAll();
    const auto start = bench::Clock::now();
    // The digits alternate, 2 then 3, so each keystroke really changes the quantity and there is
    // something new to paint.
    QTest::keyClick(cell, round % 2 ? Qt::Key_3 : Qt::Key_2);
    bench::frame();
    cellKey.push_back(bench::msSince(start));
    window.repaint();
    cellWhole.push_back(bench::msSince(start));
  }
  (void)sink;
  std::printf("proforma workspace, %d products, %d lines\n", kProducts, kLines);
  report("catalogue keystroke to painted frame", key, keyFloor);
  report("  the same, whole window repainted after it", keyWhole, keyFloor);
  report("quantity keystroke (200 lines) to painted frame", cellKey, cellFloor);
  report("  the same, whole window repainted after it", cellWhole, cellFloor);
  std::printf("peak memory: %.0f MiB before the screen, %.0f MiB with the catalogue, %.0f MiB at the end\n", before,
              catalogPeak, peakMiB());
  return 0;
}

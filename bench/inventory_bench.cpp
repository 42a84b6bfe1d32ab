// The inventory of a day with 100,000 products, one in ten with a picture:
// the answer of "tools_list" up to the first painted frame of the page, and
// one scroll step of its rows, each beside its floor measured in the same run
// (the parse of the same reply; a plain table view of the same texts).
// Medians of alternating rounds; the peak memory at the end.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include "app/data/api.h"
#include "app/stock_tools/inventory_sticky_table.h"
#include "app/stock_tools/windows_inventory_movements.h"
#include "app/stock_tools/windows_inventory_movements_state.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace {

constexpr int kRows = 100000;
constexpr int kRounds = 5;

// Makes one small flat-colour PNG in memory and returns it as base64, since JSON text cannot hold
// raw image bytes. QBuffer writes straight into bytes, so that array must outlive it.
std::string picture() {
  QImage image(64, 64, QImage::Format_RGB32);
  image.fill(QColor(200, 120, 80));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// Builds the whole answer from the row index alone, so each run measures the same data. The
// picture is encoded once and its text copied into every tenth row. In row 7, depart is 17, actuel
// 19 and attendu 18.5, which leaves an ecart of 0.5; row 8 has 20 for both and an ecart of 0. The
// entrees, ventes and pertes are fillers that do not add up to actuel.
Json reply() {
  const std::string image = picture();
  Json rows = Json::array();
  for (int i = 0; i < kRows; ++i) {
    rows.push_back({{"product_id", i + 1},
                    {"name", "Produit " + std::to_string(i + 1)},
                    {"image_base64", i % 10 == 0 ? image : std::string()},
                    {"depart", 10.0 + i % 40},
                    {"entrees", i % 3 == 0 ? 4.0 : 0.0},
                    {"ventes", static_cast<double>(i % 5)},
                    {"pertes", i % 11 == 0 ? 1.0 : 0.0},
                    {"actuel", 12.0 + i % 40},
                    {"attendu", 12.0 + i % 40 - (i % 7 == 0 ? 0.5 : 0.0)},
                    {"ecart", i % 7 == 0 ? 0.5 : 0.0}});
  }
  return {{"date", "2026-12-19"},
          {"is_today", true},
          {"summary", {{"articles", kRows}, {"depart", 1.0}, {"attendu", 2.0}, {"ecarts", kRows / 7}}},
          {"rows", rows}};
}

// Pending events run first, so that layout and model changes are applied; repaint() then draws
// before it returns, which lets a timer around this call include the painting. The widget must
// already be shown, as repaint() does nothing on a hidden one.
void painted(QWidget& window) {
  QApplication::processEvents();
  window.repaint();
}

// Reads the process's highest resident memory in kB. For a line such as "VmHWM:   2048 kB",
// substr(6) drops the label, and stol skips the blanks and stops before the unit, giving 2048.
// Returns 0 where the file or the line is absent.
long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void report(const char* what, double measured, double floor) {
  std::printf("%-44s %8.2f ms   floor %8.2f ms   ratio %6.1f\n", what, measured, floor, floor > 0 ? measured / floor : 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  test_support::TestMessenger messenger;
  test_support::FakeService service;
  test_support::UseFakeService use(service);
  const Json body = reply();
  const std::string text = body.dump();
  // The handler holds body by reference, so body must stay alive for as long as a page can ask for
  // it.
  service.handle("tools_list", [&](const test_support::RecordedRequest&) { return test_support::FakeReply::json(body); });
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  std::printf("reply: %d rows, %.1f MB of JSON\n", kRows, static_cast<double>(text.size()) / 1e6);

  // The plain view of the same texts: the floor of painting and scrolling.
  QStandardItemModel plainModel(kRows, 8);
  for (int r = 0; r < kRows; ++r) {
    const Json& row = body["rows"][static_cast<std::size_t>(r)];
    // Only the first column takes its text from the reply; the others show their column number.
    // The model owns the items.
    plainModel.setItem(r, 0, new QStandardItem(QString::fromStdString(row["name"].get<std::string>())));
    for (int c = 1; c < 8; ++c) plainModel.setItem(r, c, new QStandardItem(QString::number(c)));
  }
  QTableView plain;
  plain.resize(1280, 720);
  plain.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  plain.verticalHeader()->setDefaultSectionSize(InventoryStickyTable::kRowHeight);
  plain.setModel(&plainModel);
  plain.show();
  // Painted once untimed, so that the view's first layout stays out of the rounds.
  painted(plain);

  std::vector<double> loads, parses, steps, plainSteps, plainPaints;
  for (int round = 0; round < kRounds; ++round) {
    parses.push_back(bench::ms([&] {
      Json parsed = Json::parse(text);
      (void)parsed;
    }));
    {
      // A new page each round, so each load starts without rows; the block destroys it before the
      // plain view is timed.
      WindowsInventoryMovements page(api);
      page.resize(1280, 720);
      page.show();
      // Start to painted frame, less the service's own round trip measured
      // beside it (the answer as the page receives it).
      const double total = bench::ms([&] {
        // The clock starts after the page is built and shown, and covers the wait for the answer
        // plus one paint.
        test_support::until([&] { return page.state()->answered() && !page.state()->busy(); }, std::chrono::minutes(2));
        painted(page);
      });
      loads.push_back(total);
      QScrollBar* bar = page.table()->body()->verticalScrollBar();
      bar->setValue(bar->maximum() / 2);
      // The jump to the middle is painted untimed, so the next measure holds the small step alone.
      painted(page);
      steps.push_back(bench::ms([&] {
        bar->setValue(bar->value() + 3 * InventoryStickyTable::kRowHeight);
        painted(page);
      }));
    }
    plainPaints.push_back(bench::ms([&] {
      plain.verticalScrollBar()->setValue(0);
      // Marks the viewport for painting even in the first round, when the bar already stands at 0
      // and setValue() changes nothing.
      plain.viewport()->update();
      painted(plain);
    }));
    QScrollBar* plainBar = plain.verticalScrollBar();
    plainBar->setValue(plainBar->maximum() / 2);
    painted(plain);
    plainSteps.push_back(bench::ms([&] {
      plainBar->setValue(plainBar->value() + 3 * InventoryStickyTable::kRowHeight);
      painted(plain);
    }));
  }
  report("answer to first painted frame (vs parse)", bench::median(loads), bench::median(parses));
  report("scroll step to painted frame", bench::median(steps), bench::median(plainSteps));
  // Has no floor of its own: the same median is passed twice, so its ratio prints as 1.0.
  report("plain view's first frame (for reference)", bench::median(plainPaints), bench::median(plainPaints));
  std::printf("peak memory: %.1f MB\n", static_cast<double>(peakKb()) / 1024.0);
  return 0;
}

// The stock windows, offscreen against the fake service: the sales dialog
// with a page of 5,000 sale lines and the history with 5,000 movements, each
// from its opening to the first painted frame, beside a plain table view of
// the same texts (the floor); then the product editor's similar search per
// keystroke over 100,000 products, beside the bare catalogue search. Medians
// of alternating rounds; the peak memory at the end.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoroNetworkReply>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardItemModel>
#include <QTableView>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/stock/product_editor_state.h"
#include "app/stock/windows_stock_history.h"
#include "app/stock/windows_stock_sales.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

// Both replies are built with this many rows. The labels passed to report() spell out 5,000 as
// text, so a change here must be made there too.
constexpr int kRows = 5000;
// Sets the size of the search catalogue; the printed label repeats it as the literal 100,000.
constexpr int kProducts = 100'000;
constexpr int kRounds = 5;

// Reads the high-water mark of resident memory that Linux keeps for the process, in kB. Returns 0
// when the status file cannot be read or has no such line.
long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The prefix is six characters long, so the number is parsed from offset 6; stol skips the
  // blanks before it and stops at the unit.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A floor of zero prints a ratio of 0 instead of dividing by it.
void report(const char* what, double measured, double floor) {
  std::printf("%-48s %9.2f ms   floor %8.2f ms   ratio %6.1f\n", what, measured, floor, floor > 0 ? measured / floor : 0);
}

Json salesReply() {
  Json lines = Json::array();
  for (int i = 0; i < kRows; ++i)
    lines.push_back({{"session", 10000 + i}, {"qtmesure", 1 + i % 3}, {"unit_name", "pièce"}, {"quantite", 1 + i % 3},
                     {"dollar", i % 4 == 0 ? 2.5 : 0.0}, {"prix", 125.5}, {"total", 125.5 * (1 + i % 3)},
                     {"Rabais", i % 5}, {"agent_name", "Marie"}, {"client_name", i % 2 ? "Paul Désir" : ""},
                     {"phone", "3712 4455"}, {"date", "2026-03-02 10:15"},
                     {"movement", {{"avant", 9000 - i}, {"apres", 8999 - i}}}});
  // Only the record count follows kRows; the other summary figures are fixed, not added up from
  // the lines. The extra braces make "groups" an array of one object, which main reads as
  // groups[0].
  return {{"detailed", true}, {"product", {{"name", "Riz"}, {"category", "Épicerie"}, {"reference", "R1"}}},
          {"summary", {{"records", kRows}, {"quantity", 10000}, {"amount", 1250000}, {"discount", 500}}},
          {"months", {"2026-03"}}, {"month_offset", 0}, {"groups", {{{"month", "2026-03"}, {"sales", lines}}}}};
}

Json historyReply() {
  Json items = Json::array();
  // Every fifth row from 0 is an "Entrée" and every third carries a comment: row 15 is both, with
  // quantity 4 and source "Fiche #5015".
  for (int i = 0; i < kRows; ++i)
    items.push_back({{"id", i}, {"origin", "sale"}, {"type", i % 5 ? "Vente" : "Entrée"}, {"quantity", 1 + i % 4},
                     {"source", "Fiche #" + std::to_string(5000 + i)}, {"comment", i % 3 ? "" : "Client régulier"},
                     {"date", "2026-03-02 10:15"}, {"agent", "Marie"}});
  return {{"items", items}, {"name", "Riz"}, {"more", false}};
}

// The bare exchange: one POST of the action and the parse of its reply.
double bareFetch(QNetworkAccessManager& net, const FakeService& service, const QString& action) {
  // The endpoint and the action are by-value parameters, so they live in the coroutine's frame
  // across the co_await; captures would live in the lambda object instead.
  return bench::timed([](QNetworkAccessManager* n, QUrl endpoint, QString a) -> QCoro::Task<void> {
    QNetworkReply* reply = co_await n->post(bench::bareRequest(endpoint, a), QByteArray("{}"));
    const QByteArray body = reply->readAll();
    // The caller owns the reply. Deletion is deferred to the event loop because the coroutine may
    // be resumed from one of the reply's own signals.
    reply->deleteLater();
    // With exceptions turned off, a malformed body yields a discarded value instead of throwing.
    const Json parsed = Json::parse(body.toStdString(), nullptr, false);
    (void)parsed;
  }(&net, service.endpoint(), action));
}

// The floor: the texts of the reply in a plain model and table, painted.
double plainTable(const std::vector<QStringList>& rows) {
  return bench::ms([&] {
    // The first row sets the column count; with no rows the model is empty with one column.
    QStandardItemModel model(static_cast<int>(rows.size()), rows.empty() ? 1 : rows[0].size());
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
      for (int c = 0; c < rows[static_cast<std::size_t>(r)].size(); ++c)
        model.setItem(r, c, new QStandardItem(rows[static_cast<std::size_t>(r)][c]));
    // Declared after the model, so it is destroyed first and never points at a dead model.
    QTableView view;
    view.setModel(&model);
    view.resize(1200, 680);
    view.show();
    // Handles the pending show and layout events first; repaint() then paints at once instead of
    // queuing an update.
    QApplication::processEvents();
    view.repaint();
  });
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. It replaces
  // any value already set.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TestMessenger messenger;
  FakeService service;
  UseFakeService use{service};
  auto session = WorkspaceApi::create();
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api{session, company};
  service.reply("stock_sales", FakeReply::json(salesReply()));
  service.reply("stock_movements", FakeReply::json(historyReply()));

  // ----- The sales dialog and the history up to their first frame ---------
  {
    // A state without a window, used for its cells() so that the floor shows the dialog's own
    // texts. They are prepared outside the clock.
    WindowsStockSalesState texts(api, Json::object());
    texts.reply = salesReply();
    std::vector<QStringList> saleRows;
    for (const Json& line : salesReply()["groups"][0]["sales"]) saleRows.push_back(texts.cells(line));
    std::vector<QStringList> historyRows;
    for (const Json& row : historyReply()["items"]) {
      // Three texts per movement give the history floor three columns.
      auto m = WindowsStockHistoryState::movement(row);
      historyRows.push_back({m.headline, m.note, m.dateLine});
    }
    std::vector<double> sales, salesFloor, history, historyFloor, salesFetch, historyFetch;
    QNetworkAccessManager net;
    // Each round takes every measurement once, so a slow drift of the machine falls on windows,
    // floors and fetches alike.
    for (int round = 0; round < kRounds; ++round) {
      // The window is built and destroyed inside the lambda, so both ends of its life are part of
      // the measured work.
      sales.push_back(bench::ms([&] {
        WindowsStockSales view(api, Json{{"id", 1}, {"name", "Riz"}});
        view.resize(1240, 680);
        view.show();
        // The reply arrives through the event loop. Painting before loading ends would measure a
        // window without its rows.
        until([&] { return !view.state().loading; });
        QApplication::processEvents();
        view.repaint();
      }));
      salesFloor.push_back(plainTable(saleRows));
      history.push_back(bench::ms([&] {
        WindowsStockHistory view(api, Json{{"id", 1}, {"name", "Riz"}});
        view.resize(712, 640);
        view.show();
        until([&] { return !view.state().busy; });
        QApplication::processEvents();
        view.repaint();
      }));
      historyFloor.push_back(plainTable(historyRows));
      salesFetch.push_back(bareFetch(net, service, "stock_sales"));
      historyFetch.push_back(bareFetch(net, service, "stock_movements"));
    }
    report("sales, 5,000 lines, open to painted frame", bench::median(sales), bench::median(salesFloor));
    report("history, 5,000 rows, open to painted frame", bench::median(history), bench::median(historyFloor));
    // The part of the opening that is the exchange itself.
    report("  sales: bare fetch and parse of the reply", bench::median(salesFetch), bench::median(salesFloor));
    report("  history: bare fetch and parse of the reply", bench::median(historyFetch), bench::median(historyFloor));
  }

  // ----- The similar search, per keystroke ---------------------------------
  {
    Json products = Json::array();
    const char* words[] = {"Riz parfumé", "Savon de Marseille", "Huile", "Sucre blanc", "Farine", "Café moulu"};
    // Ids start at 1, so product 1 is "Savon de Marseille 1" and product 6 is "Riz parfumé 6". One
    // product in six is a Savon, 16,667 in all.
    for (int id = 1; id <= kProducts; ++id)
      products.push_back({{"id", id}, {"name", std::string(words[id % 6]) + " " + std::to_string(id)},
                          {"code", "P" + std::to_string(id)}, {"category", "Épicerie"}, {"price", 10.5}});
    // Moved rather than copied, so the large array exists once here; products must not be read
    // afterwards.
    auto catalogue = std::make_shared<const Json>(std::move(products));
    const std::vector<std::string> typed = {"sa", "sav", "savo", "savon", "savon 1", "savon 12"};
    // Built once, before the timing, so the floor counts lookups alone.
    const catalog_cache::CatalogSearch floor(*catalogue);
    std::vector<double> keys, floors;
    for (int round = 0; round < kRounds; ++round) {
      ProductEditorState editor(api, std::nullopt, "HTG", false, catalogue);
      editor.setSimilarText("s");
      (void)editor.similar();  // the fold is made once per editor, at its first search
      // Six texts over five rounds give 30 samples a side, and the printed median is taken over
      // all of them, short and long texts together.
      for (const std::string& t : typed) {
        keys.push_back(bench::ms([&] {
          editor.setSimilarText(QString::fromStdString(t));
          (void)editor.similar();
        }));
        floors.push_back(bench::ms([&] { (void)floor.find(t); }));
      }
    }
    report("similar search keystroke over 100,000", bench::median(keys), bench::median(floors));
    // A single run, not a median; destroying the search object is included.
    const double fold = bench::ms([&] { catalog_cache::CatalogSearch once(*catalogue); });
    std::printf("%-48s %9.2f ms\n", "  first search of an editor (fold)", fold);
  }
  // Read last because the mark never falls: it covers the whole process, including the fake
  // service and the floor tables.
  std::printf("peak memory %ld kB\n", peakKb());
  return 0;
}

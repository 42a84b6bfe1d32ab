// The finance journal's standard printout of 5,000 and 100,000 expenses from
// the fake service: allRows (pages of 100) plus the A4 PDF, beside a floor
// measured in alternating rounds (the same pages fetched and parsed by a
// bare client, and a PDF writer drawing the same texts at fixed places);
// then a keystroke up to its stored draft. Prints medians, ratios and the
// process's peak memory.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <QCoroNetworkReply>

#include "app/core/app_clock.h"
#include "app/core/store_writer.h"
#include "app/data/api.h"
#include "app/finance/windows_finance_page_state.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace {

// Used for the 5,000-row run; main drops to 3 rounds above 10,000 rows. Both counts are odd, so a
// middle sample exists.
constexpr int kRounds = 5;
// The journal length the fake service pretends to have. page() reads it at each request, so main
// can resize the journal between runs without registering the handler again.
int gRows = 0;

// Every value follows from i, so a page fetched twice holds the same rows. For i = 9: id 10,
// montant 134.5, dollar 2.0, "Eau", no note, hour 19.
Json row(int i) {
  return {{"id", i + 1},
          {"source", "depense"},
          {"revision", 1},
          {"idcomp", 4},
          {"montant", 125.5 + i % 40},
          {"dollar", i % 9 == 0 ? 2.0 : 0.0},
          {"taux", 130.0},
          {"depense", i % 3 ? "Transport" : "Eau"},
          {"note", i % 17 == 0 ? "Livraison à domicile, payée à la réception" : ""},
          {"datedepense", "2026-12-19 1" + std::to_string(i % 10) + ":12:00"},
          {"agent_name", "Anne"},
          {"can_edit", true},
          {"can_delete", true}};
}

// Serves the slice from offset, cut at gRows. With 5,000 rows, offset 4900 and size 100 give rows
// 4900 to 4999, and more is false because 5000 < 5000 fails; that ends the callers' paging. An
// offset past the end gives an empty array.
test_support::FakeReply page(const test_support::RecordedRequest& request) {
  const Json params = request.json();
  const int offset = params.value("offset", 0);
  const int size = params.value("page_size", 20);
  Json rows = Json::array();
  for (int i = offset; i < std::min(gRows, offset + size); ++i) rows.push_back(row(i));
  return test_support::FakeReply::json({{"rows", rows},
                                        {"more", offset + size < gRows},
                                        {"total_count", gRows},
                                        {"rate", 130.0},
                                        {"currency", "HTG"},
                                        {"company_name", "Boutique"}});
}

// VmHWM is the highest resident size since the process began, in kB. It does not fall between
// runs, so the 100,000-row "before" already contains the 5,000-row peak. Gives 0 where the file or
// the line is absent.
double peakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // substr(6) cuts off "VmHWM:"; stod then skips the blanks and stops before the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The floor: the same pages by a bare client, parsed, and their texts drawn.
QCoro::Task<void> floorRound(QUrl endpoint, QNetworkAccessManager* manager, int* pages) {
  std::vector<Json> rows;
  // Has no end condition of its own: the server's more flag ends it. The step must equal the
  // page_size sent below, or rows would be skipped or fetched twice.
  for (int offset = 0;; offset += 100) {
    QNetworkRequest request = bench::bareRequest(endpoint, "finance_list");
    const Json body = {{"kind", "expense"}, {"offset", offset}, {"page_size", 100}};
    QNetworkReply* reply = manager->post(request, QByteArray::fromStdString(body.dump()));
    co_await qCoro(reply).waitForFinished();
    const QByteArray bytes = reply->readAll();
    // The caller has to dispose of the reply; the bytes are already read out, so it can go at the
    // next turn of the event loop.
    reply->deleteLater();
    Json parsed = Json::parse(bytes.begin(), bytes.end());
    // Moves each row out of the parsed page, which is dropped right after, so no row is copied.
    for (auto& r : parsed["rows"]) rows.push_back(std::move(r));
    if (!parsed.value("more", false)) break;
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // At 72 dots per inch one painter unit is one point, so the positions below are in points.
  // Resolution and layout have to be set before the painter starts on the writer.
  writer.setResolution(72);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(56.69, 56.69, 56.69, 56.69),
                                   QPageLayout::Point));
  QPainter painter(&writer);
  QFont font("Liberation Sans");
  font.setPointSizeF(10);
  painter.setFont(font);
  // The first page starts lower than the later ones, which start at 20.
  double y = 80;
  *pages = 1;
  for (const Json& r : rows) {
    // 728 is about the A4 height of 842 points less the two margins. A row takes 30, so the first
    // page holds 21 rows and each later one 23: 5,000 rows make 1 + 217 = 218 pages.
    if (y + 30 > 728) {
      writer.newPage();
      ++*pages;
      y = 20;
    }
    // Takes the dollar part, at the fake rows' fixed rate of 130, off the amount. A row without
    // dollars keeps its montant.
    const double base = r["montant"].get<double>() - r["dollar"].get<double>() * 130.0;
    painter.drawText(QPointF(2, y + 10), QString::fromStdString(r["datedepense"].get<std::string>()));
    painter.drawText(QPointF(108, y + 10), QString::fromStdString(r["depense"].get<std::string>()));
    painter.drawText(QPointF(108, y + 22), QString::fromStdString(r["note"].get<std::string>()));
    painter.drawText(QPointF(300, y + 10), QString::number(base, 'f', 2));
    painter.drawText(QPointF(370, y + 10), QString::number(r["dollar"].get<double>(), 'f', 2));
    painter.drawText(QPointF(430, y + 10), QString::number(130.0, 'f', 2));
    y += 30;
  }
  // Completes the PDF in the buffer, so that closing work counts in the floor's time too.
  painter.end();
}

// The timed program side: the rows are all collected first, then moved into the report, and the
// PDF's size is handed back through bytes for the printout.
QCoro::Task<void> programRound(WindowsFinancePageState* state, int* bytes) {
  std::vector<Json> rows = co_await state->allRows();
  QByteArray pdf = co_await windows_finance_page::reportPdfAsync(state->report(std::move(rows)));
  *bytes = static_cast<int>(pdf.size());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  test_support::TestMessenger messenger;
  test_support::FakeService service;
  test_support::UseFakeService use(service);
  service.handle("finance_list", page);
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  QNetworkAccessManager manager;

  // A small journal for opening the page, so that the first load stays short and outside the
  // timings.
  gRows = 20;
  WindowsFinancePageState state(api, "expense", "Sorties", nullptr);
  state.open();
  // Waits out the opening load; otherwise it could still be running in the first timed round.
  test_support::until([&] { return state.restored() && !state.busy(); });

  // The small size goes first because the peak memory figure can only grow.
  for (int rows : {5000, 100000}) {
    gRows = rows;
    const int rounds = rows > 10000 ? 3 : kRounds;
    std::vector<double> program, floor;
    int pages = 0, bytes = 0;
    const double before = peakMiB();
    for (int round = 0; round < rounds; ++round) {
      // Floor and program take turns within a round, so a slow drift of the machine touches both
      // medians.
      floor.push_back(bench::timed(floorRound(service.endpoint(), &manager, &pages)));
      program.push_back(bench::timed(programRound(&state, &bytes)));
    }
    const double p = bench::median(program), f = bench::median(floor);
    std::printf("%d rows, %d rounds (medians): allRows + PDF %.0f ms, floor %.0f ms, ratio %.2f; %d floor pages, PDF %d KiB\n",
                rows, rounds, p, f, p / f, pages, bytes / 1024);
    // The second figure covers the floor and the program together, as both ran since the first was
    // taken.
    std::printf("peak memory: %.1f MiB before, %.1f MiB after\n", before, peakMiB());
  }

  // A keystroke: the UI thread's part, and up to its draft in the store.
  gRows = 20;
  // Both samples count from the same start, so stored includes typed.
  std::vector<double> typed, stored;
  for (int i = 0; i < 50; ++i) {
    const auto start = bench::Clock::now();
    // The number in the text makes each edit differ from the one before.
    state.type(WindowsFinancePageState::Field::Note, QString("note %1").arg(i));
    typed.push_back(bench::msSince(start));
    // The keystroke's own write, which the store writer finishes off the UI thread.
    bench::timed(store_writer::settled(WindowsFinanceStore::key(api, "expense")));
    stored.push_back(bench::msSince(start));
  }
  // The floor: the bare store write of the same saved state.
  std::vector<double> bare;
  for (int i = 0; i < 50; ++i) {
    const auto start = bench::Clock::now();
    bench::timed(WindowsFinanceStore::write(api, "expense", state.saved()));
    bare.push_back(bench::msSince(start));
  }
  std::printf("keystroke: %.2f ms on the UI thread, %.2f ms up to its stored draft; bare store write %.2f ms "
              "(medians of 50)\n",
              bench::median(typed), bench::median(stored), bench::median(bare));
  return 0;
}

// The petty-cash print of 5,000 and 100,000 movements from the fake service:
// fetchAll (pages of 100) plus the A4 table up to the preview's first page
// drawn, beside a floor measured in alternating rounds (the same pages
// fetched and parsed by a bare client, a PDF writer drawing the same texts at
// fixed places, and the same first page drawn). Prints medians, ratios and
// the process's peak memory.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include <QCoroNetworkReply>

#include "app/data/api.h"
#include "app/finance/windows_financial_tools_state.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace {

// Applies to the 5,000-movement run; the 100,000 one takes 3 rounds.
constexpr int kRounds = 5;
// How many movements the fake service claims to hold; it has to be set before the requests that
// should see it.
int gRows = 0;

// One movement in 25 is a deposit, and it carries a montant as well, so a reader must look at
// depot to tell the two kinds apart. For i = 25: depot 1500, montant 150.5, dollar 0, "Transport",
// no note.
Json row(int i) {
  const bool deposit = i % 25 == 0;
  return {{"id", i + 1},
          {"revision", 1},
          {"title", "Mouvement"},
          {"actions", Json::array({"edit", "delete"})},
          {"values",
           {{"depense", i % 3 ? "Transport" : "Eau"},
            {"depot", deposit ? 1500.0 : 0.0},
            {"montant", 125.5 + i % 40},
            {"dollar", i % 9 == 0 ? 1.0 : 0.0},
            {"taux", 132.5},
            {"note", i % 17 == 0 ? "Livraison à domicile, payée à la réception" : ""},
            {"datedepense", "2026-12-19 10:12:00"}}}};
}

// Builds only the rows asked for, so 100,000 movements are never held here at once. more turns
// false on the page that reaches gRows. The balance and target are constants and do not follow the
// rows.
test_support::FakeReply page(const test_support::RecordedRequest& request) {
  const Json params = request.json();
  const int offset = params.value("offset", 0);
  const int size = params.value("page_size", 10);
  Json rows = Json::array();
  for (int i = offset; i < std::min(gRows, offset + size); ++i) rows.push_back(row(i));
  return test_support::FakeReply::json({{"rows", rows},
                                        {"more", offset + size < gRows},
                                        {"balance", 3200.0},
                                        {"target", 5000.0},
                                        {"rate", 132.5},
                                        {"currency", "GDES"},
                                        {"can_write", true},
                                        {"company_name", "Boutique"}});
}

// Reads the kernel's high-water mark of resident memory and turns kB into MiB: 204800 becomes
// 200.0. The mark belongs to the whole process and is not reset between sizes; 0 means it could
// not be found.
double peakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// The preview's first page, drawn as the preview shows it.
void firstPage(const QByteArray& pdf) {
  // QBuffer wants a pointer to a non-const array. The copy shares its bytes with pdf, so it costs
  // next to nothing.
  QByteArray copy = pdf;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  // Declared after the buffer so that it is destroyed first: the document reads from the buffer
  // while it lives.
  QPdfDocument document;
  document.load(&buffer);
  // 860 by 1216 keeps the A4 proportion (both about 0.707), so the page is not stretched.
  const QImage shown = document.render(0, QSize(860, 1216));
  // A PDF that failed to load ends here too, as a null image. It is only reported, and the round
  // still counts.
  if (shown.isNull()) std::printf("the first page did not render\n");
}

// The floor: the same pages by a bare client, parsed, their texts drawn at
// fixed places, and the first page drawn.
QCoro::Task<void> floorRound(QUrl endpoint, QNetworkAccessManager* manager) {
  std::vector<Json> rows;
  // Pages on until a reply says there is no more; a reply without the flag counts as the last.
  for (int offset = 0;; offset += 100) {
    QNetworkRequest request = bench::bareRequest(endpoint, "tools_list");
    const Json body = {{"kind", "petty"}, {"offset", offset}, {"page_size", 100}};
    QNetworkReply* reply = manager->post(request, QByteArray::fromStdString(body.dump()));
    co_await qCoro(reply).waitForFinished();
    const QByteArray bytes = reply->readAll();
    reply->deleteLater();
    // A body that is not valid JSON throws here and ends the round.
    Json parsed = Json::parse(bytes.begin(), bytes.end());
    for (auto& r : parsed["rows"]) rows.push_back(std::move(r));
    if (!parsed.value("more", false)) break;
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(72);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(56.69, 56.69, 56.69, 56.69),
                                   QPageLayout::Point));
  QPainter painter(&writer);
  QFont font("Liberation Sans");
  font.setPointSizeF(10);
  painter.setFont(font);
  // 481.9 is the A4 width of 595.28 points less two margins of 56.69; each of the six columns gets
  // about 80.3.
  const double column = 481.9 / 6;
  double y = 80;
  for (const Json& r : rows) {
    // A row is 18 high. The first page takes exactly 36 rows, the last ending right at 728, which
    // the strict comparison lets through; later pages take 39. So 5,000 movements fill 129 pages.
    if (y + 18 > 728) {
      writer.newPage();
      y = 20;
    }
    const Json& v = r["values"];
    const bool deposit = v["depot"].get<double>() > 0;
    // The kind picks both the label and the amount: movement 25 gives "Dépôt" and 1500.00,
    // movement 1 gives "Retrait" and 126.50.
    const QString cells[6] = {QString::fromStdString(v["depense"].get<std::string>()),
                              deposit ? QStringLiteral("Dépôt") : QStringLiteral("Retrait"),
                              QString::number(deposit ? v["depot"].get<double>() : v["montant"].get<double>(), 'f', 2),
                              QString::number(v["dollar"].get<double>(), 'f', 2),
                              QString::number(v["taux"].get<double>(), 'f', 2),
                              QString::fromStdString(v["note"].get<std::string>())};
    // The 3 keeps the text off the column's edge: the third column's text starts at 2 × 80.3 + 3,
    // about 163.6.
    for (int c = 0; c < 6; ++c) painter.drawText(QPointF(c * column + 3, y + 12), cells[c]);
    y += 18;
  }
  // Must come before firstPage: the PDF in out is not complete until the painter has ended.
  painter.end();
  firstPage(out);
}

// printPetty returns no PDF here; the bytes reach the benchmark through the preview hook that main
// installs.
QCoro::Task<void> programRound(WindowsFinancialToolsState* state) { co_await state->printPetty(); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  test_support::TestMessenger messenger;
  test_support::FakeService service;
  test_support::UseFakeService use(service);
  service.handle("tools_list", page);
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  QNetworkAccessManager manager;

  gRows = 10;
  WindowsFinancialToolsState state(api, "petty", "Petite caisse", nullptr);
  int pdfBytes = 0;
  // Takes the place of a preview window: it notes the PDF's size and draws the first page with the
  // same function as the floor, so both sides carry that cost.
  state.hooks.preview = [&pdfBytes](QByteArray pdf, QString) -> QCoro::Task<void> {
    pdfBytes = static_cast<int>(pdf.size());
    firstPage(pdf);
    co_return;
  };
  state.open();
  // The opening load must be over before gRows changes and the clock starts.
  test_support::until([&] { return state.restored() && !state.busy(); });

  for (int rows : {5000, 100000}) {
    gRows = rows;
    const int rounds = rows > 10000 ? 3 : kRounds;
    std::vector<double> program, floor;
    const double before = peakMiB();
    for (int round = 0; round < rounds; ++round) {
      // The floor goes first in each round, and the program follows under nearly the same
      // conditions.
      floor.push_back(bench::timed(floorRound(service.endpoint(), &manager)));
      program.push_back(bench::timed(programRound(&state)));
    }
    // Looked at once, after all rounds of this size; the figures are printed even when an error is
    // set.
    if (state.error()) std::printf("print failed: %s\n", state.error()->toStdString().c_str());
    const double p = bench::median(program), f = bench::median(floor);
    // pdfBytes is from the latest preview, and the division drops the part of a KiB left over.
    std::printf("%d rows, %d rounds (medians): fetchAll + printTable + first page %.0f ms, floor %.0f ms, "
                "ratio %.2f; PDF %d KiB\n",
                rows, rounds, p, f, p / f, pdfBytes / 1024);
    std::printf("peak memory: %.1f MiB before, %.1f MiB after\n", before, peakMiB());
  }
  return 0;
}

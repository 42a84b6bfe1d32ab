// The stock export and the goods receipts over 100,000 products, each beside
// a floor measured in the same alternating rounds:
// - the workbook of 10 columns written to disk, beside the same sheet built by
//   plain appends, zipped by a bare libzip call and written to the same disk;
// - the PDF of 100,000 rows, beside a PDF writer drawing the same texts at
//   fixed places;
// - the receipts' opening load, beside fetching and parsing the same pages;
//   then the product search per keystroke.
// Prints medians, ratios and the process's peak memory.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <zip.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCoroNetworkReply>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "app/data/business_api.h"
#include "app/stock/stock_export.h"
#include "app/stock/stock_export_files.h"
#include "app/stock/windows_stock_receipts_journal.h"
#include "app/stock/windows_stock_receipts_state.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using namespace test_support;

namespace {

constexpr int kProducts = 100000;

// Id 45 gives code P100045, quantity 45, price 125.5 + 45 = 170.5, usd 0.95 + 3 * 0.5 = 2.45 and
// location "Allée 9". It is also one of the ids with details, whose ampersand has to be escaped
// before it can stand in the workbook's XML.
Json productOf(int id) {
  return {{"id", id},
          {"revision", 1},
          {"name", "Produit numéro " + std::to_string(id)},
          {"code", "P" + std::to_string(100000 + id)},
          {"category", "Rayon " + std::to_string(id % 40)},
          {"tracked", id % 13 != 0},
          {"quantity", id % 250},
          {"price", 125.5 + id % 90},
          {"usd", 0.95 + (id % 7) * 0.5},
          {"location", "Allée " + std::to_string(id % 12)},
          {"expiration", id % 5 == 0 ? "2027-01-31" : ""},
          {"limit", 5},
          {"details", id % 9 == 0 ? "Conserver au sec & à l'abri" : ""},
          {"units", Json::array({{{"id", id * 10}, {"name", "Pièce"}, {"factor", 1.0}, {"default", true}}})}};
}

double peakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

void report(const char* what, double measured, double floor) {
  std::printf("%-58s %9.1f ms  floor %9.1f ms  ratio %.2f\n", what, measured, floor, measured / floor);
}

// The floor's workbook: the texts appended as they are, the five parts
// zipped by libzip in memory, one write.
void bareWorkbook(const std::vector<std::vector<std::string>>& cells, const QString& path) {
  std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  // Reserves about 600 bytes per row up front, so the appends seldom or never have to move a
  // growing text of many megabytes.
  sheet.reserve(cells.size() * 600);
  for (std::size_t r = 0; r < cells.size(); ++r) {
    const std::string number = std::to_string(r + 1);
    sheet += "<row r=\"" + number + "\">";
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      sheet += "<c r=\"";
      // One letter per column, which holds up to 26 columns; the ten exported here run from A to
      // J. With the row number, which starts at 1, the third cell of the first row becomes C1.
      sheet += static_cast<char>('A' + c);
      sheet += number;
      sheet += "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
      // Appended without escaping, so the caller has to pass texts that are already valid XML;
      // main runs them through escapeCell beforehand.
      sheet += cells[r][c];
      sheet += "</t></is></c>";
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  static const std::string small = "<Types/>";
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
  // zip_close gives up the archive's reference to its source. This extra one keeps the buffer
  // alive so the finished bytes can be read back, and zip_source_free releases it at the end.
  zip_source_keep(memory);
  const char* names[] = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                         "xl/worksheets/sheet1.xml"};
  for (int i = 0; i < 5; ++i) {
    const std::string& part = i == 4 ? sheet : small;
    // libzip does not copy the buffer and, with 0 as the last argument, does not free it either.
    // The text has to stay in place until zip_close, which is when the compression happens; both
    // sheet and small live that long.
    zip_source_t* s = zip_source_buffer(archive, part.data(), part.size(), 0);
    const zip_int64_t at = zip_file_add(archive, names[i], s, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 6);
  }
  zip_close(archive);
  zip_source_open(memory);
  // Going to the end and asking for the position gives the size of the archive. The source then
  // has to be rewound, or the read would start at the end and return nothing.
  zip_source_seek(memory, 0, SEEK_END);
  QByteArray bytes(static_cast<qsizetype>(zip_source_tell(memory)), Qt::Uninitialized);
  zip_source_seek(memory, 0, SEEK_SET);
  zip_source_read(memory, bytes.data(), static_cast<zip_uint64_t>(bytes.size()));
  zip_source_close(memory);
  zip_source_free(memory);
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(bytes);
  // Moves Qt's own buffer to the system; the fsync that follows waits for the disk. Without both,
  // the floor would time little more than a copy into memory.
  file.flush();
  ::fsync(file.handle());
}

// The floor's PDF: the same texts at fixed places, a new page every 40 rows.
QByteArray barePdf(const windows_stock_actions::StockRows& rows) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(1200);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(56.7, 56.7, 56.7, 56.7),
                                   QPageLayout::Point));
  QPainter painter(&writer);
  QFont font("Liberation Sans");
  font.setPointSizeF(9);
  painter.setFont(font);
  const double unit = 1200 / 72.0;
  int line = 0;
  for (const auto& row : rows) {
    // Tested before drawing, so a new page begins only when a row is waiting for it: 80 rows make
    // two pages and no empty third. Forty rows of 17 points take 680, which fits the roughly 729
    // points between the A4 margins.
    if (line == 40) {
      writer.newPage();
      line = 0;
    }
    for (qsizetype c = 0; c < row.size(); ++c)
      painter.drawText(QPointF(c * 80 * unit, (line + 1) * 17 * unit), row[c]);
    ++line;
  }
  // Ending the painter completes the document in the buffer. It has to happen before bytes is
  // returned, or the end of the PDF would be missing from the result.
  painter.end();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TestMessenger messenger;
  QTemporaryDir folder;
  Json products = Json::array();
  for (int id = 1; id <= kProducts; ++id) products.push_back(productOf(id));
  std::printf("peak memory with the catalogue: %.1f MiB\n", peakMiB());

  // ----- The workbook ---------------------------------------------------------
  QStringList keys;
  for (const auto& c : windows_stock_actions::exportColumns()) keys << c.key;
  // The floor's cells are converted and escaped once, outside the clock. The measured side repeats
  // its tableFor call in every round, so its figure covers the whole way from the products to the
  // file.
  std::vector<std::vector<std::string>> cells;
  {
    const auto rows = windows_stock_actions::tableFor(keys, products);
    for (const auto& row : rows) {
      std::vector<std::string> texts;
      for (const QString& t : row) texts.push_back(windows_stock_actions::escapeCell(t).toStdString());
      cells.push_back(std::move(texts));
    }
  }
  {
    std::vector<double> measured, floors;
    for (int round = 0; round < 3; ++round) {
      auto start = bench::Clock::now();
      bareWorkbook(cells, folder.filePath("floor.xlsx"));
      floors.push_back(bench::msSince(start));
      start = bench::Clock::now();
      const auto rows = windows_stock_actions::tableFor(keys, products);
      stock_files::writeAtomically(folder.filePath("stock.xlsx"), windows_stock_actions::stockXlsx(rows));
      measured.push_back(bench::msSince(start));
    }
    report("workbook, 100,000 products x 10 columns, to disk", bench::median(measured), bench::median(floors));
    std::printf("  file: %lld bytes (floor %lld)\n", static_cast<long long>(QFile(folder.filePath("stock.xlsx")).size()),
                static_cast<long long>(QFile(folder.filePath("floor.xlsx")).size()));
  }
  // The kernel's figure is a high-water mark and does not fall when memory is freed, so each of
  // these lines includes the stages before it. Only an increase says something about the latest
  // stage.
  std::printf("peak memory after the workbook: %.1f MiB\n", peakMiB());

  // ----- The PDF ----------------------------------------------------------------
  {
    const QStringList six = {"name", "code", "category", "quantity", "price", "usd"};
    // Prepared once for the floor, which then only draws. The export's own grouping of the
    // products runs inside its clock.
    const auto rows = windows_stock_actions::tableFor(six, products);
    std::vector<double> measured, floors;
    int pages = 0;
    for (int round = 0; round < 2; ++round) {
      auto start = bench::Clock::now();
      const QByteArray floor = barePdf(rows);
      floors.push_back(bench::msSince(start));
      start = bench::Clock::now();
      const QByteArray pdf = await(windows_stock_actions::stockPdf("Boutique", six,
                                                                   windows_stock_actions::exportGroups(products, false)),
                                   std::chrono::minutes(10));
      measured.push_back(bench::msSince(start));
      pages = static_cast<int>(pdf.count("/Type /Page\n")) + static_cast<int>(pdf.count("/Type /Page\r"));
    }
    report("PDF, 100,000 rows x 6 columns (worker thread)", bench::median(measured), bench::median(floors));
    (void)pages;
  }
  std::printf("peak memory after the PDF: %.1f MiB\n", peakMiB());

  // ----- The receipts' load and search ----------------------------------------------
  FakeService service;
  UseFakeService use{service};
  std::vector<QByteArray> pages;
  // The bound includes the size itself, so 100,000 products give 401 entries: 400 full pages and
  // an empty one for an offset at the end. The 400th already says that no more follow, since
  // 99,750 + 250 is not below 100,000.
  for (std::size_t offset = 0; offset <= products.size(); offset += 250) {
    Json page = Json::array();
    for (std::size_t i = offset; i < products.size() && i < offset + 250; ++i) page.push_back(products[i]);
    pages.push_back(QByteArray::fromStdString(
        Json{{"products", page}, {"more", offset + page.size() < products.size()}}.dump()));
  }
  service.handle("stock_list", [&](const RecordedRequest& r) {
    // A request without an offset gets the first page, and one past the end gets the empty last
    // page through the min. The limit sent is not looked at: pages always hold up to 250 products,
    // so offsets have to be multiples of 250.
    const std::size_t offset = r.json().value("offset", 0);
    return FakeReply::raw(200, pages[std::min(pages.size() - 1, offset / 250)], "application/json");
  });
  service.handle("stock_receipts", [](const RecordedRequest&) {
    return FakeReply::json(Json{{"receipts", Json::array()}, {"more", false}});
  });
  auto session = WorkspaceApi::create();
  session->setIdentity("https://bench.test|bench@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api{session, company};
  // Points the receipts' journal at the temporary folder before any state is created, so the run
  // writes beside its other files and the folder's removal takes it away.
  windows_stock_receipts::journalBase() = [path = folder.filePath("journal")] { return path; };
  QNetworkAccessManager manager;
  auto bare = [&]() -> QCoro::Task<void> {
    std::size_t got = 0;
    Json all = Json::array();
    while (true) {
      QNetworkRequest request = bench::bareRequest(service.endpoint(), "stock_list");
      const QByteArray body = QByteArray::fromStdString(Json{{"offset", got}, {"limit", 250}, {"id", "12"}}.dump());
      QNetworkReply* reply = manager.post(request, body);
      co_await qCoro(reply).waitForFinished();
      const QByteArray bytes = reply->readAll();
      reply->deleteLater();
      Json parsed = Json::parse(bytes.begin(), bytes.end());
      // Moving the products out leaves null elements but does not shorten the array, so the test
      // for an empty page below still sees the number received.
      for (Json& p : parsed["products"]) all.push_back(std::move(p));
      // The number collected so far is the next offset, so the pages have to be fetched one after
      // another, each request waiting for the reply before it.
      got = all.size();
      if (parsed["products"].empty() || !parsed["more"].get<bool>()) break;
    }
  };
  std::vector<double> loads, floors;
  std::unique_ptr<StockReceiptsState> state;
  for (int round = 0; round < 3; ++round) {
    floors.push_back(bench::timed(bare()));
    // A new state for each round makes every opening load start from nothing. Building it and
    // destroying the previous one stay outside the clock, and the last one remains loaded for the
    // search below.
    state = std::make_unique<StockReceiptsState>(api, std::nullopt, "HTG", Json::array());
    loads.push_back(bench::timed(state->initialize()));
  }
  report("receipts opening load, 100,000 products (400 pages)", bench::median(loads), bench::median(floors));
  std::printf("  catalogue: %zu products\n", state->catalogue.size());
  std::vector<double> keystrokes;
  const std::string typed = "produit numéro 9999";
  for (int round = 0; round < 5; ++round)
    for (std::size_t n = 1; n <= typed.size(); ++n) {
      const auto start = bench::Clock::now();
      state->setProductSearch(QString::fromStdString(typed.substr(0, n)));
      const Json found = state->matches();
      keystrokes.push_back(bench::msSince(start));
    }
  // Sorting puts the slowest sample last, where back() reads it as the worst case.
  std::sort(keystrokes.begin(), keystrokes.end());
  std::printf("product search per keystroke: median %.2f ms, worst %.2f ms (goal: well under 16 ms)\n",
              bench::median(keystrokes), keystrokes.back());
  std::printf("peak memory: %.1f MiB\n", peakMiB());
  return 0;
}

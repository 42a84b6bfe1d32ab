// The transactions detail list of a day of 5,000 rows over 100 products:
// the dialog up to its first painted frame and its A4 PDF, each beside a
// floor measured in the same rounds (a plain table view of the same texts;
// a PDF writer drawing them at fixed places). Prints medians, ratios and the
// process's peak memory.
#include <cstdio>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QApplication>
#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTableView>

#include "app/cash/closure_details.h"
#include "app/cash/windows_closure_details.h"
#include "app/printing/windows_closure_details_print.h"
#include "bench/bench_support.h"
#include "tests/support/await.h"

namespace {

// With 100 products the row index wraps 50 times, so each product gets 50 transactions.
constexpr int kRows = 5000;
constexpr int kProducts = 100;
// Odd, so that bench::median picks a true middle: of 7 sorted figures it takes index 3, with three
// on either side.
constexpr int kRounds = 7;

// Everything derives from the row index, so every run measures the same data. The moduli mix the
// cases: row 0 has a dollar amount and a long note, row 1 has neither.
Json dayReply() {
  Json rows = Json::array();
  for (int i = 0; i < kRows; ++i) {
    const int product = i % kProducts;
    rows.push_back({{"idproduit", product},
                    {"product", "Produit numéro " + std::to_string(product)},
                    {"session", 20000 + i},
                    {"unit", i % 3 == 0 ? "Sac" : "Pièce"},
                    {"client", "Client " + std::to_string(i % 250)},
                    {"phone", "509 3" + std::to_string(1000000 + i)},
                    {"base", 125.5 + i % 40},
                    {"usd", i % 9 == 0 ? 2.0 : 0.0},
                    {"agent", i % 2 ? "ana@boutique.ht" : "luc@boutique.ht"},
                    {"date", "2026-12-19 1" + std::to_string(i % 10) + ":12:00"},
                    {"note", i % 17 == 0 ? "Livraison à domicile, payée à la réception" : ""}});
  }
  return {{"company_name", "Boutique Démo"},
          {"currency", "HTG"},
          {"report", {{"start", "2026-12-19 08:00:00"}, {"end", "2026-12-19 18:00:00"}, {"details", {{"transactions", rows}}}}}};
}

// Peak resident memory of the process so far, in MiB.
double peakMiB() {
  // Linux only: where this file can't be opened the loop never runs and the peak is given as 0.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is 6 characters long; stod skips the padding after it and stops at the unit. A
    // line holding 204800 kB gives 200.0.
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Set once a widget under `root` has been painted.
class FirstPaint : public QObject {
 public:
  // Installed on the application rather than on root, so that paints of child widgets, such as a
  // table's viewport, are seen too.
  explicit FirstPaint(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
  ~FirstPaint() override { qApp->removeEventFilter(this); }
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w == root_ || root_->isAncestorOf(w)) painted = true;
    }
    // The event is only observed: returning true would swallow it and the widget would never
    // paint.
    return false;
  }

 private:
  QWidget* root_;
};

// The filter must be in place before show(), or an early paint could be missed and the loop would
// wait forever. The flag is raised just before the paint is delivered, but it is read only once
// processEvents returns, so the painting itself is inside the caller's timing. The result is
// always 0; callers read their own clock, started before the widget is built.
double untilPainted(QWidget* widget) {
  FirstPaint watch(widget);
  widget->show();
  while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return 0;
}

// Keeps references, not copies: the headings and cells must outlive the model, as main's locals
// do.
class PlainModel : public QAbstractTableModel {
 public:
  PlainModel(const QStringList& headings, const std::vector<QStringList>& cells) : headings_(headings), cells_(cells) {}
  int rowCount(const QModelIndex& = {}) const override { return static_cast<int>(cells_.size()); }
  int columnCount(const QModelIndex& = {}) const override { return headings_.size(); }
  QVariant data(const QModelIndex& index, int role) const override {
    return role == Qt::DisplayRole ? QVariant(cells_[index.row()][index.column()]) : QVariant();
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    return role == Qt::DisplayRole && o == Qt::Horizontal ? QVariant(headings_[section]) : QVariant();
  }

 private:
  const QStringList& headings_;
  const std::vector<QStringList>& cells_;
};

// The least a PDF of these texts costs: the same pages, every cell drawn at a
// fixed place in the same face, nothing measured.
QByteArray floorPdf(const QStringList& headings, const std::vector<QStringList>& cells) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // Set before the painter starts, since all the coordinates below are in dots of this resolution.
  writer.setResolution(1200);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(24, 24, 24, 24),
                                   QPageLayout::Point));
  QPainter painter(&writer);
  QFont font("Liberation Sans");
  font.setPointSizeF(9);
  painter.setFont(font);
  // Dots per point: 1200 / 72 is about 16.67, so sizes below can be written in points.
  const double unit = 1200 / 72.0;
  // A4 landscape is 841.89 by 595.28 points; 48 takes off both 24-point margins. The headings
  // serve only to count the columns and are not drawn.
  const double width = (841.89 - 48) * unit / headings.size();
  const double bottom = (595.28 - 48) * unit;
  double y = 60 * unit;
  for (const QStringList& row : cells) {
    // Rows start at 60 points and step by 21. The 23rd starts at 522 and fits, as 542 is under
    // 547.28; the next would reach 563, so a page holds 23 rows.
    if (y + 20 * unit > bottom) {
      writer.newPage();
      y = 60 * unit;
    }
    for (int c = 0; c < row.size(); ++c) painter.drawText(QPointF(c * width + 6 * unit, y + 12 * unit), row[c]);
    y += 21 * unit;
  }
  // Ending the painter writes the closing parts of the PDF into the buffer, so it has to come
  // before the bytes are returned.
  painter.end();
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede QApplication, which picks its platform when constructed; a platform already set
  // by the user is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // "dialog" alone skips the PDF rounds (for a profile of the dialog).
  const bool dialogOnly = argc > 1 && QByteArray(argv[1]) == "dialog";
  // Held as the page holds its last reply: shared with every opening.
  const auto reply = std::make_shared<const Json>(dayReply());
  // The texts, sections and total are prepared once here, outside the rounds, so neither the PDF
  // timing nor the floors include them.
  const ClosureDetails sample(reply, "transactions");
  std::vector<QStringList> cells;
  for (const Json& row : sample.rows()) cells.push_back(sample.cells(row));
  const QStringList headings = sample.headings();
  const std::vector<ClosurePrintSection> sections = sample.sections(sample.rows());
  const QString total = sample.totalLine(sample.rows(), "Total");
  // Read after the reply and the cells are built, so their memory counts as the starting level.
  const double before = peakMiB();

  std::vector<double> dialog, dialogFloor, pdf, pdfFloor, opening, model, table;
  int pages = 0;
  for (int round = 0; round < kRounds; ++round) {
    {
      // The clock covers construction, sizing and first paint; the dialog is destroyed at the end
      // of the block, after the figure is stored.
      auto start = bench::Clock::now();
      WindowsClosureDetails details(ClosureDetails(reply, "transactions"), "Transactions", {});
      details.resize(1268, 760);
      untilPainted(&details);
      dialog.push_back(bench::msSince(start));
    }
    {
      auto start = bench::Clock::now();
      // Declared before the view so that it is destroyed after it.
      PlainModel model(headings, cells);
      QTableView view;
      view.setModel(&model);
      view.resize(1268, 760);
      untilPainted(&view);
      dialogFloor.push_back(bench::msSince(start));
    }
    {
      // Where the dialog's time goes: the opening's copy of the report, the
      // model's cells and lines, the view's sizes and spans.
      auto start = bench::Clock::now();
      ClosureDetails details(reply, "transactions");
      opening.push_back(bench::msSince(start));
      start = bench::Clock::now();
      auto* lines = new ClosureDetailsModel(details);
      model.push_back(bench::msSince(start));
      start = bench::Clock::now();
      // This view is never shown, so the figure covers construction without any painting.
      ClosureDetailsTable view(lines);
      table.push_back(bench::msSince(start));
    }
    const double dialogPeak = peakMiB();
    if (dialogOnly) {
      // Placeholders: median indexes into its vector, so an empty one can't be passed. The PDF
      // line then reads 1.0, 1.0 and a ratio of 1.00, with 0 pages.
      pdf.push_back(1);
      pdfFloor.push_back(1);
      continue;
    }
    {
      auto start = bench::Clock::now();
      QByteArray bytes = test_support::await(windows_closure_details_print::closureDetailsPdf(
          "Boutique Démo", headings, sample.period(), sections, "Transactions", total));
      pdf.push_back(bench::msSince(start));
      // The line end in the pattern matters: without it the page tree's "/Type /Pages" would be
      // counted as a page.
      pages = static_cast<int>(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r"));
      if (bytes.isEmpty()) return 1;
    }
    {
      auto start = bench::Clock::now();
      QByteArray bytes = floorPdf(headings, cells);
      pdfFloor.push_back(bench::msSince(start));
      if (bytes.isEmpty()) return 1;
    }
    // Only the first round is telling: the peak never falls, so later readings would include the
    // PDF work.
    if (round == 0) std::printf("peak after the first dialog round: %.1f MiB\n", dialogPeak);
  }
  const double d = bench::median(dialog), df = bench::median(dialogFloor);
  const double p = bench::median(pdf), pf = bench::median(pdfFloor);
  std::printf("%d rows, %d products, %d rounds (medians)\n", kRows, kProducts, kRounds);
  std::printf("%-28s %10s %10s %8s\n", "", "ms", "floor ms", "ratio");
  std::printf("%-28s %10.1f %10.1f %8.2f\n", "dialog to first frame", d, df, d / df);
  // These three come from separate objects built after the dialog, and leave out the paint, so
  // they need not add up to the dialog's figure.
  std::printf("  of which the opening      %10.1f\n", bench::median(opening));
  std::printf("  the model's cells         %10.1f\n", bench::median(model));
  std::printf("  the view's sizes          %10.1f\n", bench::median(table));
  std::printf("%-28s %10.1f %10.1f %8.2f\n", "closureDetailsPdf", p, pf, p / pf);
  std::printf("pdf pages: %d\n", pages);
  std::printf("peak memory: %.1f MiB before the rounds, %.1f MiB after\n", before, peakMiB());
  return 0;
}

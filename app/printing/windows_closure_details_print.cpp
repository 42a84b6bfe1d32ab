/*
 * Turns closure sections into an A4 PDF in two phases. Layout first collects drawing operations
 * page by page, moving a cursor y down the body area; once the number of pages is known, a painter
 * replays them and adds the running header and a footer that shows the page count. Operations hold
 * pointers to the caller's strings and to the colours here, so both must outlive the painting. The
 * awaitable functions hand copies to a worker, wait for the bytes and, for printing, open the
 * dialog afterwards. Sizes are written in points and multiplied by kUnit to reach device units.
 */
#include "app/printing/windows_closure_details_print.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <QBuffer>
#include <QColor>
#include <QCoroFuture>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include "app/data/business_api.h"
#include "app/data/json_fields.h"
#include "app/printing/print_bridge.h"
#include "app/printing/page_formats.h"
#include "app/printing/ticket_fonts.h"

namespace windows_closure_details_print {
namespace {

// Device units per point: fine enough that glyph advances are not rounded.
constexpr int kResolution = 1200;
// 1200 / 72 = 16.67 device units per point, so the 6 points of kPad are 100 units.
constexpr double kUnit = kResolution / 72.0;
constexpr double kMargin = 24;    // points, every side
constexpr double kPad = 6;        // inner space of a cell, points
constexpr double kCellSize = 9;   // points
constexpr double kFooterSize = 9;

// Kept at file scope because operations store the address of a colour, and paintOp compares inks
// by address.
const QColor kHeadingInk("#09997a");
const QColor kHeadingFill("#fdecec");
const QColor kGrid("#d7e4df");
const QColor kShade("#f3f4f6");

// The families of the document's theme: the Windows pair once added to the
// font database, else the standard sans-serif fonts (Liberation Sans here).
QStringList themeFamilies(const std::optional<detail_fonts::FontPair>& fonts) {
  QStringList standard = {"Liberation Sans", "Arial", "DejaVu Sans", "sans-serif"};
  if (!fonts) return standard;
  // Added once per process: the database keeps what it was given.
  static std::mutex mutex;
  // Keyed by the font file's bytes and shared by all renders, which may run on several worker
  // threads at once, hence the lock held for the rest of the function.
  static QHash<QByteArray, QStringList> added;
  std::lock_guard lock(mutex);
  QStringList families;
  for (const QByteArray* file : {&fonts->regular, &fonts->bold}) {
    auto known = added.constFind(*file);
    if (known == added.constEnd()) {
      const int id = QFontDatabase::addApplicationFontFromData(*file);
      // A file the database refuses is remembered with an empty family list, so it is not tried
      // again and the standard fonts take over.
      known = added.insert(*file, id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id));
    }
    for (const QString& family : *known)
      if (!families.contains(family)) families << family;
  }
  return families + standard;
}

// The order has to match the specs table in Layout. Count is no face: it sizes the arrays and
// stands for "no font set yet" while painting.
enum class Face { Cell, Heading, Company, Title, Period, Product, Subtotal, Total, Footer, Count };

// Owns neither text nor colour. A null colour means black for text; Fill and Line dereference it
// and so need one.
struct Op {
  enum Kind { Text, Wrapped, Fill, Line } kind;
  QRectF box;           // device units; a line runs from its top-left to its bottom-right
  const QString* text;  // Text and Wrapped
  Face face;
  const QColor* colour;
  Qt::Alignment align;
};

// Holds the pages and the cursor. top and bottom have to be set and newPage called once before
// anything is placed, because room compares with them and text writes to the last page. Placing
// text does not move y; the callers advance it after each block.
class Layout {
 public:
  Layout(QPdfWriter& writer, const QStringList& families, double width, double height)
      : width_(width), height_(height) {
    struct Spec {
      double size;
      bool bold;
    };
    const Spec specs[] = {{kCellSize, false}, {kCellSize, true}, {18, true},         {15, true},         {10, false},
                          {14, true},         {10, true},        {13, true},         {kFooterSize, false}};
    for (int f = 0; f < static_cast<int>(Face::Count); ++f) {
      fonts_[f] = ticket_fonts::ticketFont(families, QFont::SansSerif, specs[f].size, specs[f].bold, false);
      // Measuring against the writer gives widths and heights in its 1200 dpi units, the ones the
      // painter draws in.
      metrics_[f].emplace(fonts_[f], &writer);
    }
  }
  const QFont& font(Face f) const { return fonts_[static_cast<int>(f)]; }
  const QFontMetricsF& metrics(Face f) const { return *metrics_[static_cast<int>(f)]; }
  double line(Face f) const { return metrics(f).height(); }

  // A text's advance in a face, measured once per distinct text.
  double advance(Face f, const QString& text) {
    QHash<QString, double>& cache = advances_[static_cast<int>(f)];
    auto found = cache.constFind(text);
    if (found != cache.constEnd()) return *found;
    const double w = metrics(f).horizontalAdvance(text);
    cache.insert(text, w);
    return w;
  }

  std::vector<std::vector<Op>> pages;
  double top = 0;     // the body's first line under the running header
  double bottom = 0;  // the body's last line above the footer
  double y = 0;
  double width_;
  double height_;

  void newPage() {
    pages.emplace_back();
    y = top;
  }
  // Breaks the page when the block would pass bottom. A block taller than a page stays on a fresh
  // one, where y equals top; without that test it would leave an empty page behind.
  void room(double needed) {
    if (y + needed > bottom && y > top) newPage();
  }
  void text(const QString* t, Face f, double height, Qt::Alignment align = Qt::AlignLeft) {
    pages.back().push_back({Op::Text, QRectF(0, y, width_, height), t, f, nullptr, align});
  }

 private:
  QFont fonts_[static_cast<int>(Face::Count)];
  std::optional<QFontMetricsF> metrics_[static_cast<int>(Face::Count)];
  QHash<QString, double> advances_[static_cast<int>(Face::Count)];
};

// Column widths: every column gets its natural width when they all fit and
// shares the rest in proportion; otherwise the narrow columns keep theirs and
// the wide ones split what is left evenly (their texts wrap).
std::vector<double> columnWidths(const std::vector<double>& natural, double available) {
  const std::size_t n = natural.size();
  std::vector<double> widths(n, 0);
  if (n == 0) return widths;
  double sum = 0;
  for (double w : natural) sum += w;
  // Natural widths of 100 and 200 in 600 grow to 200 and 400. If all are zero the columns share
  // the space evenly.
  if (sum <= available) {
    for (std::size_t c = 0; c < n; ++c) widths[c] = sum > 0 ? natural[c] * available / sum : available / n;
    return widths;
  }
  // Each pass fixes the columns no wider than the even share, which leaves a larger share for the
  // others. With 50, 400 and 600 in 650 the share is 216.7, so 50 is fixed; then (650 - 50) / 2 =
  // 300 fixes nothing, and the result is 50, 300, 300. A pass that fixes no column returns or
  // breaks out, so the loop ends.
  std::vector<bool> fixed(n, false);
  while (true) {
    double left = available;
    int flexible = 0;
    for (std::size_t c = 0; c < n; ++c) {
      if (fixed[c]) left -= natural[c];
      else ++flexible;
    }
    if (flexible == 0) break;
    const double share = left / flexible;
    bool changed = false;
    for (std::size_t c = 0; c < n; ++c) {
      if (!fixed[c] && natural[c] <= share) {
        fixed[c] = true;
        changed = true;
      }
    }
    if (!changed) {
      for (std::size_t c = 0; c < n; ++c) widths[c] = fixed[c] ? natural[c] : share;
      return widths;
    }
  }
  for (std::size_t c = 0; c < n; ++c) widths[c] = natural[c];
  return widths;
}

// A table: the heading line, then one line per row; a row that does not fit
// goes to the next page under the heading line again.
void table(Layout& layout, const QStringList& headings, const std::vector<QStringList>& rows) {
  const std::size_t n = static_cast<std::size_t>(headings.size());
  if (n == 0) return;
  const double pad = kPad * kUnit;
  std::vector<double> natural(n, 0);
  for (std::size_t c = 0; c < n; ++c) natural[c] = layout.advance(Face::Heading, headings[c]);
  for (const QStringList& cells : rows) {
    for (std::size_t c = 0; c < n && c < static_cast<std::size_t>(cells.size()); ++c)
      natural[c] = std::max(natural[c], layout.advance(Face::Cell, cells[c]));
  }
  for (double& w : natural) w += 2 * pad;
  const std::vector<double> widths = columnWidths(natural, layout.width_);

  // Gives the height of a row and marks in wraps the cells too wide for their column, which place
  // then records as wrapped text. Cells beyond the last heading are ignored.
  auto height = [&](const QStringList& cells, Face face, std::vector<bool>& wraps) {
    double textHeight = layout.line(face);
    for (std::size_t c = 0; c < n && c < static_cast<std::size_t>(cells.size()); ++c) {
      const double inner = std::max(1.0, widths[c] - 2 * pad);
      if (layout.advance(face, cells[c]) <= inner) continue;
      wraps[c] = true;
      // The flags have to be the ones paintOp draws with, or the measured height would not match
      // the drawn lines. The height of 1e9 leaves the text free to grow downwards.
      const QRectF box = layout.metrics(face).boundingRect(QRectF(0, 0, inner, 1e9),
                                                           Qt::TextWordWrap | Qt::TextWrapAnywhere, cells[c]);
      textHeight = std::max(textHeight, box.height());
    }
    return textHeight + 2 * pad;
  };
  // Records one row at the cursor and moves it down: the fill first so that text and grid lie over
  // it, then the cells, then the lines. The heading asks for topLine; a body row shares the bottom
  // line of the row above.
  auto place = [&](const QStringList& cells, Face face, double h, const std::vector<bool>& wraps, const QColor* fill,
                   bool topLine) {
    std::vector<Op>& ops = layout.pages.back();
    const double y = layout.y;
    if (fill) ops.push_back({Op::Fill, QRectF(0, y, layout.width_, h), nullptr, face, fill, {}});
    double x = 0;
    for (std::size_t c = 0; c < n; ++c) {
      if (c < static_cast<std::size_t>(cells.size()) && !cells[c].isEmpty()) {
        const QRectF box(x + pad, y + pad, std::max(1.0, widths[c] - 2 * pad), h - 2 * pad);
        // Stores a pointer into the caller's list: headings and rows must not be changed or freed
        // before painting.
        ops.push_back({wraps[c] ? Op::Wrapped : Op::Text, box, &cells[c], face,
                       face == Face::Heading ? &kHeadingInk : nullptr, Qt::AlignLeft});
      }
      x += widths[c];
    }
    if (topLine) ops.push_back({Op::Line, QRectF(QPointF(0, y), QPointF(layout.width_, y)), nullptr, face, &kGrid, {}});
    ops.push_back({Op::Line, QRectF(QPointF(0, y + h), QPointF(layout.width_, y + h)), nullptr, face, &kGrid, {}});
    x = 0;
    for (std::size_t c = 0; c <= n; ++c) {
      ops.push_back({Op::Line, QRectF(QPointF(x, y), QPointF(x, y + h)), nullptr, face, &kGrid, {}});
      if (c < n) x += widths[c];
    }
    layout.y += h;
  };

  std::vector<bool> headingWraps(n, false);
  const double headingHeight = height(headings, Face::Heading, headingWraps);
  // next is the height of the first row to follow, so the heading is not left alone at the foot of
  // a page.
  auto heading = [&](double next) {
    layout.room(headingHeight + next);
    place(headings, Face::Heading, headingHeight, headingWraps, &kHeadingFill, true);
  };
  std::vector<bool> wraps(n, false);
  if (rows.empty()) {
    heading(0);
    return;
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // The flags are reused between rows, and height sets them but does not clear them.
    std::fill(wraps.begin(), wraps.end(), false);
    const double h = height(rows[r], Face::Cell, wraps);
    if (r == 0) {
      heading(h);
    } else if (layout.y + h > layout.bottom) {
      // After the break y equals top, so the room test inside heading cannot add another page.
      layout.newPage();
      heading(h);
    }
    // Shading follows the row's index in the section, not its place on the page, so the stripes
    // carry on over a page break.
    place(rows[r], Face::Cell, h, wraps, r % 2 == 1 ? &kShade : nullptr, false);
  }
}

void paintOp(QPainter& painter, const Layout& layout, const Op& op, Face& currentFace, const QColor*& currentPen) {
  switch (op.kind) {
    case Op::Fill:
      painter.fillRect(op.box, *op.colour);
      return;
    case Op::Line: {
      QPen pen(*op.colour);
      pen.setWidthF(0.5 * kUnit);
      painter.setPen(pen);
      // The line has changed the painter's pen, so the next text has to set its ink again.
      currentPen = nullptr;
      painter.drawLine(op.box.topLeft(), op.box.bottomRight());
      return;
    }
    case Op::Text:
    case Op::Wrapped:
      break;
  }
  if (op.face != currentFace) {
    painter.setFont(layout.font(op.face));
    currentFace = op.face;
  }
  static const QColor black(Qt::black);
  const QColor* ink = op.colour ? op.colour : &black;
  if (ink != currentPen) {
    painter.setPen(*ink);
    currentPen = ink;
  }
  if (op.kind == Op::Wrapped) {
    painter.drawText(op.box, Qt::TextWordWrap | Qt::TextWrapAnywhere | op.align, *op.text);
    return;
  }
  // Single-line text is drawn at a point, not in a box: drawText then takes the baseline, hence
  // top plus ascent. Right alignment starts at the right edge less the advance.
  double x = op.box.left();
  if (op.align & Qt::AlignRight) x = op.box.right() - layout.metrics(op.face).horizontalAdvance(*op.text);
  painter.drawText(QPointF(x, op.box.top() + layout.metrics(op.face).ascent()), *op.text);
}

}  // namespace

QByteArray renderClosureDetailsPdf(const QString& company, const QStringList& headings, const QString& period,
                                   const std::vector<ClosurePrintSection>& sections, const QString& title,
                                   const QString& totalLine, const std::optional<detail_fonts::FontPair>& fonts) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const bool landscape = headings.size() >= 6;
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kResolution);
    writer.setCreator(QStringLiteral("TavrinoShop"));
    writer.setTitle(title);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));
    // A4 in points. Portrait leaves (595.28 - 48) × 16.67, about 9121 units of width; the
    // painter's origin lies inside the margins, so positions start from 0.
    const QSizeF page = landscape ? QSizeF(841.89, 595.28) : QSizeF(595.28, 841.89);
    const double width = (page.width() - 2 * kMargin) * kUnit;
    const double height = (page.height() - 2 * kMargin) * kUnit;
    Layout layout(writer, themeFamilies(fonts), width, height);

    // The running header and the footer of every page.
    const QString companyLine = layout.metrics(Face::Company).elidedText(company, Qt::ElideRight, width);
    const QString titleLine = layout.metrics(Face::Title).elidedText(title, Qt::ElideRight, width);
    const QString periodLine = layout.metrics(Face::Period).elidedText(period, Qt::ElideRight, width);
    const double headerHeight =
        layout.line(Face::Company) + layout.line(Face::Title) + layout.line(Face::Period) + 12 * kUnit;
    const double footerHeight = layout.line(Face::Footer) + 6 * kUnit;
    // Both limits are set before the first newPage, which copies top into y.
    layout.top = headerHeight;
    layout.bottom = height - footerHeight;
    layout.newPage();

    for (const ClosurePrintSection& section : sections) {
      if (!section.productTitle.isEmpty()) {
        const double h = layout.line(Face::Product);
        layout.room(h + 16 * kUnit + 3 * layout.line(Face::Cell));
        layout.y += 8 * kUnit;
        // Taken after room, which may have added a page: an earlier reference would mean the old
        // page, or dangle once the vector grew.
        std::vector<Op>& ops = layout.pages.back();
        ops.push_back({Op::Wrapped, QRectF(0, layout.y, width, h), &section.productTitle, Face::Product, nullptr,
                       Qt::AlignLeft});
        layout.y += h + 8 * kUnit;
      }
      table(layout, headings, section.rows);
      if (!section.subtotalLine.isEmpty()) {
        const double h = layout.line(Face::Subtotal);
        layout.room(h + 20 * kUnit);
        layout.y += 10 * kUnit;
        layout.text(&section.subtotalLine, Face::Subtotal, h);
        layout.y += h + 10 * kUnit;
      }
    }
    const double totalHeight = layout.line(Face::Total);
    layout.room(totalHeight + 12 * kUnit);
    layout.y += 12 * kUnit;
    layout.text(&totalLine, Face::Total, totalHeight);

    QPainter painter(&writer);
    const int count = static_cast<int>(layout.pages.size());
    for (int p = 0; p < count; ++p) {
      // The writer opens with its first page, so a new one is asked for from the second on.
      if (p > 0) writer.newPage();
      // These values match no real face or ink, so the first text on each page sets both.
      Face face = Face::Count;
      const QColor* pen = nullptr;
      double y = 0;
      const std::pair<const QString*, Face> header[] = {
          {&companyLine, Face::Company}, {&titleLine, Face::Title}, {&periodLine, Face::Period}};
      for (const auto& [text, f] : header) {
        paintOp(painter, layout, {Op::Text, QRectF(0, y, width, layout.line(f)), text, f, nullptr, Qt::AlignLeft},
                face, pen);
        y += layout.line(f);
      }
      const QString footer = QString::number(p + 1) + QStringLiteral(" / ") + QString::number(count);
      paintOp(painter, layout,
              {Op::Text, QRectF(0, height - layout.line(Face::Footer), width, layout.line(Face::Footer)), &footer,
               Face::Footer, nullptr, Qt::AlignRight},
              face, pen);
      for (const Op& op : layout.pages[p]) paintOp(painter, layout, op, face, pen);
    }
    // Ending the painter completes the PDF; a false result means that the bytes cannot be used.
    if (!painter.end()) throw std::runtime_error("document PDF impossible à écrire");
  }
  return bytes;
}

namespace {

struct PdfResult {
  QByteArray bytes;
  QString failure;
};

// Started from a plain function taking copies: the worker owns everything it reads.
QFuture<PdfResult> startPdf(QString company, QStringList headings, QString period,
                            std::vector<ClosurePrintSection> sections, QString title, QString totalLine) {
  return QtConcurrent::run([company = std::move(company), headings = std::move(headings), period = std::move(period),
                            sections = std::move(sections), title = std::move(title),
                            totalLine = std::move(totalLine)]() {
    PdfResult result;
    try {
      result.bytes = renderClosureDetailsPdf(company, headings, period, sections, title, totalLine,
                                             detail_fonts::systemFonts());
    } catch (const std::exception& failure) {
      result.failure = QString::fromUtf8(failure.what());
    }
    return result;
  });
}

}  // namespace

QCoro::Task<QByteArray> closureDetailsPdf(QString company, QStringList headings, QString period,
                                          std::vector<ClosurePrintSection> sections, QString title,
                                          QString totalLine) {
  QFuture<PdfResult> future = startPdf(std::move(company), std::move(headings), std::move(period),
                                       std::move(sections), std::move(title), std::move(totalLine));
  PdfResult result = co_await future;
  if (!result.failure.isEmpty()) throw std::runtime_error(result.failure.toStdString());
  co_return result.bytes;
}

QCoro::Task<void> printClosureDetails(QWidget* parent, QString company, QStringList headings, QString period,
                                      std::vector<ClosurePrintSection> sections, QString title, QString totalLine) {
  const QString jobName = QString::fromStdString(print_bridge::safeName(title.toStdString()));
  // QPointer turns null when the widget is destroyed during the await, while parent would dangle.
  // A call made without a parent goes on to the dialog.
  QPointer<QWidget> owner = parent;
  QByteArray bytes = co_await closureDetailsPdf(std::move(company), std::move(headings), std::move(period),
                                                std::move(sections), title, std::move(totalLine));
  // The window that asked may have closed while the PDF was made.
  if (parent && !owner) co_return;
  // The pages are already laid out: the dialog's format changes nothing in them.
  co_await print_bridge::bridge().printWithDialog(parent, bytes, jobName, page_formats::kA4);
}

// Expenses are brought into one base amount: base 500, usd 10 and rate 130 give 500 + 10 × 130 =
// 1800. For other kinds the usd part is left out.
double closureDetailsBase(const QString& kind, const Json& row) {
  const double base = business_api::number(json_fields::member(row, "base"));
  if (kind != QLatin1String("expenses")) return base;
  return base + business_api::number(json_fields::member(row, "usd")) * business_api::number(json_fields::member(row, "rate"));
}

}  // namespace windows_closure_details_print

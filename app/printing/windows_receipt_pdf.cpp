// The PDF of a document map: the thermal layout rows drawn on pages of one
// format, flowing over as many pages as needed.
#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include "app/data/business_api.h"
#include "app/printing/print_texts.h"
#include "app/printing/ticket_fonts.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/printing/windows_thermal_layout.h"

namespace windows_receipt_printer {
namespace {

// Device units per point: fine enough that glyph advances are not rounded.
constexpr double kUnitsPerPoint = 1200.0 / 72.0;
// The writer's dots per inch, set on it in windowsReceiptPdf. It has to stay equal to the 1200
// inside kUnitsPerPoint, or text and positions would no longer match the page: 72 pt, one inch,
// comes to 1200 units.
constexpr int kResolution = 1200;

// A missing key, a cell that is no object or a value of another type counts as 0, so an odd cell
// loses its place or width instead of failing the whole PDF. Numbers written as strings are
// accepted too.
double geometry(const Json& cell, const char* key) {
  if (!cell.is_object() || !cell.contains(key)) return 0.0;
  const Json& v = cell[key];
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return business_api::number(v);
  return 0.0;
}

bool flag(const Json& cell, const char* key) { return cell.is_object() && cell.value(key, Json(false)) == true; }

// One cell laid out in its box, ready to draw.
struct LaidCell {
  std::unique_ptr<QTextLayout> layout;
  double left = 0;  // units
  double height = 0;
};

// Breaks the cell's text into lines inside its box and adds up their heights, without drawing. The
// row's height depends on its tallest cell, so windowsReceiptPdf lays out a whole row before it
// paints any of it. `left` is in device units already, `width` still in points.
LaidCell layCell(const Json& cell, double left, double width, double scale, QPaintDevice* device) {
  LaidCell laid;
  laid.left = left;
  QString text = QString::fromStdString(print_texts::textOf(cell.value("text", Json(""))));
  // QTextLayout handles one paragraph and does not break at a newline character; the line
  // separator is what forces a new line inside it.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  // Courier's four faces: the ticket's monospace family, bold and italic by the cell.
  const QFont font = ticket_fonts::ticketFont(ticket_fonts::monospaceFamilies(), QFont::Monospace,
                                              geometry(cell, "size") * scale, flag(cell, "bold"), flag(cell, "italic"));
  // Measured for the PDF's own resolution, not the screen's.
  laid.layout = std::make_unique<QTextLayout>(text, font, device);
  QTextOption option;
  const std::string align = cell.value("align", Json("left")).is_string() ? cell["align"].get<std::string>() : "left";
  option.setAlignment(align == "right" ? Qt::AlignRight : align == "center" ? Qt::AlignHCenter : Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  laid.layout->setTextOption(option);
  const double boxWidth = std::max(0.0, width) * kUnitsPerPoint;
  laid.layout->beginLayout();
  double y = 0;
  // createLine gives an invalid line once the text is used up. Each line needs its width before
  // its height is read, since the width decides what fits on it.
  while (true) {
    QTextLine line = laid.layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(boxWidth);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  laid.layout->endLayout();
  laid.height = y;
  return laid;
}

// The logo travels inside the document as base64 text. Anything unusable gives no logo, and the
// rows then start at the top of the page.
std::optional<QImage> logoImage(const Json& document) {
  if (!document.is_object() || !document.contains("receipt_logo") || !document["receipt_logo"].is_string())
    return std::nullopt;
  const std::string text = document["receipt_logo"].get<std::string>();
  if (text.empty()) return std::nullopt;
  // Strict decoding: a stray character rejects the logo, where the default mode would skip it and
  // decode the rest.
  auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  QImage image = QImage::fromData(*decoded);
  // Bytes that are no image: the logo is left out, as on the Bluetooth ticket,
  // rather than failing every preview of the receipt.
  if (image.isNull()) return std::nullopt;
  return image;
}

}  // namespace

QCoro::Task<QByteArray> windowsReceiptPdf(Json document, page_formats::PageFormat format) {
  const double contentWidth = format.contentWidthPt();
  const double scale = contentWidth / 576.0;
  const Json rows = windows_thermal_layout::windowsThermalLayout(document, format.layoutPaper());
  std::optional<QImage> logo = logoImage(document);

  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setResolution(kResolution);
  writer.setCreator(QStringLiteral("TavrinoShop"));
  writer.setTitle(previewTitle(document));
  writer.setPageLayout(QPageLayout(
      QPageSize(QSizeF(format.widthMm, format.heightMm), QPageSize::Millimeter, QString::fromUtf8(format.name),
                QPageSize::ExactMatch),
      QPageLayout::Portrait, QMarginsF(format.marginMm, format.marginMm, format.marginMm, format.marginMm),
      QPageLayout::Millimeter));
  QPainter painter(&writer);
  const double W = contentWidth * kUnitsPerPoint;
  // Printable height in device units: millimetres to points, then to units. A 297 mm page with 10
  // mm margins leaves 277 mm, about 785 pt or 13087 units.
  const double pageHeight = (format.heightMm - 2 * format.marginMm) * 72.0 / 25.4 * kUnitsPerPoint;
  double y = 0;
  // Starts a new page when a block does not fit below what is already there.
  auto room = [&](double height) {
    // The test on y keeps a block taller than a page from leaving an empty page before it.
    if (y > 0 && y + height > pageHeight) {
      writer.newPage();
      y = 0;
    }
  };

  if (logo) {
    // The logo keeps its proportions within 28 % by 20 % of the line width: a 400 by 100 image
    // becomes 0.28 W by 0.07 W.
    const QSizeF box(0.28 * W, 0.2 * W);
    QSizeF fitted = QSizeF(logo->size()).scaled(box, Qt::KeepAspectRatio);
    room(fitted.height());
    painter.drawImage(QRectF(QPointF((W - fitted.width()) / 2, y), fitted), *logo);
    y += fitted.height();
  }

  for (const Json& row : rows) {
    if (!row.is_object()) continue;
    // A row without cells is drawn as a rule even when it is not marked as one.
    const bool rule = (row.value("rule", Json(false)) == true || !row.contains("cells"));
    if (rule) {
      const double height = 4 * kUnitsPerPoint;
      room(height);
      QPen pen(Qt::black);
      pen.setWidthF(0.5 * kUnitsPerPoint);
      painter.setPen(pen);
      painter.drawLine(QPointF(0, y + height / 2), QPointF(W, y + height / 2));
      y += height;
      continue;
    }
    const double padding = business_api::number(row.value("padding", Json(0))) * scale * kUnitsPerPoint;
    std::vector<LaidCell> cells;
    double cursor = 0;  // units
    double previousEnd = 0;  // line units
    double tallest = 0;
    const Json& list = row["cells"];
    if (list.is_array()) {
      for (const Json& cell : list) {
        const double x = geometry(cell, "x");
        const double width = geometry(cell, "width");
        // Only the gap since the previous cell's end is added to the cursor. After a cell at 0 of
        // width 300, one at x 320 starts 20 layout units further on; one at x 280 would overlap,
        // so its gap becomes 0 and it starts right at the previous end.
        const double left = cursor + std::max(0.0, x - previousEnd) * scale * kUnitsPerPoint;
        LaidCell laid = layCell(cell, left, width * scale, scale, &writer);
        cursor = left + std::max(0.0, width) * scale * kUnitsPerPoint;
        previousEnd = x + width;
        tallest = std::max(tallest, laid.height);
        cells.push_back(std::move(laid));
      }
    }
    const double height = tallest + 2 * padding;
    // Must come before the drawing, because it may move y back to the top of a new page.
    room(height);
    painter.setPen(Qt::black);
    for (LaidCell& laid : cells) laid.layout->draw(&painter, QPointF(laid.left, y + padding));
    y += height;
  }
  // Ending the painter finishes the PDF, so it has to happen while the buffer is still open; the
  // bytes are complete only after it.
  painter.end();
  buffer.close();
  co_return bytes;
}

}  // namespace windows_receipt_printer

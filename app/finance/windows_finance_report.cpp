// The standard printout of the finance journal: an A4 PDF of the fetched
// rows with their total, drawn in points.
#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include "app/data/json_fields.h"
#include "app/finance/windows_finance_page_state.h"

namespace windows_finance_page {
namespace {

using json_fields::member;

QString textOf(const Json& value) {
  if (value.is_null()) return {};
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

QString money(double value) { return QString::fromStdString(business_api::fixed(value, 2)); }

QFont pointFont(double points, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

}  // namespace

// Draws from top to bottom with one running position y, which the helpers below share and move on.
// Whoever draws checks first that the block still fits, and otherwise starts a page and sets y
// back to 0.
QByteArray reportPdf(const Report& report) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setTitle(report.title);
  writer.setResolution(72);  // one device unit is one point
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(56.69, 56.69, 56.69, 56.69), QPageLayout::Point));
  QPainter painter(&writer);
  // The painter's origin is the corner inside the margins, so only the width and height of this
  // area are used. A4 leaves about 482 points across.
  const QRectF area = writer.pageLayout().paintRect(QPageLayout::Point);
  const double width = area.width();
  const double bottom = area.height();
  double y = 0;

  auto line = [&](const QString& value, const QFont& font) {
    painter.setFont(font);
    const double h = QFontMetricsF(font).height();
    if (y + h > bottom) {
      writer.newPage();
      y = 0;
    }
    painter.drawText(QRectF(0, y, width, h), Qt::AlignLeft | Qt::AlignVCenter, value);
    y += h;
  };
  line(report.company, pointFont(18, true));
  line(report.title, pointFont(12, false));
  if (report.local) line(QStringLiteral("COPIE LOCALE - lignes disponibles sur cet ordinateur"), pointFont(10, false));
  line(report.scope, pointFont(10, false));
  y += 16;

  // Date, reason and note, then the three amounts on the right.
  const double columns[5] = {width * 0.22, width * 0.38, width * 0.15, width * 0.12, width * 0.13};
  const QFont head = pointFont(10, true);
  const QFont body = pointFont(10, false);
  const double lineHeight = QFontMetricsF(body).height();
  // Draws one table row in five cells and a rule below it, then moves y past it. It does not check
  // the page end; the row loop does. The column fractions add up to 1, so the date column gets
  // about 106 of 482 points.
  auto cells = [&](const QString (&values)[5], double height) {
    double x = 0;
    for (int i = 0; i < 5; ++i) {
      // Date and reason stand on the left, the three amounts on the right.
      const Qt::Alignment align = (i < 2 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop;
      painter.drawText(QRectF(x + 2, y + 2, columns[i] - 4, height - 4), align | Qt::TextWordWrap, values[i]);
      x += columns[i];
    }
    painter.drawLine(QPointF(0, y + height), QPointF(width, y + height));
    y += height;
  };
  const QString header[5] = {QStringLiteral("Date"), QStringLiteral("Motif / note"), report.currency,
                             QStringLiteral("USD"), QStringLiteral("Taux")};
  // Leaves the body font set, which the rows that follow rely on since cells() sets none. It is
  // used again at the top of each further page of rows.
  auto heading = [&] {
    painter.setFont(head);
    cells(header, lineHeight + 6);
    painter.setFont(body);
  };
  heading();
  double base = 0;
  double usd = 0;
  for (const Json& row : report.rows) {
    const double rowBase = financeBase(row, report.kind);
    const double rowUsd = business_api::number(member(row, "dollar"));
    // The totals add the unrounded amounts, while each row prints its own with two decimals.
    base += rowBase;
    usd += rowUsd;
    const QString values[5] = {QString::fromStdString(rowDate(row)),
                               textOf(member(row, "depense")) + "\n" + textOf(member(row, "note")), money(rowBase),
                               money(rowUsd), money(business_api::number(member(row, "taux")))};
    // Each row has the same height: two lines of body text, for reason and note, and 6 points of
    // air.
    const double height = 2 * lineHeight + 6;
    if (y + height > bottom) {
      writer.newPage();
      y = 0;
      heading();
    }
    cells(values, height);
  }
  y += 12;
  line(QStringLiteral("Total : ") + QString::fromStdString(business_api::amount(base)) + " " + report.currency +
           " / " + QString::fromStdString(business_api::amount(usd)) + " USD",
       pointFont(10, true));
  // Ending the painter writes the closing part of the PDF into the buffer. It has to happen before
  // the bytes are returned, or the document could be cut short.
  painter.end();
  return bytes;
}

namespace {
// Takes the report by value, so the worker thread owns its data and does not depend on the
// caller's copy.
QByteArray reportPdfCopy(Report report) { return reportPdf(report); }
}  // namespace

// Hands the drawing to the thread pool and waits without blocking; the calling thread goes on with
// its events and the coroutine resumes there with the bytes.
QCoro::Task<QByteArray> reportPdfAsync(Report report) {
  co_return co_await QtConcurrent::run(&reportPdfCopy, std::move(report));
}

}  // namespace windows_finance_page

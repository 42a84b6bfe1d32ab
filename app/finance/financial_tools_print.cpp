// The table prints of the financial tools: an A4 PDF drawn in points, the
// header row repeated at the top of every page.
#include <algorithm>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include "app/finance/windows_financial_tools_state.h"

namespace financial_tools {
namespace {

constexpr double kMargin = 56.69;  // 2 cm in points

QFont pointFont(double points, bool bold) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

QByteArray tablePdfCopy(Table table) { return tablePdf(table); }

}  // namespace

QByteArray tablePdf(const Table& table) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setTitle(table.title);
  writer.setResolution(72);  // one device unit is one point
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point));
  QPainter painter(&writer);
  const QRectF area = writer.pageLayout().paintRect(QPageLayout::Point);
  const double width = area.width();
  const double bottom = area.height();
  double y = 0;

  const QFont company = pointFont(18, true);
  const QFont title = pointFont(12, false);
  const QFont head = pointFont(10, true);
  const QFont body = pointFont(10, false);
  auto line = [&](const QString& value, const QFont& font) {
    painter.setFont(font);
    const QRectF box = painter.boundingRect(QRectF(0, y, width, bottom), Qt::TextWordWrap, value);
    painter.drawText(QRectF(0, y, width, box.height()), Qt::AlignLeft | Qt::TextWordWrap, value);
    y += box.height();
  };
  line(table.company, company);
  line(table.title, title);
  y += 14;

  const int columns = std::max<int>(1, static_cast<int>(table.headers.size()));
  const double cell = width / columns;
  const double pad = 3;
  // Measured on the writer itself: its resolution, not the screen's.
  const QFontMetricsF bodyMetrics(body, &writer);
  const QFontMetricsF headMetrics(head, &writer);
  const double inner = cell - 2 * pad;
  // A word wider than its column is broken anywhere rather than cut off.
  auto flagsFor = [&](const QString& value, const QFontMetricsF& metrics) {
    for (const QString& word : value.split(' ', Qt::SkipEmptyParts))
      if (metrics.horizontalAdvance(word) > inner) return int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere);
    return int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
  };
  // A row's height: its tallest cell once wrapped. Most cells hold one
  // line; only those wider than their column are measured again.
  auto heightOf = [&](const QStringList& values, bool header) {
    const QFontMetricsF& metrics = header ? headMetrics : bodyMetrics;
    double h = metrics.height();
    for (const QString& value : values) {
      if (metrics.horizontalAdvance(value) <= inner) continue;
      const QRectF box = metrics.boundingRect(QRectF(0, 0, inner, 1e6), flagsFor(value, metrics), value);
      h = std::max(h, box.height());
    }
    return h + 2 * pad;
  };
  auto draw = [&](const QStringList& values, bool header, double height) {
    painter.setFont(header ? head : body);
    const QFontMetricsF& metrics = header ? headMetrics : bodyMetrics;
    for (int i = 0; i < columns && i < values.size(); ++i) {
      const QString& value = values[i];
      const int flags = metrics.horizontalAdvance(value) <= inner ? int(Qt::AlignLeft | Qt::AlignTop)
                                                                   : flagsFor(value, metrics);
      painter.drawText(QRectF(i * cell + pad, y + pad, inner, height - 2 * pad), flags, value);
    }
    painter.drawLine(QPointF(0, y + height), QPointF(width, y + height));
    y += height;
  };
  const double headHeight = heightOf(table.headers, true);
  draw(table.headers, true, headHeight);
  for (const QStringList& row : table.rows) {
    const double height = heightOf(row, false);
    if (y + height > bottom) {
      writer.newPage();
      y = 0;
      draw(table.headers, true, headHeight);
    }
    draw(row, false, height);
  }
  painter.end();
  return bytes;
}

QCoro::Task<QByteArray> tablePdfAsync(Table table) {
  co_return co_await QtConcurrent::run(&tablePdfCopy, std::move(table));
}

}  // namespace financial_tools

#include "app/finance/windows_daily_summary_rows.h"

#include <algorithm>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include "app/data/json_fields.h"

namespace windows_daily_summary {

namespace {
// The chip's inner space, as the other panels' chips have it.
constexpr int kPadX = 8, kPadY = 2, kRadius = 8;
// Between the name and its chip, and between two lines.
constexpr int kGap = 6;
// The least inner size the desktop style gives every tool button, which the chips are.
constexpr int kLeast = 20;

QString qtext(const Json& value) {
  if (value.is_null()) return {};
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}
}  // namespace

PartialRows::PartialRows(const std::vector<PanelLine>& lines, QWidget* parent) : QWidget(parent) {
  setObjectName("dailySummaryPartialRows");
  rows_.reserve(lines.size());
  for (const PanelLine& line : lines) {
    const Json& sheet = line.sheets.empty() ? Json::object() : line.sheets.front();
    rows_.push_back({line.text + QStringLiteral("  "), qtext(json_fields::member(sheet, "session")),
                     paidInFull(sheet), sheet});
  }
  setMouseTracking(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString PartialRows::tooltip(bool full) {
  return full ? QStringLiteral("Paiement complet") : QStringLiteral("Paiement incomplet");
}

QFont PartialRows::chipFont() const {
  QFont bold = font();
  bold.setBold(true);
  return bold;
}

int PartialRows::chipHeight() const {
  return std::max(QFontMetrics(chipFont()).height(), kLeast) + 2 * kPadY + 2;
}

int PartialRows::pitch() const { return chipHeight() + kGap; }

QSize PartialRows::sizeHint() const {
  const int n = static_cast<int>(rows_.size());
  return {100, n == 0 ? 0 : n * pitch() - kGap};
}

QRect PartialRows::chipRect(int index) const {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index)];
  const int x = fontMetrics().horizontalAdvance(row.text) + kGap;
  const int w = std::max(QFontMetrics(chipFont()).horizontalAdvance(row.session), kLeast) + 2 * kPadX;
  return {x, index * pitch(), w, chipHeight()};
}

int PartialRows::chipAt(QPoint point) const {
  if (point.y() < 0) return -1;
  const int index = point.y() / pitch();
  return chipRect(index).contains(point) ? index : -1;
}

void PartialRows::paintEvent(QPaintEvent* event) {
  if (rows_.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int step = pitch(), high = chipHeight();
  // Only the lines the exposed area crosses.
  const int first = std::max(0, event->rect().top() / step);
  const int last = std::min(static_cast<int>(rows_.size()) - 1, event->rect().bottom() / step);
  const QFont plain = font(), bold = chipFont();
  for (int i = first; i <= last; ++i) {
    const Row& row = rows_[static_cast<std::size_t>(i)];
    const int y = i * step;
    painter.setFont(plain);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, y, width(), high), Qt::AlignLeft | Qt::AlignVCenter, row.text);
    const QRect chip = chipRect(i);
    painter.setPen(Qt::NoPen);
    painter.setBrush(row.full ? QColor("#ff9800") : QColor("#d32f2f"));
    painter.drawRoundedRect(chip, kRadius, kRadius);
    painter.setFont(bold);
    painter.setPen(row.full ? Qt::black : Qt::white);
    painter.drawText(chip, Qt::AlignCenter, row.session);
  }
}

void PartialRows::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton ? chipAt(event->position().toPoint()) : -1;
  event->accept();
}

void PartialRows::mouseReleaseEvent(QMouseEvent* event) {
  const int hit = event->button() == Qt::LeftButton ? chipAt(event->position().toPoint()) : -1;
  const int pressed = std::exchange(pressed_, -1);
  event->accept();
  // A click: pressed and released on the same chip, as a button has it.
  if (hit >= 0 && hit == pressed) emit sheetClicked(rows_[static_cast<std::size_t>(hit)].sheet);
}

bool PartialRows::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const int hit = chipAt(help->pos());
    if (hit >= 0)
      QToolTip::showText(help->globalPos(), tooltip(rows_[static_cast<std::size_t>(hit)].full), this,
                         chipRect(hit));
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

void PartialRows::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateGeometry();
  QWidget::changeEvent(event);
}

}  // namespace windows_daily_summary

/*
 * Paints the partly paid sheets of a day as lines in one widget and lets mouse and keyboard act on
 * them as on a column of buttons. The constructor copies the lines into rows_, and one index then
 * leads to a row, its cached chip width and its place on screen. Painting, hit testing and
 * scrolling take their geometry from chipRect(), so what is drawn and what reacts stay together.
 * Sizes are measured on demand from a hidden tool button and dropped by forgetSizes() when a font
 * or style changes. A click or an activating key ends in sheetClicked.
 */
#include "app/finance/windows_daily_summary_rows.h"

#include <algorithm>

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>

#include "app/data/json_fields.h"

namespace windows_daily_summary {

namespace {
// As the chip buttons' style sheet has it.
constexpr int kRadius = 8;
// Between the name and its chip, and between two lines.
constexpr int kGap = 6;
// Room above the first line and below the last for the keyboard's mark.
constexpr int kRing = 3;

// A string is taken as it is, because dump() would put it in quotes; a number such as 1042 becomes
// "1042", and null an empty text.
QString qtext(const Json& value) {
  if (value.is_null()) return {};
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}
}  // namespace

PartialRows::PartialRows(const std::vector<PanelLine>& lines, QWidget* parent) : QWidget(parent) {
  setObjectName("dailySummaryPartialRows");
  rows_.reserve(lines.size());
  for (const PanelLine& line : lines) {
    // A line without sheets gets an empty object, since front() on an empty vector is undefined.
    const Json& sheet = line.sheets.empty() ? Json::object() : line.sheets.front();
    rows_.push_back({line.text + QStringLiteral("  "), qtext(json_fields::member(sheet, "session")),
                     paidInFull(sheet), sheet});
  }
  // -1 means not measured yet. widths_ must stay as long as rows_, because chipRect() indexes both
  // with the same number.
  widths_.assign(rows_.size(), -1);
  gauge_ = new QToolButton(this);
  gauge_->setObjectName("dailySummaryBadge");
  // Without an explicit hide() Qt would show this child together with its parent.
  gauge_->hide();
  gauge_->installEventFilter(this);
  setMouseTracking(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  if (!rows_.empty()) setFocusPolicy(Qt::StrongFocus);
}

QString PartialRows::tooltip(bool full) {
  return full ? QStringLiteral("Paiement complet") : QStringLiteral("Paiement incomplet");
}

// The height is the same for each line, so one sample text is enough; it is kept until
// forgetSizes() sets it back to -1.
int PartialRows::chipHeight() const {
  if (height_ < 0) {
    gauge_->setText(QStringLiteral("0"));
    height_ = gauge_->sizeHint().height();
  }
  return height_;
}

// The height hint depends on the chip height, so the layout has to be told as well as the painter.
void PartialRows::forgetSizes() {
  std::fill(widths_.begin(), widths_.end(), -1);
  height_ = -1;
  updateGeometry();
  update();
}

int PartialRows::pitch() const { return chipHeight() + kGap; }

// The gap after the last line is taken off again. With chips 24 high, three lines give 3 * 30 - 6
// + 6 = 90: the last chip ends at 87 and 3 remain for the ring.
QSize PartialRows::sizeHint() const {
  const int n = static_cast<int>(rows_.size());
  return {100, n == 0 ? 0 : n * pitch() - kGap + 2 * kRing};
}

QRect PartialRows::chipRect(int index) const {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return {};
  const std::size_t i = static_cast<std::size_t>(index);
  const Row& row = rows_[i];
  // Measured once per line, and only for the lines painted or pointed at.
  if (widths_[i] < 0) {
    gauge_->setText(row.session);
    widths_[i] = gauge_->sizeHint().width();
  }
  int x = fontMetrics().horizontalAdvance(row.text) + kGap;
  // In a panel too narrow for the line the name gives way, so that the chip stays whole.
  const int room = width() - widths_[i] - kRing;
  // In a width of 300 with a chip of 40, room is 257: a name that would put the chip at 286 has it
  // moved back to 257, which leaves 3 for the ring at the right. If room is 6 or less the chip
  // keeps its natural place.
  if (x > room && room > kGap) x = room;
  return {x, kRing + index * pitch(), widths_[i], chipHeight()};
}

int PartialRows::chipAt(QPoint point) const {
  if (point.y() < kRing) return -1;
  const int index = (point.y() - kRing) / pitch();
  return chipRect(index).contains(point) ? index : -1;
}

void PartialRows::paintEvent(QPaintEvent* event) {
  if (rows_.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const int step = pitch(), high = chipHeight();
  // Only the lines the exposed area crosses.
  const int first = std::max(0, (event->rect().top() - kRing) / step);
  const int last = std::min(static_cast<int>(rows_.size()) - 1, (event->rect().bottom() + kRing) / step);
  const QFont plain = font(), bold = gauge_->font();
  // current_ outlives the loss of focus, so the mark can come back on the same chip.
  const int focused = hasFocus() ? current_ : -1;
  for (int i = first; i <= last; ++i) {
    const Row& row = rows_[static_cast<std::size_t>(i)];
    const int y = kRing + i * step;
    const QRect chip = chipRect(i);
    painter.setFont(plain);
    painter.setPen(Qt::black);
    const QString name = fontMetrics().horizontalAdvance(row.text) + kGap <= chip.left()
                             ? row.text
                             : fontMetrics().elidedText(row.text.trimmed(), Qt::ElideRight, chip.left() - kGap);
    painter.drawText(QRect(0, y, chip.left(), high), Qt::AlignLeft | Qt::AlignVCenter, name);
    painter.setPen(Qt::NoPen);
    painter.setBrush(row.full ? QColor("#ff9800") : QColor("#d32f2f"));
    painter.drawRoundedRect(chip, kRadius, kRadius);
    painter.setFont(bold);
    painter.setPen(row.full ? Qt::black : Qt::white);
    painter.drawText(chip, Qt::AlignCenter, row.session);
    if (i == focused) {
      // The keyboard's mark: a ring just outside the chip, in the panel's ink.
      painter.setPen(QPen(Qt::black, 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(chip).adjusted(-2, -2, 2, 2), kRadius + 2, kRadius + 2);
    }
  }
}

void PartialRows::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton ? chipAt(event->position().toPoint()) : -1;
  if (pressed_ >= 0) setCurrent(pressed_);
  event->accept();
}

// pressed_ is cleared and the event accepted before the signal, so this method touches neither the
// widget nor the event after the slots have run.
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
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) forgetSizes();
  QWidget::changeEvent(event);
}

bool PartialRows::eventFilter(QObject* watched, QEvent* event) {
  // The gauge styled anew (the panel's style sheet reached it, the appearance changed).
  if (watched == gauge_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange))
    forgetSizes();
  // The event is passed on rather than swallowed, so the gauge still takes the new style or font
  // itself.
  return QWidget::eventFilter(watched, event);
}

// Each change of the current chip by mouse or keyboard comes through here. An index outside the
// lines is ignored, which lets callers pass -1 or the result of arithmetic on an empty list.
void PartialRows::setCurrent(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  current_ = index;
  const Row& row = rows_[static_cast<std::size_t>(index)];
  // One widget stands for many chips, so its accessible name has to follow the current one. The
  // three-argument arg() replaces in a single pass, so a "%2" inside a name stays as text.
  setAccessibleName(QStringLiteral("Fiche #%1, %2, %3").arg(row.session, row.text.trimmed(), tooltip(row.full)));
  // Into view within the panel's own scroll area.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      if (QWidget* inner = scroll->widget()) {
        const QRect chip = chipRect(index);
        const QPoint centre = mapTo(inner, chip.center());
        // The margins are half the chip plus 4, so the whole chip and its ring come into view, not
        // just its centre.
        scroll->ensureVisible(centre.x(), centre.y(), chip.width() / 2 + 4, chip.height() / 2 + 4);
      }
      break;
    }
  }
  update();
}

void PartialRows::setCurrentChip(int index) {
  // With no lines the upper bound would be -1, below the lower one, which std::clamp does not
  // allow.
  if (rows_.empty()) return;
  setCurrent(std::clamp(index, 0, static_cast<int>(rows_.size()) - 1));
}

// Focus that comes by other ways than Tab, such as a return to the window, keeps the chip that was
// current.
void PartialRows::focusInEvent(QFocusEvent* event) {
  if (event->reason() == Qt::BacktabFocusReason) {
    setCurrent(static_cast<int>(rows_.size()) - 1);
  } else if (event->reason() == Qt::TabFocusReason || current_ < 0) {
    setCurrent(0);
  }
  update();
  QWidget::focusInEvent(event);
}

void PartialRows::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

bool PartialRows::focusNextPrevChild(bool next) {
  // Tab goes from chip to chip, and on past the last one.
  const int to = current_ + (next ? 1 : -1);
  if (hasFocus() && to >= 0 && to < static_cast<int>(rows_.size())) {
    setCurrent(to);
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

void PartialRows::keyPressEvent(QKeyEvent* event) {
  const int last = static_cast<int>(rows_.size()) - 1;
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      setCurrent(std::max(0, current_ - 1));
      break;
    case Qt::Key_Down:
    case Qt::Key_Right:
      setCurrent(std::min(last, current_ + 1));
      break;
    case Qt::Key_Home:
      setCurrent(0);
      break;
    case Qt::Key_End:
      setCurrent(last);
      break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A key held down repeats, and the sheet must open once per press.
      if (current_ >= 0 && current_ <= last && !event->isAutoRepeat())
        emit sheetClicked(rows_[static_cast<std::size_t>(current_)].sheet);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  // Accepting keeps the arrow keys from also scrolling the area around the widget. Keys not
  // handled here go to the base class instead.
  event->accept();
}

}  // namespace windows_daily_summary

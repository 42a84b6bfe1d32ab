#include "app/agenda/windows_calendar_board_canvas.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QTextLine>
#include <QVector>
#include <QTextLayout>
#include <QToolTip>
#include <QWheelEvent>

#include "app/ui/desktop_ui.h"

namespace {

const QColor kChipText(0x15, 0x2C, 0x55);
const QColor kChipBorder(0xB4, 0xC2, 0xD3);
const QColor kGridLine(0xDD, 0xE3, 0xEA);
const QColor kBlank(0xF4, 0xF7, 0xFA);

// The grid's own colours: white cells and light lines, or in a dark theme
// the theme's surface and outline (a white grid would glare in a dark
// page; the chips keep their light status colours and dark text).
struct GridColours {
  QColor cell, blank, line, number;
};
GridColours gridColours(const QWidget* widget) {
  const QPalette& palette = widget->palette();
  if (palette.color(QPalette::Base).lightness() >= 128) return {QColor(Qt::white), kBlank, kGridLine, kChipText};
  return {palette.color(QPalette::Base), palette.color(QPalette::Window), palette.color(QPalette::Mid),
          palette.color(QPalette::WindowText)};
}

// The chip's text cut into at most `maxLines` lines of `width`, at word
// boundaries where a word fits (a narrow chip breaks inside a long word
// rather than hiding it); the last line ends with "…" when text is left.
// The text is shaped once: its lines are drawn from the layout as shaped,
// and only a cut last line is shaped again.
ChipText chipText(const QString& text, const QFont& font, double width, int maxLines) {
  ChipText out;
  if (width <= 1 || maxLines <= 0) return out;
  const QString trimmed = text.trimmed();
  out.layout = std::make_shared<QTextLayout>(trimmed, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  out.layout->setTextOption(option);
  out.layout->setCacheEnabled(true);
  const QFontMetricsF metrics(font);
  out.layout->beginLayout();
  while (out.lines < maxLines) {
    QTextLine line = out.layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, out.lines * metrics.lineSpacing()));
    const bool rest = line.textStart() + line.textLength() < trimmed.size();
    if (out.lines == maxLines - 1 && rest) {
      out.cut = metrics.elidedText(trimmed.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
      break;
    }
    ++out.lines;
  }
  out.layout->endLayout();
  return out;
}

// The lines that fit in a chip of that height (at least one).
int linesFitting(double height, double lineHeight, int maxLines) {
  return std::clamp(static_cast<int>((height - 5) / lineHeight), 1, maxLines);
}

void paintChip(QPainter& p, const QRectF& box, const QColor& fill, const ChipText& text, double lineHeight,
               double ascent, bool hovered) {
  p.setPen(QPen(hovered ? kChipText : kChipBorder, 1));
  p.setBrush(fill);
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
  p.setPen(kChipText);
  // The lines are cut to the width and counted to the height beforehand:
  // no clip, which costs the raster engine a mask on fractional boxes.
  const QRectF inner = box.adjusted(6, 3, -4, -2);
  for (int i = 0; i < text.lines; ++i) {
    const QTextLine line = text.layout->lineAt(i);
    line.draw(&p, QPointF(inner.left(), inner.top() + ascent - line.ascent()));
  }
  if (!text.cut.isEmpty()) p.drawText(QPointF(inner.left(), inner.top() + ascent + text.lines * lineHeight), text.cut);
}

// One chip of `row` in `box`: its status colour, its text cut to the box
// (up to four lines, two when compact), kept in `lines`.
void drawChip(QPainter& p, const QRectF& box, const Json& row, bool compact, bool hovered,
              std::map<CutKey, ChipText>& lines) {
  const QFontMetricsF fm(p.font());
  const int fitting = linesFitting(box.height(), fm.lineSpacing(), compact ? 2 : 4);
  const CutKey key{&row, static_cast<int>(std::lround((box.width() - 10) * 4)), fitting};
  auto found = lines.find(key);
  if (found == lines.end()) {
    const BoardChip chip = WindowsCalendarBoard::event(row, compact);
    found = lines.emplace(key, chipText(chip.text, p.font(), box.width() - 10, fitting)).first;
  }
  paintChip(p, box, WindowsCalendarBoard::eventColor(row), found->second, fm.lineSpacing(), fm.ascent(), hovered);
}

// Past this many bytes of pictures, they are made again (a week at full
// screen keeps a few megabytes).
constexpr std::size_t kPictureBytes = 48u << 20;
// The places and sizes of pictures, in 64ths of a pixel.
constexpr double kSub = 64.0;
// The side of a sheet of pictures, in pixels.
constexpr int kSheetSide = 2048;

}  // namespace

// ----- The chips' pictures ------------------------------------------------------

ChipPictures::Place ChipPictures::reserve(QSize size) {
  if (sheets_.empty() || next_.x() + size.width() > sheets_.back().width()) {
    next_ = QPoint(0, next_.y() + rowHeight_);
    rowHeight_ = 0;
  }
  if (sheets_.empty() || next_.y() + size.height() > sheets_.back().height()) {
    // Untouched pixels cost no memory: each picture clears its own box.
    // The painter ends first: it holds the sheet it was begun on.
    done();
    sheets_.emplace_back(std::max(size.width(), kSheetSide), std::max(size.height(), kSheetSide),
                         QImage::Format_ARGB32_Premultiplied);
    next_ = QPoint(0, 0);
    rowHeight_ = 0;
  }
  const Place place{sheets_.size() - 1, QRect(next_, size)};
  next_.rx() += size.width();
  rowHeight_ = std::max(rowHeight_, size.height());
  bytes_ += static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 4;
  return place;
}

void ChipPictures::paint(QPainter& painter, const QRectF& box, const Json* row, bool hovered, const Draw& draw) {
  // The box's whole pixel, its place inside that pixel and its size.
  double left = std::floor(box.left()), top = std::floor(box.top());
  int fx = static_cast<int>(std::lround((box.left() - left) * kSub));
  int fy = static_cast<int>(std::lround((box.top() - top) * kSub));
  if (fx == static_cast<int>(kSub)) fx = 0, left += 1;
  if (fy == static_cast<int>(kSub)) fy = 0, top += 1;
  const std::int64_t w = std::llround(box.width() * kSub), h = std::llround(box.height() * kSub);
  const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const Key key{row, w, h, fx, fy, hovered, static_cast<int>(std::lround(scale * 100))};
  const QRectF inside(fx / kSub, fy / kSub, static_cast<double>(w) / kSub, static_cast<double>(h) / kSub);
  const QSizeF logical(std::ceil(inside.right()) + 1, std::ceil(inside.bottom()) + 1);
  auto found = pictures_.find(key);
  if (found == pictures_.end()) {
    const QSize pixels(static_cast<int>(std::ceil(logical.width() * scale)),
                       static_cast<int>(std::ceil(logical.height() * scale)));
    const Place place = reserve(pixels);
    // One painter serves every picture made on the sheet during a paint.
    if (!painter_) {
      painter_ = std::make_unique<QPainter>(&sheets_[place.sheet]);
      // A paint draws in one font: set once (a font set costs a lookup).
      painter_->setFont(painter.font());
    }
    QPainter& picture = *painter_;
    picture.save();
    picture.setCompositionMode(QPainter::CompositionMode_Source);
    picture.fillRect(place.box, Qt::transparent);
    picture.setCompositionMode(QPainter::CompositionMode_SourceOver);
    picture.setClipRect(place.box);
    picture.translate(place.box.topLeft());
    picture.scale(scale, scale);
    picture.setRenderHint(QPainter::Antialiasing, true);
    draw(picture, inside);
    picture.restore();
    found = pictures_.emplace(key, place).first;
  }
  const Place& place = found->second;
  painter.drawImage(QRectF(QPointF(left, top), QSizeF(place.box.size()) / scale), sheets_[place.sheet],
                    QRectF(place.box));
}

void ChipPictures::done() { painter_.reset(); }

void ChipPictures::clear() {
  done();
  pictures_.clear();
  sheets_.clear();
  next_ = QPoint();
  rowHeight_ = 0;
  bytes_ = 0;
}

void ChipPictures::bound() {
  if (bytes_ > kPictureBytes) clear();
}

// ----- The time grid ------------------------------------------------------------

CalendarTimeCanvas::CalendarTimeCanvas(WindowsCalendarBoard* board) : QWidget(board), board_(board) {
  setObjectName("agendaTimeGrid");
  setMouseTracking(true);
  // Every pixel is painted here (the hours' column, then the slots): no
  // background fill under a grid that covers it anyway.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  const BoardHours h = board->hours_;
  setFixedHeight((h.closing - h.opening) * WindowsCalendarBoard::kPixelsPerMinute);
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
}

double CalendarTimeCanvas::columnWidth() const {
  return (width() - WindowsCalendarBoard::kFirstColumn) / double(std::max<std::size_t>(1, board_->days_.size()));
}

QRectF CalendarTimeCanvas::chipBox(const WindowsCalendarBoard::Chip& chip) const {
  const double w = columnWidth();
  QRectF box = WindowsCalendarBoard::chipRect(chip.startMinute, chip.endMinute, chip.column, chip.columns,
                                              board_->hours_, w);
  box.translate(WindowsCalendarBoard::kFirstColumn + chip.day * w, 0);
  return box;
}

QRectF CalendarTimeCanvas::slotBox(int day, int minute) const {
  const BoardHours h = board_->hours_;
  const double w = columnWidth();
  const double height = std::max(std::min(h.closing - minute, 30) * WindowsCalendarBoard::kPixelsPerMinute, 2);
  return QRectF(WindowsCalendarBoard::kFirstColumn + day * w, (minute - h.opening) * 2.0, w, height);
}

// The topmost chip under the point (chips drawn later lie above).
int CalendarTimeCanvas::chipAt(const QPointF& at) const {
  const auto& chips = board_->chips_;
  for (int i = static_cast<int>(chips.size()) - 1; i >= 0; --i)
    if (chipBox(chips[static_cast<std::size_t>(i)]).contains(at)) return i;
  return -1;
}

// New rows on the same grid; rows of the same source keep their cut texts.
void CalendarTimeCanvas::refresh(bool sameSource) {
  if (!sameSource) {
    lines_.clear();
    pictures_.clear();
  }
  hovered_ = -1;
  update();
}

std::optional<std::pair<int, int>> CalendarTimeCanvas::slotAt(const QPointF& at) const {
  if (at.x() < WindowsCalendarBoard::kFirstColumn) return std::nullopt;
  const BoardHours h = board_->hours_;
  const int day = static_cast<int>((at.x() - WindowsCalendarBoard::kFirstColumn) / columnWidth());
  if (day < 0 || day >= static_cast<int>(board_->days_.size())) return std::nullopt;
  const int minute = h.opening + static_cast<int>(at.y() / WindowsCalendarBoard::kPixelsPerMinute);
  if (minute < h.opening || minute >= h.closing) return std::nullopt;
  return std::pair{day, h.opening + (minute - h.opening) / 30 * 30};
}

void CalendarTimeCanvas::resizeEvent(QResizeEvent* event) {
  lines_.clear();
  pictures_.clear();
  QWidget::resizeEvent(event);
}

// The cut texts and pictures follow the font (and the theme, to be safe).
void CalendarTimeCanvas::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
    lines_.clear();
    pictures_.clear();
  }
  QWidget::changeEvent(event);
}

void CalendarTimeCanvas::paintEvent(QPaintEvent* event) {
  pictures_.bound();
  QPainter p(this);
  const GridColours colours = gridColours(this);
  const QRectF dirty = event->rect();
  const BoardHours h = board_->hours_;
  const double w = columnWidth();
  const QRectF hoursColumn(0, 0, WindowsCalendarBoard::kFirstColumn, height());
  if (hoursColumn.intersects(dirty)) p.fillRect(hoursColumn & dirty, palette().brush(backgroundRole()));
  // Hour labels.
  p.setPen(desktop_ui::desktopMuted(this));
  const QFontMetricsF fm(font());
  for (int m = h.opening; m < h.closing; m += 30) {
    const double y = (m - h.opening) * 2.0;
    if (y > dirty.bottom() || y + fm.height() < dirty.top()) continue;
    // Right-aligned by its width: a plain text run, no layout.
    const QString label = WindowsCalendarBoard::minuteLabel(m);
    p.drawText(QPointF(WindowsCalendarBoard::kFirstColumn - 8 - fm.horizontalAdvance(label), y + fm.ascent()), label);
  }
  // Slots: the cells tile the grid, so one fill under all of them, then
  // each half hour's line across the days and each day's line down the
  // hours in one batch (a fill and two lines per cell cost the raster
  // engine a call each).
  const double left = WindowsCalendarBoard::kFirstColumn;
  const QRectF grid(left, 0, width() - left, height());
  if (grid.intersects(dirty)) {
    p.fillRect(grid & dirty, colours.cell);
    QVector<QLineF> lines;
    for (int m = h.opening; m < h.closing; m += 30) {
      const double y = (m - h.opening) * 2.0;
      if (y >= dirty.top() - 1 && y <= dirty.bottom() + 1) lines.append(QLineF(left, y, grid.right(), y));
    }
    for (std::size_t d = 0; d < board_->days_.size(); ++d) {
      const double x = left + static_cast<double>(d) * w;
      if (x >= dirty.left() - 1 && x <= dirty.right() + 1) lines.append(QLineF(x, 0, x, height()));
    }
    p.setPen(colours.line);
    p.drawLines(lines);
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  const auto& chips = board_->chips_;
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const QRectF box = chipBox(chips[i]);
    if (!box.intersects(dirty)) continue;
    const WindowsCalendarBoard::Item& item = board_->items_[static_cast<std::size_t>(chips[i].item)];
    const bool hovered = hovered_ == static_cast<int>(i);
    pictures_.paint(p, box, item.row, hovered, [&](QPainter& into, const QRectF& inside) {
      drawChip(into, inside, *item.row, false, hovered, lines_);
    });
  }
  pictures_.done();
}

void CalendarTimeCanvas::mouseMoveEvent(QMouseEvent* event) {
  const int now = chipAt(event->position());
  if (now != hovered_) {
    const auto& chips = board_->chips_;
    if (hovered_ >= 0) update(chipBox(chips[static_cast<std::size_t>(hovered_)]).toAlignedRect().adjusted(-1, -1, 1, 1));
    hovered_ = now;
    if (hovered_ >= 0) update(chipBox(chips[static_cast<std::size_t>(hovered_)]).toAlignedRect().adjusted(-1, -1, 1, 1));
  }
  const bool reacts = now >= 0 || (board_->onSlot_ && slotAt(event->position()));
  setCursor(reacts ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CalendarTimeCanvas::leaveEvent(QEvent* event) {
  if (hovered_ >= 0) update();
  hovered_ = -1;
  QWidget::leaveEvent(event);
}

void CalendarTimeCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int chip = chipAt(event->position());
  if (chip >= 0) {
    const Json row = *board_->items_[static_cast<std::size_t>(board_->chips_[static_cast<std::size_t>(chip)].item)].row;
    if (board_->onOpen_) board_->onOpen_(row);
    return;
  }
  if (!board_->onSlot_) return;
  if (const auto slot = slotAt(event->position())) {
    const QDate day = board_->days_[static_cast<std::size_t>(slot->first)];
    board_->onSlot_(WindowsCalendarBoard::midnight(day).addSecs(slot->second * 60));
  }
}

bool CalendarTimeCanvas::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const int chip = chipAt(help->pos());
    if (chip >= 0) {
      const auto& item = board_->items_[static_cast<std::size_t>(board_->chips_[static_cast<std::size_t>(chip)].item)];
      QToolTip::showText(help->globalPos(), WindowsCalendarBoard::event(*item.row).tooltip, this,
                         chipBox(board_->chips_[static_cast<std::size_t>(chip)]).toAlignedRect());
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(e);
}

CalendarMonthCanvas::CalendarMonthCanvas(WindowsCalendarBoard* board) : QWidget(board), board_(board) {
  setObjectName("agendaMonthGrid");
  setMouseTracking(true);
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  const int weeks = board->shape_.cells / 7;
  setFixedHeight(weeks * WindowsCalendarBoard::kMonthCellHeight + 1);
  scroll_.assign(static_cast<std::size_t>(board->shape_.cells), 0.0);
}

QRectF CalendarMonthCanvas::cellBox(int cell) const {
  const double w = (width() - 1) / 7.0;
  return QRectF((cell % 7) * w, (cell / 7) * double(WindowsCalendarBoard::kMonthCellHeight), w,
                WindowsCalendarBoard::kMonthCellHeight);
}

// The day index (from 0) of a cell, or -1 for a blank.
int CalendarMonthCanvas::dayOf(int cell) const {
  const auto& s = board_->shape_;
  return cell < s.blanks || cell >= s.blanks + s.days ? -1 : cell - s.blanks;
}

QRectF CalendarMonthCanvas::listBox(int cell) const {
  const QRectF c = cellBox(cell);
  return QRectF(c.left() + 1, c.top() + kNumberHeight, c.width() - 1, c.height() - kNumberHeight - 1);
}

QRectF CalendarMonthCanvas::chipBox(int cell, int position) const {
  const QRectF list = listBox(cell);
  const double top = list.top() + kMargin + position * (chipHeight() + kMargin) - scroll_[static_cast<std::size_t>(cell)];
  return QRectF(list.left() + kMargin, top, list.width() - 2 * kMargin, chipHeight());
}

int CalendarMonthCanvas::cellAt(const QPointF& at) const {
  if (at.x() < 0 || at.y() < 0) return -1;
  const int col = static_cast<int>(at.x() / ((width() - 1) / 7.0));
  const int rowIndex = static_cast<int>(at.y() / WindowsCalendarBoard::kMonthCellHeight);
  const int cell = rowIndex * 7 + std::min(col, 6);
  return cell < board_->shape_.cells ? cell : -1;
}

// The row position under the point inside a day cell's list, or -1.
int CalendarMonthCanvas::chipAt(int cell, const QPointF& at) const {
  const int day = dayOf(cell);
  if (day < 0 || !listBox(cell).contains(at)) return -1;
  const auto& list = board_->byDay_[static_cast<std::size_t>(day)];
  for (std::size_t i = 0; i < list.size(); ++i)
    if (chipBox(cell, static_cast<int>(i)).contains(at)) return static_cast<int>(i);
  return -1;
}

// New rows in the same month: the lists start from their top again; rows
// of the same source keep their cut texts.
void CalendarMonthCanvas::refresh(bool sameSource) {
  if (!sameSource) {
    lines_.clear();
    pictures_.clear();
  }
  hovered_ = {-1, -1};
  std::fill(scroll_.begin(), scroll_.end(), 0.0);
  update();
}

QRectF CalendarMonthCanvas::numberBox(int cell) const {
  const QRectF c = cellBox(cell);
  return QRectF(c.left() + 6, c.top() + 3, 28, kNumberHeight - 4);
}

void CalendarMonthCanvas::resizeEvent(QResizeEvent* event) {
  lines_.clear();
  pictures_.clear();
  QWidget::resizeEvent(event);
}

void CalendarMonthCanvas::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
    lines_.clear();
    pictures_.clear();
  }
  QWidget::changeEvent(event);
}

void CalendarMonthCanvas::paintEvent(QPaintEvent* event) {
  pictures_.bound();
  QPainter p(this);
  const GridColours colours = gridColours(this);
  const QRectF dirty = event->rect();
  const QFontMetricsF fm(font());
  QFont bold = font();
  bold.setBold(true);
  for (int cell = 0; cell < board_->shape_.cells; ++cell) {
    const QRectF box = cellBox(cell);
    if (!box.intersects(dirty)) continue;
    const int day = dayOf(cell);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(box, day < 0 ? colours.blank : colours.cell);
    p.setPen(colours.line);
    p.drawRect(box);
    if (day < 0) continue;
    p.setFont(bold);
    p.setPen(colours.number);
    p.drawText(numberBox(cell), Qt::AlignLeft | Qt::AlignVCenter, QString::number(day + 1));
    p.setFont(font());
    const QRectF list = listBox(cell);
    p.save();
    // Whole pixels: the raster engine's fast clip.
    p.setClipRect(list.toAlignedRect().adjusted(0, 0, -1, -1));
    p.setRenderHint(QPainter::Antialiasing, true);
    const auto& rows = board_->byDay_[static_cast<std::size_t>(day)];
    const double step = chipHeight() + kMargin;
    const int first = std::max(0, static_cast<int>((scroll_[static_cast<std::size_t>(cell)]) / step));
    for (int i = first; i < static_cast<int>(rows.size()); ++i) {
      const QRectF chipBoxed = chipBox(cell, i);
      if (chipBoxed.top() > list.bottom()) break;
      const auto& item = board_->items_[static_cast<std::size_t>(rows[static_cast<std::size_t>(i)])];
      const bool hovered = hovered_ == std::pair{cell, i};
      pictures_.paint(p, chipBoxed, item.row, hovered, [&](QPainter& into, const QRectF& inside) {
        drawChip(into, inside, *item.row, true, hovered, lines_);
      });
    }
    p.restore();
  }
  pictures_.done();
}

void CalendarMonthCanvas::wheelEvent(QWheelEvent* event) {
  const int cell = cellAt(event->position());
  const int day = cell >= 0 ? dayOf(cell) : -1;
  if (day < 0) return QWidget::wheelEvent(event);
  const double content =
      board_->byDay_[static_cast<std::size_t>(day)].size() * (chipHeight() + kMargin) + kMargin;
  const double room = listBox(cell).height();
  double& offset = scroll_[static_cast<std::size_t>(cell)];
  const double limit = std::max(0.0, content - room);
  const double next = std::clamp(offset - event->angleDelta().y() / 120.0 * (chipHeight() + kMargin), 0.0, limit);
  // A cell whose list cannot move lets the page scroll.
  if (next == offset) return QWidget::wheelEvent(event);
  offset = next;
  update(listBox(cell).toAlignedRect());
  event->accept();
}

void CalendarMonthCanvas::mouseMoveEvent(QMouseEvent* event) {
  const int cell = cellAt(event->position());
  const int chip = cell >= 0 ? chipAt(cell, event->position()) : -1;
  const std::pair<int, int> now = chip >= 0 ? std::pair{cell, chip} : std::pair{-1, -1};
  if (now != hovered_) {
    if (hovered_.first >= 0) update(listBox(hovered_.first).toAlignedRect());
    hovered_ = now;
    if (hovered_.first >= 0) update(listBox(hovered_.first).toAlignedRect());
  }
  const bool onNumber = cell >= 0 && dayOf(cell) >= 0 && numberBox(cell).contains(event->position());
  setCursor(chip >= 0 || onNumber ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CalendarMonthCanvas::leaveEvent(QEvent* event) {
  if (hovered_.first >= 0) update(listBox(hovered_.first).toAlignedRect());
  hovered_ = {-1, -1};
  QWidget::leaveEvent(event);
}

void CalendarMonthCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int cell = cellAt(event->position());
  const int day = cell >= 0 ? dayOf(cell) : -1;
  if (day < 0) return;
  const int chip = chipAt(cell, event->position());
  if (chip >= 0) {
    const auto& rows = board_->byDay_[static_cast<std::size_t>(day)];
    const Json row = *board_->items_[static_cast<std::size_t>(rows[static_cast<std::size_t>(chip)])].row;
    if (board_->onOpen_) board_->onOpen_(row);
    return;
  }
  if (numberBox(cell).contains(event->position()) && board_->onDay_)
    board_->onDay_(WindowsCalendarBoard::midnight(board_->shape_.first.addDays(day)));
}

bool CalendarMonthCanvas::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const int cell = cellAt(help->pos());
    const int chip = cell >= 0 ? chipAt(cell, help->pos()) : -1;
    if (chip >= 0) {
      const auto& rows = board_->byDay_[static_cast<std::size_t>(dayOf(cell))];
      const auto& item = board_->items_[static_cast<std::size_t>(rows[static_cast<std::size_t>(chip)])];
      QToolTip::showText(help->globalPos(), WindowsCalendarBoard::event(*item.row, true).tooltip, this,
                         chipBox(cell, chip).toAlignedRect());
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QWidget::event(e);
}

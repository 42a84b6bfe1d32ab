#include "app/agenda/windows_calendar_board.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimeZone>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/data/business_api.h"
#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_desktop_style.h"

namespace {

const Json& member(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

int digits(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The service's own form ("2025-03-05 14:30" or with seconds) without the
// cost of a general parse; anything else goes to the store's reading.
QDateTime readDateTime(const Json& value) {
  if (!value.is_string()) {
    if (value.is_null()) return QDateTime();
    return calendar_store::parseDateTime(catalog_cache::textOf(value));
  }
  const std::string& text = value.get_ref<const std::string&>();
  const std::size_t n = text.size();
  if ((n == 16 || n == 19) && text[4] == '-' && text[7] == '-' && (text[10] == ' ' || text[10] == 'T') &&
      text[13] == ':' && (n == 16 || text[16] == ':')) {
    const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = n == 19 ? digits(text, 17, 2) : 0;
    if (y >= 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && s >= 0) {
      const QDate date(y, mo, d);
      const QTime time(h, mi, s);
      if (date.isValid() && time.isValid()) return QDateTime(date, time, QTimeZone::utc());
      return QDateTime();
    }
  }
  return calendar_store::parseDateTime(text);
}

int statusOf(const Json& row) {
  const double value = business_api::number(member(member(row, "values"), "statut"));
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(std::trunc(value), 0.0, 4.0));
}

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

const QString kDayNames[7] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"};

const QColor kChipText(0x15, 0x2C, 0x55);
const QColor kChipBorder(0xB4, 0xC2, 0xD3);
const QColor kGridLine(0xDD, 0xE3, 0xEA);
const QColor kBlank(0xF4, 0xF7, 0xFA);

// The chip's text cut into at most `maxLines` lines of `width`, at word
// boundaries where a word fits (a narrow chip breaks inside a long word
// rather than hiding it); the last line ends with "…" when text is left.
QStringList chipLines(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList lines;
  if (width <= 1 || maxLines <= 0) return lines;
  const QFontMetricsF metrics(font);
  // Most chips hold their text on one line: no layout needed.
  if (metrics.horizontalAdvance(text) <= width) return QStringList{text.trimmed()};
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const bool last = static_cast<int>(lines.size()) == maxLines - 1;
    const QString piece = last ? text.mid(line.textStart()) : text.mid(line.textStart(), line.textLength());
    lines << metrics.elidedText(piece.trimmed(), Qt::ElideRight, width);
    if (last) break;
  }
  layout.endLayout();
  return lines;
}

// The lines that fit in a chip of that height (at least one).
int linesFitting(double height, double lineHeight, int maxLines) {
  return std::clamp(static_cast<int>((height - 5) / lineHeight), 1, maxLines);
}

void paintChip(QPainter& p, const QRectF& box, const QColor& fill, const QStringList& lines, double lineHeight,
               double ascent, bool hovered) {
  p.setPen(QPen(hovered ? kChipText : kChipBorder, 1));
  p.setBrush(fill);
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
  p.setPen(kChipText);
  // The lines are cut to the width and counted to the height beforehand:
  // no clip, which costs the raster engine a mask on fractional boxes.
  const QRectF inner = box.adjusted(6, 3, -4, -2);
  double y = inner.top() + ascent;
  for (const QString& line : lines) {
    p.drawText(QPointF(inner.left(), y), line);
    y += lineHeight;
  }
}

}  // namespace

// ----- The shared rows ---------------------------------------------------------

AgendaRows::AgendaRows() : all_(std::make_shared<const Json>(Json::array())) {}

AgendaRows::AgendaRows(Json rows)
    : all_(std::make_shared<const Json>(rows.is_array() ? std::move(rows) : Json::array())) {}

AgendaRows::AgendaRows(std::shared_ptr<const Json> all, std::vector<std::size_t> picked)
    : all_(all && all->is_array() ? std::move(all) : std::make_shared<const Json>(Json::array())) {
  // Positions past the rows are none of them.
  std::erase_if(picked, [this](std::size_t at) { return at >= all_->size(); });
  picked_ = std::make_shared<const std::vector<std::size_t>>(std::move(picked));
}

std::size_t AgendaRows::size() const { return picked_ ? picked_->size() : all_->size(); }

const Json& AgendaRows::operator[](std::size_t index) const {
  return (*all_)[picked_ ? (*picked_)[index] : index];
}

Json AgendaRows::toJson() const {
  if (!picked_) return *all_;
  Json out = Json::array();
  for (std::size_t at : *picked_) out.push_back((*all_)[at]);
  return out;
}

bool AgendaRows::operator==(const AgendaRows& other) const {
  if (all_ != other.all_) return false;
  if (picked_ == other.picked_) return true;
  if (!picked_ || !other.picked_) return size() == all_->size() && other.size() == all_->size() && [&] {
    const auto& some = picked_ ? *picked_ : *other.picked_;
    for (std::size_t i = 0; i < some.size(); ++i)
      if (some[i] != i) return false;
    return true;
  }();
  return *picked_ == *other.picked_;
}

// ----- The rules -------------------------------------------------------------

std::optional<QDateTime> WindowsCalendarBoard::start(const Json& row) {
  const QDateTime at = readDateTime(member(member(row, "values"), "date_heure"));
  if (!at.isValid()) return std::nullopt;
  return at;
}

QDateTime WindowsCalendarBoard::finish(const Json& row) {
  const std::optional<QDateTime> from = start(row);
  if (!from) return QDateTime();
  const QDateTime to = readDateTime(member(member(row, "values"), "adateheure"));
  if (to.isValid() && to > *from) return to;
  return from->addSecs(30 * 60);
}

Json WindowsCalendarBoard::events(const Json& rows, const QDate& date) {
  std::vector<std::pair<QDateTime, const Json*>> found;
  if (rows.is_array()) {
    for (const Json& row : rows) {
      const std::optional<QDateTime> at = start(row);
      if (at && at->date() == date) found.emplace_back(*at, &row);
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json out = Json::array();
  for (const auto& [at, row] : found) out.push_back(*row);
  return out;
}

QColor WindowsCalendarBoard::eventColor(const Json& row) {
  static const QColor colours[5] = {QColor(0xE9, 0xF3, 0xFF), QColor(0xE6, 0xF3, 0xFC), QColor(0xFF, 0xE8, 0xE1),
                                    QColor(0xFF, 0xF2, 0xE1), QColor(0xE6, 0xF6, 0xE9)};
  return colours[statusOf(row)];
}

BoardChip WindowsCalendarBoard::event(const Json& row, bool compact) {
  BoardChip chip;
  const std::optional<QDateTime> from = start(row);
  const QString startText = from ? time(*from) : QString();
  const QString title = textOf(member(row, "title"));
  chip.text = startText + QStringLiteral("  ") + title;
  const QString endText = from ? time(finish(row)) : QString();
  chip.tooltip = startText + QStringLiteral(" – ") + endText + QLatin1Char('\n') + title + QLatin1Char('\n') +
                 textOf(member(row, "responsible_name"));
  chip.background = eventColor(row);
  chip.maxLines = compact ? 2 : 4;
  return chip;
}

QString WindowsCalendarBoard::minuteLabel(int minutes) {
  return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString WindowsCalendarBoard::time(const QDateTime& dateTime) {
  return QStringLiteral("%1:%2")
      .arg(dateTime.time().hour(), 2, 10, QLatin1Char('0'))
      .arg(dateTime.time().minute(), 2, 10, QLatin1Char('0'));
}

namespace {

// The overlap layout over (start, end) pairs; gives (column, columns) per entry.
template <typename StartOf, typename EndOf>
std::vector<std::pair<int, int>> overlap(std::size_t count, StartOf startOf, EndOf endOf) {
  std::vector<std::pair<int, int>> out(count);
  std::vector<std::size_t> cluster;
  std::optional<QDateTime> clusterEnd;
  auto close = [&] {
    std::vector<QDateTime> columnEnds;
    std::vector<int> columnOf;
    for (std::size_t index : cluster) {
      const QDateTime s = startOf(index);
      std::size_t column = 0;
      while (column < columnEnds.size() && columnEnds[column] > s) ++column;
      if (column == columnEnds.size()) {
        columnEnds.push_back(endOf(index));
      } else {
        columnEnds[column] = endOf(index);
      }
      columnOf.push_back(static_cast<int>(column));
    }
    for (std::size_t i = 0; i < cluster.size(); ++i)
      out[cluster[i]] = {columnOf[i], static_cast<int>(columnEnds.size())};
    cluster.clear();
    clusterEnd.reset();
  };
  for (std::size_t index = 0; index < count; ++index) {
    if (clusterEnd && startOf(index) >= *clusterEnd) close();
    cluster.push_back(index);
    const QDateTime e = endOf(index);
    if (!clusterEnd || e > *clusterEnd) clusterEnd = e;
  }
  if (!cluster.empty()) close();
  return out;
}

}  // namespace

std::vector<BoardPlacement> WindowsCalendarBoard::positioned(const Json& rows) {
  std::vector<BoardPlacement> out;
  if (!rows.is_array()) return out;
  std::vector<QDateTime> starts, ends;
  std::vector<const Json*> kept;
  for (const Json& row : rows) {
    const std::optional<QDateTime> at = start(row);
    if (!at) continue;
    kept.push_back(&row);
    starts.push_back(*at);
    ends.push_back(finish(row));
  }
  const auto layout = overlap(
      kept.size(), [&](std::size_t i) { return starts[i]; }, [&](std::size_t i) { return ends[i]; });
  for (std::size_t i = 0; i < kept.size(); ++i) out.push_back({layout[i].first, layout[i].second, *kept[i]});
  return out;
}

BoardHours WindowsCalendarBoard::hours(int opening, int closing) {
  BoardHours out;
  out.opening = std::clamp(opening, 0, 1439);
  if (closing > out.opening) {
    out.closing = std::clamp(closing, out.opening + 1, 1440);
  } else {
    out.closing = out.opening < 960 ? 960 : 1440;
  }
  return out;
}

std::vector<int> WindowsCalendarBoard::halfHours(BoardHours h) {
  std::vector<int> out;
  for (int m = h.opening; m < h.closing; m += 30) out.push_back(m);
  return out;
}

std::vector<QDate> WindowsCalendarBoard::gridDays(const QDate& focus, const QString& view) {
  if (view == QLatin1String("week")) {
    const QDate monday = focus.addDays(1 - focus.dayOfWeek());
    std::vector<QDate> out;
    for (int i = 0; i < 7; ++i) out.push_back(monday.addDays(i));
    return out;
  }
  return {focus};
}

QDateTime WindowsCalendarBoard::midnight(const QDate& day) { return QDateTime(day, QTime(0, 0), QTimeZone::utc()); }

QString WindowsCalendarBoard::slotKey(const QDate& day, int minute) {
  return QStringLiteral("agenda-slot-%1-%2").arg(midnight(day).toMSecsSinceEpoch()).arg(minute);
}

int WindowsCalendarBoard::minutesOn(const QDate& day, const QDateTime& at) {
  return static_cast<int>(midnight(day).secsTo(at) / 60);
}

WindowsCalendarBoard::MonthShape WindowsCalendarBoard::monthShape(const QDate& focus) {
  MonthShape shape;
  shape.first = QDate(focus.year(), focus.month(), 1);
  shape.blanks = shape.first.dayOfWeek() - 1;
  shape.days = shape.first.daysInMonth();
  shape.cells = (shape.blanks + shape.days + 6) / 7 * 7;
  return shape;
}

QRectF WindowsCalendarBoard::chipRect(int startMinute, int endMinute, int column, int columns, BoardHours h,
                                      double columnWidth) {
  const int from = std::clamp(startMinute, h.opening, h.closing);
  const int to = std::clamp(endMinute, h.opening, h.closing);
  const double top = (from - h.opening) * kPixelsPerMinute;
  const double height = std::max<double>((to - from) * kPixelsPerMinute - 2, kMinChipHeight);
  const double share = columnWidth / std::max(1, columns);
  const double left = column * share + 2;
  const double width = std::max(share - 4, 1.0);
  return QRectF(left, top, width, height);
}

std::vector<WindowsCalendarBoard::OutOfHours> WindowsCalendarBoard::outOfHours() const {
  std::vector<OutOfHours> out;
  if (month_) return out;
  for (std::size_t d = 0; d < days_.size(); ++d) {
    for (int index : byDay_[d]) {
      const Item& item = items_[static_cast<std::size_t>(index)];
      const int startClock = item.start.time().hour() * 60 + item.start.time().minute();
      if (startClock < hours_.opening || minutesOn(days_[d], item.end) > hours_.closing) {
        const QString line = QStringLiteral("%1/%2 · %3 · %4")
                                 .arg(item.start.date().day())
                                 .arg(item.start.date().month())
                                 .arg(time(item.start), textOf(member(*item.row, "title")));
        out.push_back({*item.row, line});
      }
    }
  }
  return out;
}

// ----- The painted grids ------------------------------------------------------

// A chip's cut text is kept per row, width (in quarter pixels) and lines:
// a keystroke that keeps a row on screen does not lay its text out again.
using CutKey = std::tuple<const Json*, int, int>;

class CalendarTimeCanvas : public QWidget {
 public:
  explicit CalendarTimeCanvas(WindowsCalendarBoard* board) : QWidget(board), board_(board) {
    setObjectName("agendaTimeGrid");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const BoardHours h = board->hours_;
    setFixedHeight((h.closing - h.opening) * WindowsCalendarBoard::kPixelsPerMinute);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
  }

  double columnWidth() const {
    return (width() - WindowsCalendarBoard::kFirstColumn) / double(std::max<std::size_t>(1, board_->days_.size()));
  }
  QRectF chipBox(const WindowsCalendarBoard::Chip& chip) const {
    const double w = columnWidth();
    QRectF box = WindowsCalendarBoard::chipRect(chip.startMinute, chip.endMinute, chip.column, chip.columns,
                                                board_->hours_, w);
    box.translate(WindowsCalendarBoard::kFirstColumn + chip.day * w, 0);
    return box;
  }
  QRectF slotBox(int day, int minute) const {
    const BoardHours h = board_->hours_;
    const double w = columnWidth();
    const double height = std::max(std::min(h.closing - minute, 30) * WindowsCalendarBoard::kPixelsPerMinute, 2);
    return QRectF(WindowsCalendarBoard::kFirstColumn + day * w, (minute - h.opening) * 2.0, w, height);
  }
  // The topmost chip under the point (chips drawn later lie above).
  int chipAt(const QPointF& at) const {
    const auto& chips = board_->chips_;
    for (int i = static_cast<int>(chips.size()) - 1; i >= 0; --i)
      if (chipBox(chips[static_cast<std::size_t>(i)]).contains(at)) return i;
    return -1;
  }
  // New rows on the same grid; rows of the same source keep their cut texts.
  void refresh(bool sameSource) {
    if (!sameSource) lines_.clear();
    hovered_ = -1;
    update();
  }
  std::optional<std::pair<int, int>> slotAt(const QPointF& at) const {
    if (at.x() < WindowsCalendarBoard::kFirstColumn) return std::nullopt;
    const BoardHours h = board_->hours_;
    const int day = static_cast<int>((at.x() - WindowsCalendarBoard::kFirstColumn) / columnWidth());
    if (day < 0 || day >= static_cast<int>(board_->days_.size())) return std::nullopt;
    const int minute = h.opening + static_cast<int>(at.y() / WindowsCalendarBoard::kPixelsPerMinute);
    if (minute < h.opening || minute >= h.closing) return std::nullopt;
    return std::pair{day, h.opening + (minute - h.opening) / 30 * 30};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    lines_.clear();
    QWidget::resizeEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    const QRectF dirty = event->rect();
    const BoardHours h = board_->hours_;
    const double w = columnWidth();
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
    // Slots: white cells with their top and left lines.
    for (std::size_t d = 0; d < board_->days_.size(); ++d) {
      const double x = WindowsCalendarBoard::kFirstColumn + d * w;
      if (x > dirty.right() || x + w < dirty.left()) continue;
      for (int m = h.opening; m < h.closing; m += 30) {
        const QRectF box = slotBox(static_cast<int>(d), m);
        if (!box.intersects(dirty)) continue;
        p.fillRect(box, Qt::white);
        p.setPen(kGridLine);
        p.drawLine(box.topLeft(), box.topRight());
        p.drawLine(box.topLeft(), box.bottomLeft());
      }
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    const double lineHeight = fm.lineSpacing();
    const auto& chips = board_->chips_;
    for (std::size_t i = 0; i < chips.size(); ++i) {
      const QRectF box = chipBox(chips[i]);
      if (!box.intersects(dirty)) continue;
      const WindowsCalendarBoard::Item& item = board_->items_[static_cast<std::size_t>(chips[i].item)];
      const int fitting = linesFitting(box.height(), lineHeight, 4);
      const CutKey key{item.row, static_cast<int>(std::lround((box.width() - 10) * 4)), fitting};
      auto found = lines_.find(key);
      if (found == lines_.end()) {
        const BoardChip chip = WindowsCalendarBoard::event(*item.row, false);
        found = lines_.emplace(key, chipLines(chip.text, font(), box.width() - 10, fitting)).first;
      }
      paintChip(p, box, WindowsCalendarBoard::eventColor(*item.row), found->second, lineHeight, fm.ascent(),
                hovered_ == static_cast<int>(i));
    }
  }
  void mouseMoveEvent(QMouseEvent* event) override {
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
  void leaveEvent(QEvent* event) override {
    if (hovered_ >= 0) update();
    hovered_ = -1;
    QWidget::leaveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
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
  bool event(QEvent* e) override {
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

 private:
  WindowsCalendarBoard* board_;
  int hovered_ = -1;
  std::map<CutKey, QStringList> lines_;
};

class CalendarMonthCanvas : public QWidget {
 public:
  static constexpr double kNumberHeight = 24;
  static constexpr double kMargin = 2;

  explicit CalendarMonthCanvas(WindowsCalendarBoard* board) : QWidget(board), board_(board) {
    setObjectName("agendaMonthGrid");
    setMouseTracking(true);
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    const int weeks = board->shape_.cells / 7;
    setFixedHeight(weeks * WindowsCalendarBoard::kMonthCellHeight + 1);
    scroll_.assign(static_cast<std::size_t>(board->shape_.cells), 0.0);
  }

  double chipHeight() const { return 2 * QFontMetricsF(font()).lineSpacing() + 8; }
  QRectF cellBox(int cell) const {
    const double w = (width() - 1) / 7.0;
    return QRectF((cell % 7) * w, (cell / 7) * double(WindowsCalendarBoard::kMonthCellHeight), w,
                  WindowsCalendarBoard::kMonthCellHeight);
  }
  // The day index (from 0) of a cell, or -1 for a blank.
  int dayOf(int cell) const {
    const auto& s = board_->shape_;
    return cell < s.blanks || cell >= s.blanks + s.days ? -1 : cell - s.blanks;
  }
  QRectF listBox(int cell) const {
    const QRectF c = cellBox(cell);
    return QRectF(c.left() + 1, c.top() + kNumberHeight, c.width() - 1, c.height() - kNumberHeight - 1);
  }
  QRectF chipBox(int cell, int position) const {
    const QRectF list = listBox(cell);
    const double top = list.top() + kMargin + position * (chipHeight() + kMargin) - scroll_[static_cast<std::size_t>(cell)];
    return QRectF(list.left() + kMargin, top, list.width() - 2 * kMargin, chipHeight());
  }
  int cellAt(const QPointF& at) const {
    if (at.x() < 0 || at.y() < 0) return -1;
    const int col = static_cast<int>(at.x() / ((width() - 1) / 7.0));
    const int rowIndex = static_cast<int>(at.y() / WindowsCalendarBoard::kMonthCellHeight);
    const int cell = rowIndex * 7 + std::min(col, 6);
    return cell < board_->shape_.cells ? cell : -1;
  }
  // The row position under the point inside a day cell's list, or -1.
  int chipAt(int cell, const QPointF& at) const {
    const int day = dayOf(cell);
    if (day < 0 || !listBox(cell).contains(at)) return -1;
    const auto& list = board_->byDay_[static_cast<std::size_t>(day)];
    for (std::size_t i = 0; i < list.size(); ++i)
      if (chipBox(cell, static_cast<int>(i)).contains(at)) return static_cast<int>(i);
    return -1;
  }
  // New rows in the same month: the lists start from their top again; rows
  // of the same source keep their cut texts.
  void refresh(bool sameSource) {
    if (!sameSource) lines_.clear();
    hovered_ = {-1, -1};
    std::fill(scroll_.begin(), scroll_.end(), 0.0);
    update();
  }
  QRectF numberBox(int cell) const {
    const QRectF c = cellBox(cell);
    return QRectF(c.left() + 6, c.top() + 3, 28, kNumberHeight - 4);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    lines_.clear();
    QWidget::resizeEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    QPainter p(this);
    const QRectF dirty = event->rect();
    const QFontMetricsF fm(font());
    QFont bold = font();
    bold.setBold(true);
    for (int cell = 0; cell < board_->shape_.cells; ++cell) {
      const QRectF box = cellBox(cell);
      if (!box.intersects(dirty)) continue;
      const int day = dayOf(cell);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.fillRect(box, day < 0 ? kBlank : QColor(Qt::white));
      p.setPen(kGridLine);
      p.drawRect(box);
      if (day < 0) continue;
      p.setFont(bold);
      p.setPen(kChipText);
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
        const int fitting = linesFitting(chipBoxed.height(), fm.lineSpacing(), 2);
        const CutKey key{item.row, static_cast<int>(std::lround((chipBoxed.width() - 10) * 4)), fitting};
        auto found = lines_.find(key);
        if (found == lines_.end()) {
          const BoardChip chip = WindowsCalendarBoard::event(*item.row, true);
          found = lines_.emplace(key, chipLines(chip.text, font(), chipBoxed.width() - 10, fitting)).first;
        }
        paintChip(p, chipBoxed, WindowsCalendarBoard::eventColor(*item.row), found->second, fm.lineSpacing(),
                  fm.ascent(), hovered_ == std::pair{cell, i});
      }
      p.restore();
    }
  }
  void wheelEvent(QWheelEvent* event) override {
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
  void mouseMoveEvent(QMouseEvent* event) override {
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
  void leaveEvent(QEvent* event) override {
    if (hovered_.first >= 0) update(listBox(hovered_.first).toAlignedRect());
    hovered_ = {-1, -1};
    QWidget::leaveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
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
  bool event(QEvent* e) override {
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

 private:
  WindowsCalendarBoard* board_;
  std::vector<double> scroll_;  // per cell: how far its list is scrolled
  std::pair<int, int> hovered_{-1, -1};
  std::map<CutKey, QStringList> lines_;
};

// ----- The board -----------------------------------------------------------

WindowsCalendarBoard::WindowsCalendarBoard(QDateTime day, QString view, Json rows, DayAction onDay, RowAction onOpen,
                                           DayAction onSlot, int opening, int closing, QWidget* parent)
    : WindowsCalendarBoard(std::move(day), std::move(view), AgendaRows(std::move(rows)), std::move(onDay),
                           std::move(onOpen), std::move(onSlot), opening, closing, parent) {}

WindowsCalendarBoard::WindowsCalendarBoard(QDateTime day, QString view, AgendaRows rows, DayAction onDay,
                                           RowAction onOpen, DayAction onSlot, int opening, int closing,
                                           QWidget* parent)
    : QWidget(parent),
      day_(std::move(day)),
      view_(std::move(view)),
      rows_(std::move(rows)),
      onDay_(std::move(onDay)),
      onOpen_(std::move(onOpen)),
      onSlot_(std::move(onSlot)),
      month_(view_ == QLatin1String("month")),
      hours_(hours(opening, closing)) {
  setObjectName("agendaBoard");
  const QDate focus = day_.date();
  if (month_) {
    shape_ = monthShape(focus);
    for (int i = 0; i < shape_.days; ++i) days_.push_back(shape_.first.addDays(i));
  } else {
    days_ = gridDays(focus, view_);
  }
  index();
  if (month_) {
    buildMonth();
  } else {
    place();
    buildTimeGrid();
  }
}

void WindowsCalendarBoard::index() {
  items_.clear();
  // One pass over the rows: only those starting on a shown day are parsed
  // whole. A start in the service's form begins with its calendar date,
  // which tells the others apart without reading a date and time.
  const QDate first = days_.front(), last = days_.back();
  const std::string firstText = first.toString(Qt::ISODate).toStdString();
  const std::string lastText = last.toString(Qt::ISODate).toStdString();
  byDay_.assign(days_.size(), {});
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Json& row = rows_[i];
    const Json& value = member(member(row, "values"), "date_heure");
    if (value.is_string()) {
      const std::string& text = value.get_ref<const std::string&>();
      if (text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
          (text.compare(0, 10, firstText) < 0 || text.compare(0, 10, lastText) > 0))
        continue;
    }
    const std::optional<QDateTime> at = start(row);
    if (!at) continue;
    const QDate date = at->date();
    if (date < first || date > last) continue;
    items_.push_back({&row, *at, finish(row)});
    byDay_[static_cast<std::size_t>(first.daysTo(date))].push_back(static_cast<int>(items_.size() - 1));
  }
  for (auto& list : byDay_)
    std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
      return items_[static_cast<std::size_t>(a)].start < items_[static_cast<std::size_t>(b)].start;
    });
}

void WindowsCalendarBoard::setRows(AgendaRows rows) {
  if (rows == rows_) return;
  const bool sameSource = rows.sameSource(rows_);
  rows_ = std::move(rows);
  index();
  if (month_) {
    static_cast<CalendarMonthCanvas*>(canvas_)->refresh(sameSource);
    return;
  }
  place();
  buildOutOfHours();
  static_cast<CalendarTimeCanvas*>(canvas_)->refresh(sameSource);
}

WindowsCalendarBoard::~WindowsCalendarBoard() = default;

void WindowsCalendarBoard::place() {
  chips_.clear();
  for (std::size_t d = 0; d < days_.size(); ++d) {
    std::vector<int> kept;
    for (int index : byDay_[d]) {
      const Item& item = items_[static_cast<std::size_t>(index)];
      if (minutesOn(days_[d], item.end) > hours_.opening && minutesOn(days_[d], item.start) < hours_.closing)
        kept.push_back(index);
    }
    const auto layout = overlap(
        kept.size(), [&](std::size_t i) { return items_[static_cast<std::size_t>(kept[i])].start; },
        [&](std::size_t i) { return items_[static_cast<std::size_t>(kept[i])].end; });
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Item& item = items_[static_cast<std::size_t>(kept[i])];
      chips_.push_back({static_cast<int>(d), kept[i], layout[i].first, layout[i].second, minutesOn(days_[d], item.start),
                        minutesOn(days_[d], item.end)});
    }
  }
}

void WindowsCalendarBoard::buildOutOfHours() {
  const bool open = outToggle_ && outToggle_->isChecked();
  delete outToggle_;
  delete outList_;
  outToggle_ = nullptr;
  outList_ = nullptr;
  const std::vector<OutOfHours> out = outOfHours();
  if (out.empty()) return;
  auto* toggle = new QPushButton(QStringLiteral("%1 activité(s) hors horaires").arg(out.size()), this);
  toggle->setObjectName("agendaOutOfHours");
  toggle->setCheckable(true);
  windows_desktop_style::setButtonKind(toggle, windows_desktop_style::ButtonKind::Text);
  column_->insertWidget(0, toggle, 0, Qt::AlignLeft);
  outToggle_ = toggle;
  outList_ = new QListWidget(this);
  outList_->setObjectName("agendaOutOfHoursList");
  outList_->setUniformItemSizes(true);
  auto rowsOut = std::make_shared<std::vector<Json>>();
  for (const OutOfHours& entry : out) {
    outList_->addItem(entry.line);
    rowsOut->push_back(entry.row);
  }
  // As tall as its lines, up to eight of them; more scroll.
  const int shownLines = std::min<int>(static_cast<int>(out.size()), 8);
  outList_->setFixedHeight(shownLines * std::max(outList_->sizeHintForRow(0), 16) + 2 * outList_->frameWidth() + 4);
  outList_->setVisible(open);
  toggle->setChecked(open);
  connect(toggle, &QPushButton::toggled, outList_, &QWidget::setVisible);
  connect(outList_, &QListWidget::itemClicked, this, [this, rowsOut](QListWidgetItem* item) {
    const int index = outList_->row(item);
    if (index >= 0 && onOpen_) onOpen_((*rowsOut)[static_cast<std::size_t>(index)]);
  });
  column_->insertWidget(1, outList_);
}

void WindowsCalendarBoard::buildTimeGrid() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column_ = column;
  buildOutOfHours();

  // The box: a fixed header over the body that scrolls vertically; the
  // week scrolls sideways below its least width.
  auto* box = new QScrollArea(this);
  box->setObjectName("agendaGridBox");
  box->setFixedHeight(kBoxHeight);
  box->setWidgetResizable(true);
  box->setFrameShape(QFrame::NoFrame);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* inner = new QWidget(box);
  if (days_.size() > 1) inner->setMinimumWidth(kWeekMinWidth);
  auto* innerColumn = new QVBoxLayout(inner);
  innerColumn->setContentsMargins(0, 0, 0, 0);
  innerColumn->setSpacing(0);

  auto* header = new QWidget(inner);
  header->setObjectName("agendaGridHeader");
  header->setFixedHeight(kHeaderHeight);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setSpacing(0);
  auto* hoursCell = new QLabel(minuteLabel(hours_.opening) + QLatin1Char('\n') + minuteLabel(hours_.closing), header);
  hoursCell->setObjectName("agendaGridHours");
  hoursCell->setFixedWidth(kFirstColumn);
  hoursCell->setAlignment(Qt::AlignCenter);
  windows_desktop_style::setTextRole(hoursCell, windows_desktop_style::TextRole::Muted);
  headerRow->addWidget(hoursCell);
  for (const QDate& date : days_) {
    auto* button = new QPushButton(header);
    button->setObjectName(QStringLiteral("agenda-day-%1").arg(midnight(date).toMSecsSinceEpoch()));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    button->setMinimumWidth(1);
    auto* stack = new QVBoxLayout(button);
    stack->setContentsMargins(2, 6, 2, 6);
    stack->setSpacing(2);
    auto* name = new QLabel(kDayNames[date.dayOfWeek() - 1], button);
    auto* number = new QLabel(QString::number(date.day()), button);
    QFont big = number->font();
    big.setBold(true);
    big.setPixelSize(16);
    number->setFont(big);
    for (QLabel* label : {name, number}) {
      label->setAlignment(Qt::AlignCenter);
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      stack->addWidget(label);
    }
    connect(button, &QPushButton::clicked, this, [this, date] {
      if (onDay_) onDay_(midnight(date));
    });
    headerRow->addWidget(button, 1);
  }
  innerColumn->addWidget(header);

  body_ = new QScrollArea(inner);
  body_->setObjectName("agendaGridBody");
  body_->setWidgetResizable(true);
  body_->setFrameShape(QFrame::NoFrame);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  canvas_ = new CalendarTimeCanvas(this);
  body_->setWidget(canvas_);
  innerColumn->addWidget(body_, 1);
  // The header's day buttons stand over the body's columns, beside its scroll bar.
  headerRow->setContentsMargins(0, 0, body_->verticalScrollBar()->sizeHint().width(), 0);
  box->setWidget(inner);
  column->addWidget(box);
}

void WindowsCalendarBoard::buildMonth() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  auto* box = new QScrollArea(this);
  box->setObjectName("agendaMonthBox");
  box->setWidgetResizable(true);
  box->setFrameShape(QFrame::NoFrame);
  box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner = new QWidget(box);
  inner->setMinimumWidth(kMonthMinWidth);
  auto* innerColumn = new QVBoxLayout(inner);
  innerColumn->setContentsMargins(0, 0, 0, 0);
  innerColumn->setSpacing(0);
  auto* header = new QWidget(inner);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 4, 0, 4);
  headerRow->setSpacing(0);
  for (const QString& name : kDayNames) {
    auto* label = new QLabel(name, header);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    windows_desktop_style::setTextRole(label, windows_desktop_style::TextRole::Muted);
    headerRow->addWidget(label, 1);
  }
  innerColumn->addWidget(header);
  canvas_ = new CalendarMonthCanvas(this);
  canvas_->setParent(inner);
  innerColumn->addWidget(canvas_);
  box->setWidget(inner);
  // The box is as tall as the month's weeks (and its sideways scroll bar).
  box->setMinimumHeight(header->sizeHint().height() + canvas_->height() + 18);
  column->addWidget(box);
}

std::vector<WindowsCalendarBoard::DrawnChip> WindowsCalendarBoard::drawnChips() const {
  std::vector<DrawnChip> out;
  if (month_) {
    auto* month = static_cast<CalendarMonthCanvas*>(canvas_);
    for (std::size_t d = 0; d < byDay_.size(); ++d) {
      const int cell = shape_.blanks + static_cast<int>(d);
      for (std::size_t i = 0; i < byDay_[d].size(); ++i)
        out.push_back({static_cast<int>(d), month->chipBox(cell, static_cast<int>(i)),
                       items_[static_cast<std::size_t>(byDay_[d][i])].row, 0, 1});
    }
    return out;
  }
  auto* grid = static_cast<CalendarTimeCanvas*>(canvas_);
  for (const Chip& chip : chips_)
    out.push_back({chip.day, grid->chipBox(chip), items_[static_cast<std::size_t>(chip.item)].row, chip.column,
                   chip.columns});
  return out;
}

QRectF WindowsCalendarBoard::slotRect(int dayIndex, int minute) const {
  if (month_) return QRectF();
  return static_cast<CalendarTimeCanvas*>(canvas_)->slotBox(dayIndex, minute);
}

QRectF WindowsCalendarBoard::monthCellRect(int cell) const {
  if (!month_) return QRectF();
  return static_cast<CalendarMonthCanvas*>(canvas_)->cellBox(cell);
}

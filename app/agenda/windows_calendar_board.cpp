/*
 * Shows planning rows on a day, week or month grid whose days, view and hours are fixed at
 * construction. index() groups the rows by day; a month then goes straight to its canvas, while
 * the other views run place() to keep the rows within the hours and share out columns. setRows()
 * repeats these steps for new rows and refreshes the existing canvas. items_ points at rows
 * reached through rows_, and byDay_ and chips_ hold positions in items_, so after any change of
 * rows_ index() must run first and place() after it.
 */
#include "app/agenda/windows_calendar_board.h"

#include <algorithm>
#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/agenda/windows_calendar_board_canvas.h"
#include "app/agenda/windows_calendar_board_detail.h"
#include "app/ui/windows_desktop_style.h"

using calendar_board_detail::member;

namespace {

// Monday comes first, matching QDate::dayOfWeek(), which runs from 1 to 7; hence the - 1 where a
// date picks its name.
const QString kDayNames[7] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"};

}  // namespace

// ----- The board -----------------------------------------------------------

WindowsCalendarBoard::WindowsCalendarBoard(QDateTime day, QString view, Json rows, DayAction onDay, RowAction onOpen,
                                           DayAction onSlot, int opening, int closing, QWidget* parent)
    : WindowsCalendarBoard(std::move(day), std::move(view), AgendaRows(std::move(rows)), std::move(onDay),
                           std::move(onOpen), std::move(onSlot), opening, closing, parent) {}

// month_ is taken from view_, as the view argument has been moved from. It decides which canvas
// class is made, and the casts of canvas_ in the other methods rely on it never changing
// afterwards.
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
    // With 30 days, days_ runs from first to first plus 29. Blank cells before the first day are
    // not in days_; they are counted in shape_.blanks.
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
  // The rows' starts and ends are read once per loaded list (kept with
  // the rows); every row in order comes by day from their start order.
  const QDate epoch(1970, 1, 1);
  // Days are numbered from 1970 so that a row's place is a subtraction: with first at 19000, a row
  // of day 19002 goes to byDay_[2]. This needs days_ to be consecutive and not empty.
  const std::int64_t first = epoch.daysTo(days_.front()), last = epoch.daysTo(days_.back());
  byDay_.assign(days_.size(), {});
  auto add = [&](const Json& row, const AgendaRows::Fields& fields) {
    items_.push_back({&row, fields.start, fields.end});
    byDay_[static_cast<std::size_t>(fields.day - first)].push_back(static_cast<int>(items_.size() - 1));
  };
  // For a whole list, startingOn() already gives each day's rows in start order, so neither the
  // scan nor the sort below is needed.
  if (rows_.whole()) {
    for (std::int64_t day = first; day <= last; ++day) {
      const auto [from, to] = rows_.startingOn(day);
      for (const std::uint32_t* at = from; at != to; ++at) add(rows_[*at], rows_.fields(*at));
    }
    return;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const AgendaRows::Fields& fields = rows_.fields(i);
    // Besides dropping unreadable rows, this keeps the index into byDay_ within bounds.
    if (!fields.valid || fields.day < first || fields.day > last) continue;
    add(rows_[i], fields);
  }
  // The sort is stable, so rows that start at the same moment keep the order they have in rows_.
  for (auto& list : byDay_)
    std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
      return items_[static_cast<std::size_t>(a)].start < items_[static_cast<std::size_t>(b)].start;
    });
}

void WindowsCalendarBoard::setRows(AgendaRows rows) {
  if (rows == rows_) return;
  // Must be asked before the move below replaces the rows it compares with.
  const bool sameSource = rows.sameSource(rows_);
  rows_ = std::move(rows);
  index();
  if (month_) {
    static_cast<CalendarMonthCanvas*>(canvas_)->refresh(sameSource);
    return;
  }
  // The canvas is refreshed last, once the chips and the out-of-hours entry match the new rows.
  place();
  buildOutOfHours();
  static_cast<CalendarTimeCanvas*>(canvas_)->refresh(sameSource);
}

WindowsCalendarBoard::~WindowsCalendarBoard() = default;

// Turns the rows of each day into chips with minutes counted from that day's midnight: a start at
// 9:30 becomes 570. Day d begins d times 24 hours after the first midnight.
void WindowsCalendarBoard::place() {
  chips_.clear();
  const std::int64_t firstMidnight = midnight(days_.front()).toMSecsSinceEpoch();
  for (std::size_t d = 0; d < days_.size(); ++d) {
    // Whole minutes from the day's midnight, truncated towards zero.
    const std::int64_t dayMidnight = firstMidnight + static_cast<std::int64_t>(d) * 24 * 60 * 60 * 1000;
    auto minutes = [dayMidnight](std::int64_t at) { return static_cast<int>((at - dayMidnight) / 60000); };
    std::vector<int> kept;
    for (int index : byDay_[d]) {
      const Item& item = items_[static_cast<std::size_t>(index)];
      // Both tests are strict. With hours from 420 to 960, a row from 400 to 430 is kept, while
      // one that ends at 420 or starts at 960 is not.
      if (minutes(item.end) > hours_.opening && minutes(item.start) < hours_.closing) kept.push_back(index);
    }
    // Columns are shared out among the kept rows of one day, so a row outside the hours never
    // narrows a visible one. Indexes here count within kept, hence the step through kept[i].
    const auto layout = calendar_board_detail::overlap(
        kept.size(), [&](std::size_t i) { return items_[static_cast<std::size_t>(kept[i])].start; },
        [&](std::size_t i) { return items_[static_cast<std::size_t>(kept[i])].end; });
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Item& item = items_[static_cast<std::size_t>(kept[i])];
      // The minutes are not cut to the hours: the row from 400 to 430 keeps 400 as its start.
      chips_.push_back(
          {static_cast<int>(d), kept[i], layout[i].first, layout[i].second, minutes(item.start), minutes(item.end)});
    }
  }
}

void WindowsCalendarBoard::buildOutOfHours() {
  // Line n of outList_ stands for outRows_[n], so both are emptied together. The empty list is
  // also what lets fillOutOfHours() run again.
  outRows_.clear();
  if (outList_) outList_->clear();
  const std::size_t count = outOfHoursCount();
  // With nothing outside the hours both widgets go, and the null pointers make the next need build
  // them afresh.
  if (count == 0) {
    delete outToggle_;
    delete outList_;
    outToggle_ = nullptr;
    outList_ = nullptr;
    return;
  }
  // Other rows keep the entry's widgets (a keystroke repaints its text
  // alone); an open list is filled again at once.
  if (!outToggle_) {
    auto* toggle = new QPushButton(this);
    toggle->setObjectName("agendaOutOfHours");
    toggle->setCheckable(true);
    windows_desktop_style::setButtonKind(toggle, windows_desktop_style::ButtonKind::Text);
    // Positions 0 and 1 keep the button and its list above the grid, even when they are first made
    // by a later setRows(). column_ must therefore be set before this method runs.
    column_->insertWidget(0, toggle, 0, Qt::AlignLeft);
    outToggle_ = toggle;
    outList_ = new QListWidget(this);
    outList_->setObjectName("agendaOutOfHoursList");
    outList_->setUniformItemSizes(true);
    outList_->setVisible(false);
    connect(toggle, &QPushButton::toggled, this, [this](bool on) {
      // The lines are made when the list is opened; while it stays closed, new rows cost no more
      // than the count in the button's text.
      if (on) fillOutOfHours();
      outList_->setVisible(on);
    });
    connect(outList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      const int index = outList_->row(item);
      if (index < 0 || static_cast<std::size_t>(index) >= outRows_.size() || !onOpen_) return;
      // A copy, because the callback may lead to setRows(), which clears outRows_ while the row is
      // still in use.
      const Json row = outRows_[static_cast<std::size_t>(index)];
      onOpen_(row);
    });
    column_->insertWidget(1, outList_);
  }
  outToggle_->setText(QStringLiteral("%1 activité(s) hors horaires").arg(count));
  if (outToggle_->isChecked()) fillOutOfHours();
}

void WindowsCalendarBoard::fillOutOfHours() {
  // Lines already present are current, since buildOutOfHours() clears the list whenever the rows
  // change. Closing and opening the list thus does not fill it twice.
  if (!outList_ || outList_->count() > 0) return;
  const std::vector<OutOfHours> out = outOfHours();
  for (const OutOfHours& entry : out) {
    outList_->addItem(entry.line);
    outRows_.push_back(entry.row);
  }
  // As tall as its lines, up to eight of them; more scroll.
  const int shownLines = std::min<int>(static_cast<int>(out.size()), 8);
  // With lines of 20 pixels and a frame of 1, three rows give 60 + 2 + 4 = 66 and twelve give 8 *
  // 20 + 2 + 4 = 166. The minimum of 16 covers a missing or tiny size hint.
  outList_->setFixedHeight(shownLines * std::max(outList_->sizeHintForRow(0), 16) + 2 * outList_->frameWidth() + 4);
}

void WindowsCalendarBoard::buildTimeGrid() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // Set before buildOutOfHours(), which inserts its widgets through column_; the grid box is added
  // after them.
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
  // A single day has no least width and simply fills the box.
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
    // The width of the names is ignored, so the equal stretch gives the day columns equal widths
    // whatever their text.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    button->setMinimumWidth(1);
    // Two labels stand inside the button because its own text could not have two fonts.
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
      // The labels cover the button; this lets the mouse reach it for the click and the hover.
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
  // A bar that is always there takes the same width at any height, which the header's right margin
  // below depends on.
  body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  canvas_ = new CalendarTimeCanvas(this);
  // The canvas is made with the board, then setWidget() moves it under the scroll area, which owns
  // it from then on.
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
    // Ignoring the text widths gives seven equal columns, as with the day buttons of the time
    // grid.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    windows_desktop_style::setTextRole(label, windows_desktop_style::TextRole::Muted);
    headerRow->addWidget(label, 1);
  }
  innerColumn->addWidget(header);
  canvas_ = new CalendarMonthCanvas(this);
  // Moves the canvas from the board to the inner widget, so that it scrolls sideways together with
  // the day names.
  canvas_->setParent(inner);
  innerColumn->addWidget(canvas_);
  box->setWidget(inner);
  // The box is as tall as the month's weeks (and its sideways scroll bar).
  box->setMinimumHeight(header->sizeHint().height() + canvas_->height() + 18);
  column->addWidget(box);
}

// Lists the chips with the boxes the canvas gives them. The row pointers come from items_, so they
// hold until the next setRows() or the end of the board.
std::vector<WindowsCalendarBoard::DrawnChip> WindowsCalendarBoard::drawnChips() const {
  std::vector<DrawnChip> out;
  if (month_) {
    auto* month = static_cast<CalendarMonthCanvas*>(canvas_);
    for (std::size_t d = 0; d < byDay_.size(); ++d) {
      // Cells count the blanks before the first day: with two blanks, day index 0 is cell 2. Month
      // chips are stacked and not set side by side, hence column 0 of 1.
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
  // A month has no minute slots, and its canvas is of another class, so the cast below must not be
  // reached.
  if (month_) return QRectF();
  return static_cast<CalendarTimeCanvas*>(canvas_)->slotBox(dayIndex, minute);
}

QRectF WindowsCalendarBoard::monthCellRect(int cell) const {
  // The opposite case: cells exist in the month alone. The cell number includes the leading
  // blanks, as in drawnChips().
  if (!month_) return QRectF();
  return static_cast<CalendarMonthCanvas*>(canvas_)->cellBox(cell);
}

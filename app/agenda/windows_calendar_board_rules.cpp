/*
 * Turns the loaded appointment rows into what the board draws: start and end times, status
 * colours, chip texts, overlap columns, pixel rectangles and the list of appointments outside
 * opening hours. AgendaRows holds the rows behind a shared pointer, together with a cache of the
 * fields read from them, so copies and picks reuse one reading. The rules further down work on
 * plain Json rows and QDateTime, while the cache holds milliseconds and day numbers. Both follow
 * the same two rules: a row without a readable start has no place in time, and an end that is
 * missing or not after the start becomes start plus 30 minutes.
 */
#include "app/agenda/windows_calendar_board.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include <QTimeZone>

#include "app/agenda/windows_calendar_board_detail.h"
#include "app/data/business_api.h"
#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"

namespace calendar_board_detail {

// Returns a reference to one shared null for a missing key or a non-object, so calls can be
// nested, as in member(member(row, "values"), "statut"), without a check between them. A found
// member is a reference into the object, which must outlive it.
const Json& member(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  // As a view, the key is told apart from the others by its length first:
  // the long names of a row's other members are not read (rows are many,
  // and each of them is spread over memory).
  auto it = object.find(std::string_view(key));
  return it == object.end() ? none : *it;
}

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

namespace {

// Reads count decimal digits from position at; the caller has already checked that the text is
// long enough. A single other character gives -1, which no run of digits can give, so "05" is 5
// and "0x" is -1.
int digits(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// The service's own form ("2025-03-05 14:30" or with seconds) without the
// cost of a general parse; anything else goes to the store's reading.
QDateTime readDateTime(const Json& value) {
  if (!value.is_string()) {
    if (value.is_null()) return QDateTime();
    return calendar_store::parseDateTime(catalog_cache::textOf(value));
  }
  const std::string& text = value.get_ref<const std::string&>();
  const std::size_t n = text.size();
  // The length is tested first, which keeps the fixed positions up to 16 inside the text. With 16
  // characters the test at position 16 is skipped, as there are no seconds.
  if ((n == 16 || n == 19) && text[4] == '-' && text[7] == '-' && (text[10] == ' ' || text[10] == 'T') &&
      text[13] == ':' && (n == 16 || text[16] == ':')) {
    const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    const int h = digits(text, 11, 2), mi = digits(text, 14, 2), s = n == 19 ? digits(text, 17, 2) : 0;
    // A field with a non-digit falls through to the store's parser. Digits that form no real date,
    // such as 2025-02-30, end here with an invalid result and are not parsed a second time.
    if (y >= 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && s >= 0) {
      const QDate date(y, mo, d);
      const QTime time(h, mi, s);
      // The digits are taken as UTC, so the clock time stays as written and no daylight saving
      // change can move it.
      if (date.isValid() && time.isValid()) return QDateTime(date, time, QTimeZone::utc());
      return QDateTime();
    }
  }
  return calendar_store::parseDateTime(text);
}

}  // namespace calendar_board_detail

using calendar_board_detail::member;
using calendar_board_detail::readDateTime;
using calendar_board_detail::textOf;

namespace {

// The result is an index into the five event colours, hence the clamp to 0..4: 2.7 gives 2, 9
// gives 4, -1 gives 0. Non-finite values become 0 before the cast, which has no defined result for
// them.
int statusOf(const Json& row) {
  const double value = business_api::number(member(member(row, "values"), "statut"));
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(std::trunc(value), 0.0, 4.0));
}

}  // namespace

// ----- The shared rows ---------------------------------------------------------

// What was read of the loaded rows, filled as rows are asked for.
struct AgendaRows::Reading {
  // The cache is indexed by position in the loaded rows, not by index within a pick, so that picks
  // of the same rows can share it.
  std::vector<Fields> fields;  // per position in the loaded rows
  std::vector<char> read;    // whether that position was read
  bool ordered = false;
  std::vector<std::uint32_t> order;  // positions with a start, by start and position
  // Holds the day of each entry of order, at the same index. Sorting by start makes it ascending
  // too, which the binary search in startingOn relies on.
  std::vector<std::int64_t> orderDays;
};

namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

// readDateTime's instant as wall-clock milliseconds; the service's own
// form is counted straight from its fields (no date and time made).
std::optional<std::int64_t> readMs(const Json& value) {
  using calendar_board_detail::digits;
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    const std::size_t n = text.size();
    if ((n == 16 || n == 19) && text[4] == '-' && text[7] == '-' && (text[10] == ' ' || text[10] == 'T') &&
        text[13] == ':' && (n == 16 || text[16] == ':')) {
      const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
      const int h = digits(text, 11, 2), mi = digits(text, 14, 2), sec = n == 19 ? digits(text, 17, 2) : 0;
      if (y >= 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && sec >= 0) {
        if (!QDate::isValid(y, mo, d) || !QTime::isValid(h, mi, sec)) return std::nullopt;
        // Counts whole days since 1 January 1970: 2025-03-05 gives 20152. The clock is then added
        // in milliseconds, 52,200,000 for 14:30.
        const std::int64_t days = QDate(y, mo, d).toJulianDay() - QDate(1970, 1, 1).toJulianDay();
        return days * kDayMs + ((h * 60 + mi) * 60 + sec) * 1000LL;
      }
    }
  }
  const QDateTime at = readDateTime(value);
  if (!at.isValid()) return std::nullopt;
  return at.toMSecsSinceEpoch();
}

// Reads in one pass what the board needs to place a row. Without a start it returns early: valid
// keeps its default and just the status is filled in.
AgendaRows::Fields readFields(const Json& row) {
  AgendaRows::Fields out;
  const Json& values = member(row, "values");
  const double status = business_api::number(member(values, "statut"));
  // The status is truncated but not clamped here, unlike in statusOf: a 7 stays 7.
  out.status = std::isfinite(status) ? std::trunc(status) : 0;
  const std::optional<std::int64_t> from = readMs(member(values, "date_heure"));
  if (!from) return out;
  out.valid = true;
  out.start = *from;
  const std::optional<std::int64_t> to = readMs(member(values, "adateheure"));
  // Same rule as finish() below, and the two must change together. A start and end both at 14:30
  // give an end of 15:00.
  out.end = to && *to > *from ? *to : out.start + 30 * 60 * 1000;
  // Rounds down for starts before 1970 as well: -1 ms falls on day -1, and so does -86,400,000 ms.
  // Plain division would put -1 ms on day 0, together with 1 January 1970.
  out.day = out.start >= 0 ? out.start / kDayMs : -((-out.start + kDayMs - 1) / kDayMs);
  return out;
}

}  // namespace

AgendaRows::AgendaRows()
    : all_(std::make_shared<const Json>(Json::array())), reading_(std::make_shared<Reading>()) {}

// Anything but an array is replaced by an empty one, so all_ is never null and the other methods
// use it unchecked.
AgendaRows::AgendaRows(Json rows)
    : all_(std::make_shared<const Json>(rows.is_array() ? std::move(rows) : Json::array())),
      reading_(std::make_shared<Reading>()) {}

AgendaRows::AgendaRows(std::shared_ptr<const Json> all, std::vector<std::size_t> picked)
    : all_(all && all->is_array() ? std::move(all) : std::make_shared<const Json>(Json::array())),
      reading_(std::make_shared<Reading>()) {
  // Positions past the rows are none of them.
  std::erase_if(picked, [this](std::size_t at) { return at >= all_->size(); });
  picked_ = std::make_shared<const std::vector<std::size_t>>(std::move(picked));
}

// The positions count in the loaded rows, even when this object is itself a pick: the new pick
// replaces the old one and does not narrow it. The copy shares the cache, so fields already read
// are not read again. Order and duplicates are kept.
AgendaRows AgendaRows::picked(std::vector<std::size_t> positions) const {
  AgendaRows out(*this);
  std::erase_if(positions, [this](std::size_t at) { return at >= all_->size(); });
  out.picked_ = std::make_shared<const std::vector<std::size_t>>(std::move(positions));
  return out;
}

// Sizes the cache on first use. Later calls find the sizes equal and leave it alone, so references
// into fields stay valid.
AgendaRows::Reading& AgendaRows::reading() const {
  Reading& reading = *reading_;
  if (reading.fields.size() != all_->size()) {
    reading.fields.assign(all_->size(), Fields{});
    reading.read.assign(all_->size(), 0);
  }
  return reading;
}

const AgendaRows::Fields& AgendaRows::fields(std::size_t index) const {
  const std::size_t at = positionOf(index);
  Reading& r = reading();
  if (!r.read[at]) {
    r.fields[at] = readFields((*all_)[at]);
    r.read[at] = 1;
  }
  return r.fields[at];
}

// Gives a half-open range of positions whose rows start on that day, counted in days since 1970.
// The positions refer to the loaded rows and ignore a pick. The first call reads and sorts the
// rows; later ones just search. The pointers lead into the shared cache and last as long as it
// does.
std::pair<const std::uint32_t*, const std::uint32_t*> AgendaRows::startingOn(std::int64_t day) const {
  Reading& r = reading();
  if (!r.ordered) {
    r.order.clear();
    for (std::size_t at = 0; at < all_->size(); ++at) {
      if (!r.read[at]) {
        r.fields[at] = readFields((*all_)[at]);
        r.read[at] = 1;
      }
      if (r.fields[at].valid) r.order.push_back(static_cast<std::uint32_t>(at));
    }
    // Positions were added in ascending order, so the stable sort leaves rows with the same start
    // in their loaded order.
    std::stable_sort(r.order.begin(), r.order.end(), [&r](std::uint32_t a, std::uint32_t b) {
      return r.fields[a].start < r.fields[b].start;
    });
    r.orderDays.clear();
    r.orderDays.reserve(r.order.size());
    for (std::uint32_t at : r.order) r.orderDays.push_back(r.fields[at].day);
    r.ordered = true;
  }
  // With days 20151, 20152, 20152, 20153, a search for 20152 gives entries 1 up to but not
  // including 3. A day without rows gives two equal pointers.
  const auto range = std::equal_range(r.orderDays.begin(), r.orderDays.end(), day);
  const std::uint32_t* base = r.order.data();
  return {base + (range.first - r.orderDays.begin()), base + (range.second - r.orderDays.begin())};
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

// Compares which array is shared, not its contents: two separately loaded arrays with equal rows
// count as different. That keeps the comparison cheap.
bool AgendaRows::operator==(const AgendaRows& other) const {
  if (all_ != other.all_) return false;
  if (picked_ == other.picked_) return true;
  // A pick equals the unpicked rows when it lists each position in order: of three rows, {0, 1, 2}
  // is equal and {0, 2, 1} is not.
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

// An appointment belongs to the day it starts on, even if it runs past midnight. Pointers are
// sorted rather than rows, so a row is copied once, into the result.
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

// The index is the status from statusOf; a sixth colour would need a wider clamp there.
const std::array<QColor, 5>& WindowsCalendarBoard::eventColors() {
  static const std::array<QColor, 5> colours = {QColor(0xE9, 0xF3, 0xFF), QColor(0xE6, 0xF3, 0xFC),
                                                QColor(0xFF, 0xE8, 0xE1), QColor(0xFF, 0xF2, 0xE1),
                                                QColor(0xE6, 0xF6, 0xE9)};
  return colours;
}

QColor WindowsCalendarBoard::eventColor(const Json& row) { return eventColors()[static_cast<std::size_t>(statusOf(row))]; }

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

// Takes minutes from midnight: 870 gives 14:30, and a closing of 1440 gives 24:00, which time()
// cannot show.
QString WindowsCalendarBoard::minuteLabel(int minutes) {
  return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString WindowsCalendarBoard::time(const QDateTime& dateTime) {
  return QStringLiteral("%1:%2")
      .arg(dateTime.time().hour(), 2, 10, QLatin1Char('0'))
      .arg(dateTime.time().minute(), 2, 10, QLatin1Char('0'));
}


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
  // Rows should come sorted by start, as events() gives them, because overlap closes a group once
  // a start reaches the group's end. For 9:00–10:00, 9:30–10:30 and 10:00–11:00 it forms one group
  // of two columns, and the third row reuses column 0, free again at 10:00.
  const auto layout = calendar_board_detail::overlap(
      kept.size(), [&](std::size_t i) { return starts[i]; }, [&](std::size_t i) { return ends[i]; });
  for (std::size_t i = 0; i < kept.size(); ++i) out.push_back({layout[i].first, layout[i].second, *kept[i]});
  return out;
}

// Ensures that opening is below closing, both within the day. A closing not after the opening is
// replaced: (480, 0) gives 480 to 960, and (1000, 900) gives 1000 to 1440.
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

// Steps run from the opening, not from the full hour: an opening at 8:15 gives 8:15, 8:45 and so
// on. The closing minute itself gets no slot.
std::vector<int> WindowsCalendarBoard::halfHours(BoardHours h) {
  std::vector<int> out;
  for (int m = h.opening; m < h.closing; m += 30) out.push_back(m);
  return out;
}

std::vector<QDate> WindowsCalendarBoard::gridDays(const QDate& focus, const QString& view) {
  if (view == QLatin1String("week")) {
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so Sunday 9 March 2025 goes back six days
    // to Monday 3 March.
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

// Minutes past the end of the day go on counting: 0:30 on the next day is 1470. Times before the
// day come out negative.
int WindowsCalendarBoard::minutesOn(const QDate& day, const QDateTime& at) {
  return static_cast<int>(midnight(day).secsTo(at) / 60);
}

WindowsCalendarBoard::MonthShape WindowsCalendarBoard::monthShape(const QDate& focus) {
  MonthShape shape;
  shape.first = QDate(focus.year(), focus.month(), 1);
  shape.blanks = shape.first.dayOfWeek() - 1;
  shape.days = shape.first.daysInMonth();
  // Rounds up to full weeks. March 2025 starts on a Saturday: 5 blanks and 31 days make 36, hence
  // 42 cells.
  shape.cells = (shape.blanks + shape.days + 6) / 7 * 7;
  return shape;
}

QRectF WindowsCalendarBoard::chipRect(int startMinute, int endMinute, int column, int columns, BoardHours h,
                                      double columnWidth) {
  // Both ends are cut to the opening hours. A chip wholly outside them shrinks to nothing at the
  // edge, and the minimum height below keeps it visible.
  const int from = std::clamp(startMinute, h.opening, h.closing);
  const int to = std::clamp(endMinute, h.opening, h.closing);
  const double top = (from - h.opening) * kPixelsPerMinute;
  const double height = std::max<double>((to - from) * kPixelsPerMinute - 2, kMinChipHeight);
  // Columns share the width evenly, with a 2 pixel gap on each side: at width 200 with two
  // columns, column 1 starts at 102 and is 96 wide.
  const double share = columnWidth / std::max(1, columns);
  const double left = column * share + 2;
  const double width = std::max(share - 4, 1.0);
  return QRectF(left, top, width, height);
}

bool WindowsCalendarBoard::outOfHoursItem(std::size_t day, const Item& item) const {
  // The row starts on that day: its minutes from midnight are its clock.
  const std::int64_t dayMidnight = midnight(days_[day]).toMSecsSinceEpoch();
  const int startClock = static_cast<int>((item.start - dayMidnight) / 60000);
  // The end is counted from the same midnight, so an appointment that runs into the next day
  // exceeds 1440 and is out of hours. Seconds are dropped: 18:00:30 still fits a closing at 18:00.
  return startClock < hours_.opening || (item.end - dayMidnight) / 60000 > hours_.closing;
}

std::size_t WindowsCalendarBoard::outOfHoursCount() const {
  std::size_t count = 0;
  if (month_) return count;
  for (std::size_t d = 0; d < days_.size(); ++d)
    for (int index : byDay_[d]) count += outOfHoursItem(d, items_[static_cast<std::size_t>(index)]) ? 1 : 0;
  return count;
}

// Uses the same test and the same month exception as outOfHoursCount(), so the list and the count
// agree.
std::vector<WindowsCalendarBoard::OutOfHours> WindowsCalendarBoard::outOfHours() const {
  std::vector<OutOfHours> out;
  if (month_) return out;
  for (std::size_t d = 0; d < days_.size(); ++d) {
    for (int index : byDay_[d]) {
      const Item& item = items_[static_cast<std::size_t>(index)];
      if (outOfHoursItem(d, item)) {
        const QDate date = days_[d];
        const int clock = static_cast<int>((item.start - midnight(date).toMSecsSinceEpoch()) / 60000);
        // Gives lines such as "5/3 · 08:15 · title". The clock and title go in with one arg call,
        // so a "%4" inside a title stays as text.
        const QString line = QStringLiteral("%1/%2 · %3 · %4")
                                 .arg(date.day())
                                 .arg(date.month())
                                 .arg(minuteLabel(clock), textOf(member(*item.row, "title")));
        out.push_back({*item.row, line});
      }
    }
  }
  return out;
}

#pragma once
// The planning board: the agenda rows of one day or one week on a time grid
// spanning the business's opening hours (2 px a minute, overlapping
// appointments side by side), or of one month on a grid of days. It holds
// nothing but its inputs and sends nothing: every click goes back through
// its callbacks. The grid and the month are painted (no widget per
// appointment), so a busy month of 5,000 rows stays light.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "embedding/json.h"

class QListWidget;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// Agenda rows handed from the planning screen to the view and the board
// without copies: the loaded rows, shared, and the positions of those to
// show in their order (every row, in order, when no positions are given).
// A keystroke in the search only picks other positions of the same rows.
class AgendaRows {
 public:
  AgendaRows();
  // A list of rows of its own (anything else is no row).
  AgendaRows(Json rows);  // NOLINT: a plain list stands for its rows
  AgendaRows(std::shared_ptr<const Json> all, std::vector<std::size_t> picked);
  // Other positions of the same rows, sharing what was read of them.
  AgendaRows picked(std::vector<std::size_t> positions) const;

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  const Json& operator[](std::size_t index) const;
  // Every row in its order (no positions picked).
  bool whole() const { return !picked_; }
  // The loaded rows, whichever are picked.
  const Json& all() const { return *all_; }

  // What the board and the view read of a row: its start and end (the
  // board's start and finish) as wall-clock milliseconds, and its status.
  // Read once per loaded list: the rows of one load are shared by every
  // pick of them, and a keystroke or a new board reads none of them again.
  struct Fields {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t day = 0;  // of the start, in days from 1 January 1970
    bool valid = false;    // the start reads
    double status = 0;     // "values" "statut" as a whole number (0 when unreadable)
  };
  const Fields& fields(std::size_t index) const;  // of the shown row at index
  // Of every row in order: the positions of those starting on that day
  // (days from 1 January 1970), by start time, as [first, last).
  std::pair<const std::uint32_t*, const std::uint32_t*> startingOn(std::int64_t day) const;
  // The shown rows as a list of their own (a copy).
  Json toJson() const;
  // The same shared rows at the same positions. Rows of another source
  // count as others, even when equal: a load gives new rows.
  bool operator==(const AgendaRows& other) const;
  // Positions of the same shared rows (whichever are picked).
  bool sameSource(const AgendaRows& other) const { return all_ == other.all_; }

 private:
  struct Reading;
  std::size_t positionOf(std::size_t index) const { return picked_ ? (*picked_)[index] : index; }
  Reading& reading() const;

  std::shared_ptr<const Json> all_;
  std::shared_ptr<const std::vector<std::size_t>> picked_;  // none: every row
  std::shared_ptr<Reading> reading_;                         // shared by the picks of all_
};

// Where the overlap layout puts one row.
struct BoardPlacement {
  int column = 0;
  int columns = 1;
  Json row;
};

// What a chip shows: the text ("HH:mm", two blanks, the title), cut after
// maxLines lines, its tooltip and its status colour.
struct BoardChip {
  QString text;
  QString tooltip;
  QColor background;
  int maxLines = 4;
};

// The board's grid hours: the opening clamped into the day, the closing
// always after it.
struct BoardHours {
  int opening = 420;
  int closing = 960;
};

class WindowsCalendarBoard : public QWidget {
  Q_OBJECT
 public:
  using DayAction = std::function<void(QDateTime)>;
  using RowAction = std::function<void(Json)>;

  static constexpr int kPixelsPerMinute = 2;
  static constexpr int kBoxHeight = 620;
  static constexpr int kHeaderHeight = 64;
  static constexpr int kFirstColumn = 80;
  static constexpr int kWeekMinWidth = 900;
  static constexpr int kMonthMinWidth = 760;
  static constexpr int kMonthCellHeight = 132;
  static constexpr int kMinChipHeight = 20;

  WindowsCalendarBoard(QDateTime day, QString view, Json rows, DayAction onDay, RowAction onOpen,
                       DayAction onSlot = {}, int opening = 420, int closing = 960, QWidget* parent = nullptr);
  WindowsCalendarBoard(QDateTime day, QString view, AgendaRows rows, DayAction onDay, RowAction onOpen,
                       DayAction onSlot = {}, int opening = 420, int closing = 960, QWidget* parent = nullptr);
  ~WindowsCalendarBoard() override;

  // Other rows on the same days and hours: the board draws them in place,
  // keeping its widgets and its scroll position (what a new board of these
  // inputs would draw).
  void setRows(AgendaRows rows);
  const AgendaRows& rows() const { return rows_; }

  // ----- The rules, without widgets -----
  // "date_heure" as wall-clock fields; none when absent or unreadable.
  static std::optional<QDateTime> start(const Json& row);
  // "adateheure" when it reads and is after the start, else start + 30 min.
  static QDateTime finish(const Json& row);
  // The rows starting on that date, by start time.
  static Json events(const Json& rows, const QDate& date);
  static BoardChip event(const Json& row, bool compact = false);
  static QColor eventColor(const Json& row);
  // Every colour `eventColor` gives, one per status.
  static const std::array<QColor, 5>& eventColors();
  // "HH:MM" of minutes from midnight (1,440 gives 24:00).
  static QString minuteLabel(int minutes);
  static QString time(const QDateTime& dateTime);
  // The overlap layout of one day column's kept rows (in start order).
  static std::vector<BoardPlacement> positioned(const Json& rows);
  static BoardHours hours(int opening, int closing);
  // The half-hour steps of the grid from its opening (labels and slots).
  static std::vector<int> halfHours(BoardHours hours);
  // The days of the time grid: Monday to Sunday of the focus date's week
  // for "week", else the focus date alone.
  static std::vector<QDate> gridDays(const QDate& focus, const QString& view);
  // The identity of one slot: "agenda-slot-" + the day's midnight in ms + "-" + minute.
  static QString slotKey(const QDate& day, int minute);
  static QDateTime midnight(const QDate& day);
  // Whole minutes from the day's midnight (truncated towards zero).
  static int minutesOn(const QDate& day, const QDateTime& at);
  // The month grid: the leading blanks and the number of cells (whole weeks).
  struct MonthShape {
    QDate first;
    int blanks = 0;
    int days = 0;
    int cells = 0;
  };
  static MonthShape monthShape(const QDate& focus);
  // A chip of the time grid inside its day column of width `columnWidth`.
  static QRectF chipRect(int startMinute, int endMinute, int column, int columns, BoardHours hours,
                         double columnWidth);
  // The rows out of the grid's hours, in day and start order, with their line.
  struct OutOfHours {
    Json row;
    QString line;
  };
  std::vector<OutOfHours> outOfHours() const;

  // ----- The built board -----
  bool isMonth() const { return month_; }
  BoardHours gridHours() const { return hours_; }
  const std::vector<QDate>& days() const { return days_; }
  // The painted grid (time grid or month), for clicks and pictures in tests.
  QWidget* canvas() const { return canvas_; }
  // One drawn appointment: the day (its index in days(), or in the month's
  // days from 0), its box in the canvas and its row.
  struct DrawnChip {
    int day = 0;
    QRectF rect;
    const Json* row = nullptr;
    int column = 0;
    int columns = 1;
  };
  std::vector<DrawnChip> drawnChips() const;
  // The box of one slot of the time grid, in the canvas.
  QRectF slotRect(int dayIndex, int minute) const;
  // The box of one cell of the month grid, in the canvas.
  QRectF monthCellRect(int cell) const;

  // The parsed rows in the board's days (shared by the canvases).
  struct Item {
    const Json* row = nullptr;
    std::int64_t start = 0;  // wall-clock milliseconds, as AgendaRows::Times
    std::int64_t end = 0;
  };
  struct Chip {
    int day = 0;
    int item = 0;
    int column = 0;
    int columns = 1;
    int startMinute = 0;
    int endMinute = 0;
  };

 private:
  friend class CalendarTimeCanvas;
  friend class CalendarMonthCanvas;
  void index();
  void place();
  void buildTimeGrid();
  void buildOutOfHours();
  // The out-of-hours list is filled when it is first opened: most boards
  // never show it, and a keystroke rebuilds it.
  void fillOutOfHours();
  bool outOfHoursItem(std::size_t day, const Item& item) const;
  std::size_t outOfHoursCount() const;
  void buildMonth();

  QDateTime day_;
  QString view_;
  AgendaRows rows_;
  DayAction onDay_;
  RowAction onOpen_;
  DayAction onSlot_;
  bool month_ = false;
  BoardHours hours_;
  std::vector<QDate> days_;
  MonthShape shape_;
  std::vector<Item> items_;
  std::vector<std::vector<int>> byDay_;  // item indexes per day, in start order
  std::vector<Chip> chips_;              // time grid: the kept placements, day by day
  QWidget* canvas_ = nullptr;
  QScrollArea* body_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QPushButton* outToggle_ = nullptr;
  QListWidget* outList_ = nullptr;
  std::vector<Json> outRows_;  // the rows of the filled list, in its order
};

// The planning board: its hours, the overlap layout, the chips' boxes and
// clipping, the out-of-hours list, the month grid, the status colours and
// what a click on a slot, a chip or a day hands back.
#include <gtest/gtest.h>

#include <tuple>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include "app/agenda/windows_calendar_board.h"
#include "app/agenda/windows_calendar_board_canvas.h"
#include "tests/agenda/agenda_rows.h"
#include "tests/support/await.h"

namespace {

using agenda_test::row;
using Board = WindowsCalendarBoard;

QDateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc()); }

// A board shown at a size, with its clicks recorded.
struct Shown {
  std::vector<QDateTime> days, slotClicks;
  std::vector<Json> opened;
  std::unique_ptr<Board> board;
  Shown(QDateTime focus, QString view, AgendaRows rows, bool slotsReact = true, int opening = 420, int closing = 960,
        int width = 1200) {
    Board::DayAction onSlot;
    if (slotsReact) onSlot = [this](QDateTime when) { slotClicks.push_back(when); };
    board = std::make_unique<Board>(
        focus, view, std::move(rows), [this](QDateTime day) { days.push_back(day); },
        [this](Json r) { opened.push_back(r); }, onSlot, opening, closing);
    board->resize(width, 900);
    board->show();
    EXPECT_TRUE(test_support::until([&] { return board->canvas()->width() > 0 && board->canvas()->isVisible(); }));
    QApplication::processEvents();
  }
  void click(const QPointF& point) { QTest::mouseClick(board->canvas(), Qt::LeftButton, {}, point.toPoint()); }
};

TEST(CalendarBoard, GridHoursAreClampedAndAlwaysEndAfterTheOpening) {
  struct Case {
    int opening, closing, gridOpening, gridClosing;
  };
  for (const Case c : {Case{420, 960, 420, 960}, Case{1439, 0, 1439, 1440}, Case{600, 600, 600, 960},
                       Case{1000, 900, 1000, 1440}, Case{-30, 960, 0, 960}, Case{420, 2000, 420, 1440},
                       Case{960, 960, 960, 1440}}) {
    const BoardHours h = Board::hours(c.opening, c.closing);
    EXPECT_EQ(h.opening, c.gridOpening) << c.opening << "-" << c.closing;
    EXPECT_EQ(h.closing, c.gridClosing) << c.opening << "-" << c.closing;
  }
  EXPECT_EQ(Board::halfHours({1439, 1440}), std::vector<int>{1439});
  const std::vector<int> quarter = Board::halfHours({435, 560});
  EXPECT_EQ(quarter, (std::vector<int>{435, 465, 495, 525, 555}));
  EXPECT_EQ(Board::minuteLabel(435), "07:15");
  EXPECT_EQ(Board::minuteLabel(1440), "24:00");
  EXPECT_EQ(Board::minuteLabel(0), "00:00");
  EXPECT_EQ(Board::time(at(2025, 3, 5, 9, 5)), "09:05");

  // The last minute of the day: one slot 2 px high.
  Shown one(at(2025, 3, 5), "day", Json::array(), true, 1439, 0);
  EXPECT_EQ(one.board->canvas()->height(), 2);
  EXPECT_EQ(one.board->slotRect(0, 1439).height(), 2);
  EXPECT_EQ(one.board->findChild<QWidget*>("agendaGridHours")->property("text").toString(), "23:59\n24:00");
}

TEST(CalendarBoard, ARowWithoutALaterEndLastsHalfAnHour) {
  const QDateTime nine = at(2025, 3, 5, 9, 0);
  struct Case {
    std::string end;
    QDateTime finish;
  };
  for (const Case& c : {Case{"", nine.addSecs(1800)}, Case{"abc", nine.addSecs(1800)},
                        Case{"2025-03-05 09:00", nine.addSecs(1800)}, Case{"2025-03-05 08:00", nine.addSecs(1800)},
                        Case{"2025-03-05 09:05", nine.addSecs(300)}, Case{"2025-03-06T01:00:00", at(2025, 3, 6, 1)}}) {
    const Json r = row(1, "2025-03-05 09:00", c.end);
    ASSERT_TRUE(Board::start(r)) << c.end;
    EXPECT_EQ(Board::finish(r), c.finish) << c.end;
  }
  EXPECT_FALSE(Board::start(row(1, "abc", "")));
  EXPECT_FALSE(Board::start(Json::object()));
  EXPECT_FALSE(Board::start({{"values", {{"date_heure", nullptr}}}}));
}

TEST(CalendarBoard, OverlapsShareAClusterAndTouchingRowsDoNot) {
  auto columns = [](const Json& rows) {
    std::vector<std::pair<int, int>> out;
    for (const BoardPlacement& p : Board::positioned(rows)) out.emplace_back(p.column, p.columns);
    return out;
  };
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(columns(Json::array({row(1, "2025-03-05 09:00", "2025-03-05 10:00"),
                                 row(2, "2025-03-05 09:30", "2025-03-05 10:30"),
                                 row(3, "2025-03-05 10:00", "2025-03-05 11:00")})),
            (P{{0, 2}, {1, 2}, {0, 2}}));
  EXPECT_EQ(columns(Json::array({row(1, "2025-03-05 09:00", "2025-03-05 10:00"),
                                 row(2, "2025-03-05 10:00", "2025-03-05 11:00")})),
            (P{{0, 1}, {0, 1}}));
  // A long row keeps the cluster open: the two short ones share its second column.
  EXPECT_EQ(columns(Json::array({row(1, "2025-03-05 09:00", "2025-03-05 12:00"),
                                 row(2, "2025-03-05 09:00", "2025-03-05 10:00"),
                                 row(3, "2025-03-05 10:00", "2025-03-05 11:00"),
                                 row(4, "2025-03-05 13:00", "")})),
            (P{{0, 2}, {1, 2}, {1, 2}, {0, 1}}));
  // Three at once take three columns; the row order is kept.
  const auto triple = Board::positioned(Json::array(
      {row(7, "2025-03-05 09:00", "2025-03-05 10:00"), row(8, "2025-03-05 09:00", "2025-03-05 10:00"),
       row(9, "2025-03-05 09:15", "2025-03-05 09:45")}));
  ASSERT_EQ(triple.size(), 3u);
  EXPECT_EQ(triple[2].row["id"], 9);
  EXPECT_EQ(triple[2].column, 2);
  EXPECT_EQ(triple[2].columns, 3);
}

TEST(CalendarBoard, ChipsAreClippedToTheHoursAndNeverThinnerThanTwentyPixels) {
  const Json rows = Json::array({row(1, "2025-03-05 06:30", "2025-03-05 08:00", 0, "Tôt"),
                                 row(2, "2025-03-05 05:00", "2025-03-05 06:00", 0, "Avant"),
                                 row(3, "2025-03-05 12:00", "2025-03-05 12:05", 1, "Court"),
                                 row(4, "2025-03-05 09:00", "2025-03-05 10:00"),
                                 row(5, "2025-03-05 09:30", "2025-03-05 10:30"),
                                 row(6, "2025-03-05 10:00", "2025-03-05 11:00"),
                                 row(7, "2025-03-05 15:00", "2025-03-06 02:00", 0, "Nuit"),
                                 row(8, "2025-03-04 10:00", "2025-03-04 11:00", 0, "Veille")});
  Shown shown(at(2025, 3, 5, 14), "day", rows, true, 420, 960, 880);
  const double w = shown.board->canvas()->width() - Board::kFirstColumn;
  std::map<int, QRectF> boxes;
  for (const auto& chip : shown.board->drawnChips()) boxes[(*chip.row)["id"].get<int>()] = chip.rect;
  EXPECT_FALSE(boxes.count(2)) << "wholly before the opening";
  EXPECT_FALSE(boxes.count(8)) << "another day";
  ASSERT_TRUE(boxes.count(1));
  EXPECT_EQ(boxes[1].top(), 0);
  EXPECT_EQ(boxes[1].height(), 60 * 2 - 2);
  EXPECT_EQ(boxes[3].top(), (720 - 420) * 2);
  EXPECT_EQ(boxes[3].height(), 20);
  // 09:00, 09:30, 10:00: half the column each, the third back in the first half.
  EXPECT_DOUBLE_EQ(boxes[4].left(), Board::kFirstColumn + 2);
  EXPECT_DOUBLE_EQ(boxes[4].width(), w / 2 - 4);
  EXPECT_DOUBLE_EQ(boxes[5].left(), Board::kFirstColumn + w / 2 + 2);
  EXPECT_DOUBLE_EQ(boxes[6].left(), Board::kFirstColumn + 2);
  EXPECT_EQ(boxes[6].top(), (600 - 420) * 2);
  EXPECT_EQ(boxes[6].height(), 118);
  // Past midnight: drawn on its start day down to the closing.
  EXPECT_EQ(boxes[7].top(), (900 - 420) * 2);
  EXPECT_EQ(boxes[7].bottom(), (960 - 420) * 2 - 2);

  std::vector<QString> lines;
  for (const auto& entry : shown.board->outOfHours()) lines.push_back(entry.line);
  EXPECT_EQ(lines, (std::vector<QString>{"5/3 · 05:00 · Avant", "5/3 · 06:30 · Tôt", "5/3 · 15:00 · Nuit"}));
  auto* toggle = shown.board->findChild<QPushButton*>("agendaOutOfHours");
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->text(), "3 activité(s) hors horaires");
  auto* list = shown.board->findChild<QListWidget*>("agendaOutOfHoursList");
  EXPECT_FALSE(list->isVisible());
  toggle->click();
  EXPECT_TRUE(list->isVisible());
  emit list->itemClicked(list->item(0));
  ASSERT_EQ(shown.opened.size(), 1u);
  EXPECT_EQ(shown.opened[0]["id"], 2);

  // Inside the hours only: no entry at all.
  Shown calm(at(2025, 3, 5), "day", Json::array({row(4, "2025-03-05 09:00", "2025-03-05 10:00")}));
  EXPECT_FALSE(calm.board->findChild<QPushButton*>("agendaOutOfHours"));
}

// New rows on the same grid are drawn in place as a new board draws them;
// the same rows picked again change nothing.
TEST(CalendarBoard, OtherRowsAreDrawnInPlaceAsANewBoardDrawsThem) {
  const auto all = std::make_shared<const Json>(Json::array(
      {row(1, "2025-03-05 09:00", "2025-03-05 10:00"), row(2, "2025-03-05 09:30", "2025-03-05 10:30"),
       row(3, "2025-03-05 06:00", "2025-03-05 08:00", 0, "Tôt"), row(4, "2025-03-06 11:00", "")}));
  Shown shown(at(2025, 3, 5), "week", Json::array());
  EXPECT_TRUE(shown.board->drawnChips().empty());
  shown.board->setRows(AgendaRows(all, {0, 1, 2, 3}));
  Shown fresh(at(2025, 3, 5), "week", AgendaRows(all, {0, 1, 2, 3}).toJson());
  auto boxes = [](const Board& board) {
    std::vector<std::pair<int, QRectF>> out;
    for (const auto& chip : board.drawnChips()) out.emplace_back(chip.day, chip.rect);
    return out;
  };
  EXPECT_EQ(boxes(*shown.board), boxes(*fresh.board));
  auto* toggle = shown.board->findChild<QPushButton*>("agendaOutOfHours");
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->text(), "1 activité(s) hors horaires");
  toggle->click();
  // A search keeps one row inside the hours: the out-of-hours entry goes.
  shown.board->setRows(AgendaRows(all, {3}));
  ASSERT_EQ(shown.board->drawnChips().size(), 1u);
  EXPECT_EQ((*shown.board->drawnChips()[0].row)["id"], 4);
  EXPECT_FALSE(shown.board->findChild<QPushButton*>("agendaOutOfHours"));
  shown.click(shown.board->drawnChips()[0].rect.center());
  ASSERT_EQ(shown.opened.size(), 1u);
  EXPECT_EQ(shown.opened[0]["id"], 4);
  // Picked again, the row comes back with its entry, folded as before.
  shown.board->setRows(AgendaRows(all, {2, 3}));
  toggle = shown.board->findChild<QPushButton*>("agendaOutOfHours");
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(shown.board->findChild<QListWidget*>("agendaOutOfHoursList")->isVisible());
}

// The rows' times are read once and kept with the loaded rows: a board
// drawn from a kept reading (every row, or a pick) places what a board of
// a fresh copy of the same rows places.
TEST(CalendarBoard, AKeptReadingOfTheRowsPlacesThemAsFreshRows) {
  Json mixed = Json::array({row(1, "2025-03-05 10:00", "2025-03-05 11:00"), row(2, "2025-03-05 09:00", "2025-03-05 10:30"),
                            row(3, "2025-03-05 09:00", "2025-03-05 09:00", 2), row(4, "2025-03-05T09:15:00", ""),
                            row(5, "abc", "2025-03-05 10:00"), row(6, "2025-03-06", "2025-03-06 08:00"),
                            row(7, "2025-03-05 06:00", "2025-03-05 07:30", 0, "Tôt"),
                            row(8, "2025-03-09 23:30", "2025-03-10 01:00", 0, "Nuit"),
                            row(9, "2025-03-10 09:00", "2025-03-10 10:00"), row(10, "2025-02-28 09:00", ""),
                            row(11, "2025-03-05 09:00", "2025-03-05 09:40"), row(12, "2025-03-31 12:00", "")});
  mixed.push_back({{"id", 13}, {"title", "Sans valeurs"}});
  const AgendaRows kept(mixed);
  auto placed = [](const Board& board) {
    std::vector<std::tuple<int, QRectF, int, int, int>> out;
    for (const auto& chip : board.drawnChips())
      out.emplace_back(chip.day, chip.rect, (*chip.row)["id"].get<int>(), chip.column, chip.columns);
    return out;
  };
  auto lines = [](const Board& board) {
    QStringList out;
    for (const auto& entry : board.outOfHours()) out << entry.line;
    return out;
  };
  const std::vector<std::size_t> some = {11, 6, 1, 2, 3, 7, 0, 12, 8};
  for (const char* view : {"day", "week", "month"}) {
    SCOPED_TRACE(view);
    // Read first by another board, as the planning's boards share the rows.
    const Shown first(at(2025, 3, 5), view, kept);
    Shown again(at(2025, 3, 5), view, kept);
    Shown fresh(at(2025, 3, 5), view, Json(mixed));
    EXPECT_FALSE(again.board->drawnChips().empty());
    EXPECT_EQ(placed(*again.board), placed(*fresh.board));
    EXPECT_EQ(lines(*again.board), lines(*fresh.board));
    Shown picked(at(2025, 3, 5), view, kept.picked(some));
    Shown pickedFresh(at(2025, 3, 5), view, AgendaRows(kept.picked(some).toJson()));
    EXPECT_EQ(placed(*picked.board), placed(*pickedFresh.board));
    EXPECT_EQ(lines(*picked.board), lines(*pickedFresh.board));
  }
  // Equal starts keep the rows' order; the unreadable and the empty start nowhere.
  Shown day(at(2025, 3, 5), "day", kept);
  std::vector<int> ids;
  for (const auto& chip : day.board->drawnChips()) ids.push_back((*chip.row)["id"].get<int>());
  EXPECT_EQ(ids, (std::vector<int>{7, 2, 3, 11, 4, 1}));
}

TEST(CalendarBoard, TheWeekRunsMondayToSundayAndClicksGiveTheirDayAndMinute) {
  const Json rows = Json::array({row(41, "2025-03-07 10:00", "2025-03-07 11:00", 1, "Contrôle")});
  Shown shown(at(2025, 3, 9, 15), "week", rows);  // a Sunday
  ASSERT_EQ(shown.board->days().size(), 7u);
  EXPECT_EQ(shown.board->days().front(), QDate(2025, 3, 3));
  EXPECT_EQ(shown.board->days().back(), QDate(2025, 3, 9));
  EXPECT_EQ(Board::gridDays(QDate(2025, 3, 3), "week").front(), QDate(2025, 3, 3));
  EXPECT_EQ(Board::gridDays(QDate(2025, 3, 5), "day"), std::vector<QDate>{QDate(2025, 3, 5)});
  EXPECT_EQ(Board::slotKey(QDate(2025, 3, 5), 450),
            QString("agenda-slot-%1-450").arg(at(2025, 3, 5).toMSecsSinceEpoch()));

  // Wednesday 07:30, clicked in the middle of its slot.
  shown.click(shown.board->slotRect(2, 450).center());
  ASSERT_EQ(shown.slotClicks.size(), 1u);
  EXPECT_EQ(shown.slotClicks[0], at(2025, 3, 5, 7, 30));
  // The lower half of a slot is still that slot.
  const QRectF last = shown.board->slotRect(6, 930);
  EXPECT_EQ(last.height(), 60);
  shown.click(last.bottomLeft() + QPointF(5, -3));
  EXPECT_EQ(shown.slotClicks.back(), at(2025, 3, 9, 15, 30));

  const auto chips = shown.board->drawnChips();
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_EQ(chips[0].day, 4);
  shown.click(chips[0].rect.center());
  ASSERT_EQ(shown.opened.size(), 1u);
  EXPECT_EQ(shown.opened[0]["id"], 41);
  EXPECT_EQ(shown.slotClicks.size(), 2u) << "a chip takes the click of the slot below it";

  auto* friday = shown.board->findChild<QPushButton*>(QString("agenda-day-%1").arg(at(2025, 3, 7).toMSecsSinceEpoch()));
  ASSERT_TRUE(friday);
  friday->click();
  ASSERT_EQ(shown.days.size(), 1u);
  EXPECT_EQ(shown.days[0], at(2025, 3, 7));
  EXPECT_GE(shown.board->canvas()->width(), Board::kWeekMinWidth - 20);
}

TEST(CalendarBoard, WithoutOnSlotOnlyChipsAndDaysReact) {
  const Json rows = Json::array({row(5, "2025-03-05 10:00", "2025-03-05 11:00")});
  Shown shown(at(2025, 3, 5), "day", rows, false);
  shown.click(shown.board->slotRect(0, 480).center());
  EXPECT_TRUE(shown.slotClicks.empty());
  shown.click(shown.board->drawnChips().at(0).rect.center());
  EXPECT_EQ(shown.opened.size(), 1u);
  shown.board->findChild<QPushButton*>(QString("agenda-day-%1").arg(at(2025, 3, 5).toMSecsSinceEpoch()))->click();
  EXPECT_EQ(shown.days.size(), 1u);
}

TEST(CalendarBoard, MonthCellsFillWholeWeeks) {
  struct Case {
    QDate focus;
    int blanks, days, cells;
  };
  for (const Case& c : {Case{QDate(2027, 2, 14), 0, 28, 28}, Case{QDate(2026, 3, 31), 6, 31, 42},
                        Case{QDate(2025, 3, 5), 5, 31, 42}, Case{QDate(2025, 4, 1), 1, 30, 35}}) {
    const auto shape = Board::monthShape(c.focus);
    EXPECT_EQ(shape.blanks, c.blanks) << c.focus.toString().toStdString();
    EXPECT_EQ(shape.days, c.days);
    EXPECT_EQ(shape.cells, c.cells);
  }
  const Json rows = Json::array({row(1, "2026-03-02 10:00", "", 0, "B"), row(2, "2026-03-02 08:00", "", 4, "A"),
                                 row(3, "2026-04-01 08:00", "", 0, "Avril")});
  Shown shown(at(2026, 3, 15), "month", rows);
  EXPECT_TRUE(shown.board->isMonth());
  EXPECT_FALSE(shown.board->findChild<QPushButton*>("agendaOutOfHours"));
  EXPECT_EQ(shown.board->canvas()->height(), 6 * Board::kMonthCellHeight + 1);
  EXPECT_EQ(shown.board->monthCellRect(0).height(), Board::kMonthCellHeight);
  const auto chips = shown.board->drawnChips();
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ((*chips[0].row)["id"], 2) << "by start time";
  EXPECT_EQ(chips[0].day, 1);
  EXPECT_TRUE(shown.board->monthCellRect(7).contains(chips[0].rect.center())) << "Monday 2 March, second week";
  shown.click(chips[1].rect.center());
  ASSERT_EQ(shown.opened.size(), 1u);
  EXPECT_EQ(shown.opened[0]["id"], 1);
  // The day number opens that day; a blank cell does nothing.
  shown.click(shown.board->monthCellRect(7).topLeft() + QPointF(12, 12));
  shown.click(shown.board->monthCellRect(0).center());
  ASSERT_EQ(shown.days.size(), 1u);
  EXPECT_EQ(shown.days[0], at(2026, 3, 2));

  const QImage picture = shown.board->canvas()->grab().toImage();
  EXPECT_EQ(picture.pixelColor(shown.board->monthCellRect(0).center().toPoint() * picture.devicePixelRatio()),
            QColor("#F4F7FA"));
}

TEST(CalendarBoard, StatusColoursAreClampedAndChipsSayWhenAndWho) {
  struct Case {
    Json status;
    const char* colour;
  };
  for (const Case& c : {Case{0, "#e9f3ff"}, Case{1, "#e6f3fc"}, Case{2, "#ffe8e1"}, Case{"3", "#fff2e1"},
                        Case{4, "#e6f6e9"}, Case{"7", "#e6f6e9"}, Case{-3, "#e9f3ff"}, Case{"abc", "#e9f3ff"},
                        Case{2.9, "#ffe8e1"}, Case{nullptr, "#e9f3ff"}}) {
    EXPECT_EQ(Board::eventColor(row(1, "2025-03-05 09:00", "", c.status)).name(), c.colour) << c.status.dump();
  }
  EXPECT_EQ(Board::eventColor(Json::object()).name(), "#e9f3ff");

  const BoardChip chip = Board::event(row(1, "2025-03-05 09:00", "2025-03-05 09:45", 1, "Détartrage"));
  EXPECT_EQ(chip.text, "09:00  Détartrage");
  EXPECT_EQ(chip.tooltip, "09:00 – 09:45\nDétartrage\nDr Paul");
  EXPECT_EQ(chip.maxLines, 4);
  Json nobody = row(1, "2025-03-05 09:00", "");
  nobody.erase("responsible_name");
  const BoardChip compact = Board::event(nobody, true);
  EXPECT_EQ(compact.maxLines, 2);
  EXPECT_EQ(compact.tooltip, "09:00 – 09:30\nRendez-vous\n");

  const Json rows = Json::array({row(1, "2025-03-05 11:00", ""), row(2, "2025-03-04 09:00", ""),
                                 row(3, "2025-03-05 08:00", ""), row(4, "bad", "")});
  const Json day = Board::events(rows, QDate(2025, 3, 5));
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0]["id"], 3);
  EXPECT_EQ(day[1]["id"], 1);
}

}  // namespace

namespace {

// An opened out-of-hours list stays open through new rows and lists theirs.
TEST(CalendarBoard, AnOpenedOutOfHoursListShowsTheNewRowsLines) {
  const auto all = std::make_shared<const Json>(Json::array(
      {row(1, "2025-03-05 06:00", "2025-03-05 08:00", 0, "Tôt"), row(2, "2025-03-05 05:00", "2025-03-05 05:30", 0, "Avant"),
       row(3, "2025-03-05 09:00", "2025-03-05 10:00")}));
  Shown shown(at(2025, 3, 5), "day", AgendaRows(all, {0, 2}).toJson());
  auto* toggle = shown.board->findChild<QPushButton*>("agendaOutOfHours");
  ASSERT_TRUE(toggle);
  toggle->click();
  shown.board->setRows(AgendaRows(all, {1, 0, 2}));
  toggle = shown.board->findChild<QPushButton*>("agendaOutOfHours");
  ASSERT_TRUE(toggle);
  EXPECT_TRUE(toggle->isChecked());
  auto* list = shown.board->findChild<QListWidget*>("agendaOutOfHoursList");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->isVisible());
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  EXPECT_EQ(lines, (QStringList{"5/3 · 05:00 · Avant", "5/3 · 06:00 · Tôt"}));
  emit list->itemClicked(list->item(1));
  ASSERT_EQ(shown.opened.size(), 1u);
  EXPECT_EQ(shown.opened[0]["id"], 1);
}

// The time grid paints every pixel of itself: the hours' column in the
// grid's background, the slots white.
TEST(CalendarBoard, TheTimeGridPaintsItsHoursColumnAndSlots) {
  for (const char* view : {"day", "week"}) {
    SCOPED_TRACE(view);
    Shown shown(at(2025, 3, 5), view, Json::array({row(1, "2025-03-05 09:00", "2025-03-05 10:00")}));
    QWidget* canvas = shown.board->canvas();
    QImage picture(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(255, 0, 255));
    canvas->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor background = canvas->palette().color(canvas->backgroundRole());
    EXPECT_EQ(picture.pixelColor(4, canvas->height() - 3), background);
    EXPECT_EQ(picture.pixelColor(4, 40), background);
    const QRectF slot = shown.board->slotRect(0, 960 - 30);
    EXPECT_EQ(picture.pixelColor(slot.center().toPoint()), QColor(Qt::white));
  }
}

// The chips are painted from pictures kept per row, size, place and hover:
// a board that drew other rows, a hover and another width paints what a new
// board of the same rows paints, pixel for pixel, in both themes.
TEST(CalendarBoard, KeptChipPicturesPaintAsANewBoard) {
  const auto all = std::make_shared<const Json>(Json::array(
      {row(1, "2025-03-05 09:00", "2025-03-05 10:00", 0, "Consultation de contrôle annuelle avec bilan"),
       row(2, "2025-03-05 09:30", "2025-03-05 10:30", 1), row(3, "2025-03-05 10:00", "2025-03-05 11:00", 2),
       row(4, "2025-03-06 08:00", "2025-03-06 08:05", 3, "Court"), row(5, "2025-03-07 13:00", "", 4),
       row(6, "2025-03-07 13:00", "2025-03-07 15:00", 0, "Réunion d’équipe du service"),
       row(7, "2025-03-10 09:00", "2025-03-10 09:30")}));
  const AgendaRows rows(*all);
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(0x1E, 0x24, 0x2C));
  dark.setColor(QPalette::Window, QColor(0x14, 0x18, 0x1E));
  dark.setColor(QPalette::Mid, QColor(0x3A, 0x44, 0x50));
  dark.setColor(QPalette::WindowText, QColor(0xE6, 0xEA, 0xEF));
  auto picture = [](const Board& board) {
    QWidget* canvas = board.canvas();
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    canvas->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
  };
  auto move = [](Board& board, QPointF at) {
    QMouseEvent event(QEvent::MouseMove, at, board.canvas()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(board.canvas(), &event);
  };
  for (const char* view : {"week", "month"}) {
    for (const int width : {1200, 950}) {
      for (const bool darkTheme : {false, true}) {
        SCOPED_TRACE(std::string(view) + " " + std::to_string(width) + (darkTheme ? " dark" : " light"));
        // Rows 2 and 3 swap their columns of the same width between the
        // pick and every row: the same chips at other places.
        const AgendaRows pick = rows.picked({1, 2, 3, 5});
        Shown kept(at(2025, 3, 5), view, pick, true, 420, 960, width == 1200 ? 950 : 1200);
        if (darkTheme) kept.board->setPalette(dark);
        picture(*kept.board);
        kept.board->resize(width, 900);
        QApplication::processEvents();
        picture(*kept.board);
        // Every row, a hover, the pick again, every row again.
        kept.board->setRows(rows);
        picture(*kept.board);
        move(*kept.board, kept.board->drawnChips()[1].rect.center());
        picture(*kept.board);
        kept.board->setRows(pick);
        ASSERT_FALSE(kept.board->drawnChips().empty());
        move(*kept.board, kept.board->drawnChips()[0].rect.center());
        picture(*kept.board);
        move(*kept.board, QPointF(2, 2));
        Shown freshPick(at(2025, 3, 5), view, AgendaRows(pick.toJson()), true, 420, 960, width);
        if (darkTheme) freshPick.board->setPalette(dark);
        EXPECT_TRUE(picture(*kept.board) == picture(*freshPick.board));
        kept.board->setRows(rows);
        Shown fresh(at(2025, 3, 5), view, AgendaRows(*all), true, 420, 960, width);
        if (darkTheme) fresh.board->setPalette(dark);
        const QImage keptPicture = picture(*kept.board);
        EXPECT_TRUE(keptPicture == picture(*fresh.board));
        // The hovered chip is drawn otherwise, from a picture of its own.
        move(*kept.board, kept.board->drawnChips()[1].rect.center());
        EXPECT_FALSE(keptPicture == picture(*kept.board));
      }
    }
  }
}

// A chip's text cut to its width: a long title wraps onto the next lines
// and no ink passes the width, left to right or right to left; the last
// line left ends with the ellipsis; a word wider than the chip breaks
// inside it.
TEST(CalendarBoard, ChipTextsWrapWithinTheirWidth) {
  QFont font;
  font.setPixelSize(12);
  const double line = QFontMetricsF(font).lineSpacing(), ascent = QFontMetricsF(font).ascent();
  const ChipText ellipsis(QString(QChar(0x2026)), font);
  const QString texts[] = {QStringLiteral("09:00  Consultation de contrôle annuelle avec bilan"),
                           QStringLiteral("09:00  استشارة المراقبة السنوية مع الحصيلة"),
                           QStringLiteral("09:00  Consultationdecontrôleannuelle")};
  for (const QString& text : texts) {
    for (const double width : {60.0, 110.0}) {
      SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width));
      const ChipText chip(text, font);
      QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::white);
      {
        QPainter p(&image);
        p.setPen(Qt::black);
        chip.draw(p, QPointF(10, 5), width, 3, line, ascent, ellipsis);
      }
      int right = -1;
      std::vector<bool> inked(3, false);
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (image.pixelColor(x, y).lightness() < 200) {
            right = std::max(right, x);
            const int band = static_cast<int>((y - 5) / line);
            if (band >= 0 && band < 3) inked[static_cast<std::size_t>(band)] = true;
          }
      EXPECT_LE(right, 10 + width + 1);
      EXPECT_TRUE(inked[0] && inked[1] && inked[2]);
    }
  }
}

// A chip's box drawn from its corners and filled sides gives the pixels of
// the rounded box itself, at the least size the pieces take and beyond, in
// each status colour, hovered or not, at screen scales 1 and 2; narrower
// boxes (a crowded hour's columns) alike; a box too short is drawn whole.
TEST(CalendarBoard, ChipBoxesFromPiecesPaintTheRoundedBoxItself) {
  const QColor fills[] = {QColor(0xE9, 0xF3, 0xFF), QColor(0xFF, 0xE8, 0xE1), QColor(0xE6, 0xF6, 0xE9)};
  const QColor borders[] = {QColor(0xB4, 0xC2, 0xD3), QColor(0x15, 0x2C, 0x55)};
  const QSize sizes[] = {{17, 17}, {17, 60}, {40, 118}, {163, 38}, {300, 20}, {16, 58}, {12, 40}, {5, 17},
                         {1, 30}, {40, 12}, {8, 8}};
  ChipBoxes boxes;
  for (const qreal scale : {1.0, 2.0}) {
    for (const QSize size : sizes) {
      for (const QColor& fill : fills) {
        for (const QColor& border : borders) {
          SCOPED_TRACE(QStringLiteral("%1x%2 at %3").arg(size.width()).arg(size.height()).arg(scale).toStdString());
          auto image = [&](bool pieces) {
            // A ground the box must replace, corners included.
            QImage out(size * scale, QImage::Format_ARGB32_Premultiplied);
            out.setDevicePixelRatio(scale);
            out.fill(pieces ? QColor(255, 0, 255, 128) : QColor(Qt::transparent));
            QPainter p(&out);
            p.setRenderHint(QPainter::Antialiasing, true);
            const QRectF box(QPointF(0, 0), QSizeF(size));
            if (pieces) {
              boxes.draw(p, box, fill, border);
            } else {
              ChipBoxes::paintWhole(p, box, fill, border);
            }
            return out;
          };
          EXPECT_TRUE(image(true) == image(false));
        }
      }
    }
  }
}

// In a dark theme the grids take the theme's surface, not a glaring white.
TEST(CalendarBoard, DarkGridsTakeTheThemesSurface) {
  QPalette dark;
  dark.setColor(QPalette::Base, QColor(0x1E, 0x24, 0x2C));
  dark.setColor(QPalette::Window, QColor(0x14, 0x18, 0x1E));
  dark.setColor(QPalette::Mid, QColor(0x3A, 0x44, 0x50));
  dark.setColor(QPalette::WindowText, QColor(0xE6, 0xEA, 0xEF));
  for (const char* view : {"day", "month"}) {
    SCOPED_TRACE(view);
    Shown shown(at(2025, 3, 5), view, Json::array());
    shown.board->setPalette(dark);
    QWidget* canvas = shown.board->canvas();
    QImage picture(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    canvas->render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
    const QPoint inside = shown.board->isMonth() ? shown.board->monthCellRect(12).center().toPoint()
                                                 : shown.board->slotRect(0, 600).center().toPoint();
    EXPECT_EQ(picture.pixelColor(inside), dark.color(QPalette::Base));
  }
}

// Under a look whose surfaces are clear (the grid takes the page's own
// ground there), the ground under the board shows in its cells.
TEST(CalendarBoard, ClearThemeSurfacesShowTheGroundUnderTheGrid) {
  for (const char* view : {"week", "month"}) {
    SCOPED_TRACE(view);
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette groundColour = ground.palette();
    groundColour.setColor(QPalette::Window, QColor(0x20, 0x80, 0x40));
    ground.setPalette(groundColour);
    QPalette clear;
    for (const auto role : {QPalette::Base, QPalette::Window, QPalette::Mid}) clear.setColor(role, Qt::transparent);
    auto* board = new Board(at(2025, 3, 5), view, AgendaRows(Json::array()), {}, {}, {}, 420, 960, &ground);
    board->setPalette(clear);
    ground.resize(1200, 900);
    board->resize(1200, 900);
    ground.show();
    ASSERT_TRUE(test_support::until([&] { return board->canvas()->isVisible(); }));
    QApplication::processEvents();
    const QImage shown = ground.grab().toImage();
    const QPoint inside = board->isMonth() ? board->monthCellRect(12).center().toPoint()
                                           : board->slotRect(0, 600).center().toPoint();
    EXPECT_EQ(shown.pixelColor(board->canvas()->mapTo(&ground, inside)), QColor(0x20, 0x80, 0x40));
  }
}

// Kept pictures give the pixels of the chips drawn in place, across the
// blocks their pixels are kept in (three blocks' worth, and a chip larger
// than a block), after more pictures came, and after the pictures were
// dropped and the room serves other pictures again.
TEST(CalendarBoard, ChipPicturesKeepTheirPixelsAcrossTheirRoom) {
  std::vector<Json> rows;
  for (int i = 0; i < 400; ++i) rows.push_back(Json{{"id", i}});
  // Opaque and sharp, its own per row and size.
  auto draw = [](int id) {
    return [id](QPainter& p, const QRectF& box) {
      p.fillRect(box, QColor::fromHsv((id * 37) % 360, 200, 200));
      p.fillRect(QRectF(box.left() + id % 7, box.top() + 2, std::floor(box.width() / 3), box.height() / 2),
                 QColor::fromHsv((id * 91) % 360, 255, 120));
    };
  };
  auto boxOf = [](int i, int round) {
    if (i == 0) return QRectF(0, 0, 900, 700);  // about 2.5 MB
    return QRectF(i % 10 * 90, 700 + i / 10 * 20 % 400, 80 + (i + round) % 5, 60);
  };
  ChipPictures pictures;
  pictures.prepare();
  EXPECT_FALSE(pictures.wantsRoom());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 2) pictures.clear();
    for (int pass = 0; pass < 2; ++pass) {
      QImage kept(900, 1100, QImage::Format_ARGB32_Premultiplied), direct(kept.size(), kept.format());
      kept.fill(Qt::black);
      direct.fill(Qt::black);
      QPainter k(&kept), d(&direct);
      d.setRenderHint(QPainter::Antialiasing, true);
      pictures.bound();
      for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const QRectF box = boxOf(i, round);
        pictures.paint(k, 1, box, &rows[static_cast<std::size_t>(i)], false, draw(i));
        draw(i)(d, box);
      }
      pictures.done();
      k.end();
      d.end();
      EXPECT_TRUE(kept == direct);
    }
  }
}

// The texts' characters are drawn ahead once each, a place at least per
// slice whatever its budget, and again only for characters not drawn yet
// or once the font changed.
TEST(CalendarBoard, ChipGlyphsAreDrawnAheadOnceEach) {
  QFont font;
  font.setPixelSize(12);
  const std::vector<Json> rows = {row(1, "2025-03-05 09:00", "2025-03-05 10:00", 0, "Consultation José"),
                                  row(2, "2025-03-05 09:00", "2025-03-05 10:00", 0, "Consultation"),
                                  row(3, "2025-03-05 09:00", "2025-03-05 10:00", 0, "Ωmega")};
  ChipTexts texts;
  auto slices = [&] {
    int n = 0;
    while (texts.warmGlyphs(font, 2, std::chrono::nanoseconds(0))) EXPECT_LT(++n, 100);
    EXPECT_FALSE(texts.wantsWarming());
    return n + 1;
  };
  texts.of(rows[0], font);
  EXPECT_TRUE(texts.wantsWarming());
  EXPECT_GT(slices(), 1);
  texts.of(rows[1], font);
  EXPECT_FALSE(texts.wantsWarming());
  texts.of(rows[2], font);
  EXPECT_TRUE(texts.wantsWarming());
  slices();
  texts.clear();
  texts.of(rows[1], font);
  EXPECT_TRUE(texts.wantsWarming());
}

}  // namespace

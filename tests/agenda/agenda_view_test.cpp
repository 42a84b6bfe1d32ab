// What the agenda view decides from its input: the business hours, the
// counts, the rights and loading gates, the pending section, the list or the
// board, and a search field that keeps its cursor across redraws.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include "app/agenda/windows_agenda_view.h"
#include "tests/agenda/agenda_rows.h"
#include "tests/support/await.h"

namespace {

using agenda_test::row;

// Harness around one shown view. The callbacks for user actions append a short text to calls, so a
// test can compare both what was called and in which order. They capture this, so a View must stay
// where it was built. Since calls is declared before view, it is destroyed after it and outlives
// any late callback.
struct View {
  std::vector<std::string> calls;
  std::unique_ptr<WindowsAgendaView> view;
  View() {
    AgendaViewActions a;
    a.onSearch = [this](QString t) { calls.push_back("search:" + t.toStdString()); };
    a.onView = [this](QString v) { calls.push_back("view:" + v.toStdString()); };
    a.onStatus = [this](int s) { calls.push_back("status:" + std::to_string(s)); };
    a.shiftPeriod = [this](int s) { calls.push_back("shift:" + std::to_string(s)); };
    a.onToday = [this] { calls.push_back("today"); };
    a.chooseDate = [this] { calls.push_back("date"); };
    a.onNew = [this] { calls.push_back("new"); };
    a.filters = [this] { calls.push_back("filters"); };
    a.onReset = [this] { calls.push_back("reset"); };
    a.appointment = [](const Json& r) {
      auto* card = new QLabel(QString::fromStdString(r["title"].get<std::string>()));
      // The name lets the list test find the cards among the other labels.
      card->setObjectName("card");
      return card;
    };
    a.pendingTile = [](const Json& t) { return new QLabel(QString::fromStdString(t.dump())); };
    view = std::make_unique<WindowsAgendaView>(a);
    view->resize(1280, 900);
    // isVisible() is false for every child of a window that is not shown, so the visibility checks
    // depend on this.
    view->show();
  }
  // A complete, writable input for Thursday 1 January 2026; each test changes just the fields it
  // is about.
  static AgendaViewInput input(QString view = "week") {
    AgendaViewInput in;
    in.title = "Boutique";
    in.view = std::move(view);
    in.focus = QDateTime(QDate(2026, 1, 1), QTime(9, 0), QTimeZone::utc());
    in.meta = {{"can_write", true}, {"opening", "08:00"}, {"closing", "18:30"}};
    return in;
  }
  template <typename T = QWidget>
  T* find(const char* name) const {
    // Null when no such child exists, which the tests also use to check that a part is absent.
    return view->findChild<T*>(name);
  }
  QString count(int i) const {
    // Every counter tile has a label of the same name, so the tile is found first and the label
    // inside it. The tile must exist: a null here would be dereferenced.
    return find<QFrame>(QString("agendaStat%1").arg(i).toUtf8())->findChild<QLabel*>("statCount")->text();
  }
};

TEST(AgendaView, BusinessHoursReadHoursAndMinutesElseTheFallback) {
  struct Case {
    Json value;
    int fallback, minutes;
  };
  // Valid text gives hours * 60 + minutes: "18:30" is 18 * 60 + 30 = 1110, and seconds are
  // ignored. Without a colon, or with a value that is not text, the fallback is returned whole, so
  // the number 540 gives 420. An unreadable half does not spoil the other: "x:15" gives 420 + 15 =
  // 435, and "10:xx" gives 600.
  for (const Case& c : {Case{"09:00", 420, 540}, Case{"18:30", 960, 1110}, Case{"08:30:00", 420, 510},
                        Case{"8h30", 420, 420}, Case{nullptr, 420, 420}, Case{"x:15", 420, 435},
                        Case{"10:xx", 960, 600}, Case{540, 420, 420}, Case{"", 960, 960}}) {
    EXPECT_EQ(WindowsAgendaView::parseMinutes(c.value, c.fallback), c.minutes) << c.value.dump();
  }
}

TEST(AgendaView, CountsTheRowsAsGivenAndShowsTheFocusDate) {
  View v;
  AgendaViewInput in = View::input();
  Json missing = row(5, "2026-01-01 09:00", "");
  // The key is removed, not set to null, to cover a row that has no status at all.
  missing["values"].erase("statut");
  in.rows = Json::array({row(1, "2026-01-01 09:00", "", 0), row(2, "2026-01-01 09:00", "", 1),
                         row(3, "2026-01-01 09:00", "", 2), row(4, "2026-01-01 09:00", "", "abc"), missing,
                         row(6, "2026-01-01 09:00", "", 4), row(7, "2026-01-01 09:00", "", 3)});
  v.view->setInput(in);
  // The first counter takes all seven rows, while the other three add up to 3 + 1 + 1 = 5. The
  // remaining two rows have statuses without a counter of their own, so the total must not be
  // computed from the others.
  EXPECT_EQ(v.count(0), "7");
  EXPECT_EQ(v.count(1), "3") << "0, unreadable and missing";
  EXPECT_EQ(v.count(2), "1");
  EXPECT_EQ(v.count(3), "1");
  EXPECT_EQ(v.find<QLabel>("agendaFocus")->text(), "1/1/2026");
  // Day first and no leading zeros; 1 January could not show the order, 5 March does.
  EXPECT_EQ(WindowsAgendaView::focusText(QDateTime(QDate(2025, 3, 5), QTime())), "5/3/2025");
  EXPECT_EQ(v.find<QLabel>("agendaKicker")->text(), "Boutique · ORGANISATION");
  // The board gets the business hours of the meta.
  ASSERT_TRUE(v.view->board());
  // 08:00 is 8 * 60 = 480 minutes and 18:30 is 1110, as parseMinutes counts them.
  EXPECT_EQ(v.view->board()->gridHours().opening, 480);
  EXPECT_EQ(v.view->board()->gridHours().closing, 1110);
}

TEST(AgendaView, NewTaskOnlyWithTheWriteRight) {
  View v;
  // Only the boolean true grants the right; the text "true" and the number 1 do not. The null
  // entry stands for a meta without the key.
  for (const Json& right : {Json(), Json(false), Json("true"), Json(1)}) {
    AgendaViewInput in = View::input();
    in.meta = right.is_null() ? Json::object() : Json{{"can_write", right}};
    v.view->setInput(in);
    EXPECT_FALSE(v.find<QPushButton>("agendaNew")->isVisible()) << right.dump();
  }
  // The same view gets the button back, so the right is applied anew at each input and not fixed
  // by the first one.
  v.view->setInput(View::input());
  EXPECT_TRUE(v.find<QPushButton>("agendaNew")->isVisible());
  v.find<QPushButton>("agendaNew")->click();
  EXPECT_EQ(v.calls.back(), "new");
}

TEST(AgendaView, LoadingDisablesOnlyThePeriodButtonsAndNewTask) {
  View v;
  AgendaViewInput in = View::input();
  in.loading = true;
  v.view->setInput(in);
  for (const char* name : {"agendaPrevious", "agendaToday", "agendaNext", "agendaNew"})
    EXPECT_FALSE(v.find<QPushButton>(name)->isEnabled()) << name;
  for (const char* name : {"agendaChooseDate", "agendaView-day", "agendaView-week", "agendaView-month",
                           "agendaView-list", "agendaResponsible", "agendaReset"})
    EXPECT_TRUE(v.find<QPushButton>(name)->isEnabled()) << name;
  EXPECT_TRUE(v.find<QLineEdit>("agendaSearch")->isEnabled());
  EXPECT_TRUE(v.find<QComboBox>("agendaStatus")->isEnabled());
  EXPECT_TRUE(v.find("agendaProgress")->isVisible());
  // click() does nothing on a disabled button, so the recorded calls prove that these stay usable
  // during loading.
  for (const char* name : {"agendaChooseDate", "agendaView-month", "agendaResponsible", "agendaReset"})
    v.find<QPushButton>(name)->click();
  EXPECT_EQ(v.calls, (std::vector<std::string>{"date", "view:month", "filters", "reset"}));

  in.loading = false;
  v.view->setInput(in);
  EXPECT_FALSE(v.find("agendaProgress")->isVisible());
  v.find<QPushButton>("agendaPrevious")->click();
  v.find<QPushButton>("agendaToday")->click();
  v.find<QPushButton>("agendaNext")->click();
  // Only the last three entries are compared, as calls still holds the four from the loading
  // phase.
  EXPECT_EQ(std::vector<std::string>(v.calls.end() - 3, v.calls.end()),
            (std::vector<std::string>{"shift:-1", "today", "shift:1"}));
  EXPECT_EQ(v.find<QPushButton>("agendaPrevious")->toolTip(), "Période précédente");
  EXPECT_EQ(v.find<QPushButton>("agendaNext")->toolTip(), "Période suivante");
  EXPECT_EQ(v.find<QPushButton>("agendaChooseDate")->toolTip(), "Choisir une date");
}

TEST(AgendaView, ThePendingSectionShowsOnlyWhileChangesWait) {
  View v;
  AgendaViewInput in = View::input();
  v.view->setInput(in);
  EXPECT_FALSE(v.find("agendaPending")->isVisible());
  in.pendingCount = 1;
  // The count and the tiles are separate inputs: the button text uses the count, the body is built
  // from the tiles.
  in.pendingTiles = Json::array({{{"title", "Contrôle"}}});
  v.view->setInput(in);
  ASSERT_TRUE(v.find("agendaPending")->isVisible());
  EXPECT_EQ(v.find<QPushButton>("agendaPendingToggle")->text(), "1 modification(s) en attente");
  EXPECT_FALSE(v.find("agendaPendingBody")->isVisible()) << "closed at first";
  v.find<QPushButton>("agendaPendingToggle")->click();
  EXPECT_TRUE(v.find("agendaPendingBody")->isVisible());
  // The harness makes one label per tile, so one label means one tile.
  EXPECT_EQ(v.find("agendaPendingBody")->findChildren<QLabel*>().size(), 1);
}

TEST(AgendaView, TheListViewMakesOneCardPerRowAndSaysWhenThereIsNone) {
  View v;
  AgendaViewInput in = View::input("list");
  v.view->setInput(in);
  // In list mode there is no board at all, rather than a hidden one, and the reverse holds for the
  // list further down.
  EXPECT_FALSE(v.view->board());
  ASSERT_TRUE(v.find<QLabel>("agendaListEmpty"));
  EXPECT_EQ(v.find<QLabel>("agendaListEmpty")->text(), "Aucune activité pour cette période.");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v.count(i), "0");
  in.rows = Json::array({row(1, "2026-01-01 09:00", "", 0, "Premier"), row(2, "2026-01-01 10:00", "", 0, "Second")});
  v.view->setInput(in);
  const auto cards = v.find("agendaList")->findChildren<QLabel*>("card");
  ASSERT_EQ(cards.size(), 2);
  // Cards follow the order of the rows.
  EXPECT_EQ(cards[0]->text(), "Premier");
  EXPECT_FALSE(v.find<QLabel>("agendaListEmpty"));

  // The other views show the board, also without rows.
  in.view = "day";
  in.rows = Json::array();
  v.view->setInput(in);
  EXPECT_TRUE(v.view->board());
  EXPECT_FALSE(v.find("agendaList"));
  // The property marks the selected view, and the previous mark has to be cleared along with it.
  EXPECT_TRUE(v.find<QPushButton>("agendaView-day")->property("current").toBool());
  EXPECT_FALSE(v.find<QPushButton>("agendaView-week")->property("current").toBool());
}

TEST(AgendaView, ARedrawKeepsTheSearchCursorAndTheBoard) {
  View v;
  AgendaViewInput in = View::input();
  in.rows = Json::array({row(1, "2026-01-01 09:00", "")});
  v.view->setInput(in);
  // A QPointer turns null when its board is deleted, so the test can tell a kept board from a
  // replaced one without touching freed memory.
  QPointer<WindowsCalendarBoard> board = v.view->board();
  auto* field = v.find<QLineEdit>("agendaSearch");
  field->setFocus();
  QTest::keyClicks(field, "Anne");
  // In the middle of the four letters: QLineEdit::setText() moves the cursor to the end, so a
  // redraw that set the same text again would leave it at 4 instead of 2.
  field->setCursorPosition(2);
  // The planning screen redraws with the text it was told.
  in.search = "Anne";
  in.loading = true;
  v.view->setInput(in);
  EXPECT_EQ(field->cursorPosition(), 2);
  EXPECT_EQ(v.view->focusWidget(), field);
  EXPECT_EQ(v.view->board(), board) << "same inputs, same board";
  // Typing calls back once per letter, from "A" to "Anne". A second "search:Anne" would mean that
  // the redraw itself had reported a change.
  EXPECT_EQ(std::count(v.calls.begin(), v.calls.end(), "search:Anne"), 1);
  EXPECT_EQ(v.calls.front(), "search:A");
  // A reset from the screen empties the field without calling back.
  in.search.clear();
  in.rows = Json::array({row(1, "2026-01-01 09:00", ""), row(2, "2026-01-02 09:00", "")});
  v.view->setInput(in);
  EXPECT_TRUE(field->text().isEmpty());
  // The last entry is still the typed one, so emptying the field from the input was not reported
  // as a search. Otherwise a reset by the screen would come back to it as a new request.
  EXPECT_EQ(v.calls.back(), "search:Anne");
  // New rows on the same grid are drawn by the same board.
  EXPECT_EQ(v.view->board(), board);
  EXPECT_EQ(board->drawnChips().size(), 2u);
  // Another period gives another board.
  in.focus = in.focus.addDays(7);
  v.view->setInput(in);
  EXPECT_TRUE(board.isNull()) << "another week, another board";
  EXPECT_TRUE(v.view->board());
}

TEST(AgendaView, TheStatusListShowsTheFilterAndGivesTheChosenCode) {
  View v;
  AgendaViewInput in = View::input();
  in.statusFilter = 3;
  in.responsibleFilter = 12;
  v.view->setInput(in);
  auto* status = v.find<QComboBox>("agendaStatus");
  EXPECT_EQ(status->currentText(), "Reporté");
  EXPECT_EQ(status->width(), 210);
  EXPECT_EQ(v.find<QLineEdit>("agendaSearch")->width(), 350);
  EXPECT_EQ(v.find<QPushButton>("agendaResponsible")->text(), "Responsable sélectionné");
  // -1 means no filter, for the status and for the responsible alike.
  in.statusFilter = -1;
  in.responsibleFilter = -1;
  v.view->setInput(in);
  EXPECT_EQ(status->currentText(), "Tous les statuts");
  EXPECT_EQ(v.find<QPushButton>("agendaResponsible")->text(), "Tous les responsables");
  // Qt emits activated for a choice by the user, not for a change made by code, so the test emits
  // it itself. Entry 0 is "all", which shifts the codes by one: index 5 gives status 4 and index 0
  // gives -1.
  emit status->activated(5);
  EXPECT_EQ(v.calls.back(), "status:4");
  emit status->activated(0);
  EXPECT_EQ(v.calls.back(), "status:-1");

  in.warning = "Planning indisponible.";
  in.offline = true;
  v.view->setInput(in);
  EXPECT_EQ(v.find<QLabel>("agendaWarning")->text(), "Planning indisponible.");
  EXPECT_TRUE(v.find("agendaOffline")->isVisible());
}

// The darkest opaque pixel's lightness and the lightest's: the ink an icon is drawn in.
int inkLightness(const QIcon& icon) {
  const QImage image = icon.pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
  // Starting at -1 makes the first pixel count whatever its alpha; -1 is returned only for an
  // image without pixels.
  int most = -1, lightness = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Takes the lightness of the most opaque pixel, the first one found on a tie.
      // Half-transparent edge pixels are thereby passed over as long as the icon has a solid
      // stroke.
      if (c.alpha() > most) most = c.alpha(), lightness = c.lightness();
    }
  return lightness;
}

TEST(AgendaView, TheNavigationIconsTakeTheInkOfTheAppearanceInUse) {
  View v;
  v.view->setInput(View::input());
  const char* const names[3] = {"agendaPrevious", "agendaNext", "agendaChooseDate"};
  // 128 is the middle of the 0 to 255 lightness scale: below it counts as dark ink.
  for (const char* name : names) EXPECT_LT(inkLightness(v.find<QPushButton>(name)->icon()), 128) << name;
  QPalette dark = v.view->palette();
  dark.setColor(QPalette::Window, QColor(0x12, 0x18, 0x22));
  // Its lightness is (0xF0 + 0xE6) / 2 = 235, so ink taken from this text colour passes the limit
  // of 200 below.
  dark.setColor(QPalette::WindowText, QColor(0xE6, 0xEA, 0xF0));
  dark.setColor(QPalette::Base, QColor(0x1E, 0x24, 0x2C));
  // No setInput follows, so the icons have to be redrawn in response to the palette change alone.
  v.view->setPalette(dark);
  for (const char* name : names) EXPECT_GT(inkLightness(v.find<QPushButton>(name)->icon()), 200) << name;
  // Back to the light appearance: dark ink again.
  v.view->setPalette(QPalette());
  for (const char* name : names) EXPECT_LT(inkLightness(v.find<QPushButton>(name)->icon()), 128) << name;
}

}  // namespace

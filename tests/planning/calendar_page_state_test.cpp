// The planning screen's state against the fake service and the real agenda
// store: the months a period loads, the business clock, the warnings, the
// filters, the moves in time, new appointments, cycle moves and retries.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/agenda/calendar_page_state.h"
#include "app/core/app_clock.h"
#include "app/data/calendar_store.h"
#include "tests/planning/planning_rows.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;
using namespace planning_test;

namespace {

// Drives a CalendarPageState through its coroutines against scripted service answers, then
// compares its focus, rows, warning, messages and the requests that went out. The answers and the
// clock are set before the call that uses them, and load() comes before edit(), because the right
// to write arrives in the loaded meta. Dialogs are replaced by hooks that answer for the user. The
// CalendarFilter tests need none of this and pass rows straight to the calendar_page functions.
// Times are built in UTC, so that whole QDateTime values can be compared.
QDateTime at(int y, int m, int d, int h = 0, int min = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone::utc());
}

// The clock is fixed before a state exists, so a test that wants another day sets it again before
// open(). The states opened in one test share its host, whose messages therefore add up.
class PlanningState : public test_support::SignedInCompany {
 protected:
  PlanningState() { app_clock::set(at(2026, 7, 1, 10, 0)); }

  std::unique_ptr<CalendarPageState> open() {
    auto state = std::make_unique<CalendarPageState>(api, "tasks", "Planning");
    state->host = host;
    return state;
  }
  std::vector<std::string> monthsAsked() const {
    std::vector<std::string> months;
    for (const auto& r : service.requestsFor("tools_list")) months.push_back(r.json()["from"].get<std::string>());
    return months;
  }
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
};

// 1 July 2026 is a Wednesday, so its week runs from Monday 29 June to Sunday 5 July and needs two
// months, the focus month being asked first. Row 5 comes in both answers with one id and two
// titles: July gives 5 and 6, June adds 4 and overwrites 5, leaving three rows.
TEST_F(PlanningState, AWeekAcrossTwoMonthsLoadsBothAndShowsARowOfBothOnce) {
  Json shared = row(5, "2026-06-30 10:00", "Suivi");
  Json sharedLater = shared;
  sharedLater["title"] = "Suivi (juin)";
  serveMonths(service,
              {{"2026-07-01", Json::array({shared, row(6, "2026-07-03 09:00")})},
               {"2026-06-01", Json::array({row(4, "2026-06-29 08:00"), sharedLater})}},
              writer("2026-07-01 10:00"));
  auto state = open();
  await(state->load());

  EXPECT_EQ(monthsAsked(), (std::vector<std::string>{"2026-07-01", "2026-06-01"}));
  EXPECT_EQ(state->focus().date(), QDate(2026, 7, 1));
  ASSERT_EQ(state->rows().size(), 3u);
  // The later month's copy replaces the row's contents where it was first seen.
  EXPECT_EQ(state->rows()[0]["title"], "Suivi (juin)");
  // rows() starts with 5, the first to arrive, while shownRows() is sorted by start: 4 on 29 June,
  // then 5 on 30 June.
  const Json shown = state->shownRows();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0]["id"], 4);
  EXPECT_EQ(shown[1]["id"], 5);
  EXPECT_FALSE(state->warning());
  EXPECT_TRUE(state->canWrite());
}

TEST_F(PlanningState, AFirstOpeningOfflineWithNothingStored) {
  app_clock::set(at(2026, 3, 10, 15, 20));
  service.stop();
  auto state = open();
  await(state->load());

  // No server time could arrive, so the focus falls back on the app clock's day, with its 15:20
  // dropped to midnight.
  EXPECT_EQ(state->focus(), at(2026, 3, 10));
  EXPECT_EQ(state->warning(), QString::fromUtf8(calendar_page::kUnavailable));
  EXPECT_TRUE(state->offline());
  EXPECT_TRUE(state->rows().empty());
  EXPECT_FALSE(state->loading());
}

// A good load first fills one row, so the empty rows after the refusal prove that they were
// removed and not just never there. The menu goes with the meta: the same row then offers nothing.
TEST_F(PlanningState, ARefusedLoadEmptiesTheRowsAndTheRightToWrite) {
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    serveMonths(service, {{"2026-07-01", Json::array({row(6, "2026-07-03 09:00")})}}, writer("2026-07-01 10:00"));
    auto state = open();
    await(state->load());
    ASSERT_EQ(state->rows().size(), 1u);
    answer("tools_list", {{"error", "Accès refusé au planning."}}, status);
    await(state->load());
    EXPECT_TRUE(state->rows().empty());
    EXPECT_TRUE(state->meta().empty());
    EXPECT_FALSE(state->canWrite());
    EXPECT_TRUE(calendar_page::rowMenu(row(6, "2026-07-03 09:00"), state->meta()).empty());
    EXPECT_TRUE(state->warning().has_value());
    // The store was marked refused: the next opening starts clean.
    await(CalendarStore(api).write(Json::object()));
  }
}

TEST_F(PlanningState, APartialMonthWarns) {
  // The answer claims more on each page and never ends, so the load itself must stop asking and
  // warn. Ids start from the requested offset, which keeps pages from sharing ids: offset 0 gives
  // 0 to 2499, offset 2500 gives 2500 to 4999.
  service.handle("tools_list", [](const RecordedRequest& r) {
    Json rows = Json::array();
    const int offset = r.json()["offset"].get<int>();
    for (int i = 0; i < 2500; ++i) rows.push_back(row(offset + i, "2026-07-02 09:00"));
    Json reply = writer("2026-07-20 10:00");
    reply["rows"] = rows;
    reply["more"] = true;
    return FakeReply::json(reply);
  });
  auto state = open();
  await(state->load());
  EXPECT_EQ(state->warning(), QString::fromUtf8(calendar_page::kPartial));
}

// The rows are handed over out of order and come back sorted by start. As a status or responsible,
// -1 means no restriction; responsible 0 means unassigned.
TEST(CalendarFilter, WindowStatusResponsibleAndSearch) {
  Json cancelled = row(1, "2026-07-01 09:00", "Contrôle", 2);
  Json jose = row(2, "2026-07-02 09:00", "José Pierre");
  jose["values"]["idDocteur"] = 7;
  Json josee = row(3, "2026-07-03 09:00", "Bilan");
  josee["responsible_name"] = "Dr Josée";
  josee["values"]["idDocteur"] = "abc";
  Json unassigned = row(4, "2026-07-04 09:00", "Vaccin");
  unassigned["values"]["idDocteur"] = 0;
  Json nextWeek = row(5, "2026-07-06 00:00", "Lundi suivant");
  Json noStart = row(6, "", "Sans date");
  noStart["values"].erase("date_heure");
  const Json rows = Json::array({nextWeek, josee, cancelled, jose, unassigned, noStart});
  const QDateTime focus = at(2026, 7, 1, 10);

  auto ids = [&](QString view, QString search, int status, std::int64_t responsible) {
    std::vector<int> out;
    for (const Json& r : calendar_page::calendarFilter(rows, focus, view, search, status, responsible))
      out.push_back(r["id"].get<int>());
    return out;
  };
  // The week of 1 July ends just before Monday 6 July 00:00, so row 5 is out although it starts on
  // that very minute. Row 6 has no date_heure and is left out of week, day and month alike.
  EXPECT_EQ(ids("week", "", -1, -1), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ids("day", "", -1, -1), (std::vector<int>{1}));
  EXPECT_EQ(ids("month", "", -1, -1), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ids("list", "", 2, -1), (std::vector<int>{1}));
  // An idDocteur that is no number, such as "abc", counts as 0, so row 3 is unassigned despite its
  // responsible_name.
  EXPECT_EQ(ids("week", "", -1, 0), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(ids("week", "", -1, 7), (std::vector<int>{2}));
  // The search trims, ignores case and accents, and looks in the responsible's name too: it finds
  // José Pierre in the title of row 2 and Dr Josée in row 3.
  EXPECT_EQ(ids("week", "  JOSE ", -1, -1), (std::vector<int>{2, 3}));
}

TEST(CalendarFilter, ResponsibleChoices) {
  Json paul = row(1, "2026-07-01 09:00");
  paul["values"]["idDocteur"] = 7;
  paul["responsible_name"] = "Dr Paul";
  Json nameless = row(2, "2026-07-01 09:00");
  // Fractions are cut, not rounded: 9.6 becomes 9, and without a name the label is made from the
  // id.
  nameless["values"]["idDocteur"] = 9.6;
  Json paula = paul;
  paula["responsible_name"] = "Dr Paula";
  // No row has 42, yet the id passed as second argument gets an entry, so it can be shown even
  // when the loaded rows do not hold it. Id 7 occurs under two names and keeps the last, Dr Paula.
  const auto choices = calendar_page::responsibleChoices(Json::array({paul, nameless, row(3, "x"), paula}), 42);
  std::vector<std::pair<std::int64_t, QString>> shown;
  for (const auto& c : choices) shown.emplace_back(c.id, c.label);
  EXPECT_EQ(shown, (std::vector<std::pair<std::int64_t, QString>>{{-1, "Tous les responsables"},
                                                                  {0, "Non attribué"},
                                                                  {7, "Dr Paula"},
                                                                  {9, "Responsable #9"},
                                                                  {42, "Responsable #42"}}));
}

TEST(CalendarFilter, RowMenus) {
  const Json writable = {{"can_write", true}};
  auto labels = [&](Json actions, const Json& meta) {
    Json r = row(1, "2026-07-01 09:00");
    if (actions.is_null()) {
      r.erase("actions");
    } else {
      r["actions"] = actions;
    }
    std::vector<QString> out;
    for (const auto& [label, op] : calendar_page::rowMenu(r, meta)) out.push_back(label + "=" + op);
    return out;
  };
  EXPECT_EQ(labels(nullptr, writable), (std::vector<QString>{"Annuler le rendez-vous=delete"}));
  EXPECT_EQ(labels(Json::array({"web_status"}), writable),
            (std::vector<QString>{"Modifier / déplacer=save", "Annuler le rendez-vous=delete"}));
  EXPECT_EQ(labels(Json::array({"edit", "complete"}), writable),
            (std::vector<QString>{"Modifier / déplacer=save", "Marquer effectué=complete", "Annuler le rendez-vous=delete"}));
  // can_write must be the boolean true: the number 1 gives no right, and the menu stays empty even
  // though the row allows edit.
  EXPECT_TRUE(labels(Json::array({"edit"}), {{"can_write", 1}}).empty());
}

// A step in month or list view lands on the first of the month at midnight: from 31 March, one
// month back is 1 February, not a 31st that February lacks. A step in day or week view moves by 1
// or 7 days and keeps the time: 30 March 08:15 plus a week is 6 April 08:15.
TEST_F(PlanningState, ShiftsByViewAndTheDatePicker) {
  struct Case {
    const char* now;
    const char* view;
    int step;
    QDateTime expected;
  };
  const Case cases[] = {
      {"2026-03-31 11:00", "month", -1, at(2026, 2, 1)},
      {"2026-03-31 11:00", "list", 1, at(2026, 4, 1)},
      {"2026-03-30 08:15", "day", -1, at(2026, 3, 29, 8, 15)},
      {"2026-03-30 08:15", "week", 1, at(2026, 4, 6, 8, 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    app_clock::set(calendar_store::parseDateTime(c.now));
    serveMonths(service, {}, writer(c.now));
    auto state = open();
    await(state->load());
    await(state->setView(c.view));
    await(state->shiftPeriod(c.step));
    EXPECT_EQ(state->focus(), c.expected);
    EXPECT_EQ(state->view(), c.view);
  }
  auto state = open();
  await(state->load());
  std::optional<std::pair<QDate, QDate>> limits;
  state->hooks.pickDate = [&](QDate, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    limits = std::make_pair(first, last);
    co_return QDate(2026, 9, 15);
  };
  await(state->chooseDate());
  EXPECT_EQ(limits, std::make_pair(QDate(2000, 1, 1), QDate(2100, 1, 1)));
  EXPECT_EQ(state->focus(), at(2026, 9, 15));
  EXPECT_EQ(monthsAsked().back(), "2026-09-01");
  // The time is dropped here, 14:05 becoming midnight, where a day step would have kept it.
  await(state->chooseDay(at(2026, 9, 17, 14, 5)));
  EXPECT_EQ(state->view(), "day");
  EXPECT_EQ(state->focus(), at(2026, 9, 17));
}

// A load still under way must not win over a later choice. July's answer is held while the view
// goes to month and the date to 15 September. Months other than September answer with no rows, so
// a single row with id 90 shows that the later choice decided what is displayed.
TEST_F(PlanningState, AViewOrDateChosenDuringALoadEndsOnItsOwnRows) {
  int asked = 0;
  service.handle("tools_list", [&](const RecordedRequest& r) {
    const std::string from = r.json()["from"].get<std::string>();
    Json reply = writer("2026-07-01 10:00");
    reply["rows"] = from == "2026-09-01" ? Json::array({row(90, "2026-09-15 10:00")}) : Json::array();
    reply["more"] = false;
    FakeReply answer = FakeReply::json(reply);
    // The first opening's month is slow.
    if (asked++ == 0) answer.hold();
    return answer;
  });
  auto state = open();
  state->hooks.pickDate = [](QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> { co_return QDate(2026, 9, 15); };
  bool first = false;
  // Named: a coroutine lambda must outlive its task.
  auto opening = [&]() -> QCoro::Task<void> {
    co_await state->load();
    first = true;
  };
  auto running = opening();
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1; }));
  bool second = false;
  auto choosing = [&]() -> QCoro::Task<void> {
    co_await state->setView("month");
    co_await state->chooseDate();
    second = true;
  };
  auto chosen = choosing();
  service.release();
  // Both tasks write to locals of this test through references, so it waits for the two flags as
  // well as for the end of loading.
  ASSERT_TRUE(until([&] { return first && second && !state->loading(); }));
  EXPECT_EQ(state->view(), "month");
  EXPECT_EQ(state->focus().date(), QDate(2026, 9, 15));
  ASSERT_EQ(state->shownRows().size(), 1u);
  EXPECT_EQ(state->shownRows()[0]["id"], 90);
}

class PlanningEdits : public PlanningState {
 protected:
  // The members stand in another order than the editor hook's parameters and are filled by
  // position, so a change here must be matched in watchEditor.
  struct Opened {
    QString kind, title, operation;
    Json meta, record;
  };
  // saved is what the editor answers to edit(). It is captured by value because the hook runs
  // after watchEditor has returned.
  void watchEditor(CalendarPageState& state, bool saved = true) {
    state.hooks.editor = [this, saved](QString kind, QString title, Json meta, Json record,
                                       QString operation) -> QCoro::Task<bool> {
      opened.push_back({kind, title, operation, meta, record});
      co_return saved;
    };
  }
  std::vector<Opened> opened;
};

// Without a slot, the appointment starts at nine on the focus day whatever the server's time, here
// 14:37. It lasts 30 minutes: 16:30 gives 17:00, and 23:45 runs over midnight to 00:15 the next
// day.
TEST_F(PlanningEdits, ANewAppointmentAtNineOrAtTheSlotChosen) {
  serveMonths(service, {}, writer("2026-07-01 14:37"));
  auto state = open();
  watchEditor(*state);
  await(state->load());
  await(state->edit(std::nullopt));
  await(state->edit(std::nullopt, "save", at(2026, 7, 2, 16, 30)));
  await(state->edit(std::nullopt, "save", at(2026, 7, 2, 23, 45)));
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0].record, (Json{{"values", {{"date_heure", "2026-07-01 09:00"}, {"adateheure", "2026-07-01 09:30"}}}}));
  EXPECT_EQ(opened[0].kind, "tasks");
  EXPECT_EQ(opened[0].title, "Nouveau rendez-vous");
  EXPECT_EQ(opened[0].operation, "save");
  EXPECT_EQ(opened[0].meta["calendar_native"], true);
  EXPECT_EQ(opened[0].meta["can_write"], true);
  EXPECT_EQ(opened[1].record["values"]["adateheure"], "2026-07-02 17:00");
  EXPECT_EQ(opened[2].record["values"]["adateheure"], "2026-07-03 00:15");
  EXPECT_EQ(host->said, (std::vector<std::string>(3, "Planning enregistré.")));

  // This row was never served: edit() works with the record it is handed and passes it on
  // unchanged. The operation decides the title.
  Json plain = row(8, "2026-07-01 11:00");
  await(state->edit(plain, "save"));
  await(state->edit(plain, "complete"));
  EXPECT_EQ(opened[3].title, "Modifier le rendez-vous");
  EXPECT_EQ(opened[3].record, plain);
  EXPECT_EQ(opened[4].title, "Rendez-vous");
}

TEST_F(PlanningEdits, NothingOpensWithoutTheRightToWrite) {
  serveMonths(service, {}, {{"can_write", false}});
  auto state = open();
  watchEditor(*state);
  await(state->load());
  await(state->edit(std::nullopt));
  await(state->edit(std::nullopt, "save", at(2026, 7, 2, 16, 30)));
  EXPECT_TRUE(opened.empty());
}

TEST_F(PlanningEdits, ACycleMovesThroughTheRescheduleDialogAndIsSentOnce) {
  // A cycle is moved, not edited: save asks the reschedule hook instead of the editor. The first
  // dialog is cancelled and must send nothing; the second gives a new time, which goes out as one
  // web_reschedule request.
  const Json moved = cycle(40, "2026-07-02 10:00");
  serveMonths(service, {{"2026-07-01", Json::array({moved})}}, writer("2026-07-01 10:00"));
  answer("tools_save", {{"saved", true}});
  auto state = open();
  watchEditor(*state);
  int dialogs = 0;
  state->hooks.reschedule = [&](Json r) -> QCoro::Task<std::optional<Json>> {
    ++dialogs;
    EXPECT_EQ(r["id"], 40);
    if (dialogs == 1) co_return std::nullopt;
    Json result = {{"start", "2026-07-03 11:00"}, {"end", "2026-07-03 11:30"}, {"responsible_id", 7}};
    co_return result;
  };
  await(state->load());
  await(state->edit(moved, "save"));
  EXPECT_EQ(sent("tools_save"), 0u);
  await(state->edit(moved, "save"));
  ASSERT_EQ(sent("tools_save"), 1u);
  const Json request = service.requestsFor("tools_save")[0].json();
  EXPECT_EQ(request["kind"], "cycles");
  EXPECT_EQ(request["operation"], "web_reschedule");
  EXPECT_EQ(request["record_id"], 40);
  EXPECT_EQ(request["start"], "2026-07-03 11:00");
  EXPECT_EQ(request["responsible_id"], 7);
  EXPECT_EQ(request["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  EXPECT_EQ(state->pendingCount(), 0);
  EXPECT_TRUE(opened.empty());

  // Its other operations go to the editor as a cycle.
  await(state->edit(moved, "complete"));
  await(state->edit(moved, "delete"));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].kind, "cycles");
  EXPECT_EQ(opened[1].operation, "delete");
  await(state->load());
  EXPECT_EQ(sent("tools_save"), 1u);
}

// Both refusals leave the change in the queue with the service's words on its tile, and they part
// at retry(). After a 409 the list is reloaded and the change stays pending, so tools_save remains
// at 1; after a 422 it is sent again, making 2, and leaves the queue.
TEST_F(PlanningEdits, RetryOfAConflictSendsNothingAndOfAnErrorSendsAgain) {
  const Json moved = cycle(40, "2026-07-02 10:00");
  serveMonths(service, {{"2026-07-01", Json::array({moved})}}, writer("2026-07-01 10:00"));
  auto state = open();
  state->hooks.reschedule = [](Json) -> QCoro::Task<std::optional<Json>> {
    Json result = {{"start", "2026-07-03 11:00"}, {"end", "2026-07-03 11:30"}, {"responsible_id", 7}};
    co_return result;
  };
  await(state->load());
  for (int status : {409, 422}) {
    SCOPED_TRACE(status);
    // Overwrites the store with a meta and no queue, so the change left by the 409 round is gone
    // and the 422 round again finds a single tile.
    await(CalendarStore(api).write(Json{{"meta", writer("2026-07-01 10:00")}}));
    service.clearRequests();
    answer("tools_save", {{"error", "Refusé par le service."}}, status);
    await(state->edit(moved, "save"));
    ASSERT_EQ(sent("tools_save"), 1u);
    const Json tiles = state->pendingTiles();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0]["title"], "2026-07-03 11:00");
    EXPECT_EQ(tiles[0]["subtitle"].get<std::string>().rfind("Refusé par le service.", 0), 0u);
    const std::size_t lists = sent("tools_list");
    // The service would accept now, so a count that stays at 1 after a conflict is the state's own
    // choice, not another refusal.
    answer("tools_save", {{"saved", true}});
    await(state->retry(tiles[0]["request_key"].get<std::string>()));
    EXPECT_GT(sent("tools_list"), lists);
    EXPECT_EQ(sent("tools_save"), status == 409 ? 1u : 2u);
    EXPECT_EQ(state->pendingCount(), status == 409 ? 1 : 0);
  }
}

TEST_F(PlanningEdits, ASaveWhileTheServiceIsAwayIsKeptAndListed) {
  serveMonths(service, {}, writer("2026-07-01 10:00"));
  auto state = open();
  await(state->load());
  // The editor queues the change and cannot send it.
  state->hooks.editor = [this](QString, QString, Json, Json, QString) -> QCoro::Task<bool> {
    // The service stops inside the editor and not earlier, because edit() needs the right to write
    // from the load just done.
    service.stop();
    Json change = Json::object();
    change["request_key"] = "tool:1:2";
    change["operation"] = "save";
    change["record_id"] = 0;
    change["start"] = "2026-07-01 09:00";
    change["end"] = "2026-07-01 09:30";
    change["note"] = "Contrôle";
    co_await CalendarStore(api).enqueue(std::move(change));
    co_return true;
  };
  await(state->edit(std::nullopt));
  // The editor answered true, as for a real save, yet the message is kKept because the change
  // still waits in the queue.
  EXPECT_EQ(host->said, (std::vector<std::string>{calendar_page::kKept}));
  ASSERT_EQ(state->pendingCount(), 1);
  // Still waiting, with why the last try failed.
  EXPECT_EQ(state->pendingTiles()[0]["status"], "pending");
  EXPECT_EQ(state->pendingTiles()[0]["title"], "2026-07-01 09:00");
  EXPECT_TRUE(state->offline());
}

}  // namespace

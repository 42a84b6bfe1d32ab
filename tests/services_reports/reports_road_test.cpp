// The cycles report and the record editor through the whole program on the
// fake service: sign in, open the shop, "Cycles" from the services hub, add
// a cycle for a client picked in the lookup, move one to "Renvoyé" through
// the reschedule dialog; then the planning's editor hook over that screen
// saves a new appointment, once online and once with the service away.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/agenda/event_reschedule.h"
#include "app/data/calendar_store.h"
#include "app/services/service_dialog_frame.h"
#include "app/services/service_tools_page.h"
#include "app/services/services_page.h"
#include "app/services/tool_editor.h"
#include "app/services/windows_service_reports.h"
#include "app/shell/main.h"
#include "app/shell/workspace_pages.h"
#include "app/stock_tools/stock_tool_lookup.h"
#include "tests/support/program_road.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

// The service gives this same row at each list request, whatever has been saved, so the test
// checks the requests sent and not the row's new values.
Json cycleRow() {
  return {{"id", 81},
          {"revision", "r81"},
          {"values", {{"date_heure", "2026-12-05 09:00"}, {"adateheure", "2026-12-05 09:30"}, {"statut", 0}, {"type", 3}}},
          {"client_name", "Marie Joseph"},
          {"client_phone", "3400 1122"},
          {"product_name", "Détartrage"},
          {"status_label", "Non-confirmé"},
          {"actions", Json::array({"web_status", "delete"})}};
}

class ReportsRoad : public test_support::ProgramRoad {
 protected:
  ReportsRoad() {
    Json select = test_support::opened("7", true);
    // Replaces the permissions of the prepared sign-in reply, leaving the services hub and the
    // calendar.
    select["permissions"] = Json{{"services", true}, {"voircalendrier", true}};
    serveSignIn(select);
    quietBackground();
    // One action serves three questions, told apart in this order: the planning's tasks get an
    // empty list with write access, a client's request with a page size of 1 gets that client's
    // cycle dates, and anything else gets the cycles list.
    service.handle("tools_list", [](const RecordedRequest& r) {
      const Json b = r.json();
      if (b.value("kind", "") == "tasks") return FakeReply::json({{"rows", Json::array()}, {"can_write", true}});
      if (b.contains("client_id") && b.value("page_size", 0) == 1)
        return FakeReply::json({{"cycle_days", 21}, {"cycle_last_date", "2026-12-10 00:00:00"}});
      return FakeReply::json({{"rows", Json::array({cycleRow()})}, {"more", false}, {"can_write", true}});
    });
    answer("tools_lookup", Json{{"rows", Json::array({{{"id", 55}, {"name", "Paul Cadet"}}})}});
    answer("tools_save", Json{{"saved", true}});
  }
  // Adding a cycle, rescheduling and the editor all go through tools_save, so requests are sorted
  // out by their operation. They stay in the order of arrival.
  std::vector<Json> saves(const std::string& operation) const {
    std::vector<Json> out;
    for (const RecordedRequest& r : service.requestsFor("tools_save"))
      if (r.json().value("operation", "") == operation) out.push_back(r.json());
    return out;
  }
};

// The steps build on one another: the report opened from the hub supplies the api and the parent
// widget for the two editors at the end.
TEST_F(ReportsRoad, ACycleIsAddedAndMovedFromTheHubAndTheEditorSavesOnce) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  // A fatal assertion inside a helper only returns from that helper; this wrapper stops the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  click("desktop-nav-Services");
  auto* hub = find<ServicesPage>("servicesPage");
  ASSERT_NE(hub, nullptr);
  click("service-Cycles");
  ASSERT_TRUE(until([&] { return hub->openDialog() && hub->openDialog()->isVisible(); }));
  auto* tools = qobject_cast<ServiceToolsPage*>(hub->openDialog()->screen());
  ASSERT_NE(tools, nullptr);
  auto* report = qobject_cast<WindowsServiceReports*>(tools->screen());
  ASSERT_NE(report, nullptr);
  WindowsServiceReportsState& state = report->state();
  // The buttons are used only once the stored state is restored, the first load is over and the
  // row is in.
  ASSERT_TRUE(until([&] { return state.restored() && !state.busy() && state.rows().size() == 1; }));

  // The client through the lookup picker; its cycle reply sets the start.
  click("cycleClient");
  auto* lookup = find<StockToolLookup>("stockToolLookup");
  ASSERT_NE(lookup, nullptr);
  // The rows come from the service after the picker opens, so item 0 exists only once this wait is
  // over.
  ASSERT_TRUE(until([&] { return lookup->findChild<QListWidget*>("stockToolLookupList")->count() == 1; }));
  auto* names = lookup->findChild<QListWidget*>("stockToolLookupList");
  // Emitting the signal directly does the work of a mouse click without depending on where the row
  // is painted.
  emit names->itemClicked(names->item(0));
  // The start is the last cycle date of the reply, 2026-12-10, as it stands; the 21 days are not
  // added to it.
  ASSERT_TRUE(until([&] { return state.cycleStart().date() == QDate(2026, 12, 10); }));
  click("cycleAdd");
  // The service records a request before the screen has handled the reply, so the count alone is
  // not enough: the state must be unlocked too before the next change.
  ASSERT_TRUE(until([&] { return saves("web_cycle_save").size() == 1 && !state.locked(); }));
  const Json created = saves("web_cycle_save")[0];
  EXPECT_EQ(created["client_id"], 55);
  EXPECT_EQ(created["date"], "2026-12-10");
  // rfind with position 0 can match only at the start, so a result of 0 means the key begins with
  // "tool:".
  EXPECT_EQ(created["request_key"].get<std::string>().rfind("tool:", 0), 0u);

  // "Renvoyé" from the row's status menu, through the reschedule dialog.
  auto* status = find<QToolButton>("cycleStatus-0");
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(until([status] { return status->isEnabled(); }));
  // The entry at index 2 of the menu is the one whose status goes out as 2 in the request below.
  QAction* moved = status->menu()->actions().at(2);
  EXPECT_EQ(moved->text(), "Renvoyé");
  moved->trigger();
  auto* reschedule = find<EventReschedule>("eventReschedule");
  ASSERT_NE(reschedule, nullptr);
  // Saved without touching the dates, so the request must carry the row's own times, 09:00 to
  // 09:30.
  reschedule->findChild<QPushButton*>("rescheduleSave")->click();
  ASSERT_TRUE(until([&] { return saves("web_reschedule").size() == 1 && !state.locked(); }));
  const Json move = saves("web_reschedule")[0];
  EXPECT_EQ(move["record_id"], 81);
  EXPECT_EQ(move["status"], 2);
  EXPECT_EQ(move["start"], "2026-12-05 09:00");
  EXPECT_EQ(move["end"], "2026-12-05 09:30");
  // Two different changes must not share a key, or the second could be taken for a repeat of the
  // first.
  EXPECT_NE(move["request_key"], created["request_key"]);

  // The planning's hook: a new appointment in the editor, saved once.
  const BusinessApi api = state.api();
  // The agenda store refuses a change while it has no write access recorded, so the month is
  // loaded before the editor is used.
  await(CalendarStore(api).load(QDateTime(QDate(2026, 12, 1), QTime(0, 0))));
  // With values but no id or revision, the record counts as a new appointment.
  Json skeleton = {{"values", {{"date_heure", "2026-12-21 09:00"}, {"adateheure", "2026-12-21 09:45"}}}};
  // The returned task ends when the editor closes. It is therefore kept, and awaited only after
  // the save button has been clicked.
  auto queued = workspace_pages::registry().toolEditor(report, api, "tasks", "Nouveau rendez-vous",
                                                       Json{{"calendar_native", true}}, skeleton, "save");
  auto* editor = find<ToolEditor>("toolEditor");
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->titleLabel()->text(), "Nouveau rendez-vous");
  auto* note = editor->findChild<QPlainTextEdit*>("toolEditorNote");
  note->setFocus();
  QTest::keyClicks(note, "Visite de controle");
  editor->findChild<QPushButton*>("toolEditorSave")->click();
  EXPECT_TRUE(await(std::move(queued)));
  const auto tasks = saves("save");
  ASSERT_EQ(tasks.size(), 1u);
  // The comparison of names in sequence makes sense because Json keeps its members in the order
  // they were added.
  std::vector<std::string> keys;
  for (auto& [key, value] : tasks[0].items()) keys.push_back(key);
  // The editor's own payload ends at "end"; request_key, labels and id come after it in the
  // request as sent.
  const std::vector<std::string> order = {
      "kind",     "web_tasks", "operation", "record_id", "revision", "direction", "status",  "condition",
      "material_type", "product_id", "client_id", "responsible_id", "name", "note", "base", "usd", "quantity",
      "code",     "category",  "location",  "limit",     "expiry",   "days",      "lifespan", "start",
      "end",      "request_key", "labels",  "id"};
  EXPECT_EQ(keys, order);
  EXPECT_EQ(tasks[0]["note"], "Visite de controle");
  EXPECT_EQ(tasks[0]["start"], "2026-12-21 09:00");
  EXPECT_EQ(tasks[0]["end"], "2026-12-21 09:45");

  // With the service away the editor still closes with true; the entry waits.
  service.stop();
  auto offline = workspace_pages::registry().toolEditor(report, api, "tasks", "Nouveau rendez-vous",
                                                        Json{{"calendar_native", true}}, skeleton, "save");
  // The first editor has closed, so the pointer must be looked up again before it is used.
  editor = find<ToolEditor>("toolEditor");
  ASSERT_NE(editor, nullptr);
  editor->state().setText("note", "Hors ligne");
  editor->findChild<QPushButton*>("toolEditorSave")->click();
  EXPECT_TRUE(await(std::move(offline)));
  const Json queue = CalendarStore::queue(await(CalendarStore(api).read()));
  // The appointment sent earlier stays in the queue beside the new one, which is why the waiting
  // entry is at index 1.
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[1]["status"], "pending");
  service.start();
  await(CalendarStore(api).sync());
  // Two saves in all: the sync sends the waiting entry and does not repeat the one already sent.
  ASSERT_EQ(saves("save").size(), 2u);
  // The key sent is the one stored while offline, so the late sending still counts as the same
  // change.
  EXPECT_EQ(saves("save")[1]["request_key"], queue[1]["request"]["request_key"]);
}

}  // namespace

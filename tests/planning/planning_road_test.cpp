// The planning and the events report through the whole program on the fake
// service: a cycle moved from the shell's planning reaches the service once
// (also when it was moved while the service was away), and a status changed
// in the events report of the services hub is sent once with its key.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/agenda/calendar_page.h"
#include "app/agenda/event_reschedule.h"
#include "app/agenda/windows_events_report.h"
#include "app/data/calendar_store.h"
#include "app/shell/main.h"
#include "app/shell/workspace_flow.h"
#include "app/shell/workspace_flow_state.h"
#include "tests/planning/planning_rows.h"
#include "tests/support/program_road.h"

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;
using namespace planning_test;

namespace {

// Today at 10:00, as the service writes times.
std::string todayAt(const char* time) {
  return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate).toStdString() + " " + time;
}

class PlanningRoad : public test_support::ProgramRoad {
 protected:
  PlanningRoad() {
    Json select = test_support::opened("7", true);
    select["permissions"] = Json{{"services", true}, {"voircalendrier", true}};
    serveSignIn(select);
    quietBackground();
    const Json moved = cycle(40, todayAt("10:00"));
    service.handle("tools_list", [moved](const RecordedRequest& r) {
      const Json body = r.json();
      Json reply = writer(todayAt("09:00"));
      reply["more"] = false;
      // The agenda's months hold the cycle; the reschedule dialog's day and
      // the events report list it too.
      reply["rows"] = Json::array({moved});
      if (body.value("kind", std::string()) == "events") reply["rows"][0]["actions"] = Json::array({"web_status"});
      return FakeReply::json(reply);
    });
    answer("tools_save", FakeReply::json({{"saved", true}}));
  }

  std::vector<Json> saves() const {
    std::vector<Json> out;
    for (const auto& r : service.requestsFor("tools_save")) out.push_back(r.json());
    return out;
  }

  // The home's "Tâches et planning".
  void openPlanning() {
    auto* link = find<QWidget>("homeLink-Tâches et planning");
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
  }

  // From the shell's planning, in the list view: the cycle's card menu, its
  // first entry, the reschedule dialog saved as it opened.
  CalendarPage* moveTheCycle() {
    auto* page = find<CalendarPage>("calendarPage");
    if (!page) return nullptr;
    EXPECT_TRUE(until([&] { return !page->state().loading() && page->state().rows().size() == 1; }));
    click("agendaView-list");
    auto* menu = find<QToolButton>("calendarCardMenu");
    if (!menu) return nullptr;
    EXPECT_EQ(menu->toolTip(), "Actions du rendez-vous");
    EXPECT_EQ(menu->menu()->actions().at(0)->text(), "Modifier / déplacer");
    menu->menu()->actions().at(0)->trigger();
    auto* dialog = find<EventReschedule>("eventReschedule");
    if (!dialog) return nullptr;
    EXPECT_TRUE(until([&] { return !dialog->state().busy(); }));
    click("rescheduleSave");
    return page;
  }
};

TEST_F(PlanningRoad, ACycleMovedFromTheShellsPlanningIsSentOnce) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  ASSERT_NO_FATAL_FAILURE(openPlanning());
  CalendarPage* page = moveTheCycle();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return saves().size() == 1 && !page->state().loading(); }));
  const Json sent = saves()[0];
  EXPECT_EQ(sent["operation"], "web_reschedule");
  EXPECT_EQ(sent["kind"], "cycles");
  EXPECT_EQ(sent["record_id"], 40);
  EXPECT_EQ(sent["start"], todayAt("10:00"));
  EXPECT_EQ(sent["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  EXPECT_EQ(page->state().pendingCount(), 0);
  // A later load sends nothing more.
  click("agendaToday");
  ASSERT_TRUE(until([&] { return !page->state().loading(); }));
  EXPECT_EQ(saves().size(), 1u);
}

// "Nouvelle tâche" opens the record editor at 09:00 for 30 minutes; its save
// reaches the service once, in the editor's key order, with a "tool:" key.
TEST_F(PlanningRoad, ANewTaskFromThePlanningIsSavedOnceThroughTheRecordEditor) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  ASSERT_NO_FATAL_FAILURE(openPlanning());
  auto* page = find<CalendarPage>("calendarPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return !page->state().loading() && page->state().rows().size() == 1; }));
  click("agendaNew");
  auto* note = find<QPlainTextEdit>("toolEditorNote");
  ASSERT_NE(note, nullptr);
  note->setFocus();
  QTest::keyClicks(note, "Rappeler le client");
  click("toolEditorSave");
  ASSERT_TRUE(until([&] { return saves().size() == 1 && !page->state().loading(); }));
  const Json sent = saves()[0];
  EXPECT_EQ(sent["kind"], "tasks");
  EXPECT_EQ(sent["operation"], "save");
  EXPECT_EQ(sent["record_id"], 0);
  EXPECT_EQ(sent["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  std::vector<std::string> order;
  for (auto it = sent.begin(); it != sent.end(); ++it) order.push_back(it.key());
  const std::vector<std::string> head = {"kind", "web_tasks", "operation", "record_id", "revision"};
  ASSERT_GE(order.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + head.size()), head);
  bool noted = false;
  for (auto it = sent.begin(); it != sent.end(); ++it)
    noted = noted || (it.value().is_string() && it.value().get<std::string>() == "Rappeler le client");
  EXPECT_TRUE(noted) << sent.dump();
  // The store's queue is empty once the service took it, and nothing goes twice.
  click("agendaToday");
  ASSERT_TRUE(until([&] { return !page->state().loading(); }));
  EXPECT_EQ(saves().size(), 1u);
  EXPECT_EQ(page->state().pendingCount(), 0);
}

TEST_F(PlanningRoad, ACycleMovedWhileTheServiceIsAwayWaitsAndIsSentOnceByTheBackgroundPass) {
  WorkspaceSyncSteps& steps = WorkspaceFlowState::syncSteps();
  steps.calendar = [](BusinessApi api) { return CalendarStore(std::move(api)).sync(); };
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  openPlanning();
  auto* page = find<CalendarPage>("calendarPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return !page->state().loading() && page->state().rows().size() == 1; }));

  service.stop();
  ASSERT_NE(moveTheCycle(), nullptr);
  ASSERT_TRUE(until([&] { return page->state().pendingCount() == 1 && !page->state().loading(); }));
  EXPECT_TRUE(page->state().offline());
  auto* toggle = find<QPushButton>("agendaPendingToggle");
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->text(), "1 modification(s) en attente");
  toggle->click();
  auto* retry = find<QToolButton>("calendarPendingRetry");
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->toolTip(), "Réessayer");
  EXPECT_TRUE(saves().empty());

  service.start();
  WorkspaceFlowState* flow = app.home()->state();
  test_support::await(flow->synchronise());
  ASSERT_EQ(saves().size(), 1u);
  EXPECT_EQ(saves()[0]["operation"], "web_reschedule");
  // The planning's next load finds nothing left to send.
  click("agendaToday");
  ASSERT_TRUE(until([&] { return !page->state().loading() && page->state().pendingCount() == 0; }));
  test_support::await(flow->synchronise());
  EXPECT_EQ(saves().size(), 1u);
}

TEST_F(PlanningRoad, AStatusChangedInTheEventsReportIsSentOnce) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  click("desktop-nav-Services");
  click("service-Événements");
  auto* report = find<WindowsEventsReport>("eventsReport");
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(until([&] { return !report->state().busy() && report->state().rows().size() == 1; }));
  auto* status = find<QToolButton>("eventsStatus");
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(status->isEnabled());
  EXPECT_EQ(status->text(), "Non-confirmé");
  // "Effectué" of a cycle row: a plain status change.
  status->menu()->actions().at(3)->trigger();
  ASSERT_TRUE(until([&] { return saves().size() == 1 && !report->state().busy(); }));
  const Json sent = saves()[0];
  EXPECT_EQ(sent["kind"], "events");
  EXPECT_EQ(sent["operation"], "web_status");
  EXPECT_EQ(sent["status"], 3);
  EXPECT_EQ(sent["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  EXPECT_FALSE(report->state().pending());
  report->state().load();
  ASSERT_TRUE(until([&] { return !report->state().busy(); }));
  EXPECT_EQ(saves().size(), 1u);
}

// The main window closed while the reschedule dialog over the card still
// loads the responsible's day: nothing breaks when the answer comes, and
// nothing is sent.
TEST_F(PlanningRoad, ClosingTheProgramWhileTheCardsDialogLoadsSendsNothing) {
  auto app = std::make_unique<TavrinoShopApp>();
  app->resize(1280, 900);
  app->show();
  ASSERT_NO_FATAL_FAILURE(signIn(*app));
  ASSERT_NO_FATAL_FAILURE(openPlanning());
  auto* page = find<CalendarPage>("calendarPage");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return !page->state().loading() && page->state().rows().size() == 1; }));
  click("agendaView-list");
  auto* menu = find<QToolButton>("calendarCardMenu");
  ASSERT_NE(menu, nullptr);
  const std::size_t lists = service.requestsFor("tools_list").size();
  service.reply("tools_list", FakeReply::json({{"rows", Json::array()}, {"more", false}}).hold());
  menu->menu()->actions().at(0)->trigger();
  auto* dialog = find<EventReschedule>("eventReschedule");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(until([&] { return dialog->state().busy() && service.requestsFor("tools_list").size() > lists; }));

  app->close();
  app.reset();
  EXPECT_GE(service.release(), 1);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(saves().empty());
}

// The main window closed while the moved cycle is being sent: the answer
// that comes afterwards breaks nothing and nothing more is sent. (The move
// stays queued under its key, which the next start sends: the service takes
// that key once, as after a kill -9.)
TEST_F(PlanningRoad, ClosingTheProgramWhileAMoveIsSentSendsNothingMore) {
  auto app = std::make_unique<TavrinoShopApp>();
  app->resize(1280, 900);
  app->show();
  ASSERT_NO_FATAL_FAILURE(signIn(*app));
  ASSERT_NO_FATAL_FAILURE(openPlanning());
  service.reply("tools_save", FakeReply::json({{"saved", true}}).hold());
  ASSERT_NE(moveTheCycle(), nullptr);
  ASSERT_TRUE(until([&] { return saves().size() == 1; }));

  app->close();
  app.reset();
  EXPECT_EQ(service.release(), 1);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_EQ(saves().size(), 1u);
  EXPECT_EQ(saves()[0]["operation"], "web_reschedule");
}

}  // namespace

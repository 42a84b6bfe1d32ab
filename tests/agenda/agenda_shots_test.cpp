// Pictures of the agenda pieces for a look by eye, run by hand under a display:
//   xvfb-run -a -s "-screen 0 1280x720x24" env QT_QPA_PLATFORM=xcb TAVRINO_SHOTS=<folder>
//   build/tests/agenda/test_agenda --gtest_also_run_disabled_tests --gtest_filter='*AgendaShots*'
// The appointments and responsibles are the demo service's own.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>

#include "app/agenda/event_reschedule.h"
#include "app/agenda/windows_agenda_view.h"
#include "app/stock_tools/stock_tool_lookup.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/screen_kit.h"
#include "tools/demo_service/demo_agenda.h"

namespace {

using test_support::FakeReply;
using test_support::RecordedRequest;

// Gathers all December 2026 rows page by page. The offset is the number of rows held so far, so
// after a first page of n rows the next request starts at n; the loop ends when the service says
// there are no more.
Json demoMonth() {
  Json rows = Json::array();
  Json params = {{"kind", "tasks"}, {"from", "2026-12-01"}, {"until", "2027-01-01"}, {"offset", 0}};
  while (true) {
    const demo::Response reply = demo::agenda::answer("tools_list", params);
    for (const Json& row : reply.body["rows"]) rows.push_back(row);
    if (!reply.body["more"].get<bool>()) break;
    params["offset"] = rows.size();
  }
  return rows;
}

// Keeps the rows whose start day lies between first and last, both included, in their given order.
// The first ten characters of date_heure are the day, so "2026-12-16 09:00" is compared as
// 2026-12-16.
Json within(const Json& rows, const QDate& first, const QDate& last) {
  Json out = Json::array();
  for (const Json& row : rows) {
    const QDate day = QDate::fromString(QString::fromStdString(row["values"]["date_heure"].get<std::string>().substr(0, 10)), Qt::ISODate);
    if (day >= first && day <= last) out.push_back(row);
  }
  return out;
}

class AgendaShots : public test_support::SignedInCompany {};

// Runs the same picture sequence for two themes and two widths, four sets in all, with theme and
// width in each file name so that no set overwrites another.
TEST_F(AgendaShots, DISABLED_Capture) {
  const QString folder = qEnvironmentVariable("TAVRINO_SHOTS");
  ASSERT_FALSE(folder.isEmpty());
  for (const char* action : {"tools_list", "tools_lookup"}) {
    // The 150 ms delay makes replies arrive through the event loop, as from a real service, so the
    // dialogs below have to be waited for. The action is captured by value because the handler
    // runs after this loop has moved on.
    service.handle(action, [action](const RecordedRequest& r) {
      return FakeReply::json(demo::agenda::answer(action, r.json()).body).after(std::chrono::milliseconds(150));
    });
  }
  const Json month = demoMonth();
  // A Wednesday; its week runs from Monday 14 to Sunday 20 December, the range used for the week
  // pictures.
  const QDateTime focus(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc());
  WindowsThemeController::instance().attachApplication(false);
  for (auto mode : {WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark}) {
    test_support::await(WindowsThemeController::instance().select(mode));
    const QString theme = mode == WindowsThemeController::Mode::Dark ? "dark" : "light";
    for (QSize size : {QSize(1280, 720), QSize(1000, 720)}) {
      const QString tag = QString("%1_%2").arg(theme).arg(size.width());
      // Lets the event loop run so that pending layout and painting reach the screen, then has an
      // external program copy the screen. The picture is cropped from the root window at 0,0, so
      // whatever lies on top there is included, dialogs too.
      auto grab = [&](const QString& name) {
        test_support::spin(std::chrono::milliseconds(350));
        QProcess::execute("/usr/bin/import", {"-window", "root", "-crop",
                                              QString("%1x%2+0+0").arg(size.width()).arg(size.height()),
                                              QString("%1/agenda_%2_%3.png").arg(folder, name, tag)});
      };
      AgendaViewActions actions;
      actions.appointment = [](const Json& row) {
        auto* card = new QLabel(QString::fromStdString(row["values"]["date_heure"].get<std::string>() + "  " +
                                                       row["title"].get<std::string>() + " · " +
                                                       row["client_name"].get<std::string>()));
        card->setStyleSheet("padding: 10px; border: 1px solid #C9D3DF; border-radius: 6px;");
        return card;
      };
      WindowsAgendaView view(actions);
      // No frame and position 0,0 make the view fill exactly the cropped area.
      view.setWindowFlag(Qt::FramelessWindowHint);
      view.move(0, 0);
      view.resize(size);
      view.show();
      AgendaViewInput input;
      input.title = "Boutique Démo Tavrino";
      input.focus = focus;
      input.meta = {{"can_write", true}, {"opening", "07:00"}, {"closing", "16:00"}};
      input.pendingCount = 2;
      input.pendingTiles = Json::array({"Déplacement · Contrôle · 17/12 10:00", "Statut · Consultation · Confirmé"});
      auto* page = view.findChild<QScrollArea*>("agendaPage");
      // Takes the top of the page, then, if this view has a board, a second picture scrolled to
      // it. A board 300 pixels down the page puts the scroll bar at 292, leaving 8 pixels above
      // it. The input is shared by reference, so flags set between calls stay set until they are
      // changed back.
      auto showView = [&](const QString& key, const Json& rows, const QString& name) {
        input.view = key;
        input.rows = rows;
        view.setInput(input);
        test_support::spin(std::chrono::milliseconds(200));
        page->verticalScrollBar()->setValue(0);
        grab(name);
        if (QWidget* board = view.board()) {
          page->verticalScrollBar()->setValue(board->mapTo(page->widget(), QPoint(0, 0)).y() - 8);
          grab(name + "_board");
        }
      };
      showView("week", within(month, QDate(2026, 12, 14), QDate(2026, 12, 20)), "week");
      if (auto* out = view.findChild<QAbstractButton*>("agendaOutOfHours")) {
        out->click();
        grab("week_out_of_hours");
        out->click();
      }
      showView("day", within(month, QDate(2026, 12, 16), QDate(2026, 12, 16)), "day");
      showView("month", month, "month");
      showView("list", within(month, QDate(2026, 12, 16), QDate(2026, 12, 16)), "list");
      // Loading, offline and warning are shown together over an empty week, then reset because the
      // same input object is kept.
      input.loading = true;
      input.offline = true;
      input.warning = "Connexion Internet indisponible.";
      showView("week", Json::array(), "view_offline");
      input.loading = false;
      input.offline = false;
      input.warning.reset();

      // The dialog over the view, on one of the day's rows.
      Json moved = within(month, QDate(2026, 12, 16), QDate(2026, 12, 16)).at(3);
      auto result = EventReschedule::open(&view, api, moved);
      QPointer<EventReschedule> dialog;
      // The dialog is looked up inside the condition since it may not exist yet, and it is
      // pictured once it is no longer busy.
      test_support::spinUntil([&] { return (dialog = view.findChild<EventReschedule*>()) && !dialog->state().busy(); });
      dialog->move((size.width() - dialog->width()) / 2, 40);
      grab("reschedule");
      dialog->findChild<QAbstractButton*>("rescheduleResponsible")->click();
      StockToolLookup* lookup = nullptr;
      // Same wait for the lookup: present and done loading, so the picture shows its rows and not
      // its progress.
      test_support::spinUntil([&] { return (lookup = dialog->findChild<StockToolLookup*>()) && !lookup->state().loading(); });
      lookup->move((size.width() - lookup->width()) / 2, 60);
      grab("lookup");
      lookup->findChild<QAbstractButton*>("stockToolLookupClose")->click();
      test_support::spin(std::chrono::milliseconds(100));
      dialog->findChild<QAbstractButton*>("rescheduleEndTime")->click();
      test_support::spin(std::chrono::milliseconds(100));
      for (auto* picker : dialog->findChildren<QWidget*>("rescheduleTimePicker"))
        picker->move((size.width() - picker->width()) / 2, 200);
      grab("reschedule_time");
      // The picker has to go before the dialog's own close button is used.
      for (auto* cancel : dialog->findChildren<QAbstractButton*>("reschedulePickerCancel")) cancel->click();
      test_support::spin(std::chrono::milliseconds(100));
      dialog->findChild<QAbstractButton*>("rescheduleClose")->click();
      // Awaited only now, because the dialog's result comes with its closing; leaving without a
      // saved change gives false.
      EXPECT_FALSE(test_support::await(std::move(result)));
    }
  }
  // The controller is one instance for the whole process, so the light mode is put back for tests
  // that run after this one.
  test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light));
}

}  // namespace

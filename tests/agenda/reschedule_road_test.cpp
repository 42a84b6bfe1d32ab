// The reschedule dialog from a screen's point of view, against the fake
// service: opened over a host on a row, it shows the responsible's day, takes
// another responsible through the lookup picker and new times through its
// pickers, and gives back what was chosen; without an answer it says so and
// still gives a result.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>

#include "app/agenda/event_reschedule.h"
#include "app/stock_tools/stock_tool_lookup.h"
#include "tests/agenda/agenda_rows.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

// Each test gets a fresh host window. The dialogs are driven through their widgets' object names,
// so renaming a widget breaks these tests.
class RescheduleRoad : public test_support::SignedInCompany {
 protected:
  QWidget host;
  RescheduleRoad() {
    host.setObjectName("testHost");
    host.resize(1000, 720);
    // A child widget counts as visible only when its ancestors are, so waitFor() could not succeed
    // on a hidden host.
    host.show();
  }
  // Polls until a descendant of the host with this type and name is visible. A timeout is recorded
  // without stopping the test, and the pointer may then be null or hidden, which is why callers
  // assert on it.
  template <typename T>
  T* waitFor(const char* name) {
    T* found = nullptr;
    EXPECT_TRUE(until([&] {
      found = host.findChild<T*>(name);
      return found && found->isVisible();
    })) << name;
    return found;
  }
  // The button shows the name that comes with the row, "Dr Paul", while the result carries the id
  // set here.
  static Json moved() {
    Json r = agenda_test::row(70, "2024-05-14 10:00", "2024-05-14 10:30", 1, "Contrôle");
    r["values"]["idDocteur"] = 7;
    return r;
  }
};

TEST_F(RescheduleRoad, AMoveWithAnotherResponsibleAndNewTimes) {
  // Two pages of the responsible's day; the moved row itself comes back too.
  service.handle("tools_list", [](const RecordedRequest& r) {
    const Json b = r.json();
    const bool first = b["offset"] == 0;
    Json rows = Json::array();
    if (first) {
      // The moved row must not be listed, yet it counts in the paging: two rows came, so the
      // second page is asked for at offset 2 and not 1.
      rows.push_back(agenda_test::row(70, "2024-05-14 10:00", "2024-05-14 10:30", 1));
      rows.push_back(agenda_test::row(71, "2024-05-14 08:00", "2024-05-14 08:30", 0));
    } else {
      // Status 3 is still listed for an ordinary row. Together with row 71 it makes the two
      // entries expected below.
      Json other = agenda_test::row(72, "2024-05-14 15:00", "2024-05-14 15:45", 3);
      other["client_name"] = "Marie Joseph";
      other["product_name"] = "Détartrage";
      rows.push_back(other);
    }
    return FakeReply::json({{"rows", rows}, {"more", first}});
  });
  answer("tools_lookup", {{"rows", Json::array({{{"id", 31}, {"name", "Dr Anne Pierre"}}})}});

  // The task is kept and awaited only at the end, since it finishes when the dialog closes.
  // Awaiting it here would wait for clicks that the test has not made yet.
  auto result = EventReschedule::open(&host, api, moved());
  auto* dialog = waitFor<EventReschedule>("eventReschedule");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->titleLabel()->text(), "Nouvelle date et heure pour renvoyer");
  EXPECT_EQ(dialog->width(), 600);
  auto* list = dialog->findChild<QListWidget*>("rescheduleRows");
  ASSERT_TRUE(until([&] { return !dialog->state().busy(); }));
  ASSERT_EQ(sent("tools_list"), 2u);
  EXPECT_EQ(service.requestsFor("tools_list")[0].json()["offset"], 0);
  EXPECT_EQ(service.requestsFor("tools_list")[1].json()["offset"], 2);
  ASSERT_EQ(list->count(), 2);
  // The first line gives start and end, the second client and product. This is the second page's
  // row, so it also shows that pages are appended in order.
  EXPECT_EQ(list->item(1)->text(), "2024-05-14 15:00 — 2024-05-14 15:45\nMarie Joseph · Détartrage");
  EXPECT_EQ(dialog->findChild<QPushButton*>("rescheduleResponsible")->text(), "Dr Paul");
  EXPECT_EQ(dialog->findChild<QPushButton*>("rescheduleStartDate")->text(), "2024-05-14");

  // Another responsible through the lookup picker.
  dialog->findChild<QPushButton*>("rescheduleResponsible")->click();
  StockToolLookup* lookup = nullptr;
  // The lookup opens as a child of the dialog, not of the host, and is ready only once its single
  // row has arrived.
  ASSERT_TRUE(until([&] {
    lookup = dialog->findChild<StockToolLookup*>();
    return lookup && lookup->findChild<QListWidget*>()->count() == 1;
  }));
  Json lookupBody = service.requestsFor("tools_lookup").at(0).json();
  lookupBody.erase("id");
  EXPECT_EQ(lookupBody.dump(), R"({"kind":"events","entity":"responsible","search":"","offset":0})");
  auto* names = lookup->findChild<QListWidget*>("stockToolLookupList");
  // Emitting the signal stands for a mouse click on the row, without depending on its position on
  // the screen.
  emit names->itemClicked(names->item(0));
  // The handler serves two pages for each load, so the count goes from 2 to 4 here and to 6 after
  // the new start day. Waiting for the count as well as for the idle state keeps the check from
  // passing before the reload begins.
  ASSERT_TRUE(until([&] { return sent("tools_list") == 4 && !dialog->state().busy(); }));
  EXPECT_EQ(service.requestsFor("tools_list")[2].json()["responsible_id"], 31);
  EXPECT_EQ(dialog->findChild<QPushButton*>("rescheduleResponsible")->text(), "Dr Anne Pierre");

  // A new day for the start, then a new end time.
  dialog->findChild<QPushButton*>("rescheduleStartDate")->click();
  QCalendarWidget* calendar = nullptr;
  // An earlier calendar can still exist as a hidden child when the next one opens, so only the
  // visible one is taken. The pointer is reset on each try so that it never keeps the last
  // picker's calendar.
  auto shownCalendar = [&] {
    calendar = nullptr;
    for (auto* c : dialog->findChildren<QCalendarWidget*>("rescheduleCalendar"))
      if (c->isVisible()) calendar = c;
    return calendar != nullptr;
  };
  ASSERT_TRUE(until(shownCalendar));
  EXPECT_EQ(calendar->minimumDate(), QDate(2000, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
  calendar->setSelectedDate(QDate(2024, 5, 16));
  // The date and time pickers use the same name for their OK button, so it is looked up from the
  // window that holds this calendar.
  calendar->window()->findChild<QPushButton*>("reschedulePickerOk")->click();
  ASSERT_TRUE(until([&] { return sent("tools_list") == 6 && !dialog->state().busy(); }));
  // Index 4 is the first page of the third load, after two pages for each of the first two.
  EXPECT_EQ(service.requestsFor("tools_list")[4].json()["date"], "2024-05-16");

  dialog->findChild<QPushButton*>("rescheduleEndTime")->click();
  QTimeEdit* clock = nullptr;
  ASSERT_TRUE(until([&] { return (clock = dialog->findChild<QTimeEdit*>("rescheduleTimeEdit")) != nullptr; }));
  clock->setTime(QTime(11, 15));
  clock->window()->findChild<QPushButton*>("reschedulePickerOk")->click();
  // Waits for the value itself, because the picker hands its time to the state only after the
  // click.
  ASSERT_TRUE(until([&] { return dialog->state().end().time() == QTime(11, 15); }));
  // The end stays on its own day: before the new start, so saving is refused.
  dialog->findChild<QPushButton*>("rescheduleSave")->click();
  auto* validation = dialog->findChild<QLabel*>("rescheduleValidation");
  EXPECT_TRUE(validation->isVisible());
  EXPECT_EQ(validation->text(), "La fin doit suivre le début.");
  dialog->findChild<QPushButton*>("rescheduleEndDate")->click();
  ASSERT_TRUE(until(shownCalendar));
  calendar->setSelectedDate(QDate(2024, 5, 16));
  calendar->window()->findChild<QPushButton*>("reschedulePickerOk")->click();
  // Only the day changes; the 11:15 picked before is kept and makes the end valid against 10:00.
  ASSERT_TRUE(until([&] { return dialog->state().end().date() == QDate(2024, 5, 16); }));
  dialog->findChild<QPushButton*>("rescheduleSave")->click();

  const std::optional<Json> chosen = test_support::await(std::move(result));
  ASSERT_TRUE(chosen);
  // The id is the lookup row's number 31, and the start kept its 10:00 through the change of day.
  EXPECT_EQ(chosen->dump(), R"({"start":"2024-05-16 10:00","end":"2024-05-16 11:15","responsible_id":31})");
  EXPECT_EQ(sent("tools_save"), 0u) << "the dialog changes nothing itself";
}

TEST_F(RescheduleRoad, WithoutAnAnswerTheDialogSaysSoAndStillSaves) {
  answer("tools_list", FakeReply::hangUpNow());
  auto result = EventReschedule::open(&host, api, moved());
  auto* dialog = waitFor<EventReschedule>("eventReschedule");
  ASSERT_TRUE(dialog);
  auto* error = dialog->findChild<QLabel*>("rescheduleLoadError");
  // The label is waited for by its visibility, since the dialog is shown before the load has
  // failed.
  ASSERT_TRUE(until([&] { return error->isVisible(); }));
  EXPECT_TRUE(error->text().startsWith("Connexion Internet indisponible.")) << error->text().toStdString();
  EXPECT_TRUE(dialog->findChild<QPushButton*>("rescheduleSave")->isEnabled());
  dialog->findChild<QPushButton*>("rescheduleSave")->click();
  const std::optional<Json> chosen = test_support::await(std::move(result));
  ASSERT_TRUE(chosen);
  // With no picker used, the result repeats the row's own times and responsible.
  EXPECT_EQ(chosen->dump(), R"({"start":"2024-05-14 10:00","end":"2024-05-14 10:30","responsible_id":7})");
}

TEST_F(RescheduleRoad, ClosingGivesNothing) {
  answer("tools_list", {{"rows", Json::array()}});
  auto result = EventReschedule::open(&host, api, moved());
  auto* dialog = waitFor<EventReschedule>("eventReschedule");
  ASSERT_TRUE(dialog);
  auto* list = dialog->findChild<QListWidget*>("rescheduleRows");
  ASSERT_TRUE(until([&] { return !dialog->state().busy(); }));
  // The single entry is the notice for an empty day, not an appointment, so the count alone would
  // not tell the two apart.
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), "Aucun rendez-vous pour cette journée.");
  dialog->findChild<QPushButton*>("rescheduleClose")->click();
  // Closing finishes the task with an empty optional, which a caller can tell from a saved result.
  EXPECT_FALSE(test_support::await(std::move(result)));
}

}  // namespace

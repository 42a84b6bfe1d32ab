// What the planning page itself decides, offscreen: the change controls
// follow the right to write, and the filter sheet applies each choice at once.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>

#include "app/agenda/calendar_page.h"
#include "app/agenda/event_reschedule.h"
#include <QMenu>
#include <QTest>
#include "app/core/app_clock.h"
#include "tests/planning/planning_rows.h"
#include "tests/support/screen_kit.h"

using test_support::until;
using namespace planning_test;

namespace {

class PlanningPage : public test_support::SignedInCompany {
 protected:
  PlanningPage() { app_clock::set(QDateTime(QDate(2026, 7, 1), QTime(10, 0), QTimeZone::utc())); }

  CalendarPage* open(Json meta) {
    Json paul = row(6, "2026-07-03 09:00");
    paul["values"]["idDocteur"] = 7;
    paul["responsible_name"] = "Dr Paul";
    serveMonths(service, {{"2026-07-01", Json::array({paul, row(7, "2026-07-02 11:00", "Bilan", 2)})}}, meta);
    auto* page = new CalendarPage(api, "tasks", "Planning", {}, &window);
    window.resize(1280, 900);
    window.show();
    EXPECT_TRUE(until([&] { return !page->state().loading() && page->state().rows().size() == 2; }));
    return page;
  }
  QWidget window;
};

TEST_F(PlanningPage, TheChangeControlsFollowTheRightToWrite) {
  for (bool writable : {true, false}) {
    SCOPED_TRACE(writable);
    CalendarPage* page = open({{"can_write", writable}, {"server_now", "2026-07-01 10:00"}});
    test_support::await(page->state().setView("list"));
    ASSERT_TRUE(until([&] { return !page->findChildren<QWidget*>("calendarCard").isEmpty(); }));
    EXPECT_EQ(page->findChild<QPushButton*>("agendaNew")->isVisible(), writable);
    EXPECT_EQ(page->findChildren<QToolButton*>("calendarCardMenu").size(), writable ? 2 : 0);
    delete page;
  }
}

TEST_F(PlanningPage, TheFilterSheetAppliesEachChoiceAndResets) {
  CalendarPage* page = open(writer("2026-07-01 10:00"));
  page->state().setSearch("bilan");
  auto sheet = page->filters();
  QComboBox* status = nullptr;
  QComboBox* responsible = nullptr;
  ASSERT_TRUE(until([&] {
    status = window.findChild<QComboBox*>("calendarFilterStatus");
    responsible = window.findChild<QComboBox*>("calendarFilterResponsible");
    return status && responsible && status->isVisible();
  }));
  QStringList names;
  for (int i = 0; i < responsible->count(); ++i) names << responsible->itemText(i);
  EXPECT_EQ(names, (QStringList{"Tous les responsables", "Non attribué", "Dr Paul"}));
  // The sheet's own two buttons, and no "Fermer" under them.
  for (const QPushButton* button : window.findChildren<QPushButton*>())
    EXPECT_FALSE(button->isVisible() && button->text() == "Fermer");
  EXPECT_TRUE(window.findChild<QPushButton*>("calendarFilterApply")->isVisible());
  emit status->activated(3);
  EXPECT_EQ(page->state().statusFilter(), 2);
  emit responsible->activated(2);
  EXPECT_EQ(page->state().responsibleFilter(), 7);
  EXPECT_EQ(responsible->currentText(), "Dr Paul");
  window.findChild<QPushButton*>("calendarFilterReset")->click();
  test_support::await(std::move(sheet));
  EXPECT_EQ(page->state().statusFilter(), -1);
  EXPECT_EQ(page->state().responsibleFilter(), -1);
  EXPECT_EQ(page->state().search(), "bilan");
}

// A menu entry of the card opens its dialog over the card: a click beside
// them leaves both open, the dialog closed while its list loads queues
// nothing, and the card then closes as usual.
TEST_F(PlanningPage, ACardsDialogOpensOverTheCardAndMayCloseInTheMiddleOfItsLoad) {
  CalendarPage* page = open({{"can_write", true}, {"server_now", "2026-07-01 10:00"}});
  page->openCard(cycle(40, "2026-07-03 09:00"));
  auto* card = window.findChild<ModalFrame*>("calendarCardDialog");
  ASSERT_TRUE(card);
  ASSERT_TRUE(until([&] { return card->isVisible(); }));
  service.reply("tools_list", test_support::FakeReply::json({{"rows", Json::array()}, {"more", false}}).hold());
  auto* menu = card->findChild<QToolButton*>("calendarCardMenu");
  ASSERT_TRUE(menu);
  menu->menu()->actions().at(0)->trigger();
  QPointer<EventReschedule> dialog = window.findChild<EventReschedule*>("eventReschedule");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->parentWidget(), card) << "opened over the card";
  ASSERT_TRUE(until([&] { return dialog->isVisible() && dialog->state().busy(); }));

  // A click on the dimmed planning beside them closes neither.
  auto* beside = window.findChild<QWidget*>("printDialogBarrier", Qt::FindDirectChildrenOnly);
  ASSERT_TRUE(beside);
  QTest::mouseClick(beside, Qt::LeftButton, {}, QPoint(5, 5));
  QApplication::processEvents();
  EXPECT_TRUE(card->isVisible());
  EXPECT_TRUE(dialog && dialog->isVisible());

  // Escape while the responsible's day still loads: the dialog goes alone.
  QTest::keyClick(dialog, Qt::Key_Escape);
  ASSERT_TRUE(until([&] { return dialog.isNull(); }));
  EXPECT_TRUE(card->isVisible());
  service.release();
  ASSERT_TRUE(until([&] { return service.requestsFor("tools_list").size() >= 2; }));
  QApplication::processEvents();
  EXPECT_EQ(page->state().pendingCount(), 0);
  EXPECT_TRUE(service.requestsFor("tools_save").empty());

  // With its dialog gone, a click beside the card closes it.
  QPointer<ModalFrame> held(card);
  QTest::mouseClick(beside, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(until([&] { return held.isNull() || !held->isVisible(); }));
  delete page;
}

}  // namespace

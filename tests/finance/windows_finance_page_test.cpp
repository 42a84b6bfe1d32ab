// What the journal's view itself decides: the pager's label and buttons, the
// lock while a request waits, the reasons panel beside the form from 950 px,
// the correction's place and the offline line.
#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTime>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/finance/windows_finance_page.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/ui/business_widgets.h"
#include "tests/finance/finance_fixture.h"
#include "tests/support/screen_kit.h"

namespace {

using namespace finance_test;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

// Builds consecutive rows with ids from first upward, each with amount 100: rowsFrom(21, 20) holds
// ids 21 to 40. A count of 0 gives an empty list.
std::vector<Json> rowsFrom(int first, int count) {
  std::vector<Json> rows;
  for (int i = 0; i < count; ++i) rows.push_back(expenseRow(first + i, 100));
  return rows;
}

// Each test opens the real page widget against the scripted service, drives it through its buttons
// or its state object, then reads the result back from widgets found by object name.
class FinanceView : public test_support::SignedInCompany {
 protected:
  // The clock is pinned before a page exists, because the page takes its business day from it; the
  // offline test expects that day, 2026-12-19, in its declaration line.
  FinanceView() { app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0))); }

  // Shows the page and waits until its state is idle, so callers can read the widgets straight
  // away. The wait uses EXPECT because ASSERT needs a function returning void; the page is
  // therefore handed back even when the wait times out.
  std::unique_ptr<WindowsFinancePage> open(const std::string& kind, int width = 1280, const QString& title = "Sorties") {
    auto page = std::make_unique<WindowsFinancePage>(api, QString::fromStdString(kind), title);
    page->resize(width, 900);
    page->show();
    EXPECT_TRUE(until([&] { return !page->state().busy(); }));
    return page;
  }
  // Looks a widget up by type and object name. A wrong name or type records a failure carrying the
  // name and still returns null.
  template <typename T>
  static T* child(QWidget* page, const char* name) {
    T* found = page->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static QString pager(QWidget* page) { return child<QLabel>(page, "financePager")->text(); }
};

TEST_F(FinanceView, ThePagerStepsByThePageSize) {
  // The reply is computed from the request, so the rows follow whatever offset and page size the
  // page really sends. "more" stays true, which keeps the next button usable wherever the pager
  // stands.
  service.handle("finance_list", [](const RecordedRequest& r) {
    const int offset = r.json()["offset"];
    const int size = r.json()["page_size"];
    return FakeReply::json(listReply(rowsFrom(offset + 1, size), {{"more", true}, {"total_count", 57}}));
  });
  auto page = open("expense");
  // Offset 0 with 20 rows reads as 0 + 1 to 0 + 20; the 57 is the service's total_count, not the
  // number of rows received.
  EXPECT_EQ(pager(page.get()), "1 à 20 sur 57");
  EXPECT_FALSE(child<QAbstractButton>(page.get(), "financePrevious")->isEnabled());
  child<QAbstractButton>(page.get(), "financeNext")->click();
  // The click starts a new load, so the offset and the label are compared once that load has
  // ended.
  ASSERT_TRUE(until([&] { return !page->state().busy(); }));
  EXPECT_EQ(page->state().offset(), 20);
  EXPECT_EQ(pager(page.get()), "21 à 40 sur 57");

  // The fund journal pages by 3 instead of 20, so the same handler now yields "1 à 3" and one step
  // forward lands on offset 3.
  auto fund = open("fund");
  EXPECT_EQ(pager(fund.get()), "1 à 3 sur 57");
  child<QAbstractButton>(fund.get(), "financeNext")->click();
  ASSERT_TRUE(until([&] { return !fund->state().busy(); }));
  EXPECT_EQ(fund->state().offset(), 3);
  auto* previous = child<QAbstractButton>(fund.get(), "financePrevious");
  ASSERT_TRUE(previous->isEnabled());
  previous->click();
  ASSERT_TRUE(until([&] { return !fund->state().busy(); }));
  EXPECT_EQ(fund->state().offset(), 0);
  // Back at offset 0 the button locks again. The pointer was taken before the reload, so the
  // pager's buttons must outlive a change of page.
  EXPECT_FALSE(previous->isEnabled());
}

TEST_F(FinanceView, AnEmptyPageShowsZeroesAndNoRecord) {
  // With no rows the label's first number must drop to 0; counting from offset + 1 would read "1 à
  // 0".
  answer("finance_list", listReply({}));
  auto page = open("expense");
  EXPECT_EQ(pager(page.get()), "0 à 0 sur 0");
  EXPECT_TRUE(child<QLabel>(page.get(), "financeEmpty")->isVisible());
  EXPECT_FALSE(child<QAbstractButton>(page.get(), "financeNext")->isEnabled());
}

TEST_F(FinanceView, APendingRequestLocksTheFormUntilItIsSettled) {
  // The row supplies edit and delete buttons, and "more" would normally enable the next button, so
  // finding them disabled below points to the lock and not to an empty list.
  answer("finance_list", listReply({expenseRow(7, 100)}, {{"more", true}}));
  // The save gets no answer, so its outcome is unknown and the request has to be kept for sending
  // again.
  answer("finance_save", FakeReply::hangUpNow());
  auto page = open("expense");
  page->state().type(WindowsFinancePageState::Field::Name, "Taxi");
  page->state().type(WindowsFinancePageState::Field::Base, "30");
  child<QAbstractButton>(page.get(), "financeSave")->click();
  // Both conditions matter: the request is already pending while it is being sent, and resuming
  // becomes possible once that attempt is over.
  ASSERT_TRUE(until([&] { return page->state().pending() && !page->state().busy(); }));
  EXPECT_TRUE(child<QWidget>(page.get(), "financeResumePanel")->isVisible());
  EXPECT_TRUE(child<QAbstractButton>(page.get(), "financeResume")->isEnabled());
  for (const char* name : {"financeName", "financeBase", "financeUsd", "financeNote"})
    EXPECT_FALSE(child<QLineEdit>(page.get(), name)->isEnabled()) << name;
  // Everything that would change the entry, the page, the day or a row is locked, since the kept
  // request must go out again as it was.
  for (const char* name : {"financeSave", "financeNext", "financeDay", "financeAllDates", "financeRowEdit",
                           "financeRowDelete", "financeReason"})
    EXPECT_FALSE(child<QAbstractButton>(page.get(), name)->isEnabled()) << name;
  // Refreshing only reads the list, so it stays available during the lock.
  EXPECT_TRUE(child<QAbstractButton>(page.get(), "financeRefresh")->isEnabled());

  // The service now accepts the save. Resuming settles the pending request, which hides the panel
  // and unlocks the form without reopening the page.
  answer("finance_save", {{"saved", true}, {"record_id", 90}});
  child<QAbstractButton>(page.get(), "financeResume")->click();
  ASSERT_TRUE(until([&] { return !page->state().pending() && !page->state().busy(); }));
  EXPECT_FALSE(child<QWidget>(page.get(), "financeResumePanel")->isVisible());
  EXPECT_TRUE(child<QLineEdit>(page.get(), "financeName")->isEnabled());
}

TEST_F(FinanceView, TheReasonsStandBesideTheFormFrom950Pixels) {
  answer("finance_list", listReply({}));
  auto page = open("expense", 1280);
  auto* reasons = child<QWidget>(page.get(), "financeReasons");
  auto* form = child<QWidget>(page.get(), "financeForm");
  auto* entry = child<QWidget>(page.get(), "financeEntry");
  EXPECT_TRUE(page->reasonsBeside());
  EXPECT_EQ(reasons->width(), 250);
  // geometry() is relative to the parent, so this comparison relies on the panel and the form
  // sharing one.
  EXPECT_LT(reasons->geometry().right(), form->geometry().left());
  // Find the page width whose entry area is exactly 950 wide.
  const int extra = page->width() - entry->width();
  // extra is what the page adds around the entry area. Were the entry 1200 wide in the 1280 page,
  // extra would be 80 and the page would be resized to 1030.
  page->resize(950 + extra, 900);
  ASSERT_TRUE(until([&] { return entry->width() == 950; }));
  EXPECT_TRUE(page->reasonsBeside());
  // One pixel less must move the reasons above the form, which pins the limit at 950 inclusive.
  page->resize(949 + extra, 900);
  ASSERT_TRUE(until([&] { return entry->width() == 949 && !page->reasonsBeside(); }));
  // Lets the pending layout work finish, so that the geometries compared next belong to the
  // stacked arrangement.
  QApplication::processEvents();
  EXPECT_LT(reasons->geometry().bottom(), form->geometry().top());
  // With the variable set, a picture of the narrow page is saved in that folder; the checks above
  // do not depend on it.
  if (const char* folder = std::getenv("TAVRINO_FINANCE_SHOTS")) {
    page->resize(900, 1100);
    QApplication::processEvents();
    page->grab().save(QString::fromUtf8(folder) + "/expense-900-light.png");
  }
}

TEST_F(FinanceView, ACorrectionOffThePageStandsAboveTheDayBar) {
  answer("finance_list", listReply({expenseRow(7, 100)}));
  auto page = open("expense");
  // The click opens a correction of row 7, the single row listed, and the state then holds it as
  // its record.
  child<QAbstractButton>(page.get(), "financeRowEdit")->click();
  ASSERT_TRUE(until([&] { return page->state().record().has_value(); }));
  // Its row is on the page: only the row is open.
  EXPECT_FALSE(child<QWidget>(page.get(), "financeCorrection")->isVisible());
  // The inline editor is waited for separately, as the record can be set before the table has
  // built its fields.
  ASSERT_TRUE(until([&] { return page->findChild<QLineEdit*>("financeInlineBase") != nullptr; }));
  EXPECT_EQ(page->findChild<QLineEdit*>("financeInlineBase")->text(), "100.00");
  // On another page the form is titled as a correction.
  answer("finance_list", listReply({expenseRow(8, 5)}));
  // The reload brings row 8 alone while the record is still row 7. With no row left to edit in
  // place, the correction moves to the form.
  await(page->state().load());
  EXPECT_TRUE(child<QWidget>(page.get(), "financeCorrection")->isVisible());
  EXPECT_EQ(child<QLabel>(page.get(), "financeFormTitle")->text(), "Modifier l’écriture");
  // Changing the day is locked while a correction is open.
  EXPECT_FALSE(child<QAbstractButton>(page.get(), "financeDay")->isEnabled());
}

TEST_F(FinanceView, AnOpenRowIsCancelledFromItsCrossAndThePageCloses) {
  answer("finance_list", listReply({expenseRow(7, 100), expenseRow(8, 50)}));
  auto page = open("expense");
  child<QAbstractButton>(page.get(), "financeRowEdit")->click();
  // The cross exists only while a row is open, so its appearance shows that the inline editor has
  // been built.
  ASSERT_TRUE(until([&] { return page->findChild<QAbstractButton*>("financeRowCancel") != nullptr; }));
  page->findChild<QAbstractButton*>("financeRowCancel")->click();
  EXPECT_FALSE(page->state().record());
  // The test runs no event loop between the click and this check, so the cross must already be out
  // of the page's object tree.
  EXPECT_EQ(page->findChild<QAbstractButton*>("financeRowCancel"), nullptr);
  // The open row's fields are gone before the view lays its cells out again.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The resize makes the view lay out its cells after the editors are gone; a leftover reference
  // to one would show up here.
  page->resize(1100, 900);
  QApplication::processEvents();
  EXPECT_EQ(page->findChild<QLineEdit*>("financeInlineBase"), nullptr);
  // Events are drained once more after the page is destroyed, to catch calls still queued for it.
  page.reset();
  QApplication::processEvents();
}

TEST_F(FinanceView, TheOfflineLineCountsTheWaitingOperations) {
  // The gateway function itself is replaced, so whichever operation is asked for receives the same
  // offline reply.
  restoreAfter(business_api::handoffs()).operations = [](BusinessApi, std::string, Json,
                                                         business_api::Remote) -> QCoro::Task<Json> {
    co_return listReply({}, {{"offline", true}, {"local_pending", 2}, {"sync_errors", Json::array({"Refusé."})}});
  };
  auto page = open("fund");
  auto* line = child<QLabel>(page.get(), "financeOffline");
  EXPECT_TRUE(line->isVisible());
  // The 2 comes from local_pending, and the entry in sync_errors goes to the message label instead
  // of this line.
  EXPECT_EQ(line->text(), "Données locales · 2 opération(s) à synchroniser. Les nouvelles écritures sont conservées "
                          "sur cet ordinateur.");
  EXPECT_EQ(child<QLabel>(page.get(), "financeMessage")->text(), "Refusé.");
  EXPECT_EQ(child<QLabel>(page.get(), "financeDeclaration")->text(),
            "Aucune déclaration personnelle pour le 2026-12-19");
}

}  // namespace

namespace {

TEST_F(FinanceView, WhatIsTypedSurvivesClosingThePageAtOnce) {
  service.handle("finance_list", [](const RecordedRequest&) { return FakeReply::json(listReply({})); });
  for (const char* kind : {"expense", "fund"}) {
    SCOPED_TRACE(kind);
    {
      // The inner block destroys the page right after the last key, without waiting for the draft
      // to be written. The pending writes must therefore complete without the page.
      auto page = open(kind);
      auto* note = child<QLineEdit>(page.get(), "financeNote");
      note->setFocus();
      // Real key events pass through the widget, unlike state().type(). The comma in "1,5" must
      // come back unchanged because a note is plain text.
      QTest::keyClicks(note, "Monnaie comptee 1,5");
      auto* base = child<QLineEdit>(page.get(), "financeBase");
      QTest::keyClicks(base, "12");
      // Closed with the last keystrokes' writes still on their way.
    }
    // A new page reads the draft back. Both the state and the visible field are checked, since
    // restoring one does not prove the other.
    auto again = open(kind);
    EXPECT_EQ(again->state().field(WindowsFinancePageState::Field::Note), "Monnaie comptee 1,5");
    EXPECT_EQ(again->state().field(WindowsFinancePageState::Field::Base), "12");
    EXPECT_EQ(child<QLineEdit>(again.get(), "financeNote")->text(), "Monnaie comptee 1,5");
  }
}

// The small printout's dialog stays whole in a narrow window and is named
// for the journal printed, not for a closure.
TEST_F(FinanceView, TheSmallPrintoutsDialogFitsTheWindowAndNamesTheReport) {
  windows_receipt_printer::installPreview();
  answer("finance_list", listReply({expenseRow(7, 100)}));
  // The dialog keeps 32 pixels free up to a cap of 1000: 900 gives 868 and 1000 gives 968, while
  // 1280 would give 1248 and is held at 1000. The last case also changes the title, to show that
  // it follows the journal.
  const struct {
    int window;
    int dialog;
    QString title;
  } cases[] = {{900, 868, "Sorties"}, {1000, 968, "Sorties"}, {1280, 1000, "Dépenses du soir"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    auto page = open("expense", c.window, c.title);
    child<QAbstractButton>(page.get(), "financePrintSmall")->click();
    QDialog* dialog = nullptr;
    // The dialog appears after the rows have been fetched, so it is looked up again on each try
    // and must also be visible.
    ASSERT_TRUE(until([&] {
      dialog = page->findChild<QDialog*>("financeReportDialog");
      return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(dialog->width(), c.dialog);
    EXPECT_LE(dialog->width(), page->window()->width());
    // The height is 88 % of the page's 900, which makes 792.
    EXPECT_EQ(dialog->height(), static_cast<int>(900 * 0.88));
    EXPECT_EQ(dialog->windowTitle(), "Imprimer · " + c.title);
    auto* bar = dialog->findChild<business_widgets::ElidedLabel*>("businessBarTitle");
    ASSERT_NE(bar, nullptr);
    // The bar may shorten what it paints, so the full text is compared and the result does not
    // depend on fonts.
    EXPECT_EQ(bar->fullText(), "Imprimer · " + c.title);
    // Closing the dialog ends the print, and the state must be idle before the page is destroyed
    // at the end of this turn.
    dialog->reject();
    EXPECT_TRUE(until([&] { return !page->state().busy(); }));
  }
}

}  // namespace

namespace {

TEST_F(FinanceView, ARefusalShowsItsMessageEvenFromTheBottomOfTheColumn) {
  // Twenty rows make the column taller than the 420 pixel window set below, so there is something
  // to scroll.
  service.handle("finance_list", [](const RecordedRequest&) { return FakeReply::json(listReply(rowsFrom(1, 20))); });
  auto page = open("expense");
  page->resize(1280, 420);
  auto* scroll = child<QScrollArea>(page.get(), "financeScroll");
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  // Without a real scroll offset the message would be in view from the start and the test would
  // prove nothing.
  ASSERT_GT(scroll->verticalScrollBar()->value(), 0);
  // Letters where an amount goes, as a hurried manager types them.
  page->state().type(WindowsFinancePageState::Field::Name, "Taxi");
  page->state().type(WindowsFinancePageState::Field::Base, "abc");
  child<QAbstractButton>(page.get(), "financeSave")->click();
  auto* message = child<QLabel>(page.get(), "financeMessage");
  ASSERT_TRUE(until([&] { return message->isVisible(); }));
  EXPECT_EQ(message->text(), "Saisissez un montant positif valide.");
  // The label's top is mapped into the viewport and the whole label must fit: in a viewport 400
  // high, a label of 30 passes with its top between 0 and 370.
  EXPECT_TRUE(until([&] {
    const QPoint top = message->mapTo(scroll->viewport(), QPoint(0, 0));
    return top.y() >= 0 && top.y() + message->height() <= scroll->viewport()->height();
  }));
  // The amount is refused on the spot, before a request reaches the service.
  EXPECT_EQ(sent("finance_save"), 0u);
}

}  // namespace

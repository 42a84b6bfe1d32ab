/*
 * Checks how the desktop shell closes things and who holds the keyboard while it does: action
 * sheets, navigator pages, dialogs and the day picker. The usual path is to open something that
 * returns a task, act on the live widgets, then await the task for a value or none. Awaits are
 * given a time limit, because several cases end a sheet or page from outside and the task must
 * still complete. The keyboard test also needs a truly active window, since focus and shortcuts
 * depend on it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include "app/ui/desktop_ui.h"
#include "app/ui/page_navigator.h"
#include "tests/support/await.h"

using test_support::await;

namespace {

constexpr auto kLimit = std::chrono::seconds(3);

// A null widget, as when nothing has the focus, counts as outside; the outer widget itself counts
// as inside.
bool inside(const QWidget* outer, const QWidget* w) { return w && (w == outer || outer->isAncestorOf(w)); }

// A page that is asked before it closes.
class GuardedPage : public QWidget, public PageCloseGuard {
 public:
  explicit GuardedPage(bool agree) : agree_(agree) {}
  QCoro::Task<bool> mayClose() override {
    // Counting the requests lets a test tell a page that was asked and refused from one that was
    // never asked.
    ++asked;
    co_return agree_;
  }
  int asked = 0;

 private:
  bool agree_;
};

}  // namespace

TEST(DesktopUiTest, SheetDestroyedWhileOpenCompletesWithNone) {
  // The sheet itself goes away.
  {
    QWidget window;
    window.resize(900, 700);
    window.show();
    auto task = desktop_ui::desktopActionSheet<int>(&window, [](desktop_ui::ActionSheet<int>&) { return new QLabel("x"); });
    // The task is still pending here, so destroying the sheet must itself complete it; otherwise
    // the opener would wait forever.
    delete desktop_ui::topmostSheet(&window);
    EXPECT_EQ(await(std::move(task), kLimit), std::nullopt);
  }
  // Its window goes away with it.
  {
    auto* window = new QWidget;
    window->resize(900, 700);
    window->show();
    auto task = desktop_ui::desktopActionSheet<int>(window, [](desktop_ui::ActionSheet<int>&) { return new QLabel("x"); });
    // The window owns the sheet, so the same must hold when the sheet is destroyed as a child.
    delete window;
    EXPECT_EQ(await(std::move(task), kLimit), std::nullopt);
  }
}

TEST(DesktopUiTest, CloseTopmostClosesTheNavigatorsTopPage) {
  QWidget window;
  window.resize(900, 700);
  auto* layout = new QVBoxLayout(&window);
  auto* navigator = new PageNavigator;
  layout->addWidget(navigator);
  auto* root = new QWidget;
  navigator->push(root);
  window.show();

  // The root page alone is nothing to close.
  EXPECT_FALSE(desktop_ui::closeTopmost(root));
  EXPECT_EQ(navigator->top(), root);

  // A pushed page closes without a result; its opener resumes.
  auto* page = new QWidget;
  auto* cancel = new QPushButton("Annuler", page);
  auto pushed = navigator->pushAndWait(page);
  // An action sheet above the page is the topmost: it closes first.
  auto sheet = desktop_ui::desktopActionSheet<int>(cancel, [](desktop_ui::ActionSheet<int>&) { return new QLabel("x"); });
  // The same button is used for both closes: the first takes the sheet and leaves the page on top,
  // the second takes the page.
  EXPECT_TRUE(desktop_ui::closeTopmost(cancel));
  EXPECT_EQ(await(std::move(sheet), kLimit), std::nullopt);
  EXPECT_EQ(navigator->top(), page);
  EXPECT_TRUE(desktop_ui::closeTopmost(cancel));
  await(std::move(pushed), kLimit);
  EXPECT_EQ(navigator->top(), root);

  // A page that refuses stays; one that agrees goes.
  auto* refusing = new GuardedPage(false);
  navigator->push(refusing);
  // True although the page stays: the result says that there was something to close, not that it
  // has closed.
  EXPECT_TRUE(desktop_ui::closeTopmost(refusing));
  // Time for the refusal to be handled, so that a page wrongly removed a little later would be
  // noticed.
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_EQ(refusing->asked, 1);
  EXPECT_EQ(navigator->top(), refusing);
  auto* agreeing = new GuardedPage(true);
  auto* field = new QLineEdit(agreeing);
  auto gone = navigator->pushAndWait(agreeing);
  EXPECT_TRUE(desktop_ui::closeTopmost(field));
  await(std::move(gone), kLimit);
  // Only the top page goes; the refusing page under it is not asked to leave as well.
  EXPECT_EQ(navigator->top(), refusing);

  // Inside a dialog without pages of its own, the dialog closes.
  QDialog dialog(&window);
  auto* button = new QPushButton("Fermer", &dialog);
  dialog.show();
  EXPECT_TRUE(desktop_ui::closeTopmost(button));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // This is the check that proves the close: a new QDialog's result is already 0, which equals
  // Rejected.
  EXPECT_FALSE(dialog.isVisible());
}

TEST(DesktopUiTest, SheetKeepsTheKeyboardWhileOpen) {
  QWidget window;
  window.resize(900, 700);
  auto* layout = new QVBoxLayout(&window);
  auto* behind = new QLineEdit;
  behind->setObjectName("behind");
  auto* other = new QPushButton("Enregistrer");
  layout->addWidget(behind);
  layout->addWidget(other);
  int behindShortcuts = 0;
  // A QShortcut acts by default in the whole window of its parent, so without the sheet's guard
  // this one could fire while the focus is in the sheet.
  auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), &window);
  QObject::connect(enter, &QShortcut::activated, [&] { ++behindShortcuts; });
  auto* save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), other);
  QObject::connect(save, &QShortcut::activated, [&] { ++behindShortcuts; });
  window.show();
  window.activateWindow();
  // QApplication::focusWidget() is null until one of the application's windows is active, and
  // every focus check below reads it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  behind->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), behind);

  QLineEdit* first = nullptr;
  QLineEdit* second = nullptr;
  int returns = 0;
  int ownShortcuts = 0;
  auto task = desktop_ui::desktopActionSheet<int>(&window, [&](desktop_ui::ActionSheet<int>& sheet) {
    auto* content = new QWidget(sheet.context());
    auto* column = new QVBoxLayout(content);
    first = new QLineEdit(content);
    second = new QLineEdit(content);
    column->addWidget(first);
    column->addWidget(second);
    QObject::connect(second, &QLineEdit::returnPressed, [&] { ++returns; });
    // Its parent is the sheet's content, so it must keep working: what counts is where a shortcut
    // belongs, and the sheet may not silence them all.
    auto* own = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), content);
    QObject::connect(own, &QShortcut::activated, [&] { ++ownShortcuts; });
    return content;
  });
  auto* sheet = desktop_ui::topmostSheet(&window);
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(inside(sheet, QApplication::focusWidget()));

  // Tab and Shift+Tab go round the sheet, never behind it.
  QSet<QWidget*> reached;
  // Eight presses are more than the two fields of the content, so a focus that slips out after the
  // last one shows up. Each key goes to whatever the previous press focused.
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(inside(sheet, QApplication::focusWidget())) << "Tab " << i;
    reached.insert(QApplication::focusWidget());
  }
  // Without these two checks, a focus stuck on one widget of the sheet would pass the loop.
  EXPECT_TRUE(reached.contains(first));
  EXPECT_TRUE(reached.contains(second));
  for (int i = 0; i < 8; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(inside(sheet, QApplication::focusWidget())) << "Backtab " << i;
  }

  // Keys act in the sheet only: Enter reaches its field, the screen's
  // shortcuts stay quiet, the sheet's own shortcut works.
  second->setFocus();
  QTest::keyClick(second, Qt::Key_Return);
  QTest::keyClick(second, Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(second, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(returns, 1);
  // One counter serves both of the screen's shortcuts, so zero covers Enter and Ctrl+S together.
  EXPECT_EQ(behindShortcuts, 0);
  EXPECT_EQ(ownShortcuts, 1);

  // Focus sent behind the sheet comes back into it.
  behind->setFocus();
  EXPECT_TRUE(inside(sheet, QApplication::focusWidget()));

  // Escape closes it and the screen gets its focus back.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(await(std::move(task), kLimit), std::nullopt);
  EXPECT_EQ(QApplication::focusWidget(), behind);
  QTest::keyClick(behind, Qt::Key_Return);
  // The count goes from 0 to 1: the screen's shortcuts were only held back while the sheet was
  // open and work again after it.
  EXPECT_EQ(behindShortcuts, 1);
}

TEST(DesktopUiTest, ASheetThatFitsShowsItsContentWholeAndALongOneScrolls) {
  // Padded two-line buttons, as the unit sheet has: their height is only
  // known once styled.
  auto rows = [](int count) {
    // `count` is captured by value because the builder is called after rows() has returned.
    return [count](desktop_ui::ActionSheet<int>&) {
      auto* content = new QWidget;
      auto* column = new QVBoxLayout(content);
      auto* title = new QLabel("Savon de Marseille");
      title->setWordWrap(true);
      title->setStyleSheet("font-weight: 600; font-size: 18px;");
      column->addWidget(title);
      for (int i = 0; i < count; ++i) {
        auto* b = new QPushButton(QString("carton de %1\n12 unité(s) de base    2415.00 HTG").arg(i));
        b->setStyleSheet("text-align: left; padding: 8px;");
        column->addWidget(b);
      }
      return content;
    };
  };
  QWidget window;
  window.resize(1280, 720);
  window.show();
  auto fits = desktop_ui::desktopActionSheet<int>(&window, rows(2));
  auto* sheet = desktop_ui::topmostSheet(&window);
  ASSERT_NE(sheet, nullptr);
  auto* scroll = sheet->findChild<QScrollArea*>("desktopActionSheetScroll");
  ASSERT_NE(scroll, nullptr);
  // Layout and styling are settled by pending events, so the sizes are read only after these have
  // run.
  QApplication::processEvents();
  EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
  // A scroll range of 0 is not enough, since content squeezed below its natural height would give
  // that too; the viewport must also hold the full size hint.
  EXPECT_GE(scroll->viewport()->height(), scroll->widget()->sizeHint().height());
  sheet->dismiss();
  EXPECT_EQ(await(std::move(fits), kLimit), std::nullopt);

  // Taller than the window: the sheet stays inside it and its content scrolls.
  auto tall = desktop_ui::desktopActionSheet<int>(&window, rows(30));
  // Looked up afresh, as are the scroll area and the panel: the old pointers belong to the sheet
  // just dismissed.
  sheet = desktop_ui::topmostSheet(&window);
  ASSERT_NE(sheet, nullptr);
  scroll = sheet->findChild<QScrollArea*>("desktopActionSheetScroll");
  QApplication::processEvents();
  auto* panel = sheet->findChild<QWidget*>("desktopActionSheetPanel");
  EXPECT_LE(panel->height(), window.height());
  // Thirty buttons with 8 px of padding above and below take 480 px before any text, and two lines
  // of text in each carry them past the window's 720.
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  sheet->dismiss();
  EXPECT_EQ(await(std::move(tall), kLimit), std::nullopt);
}

// The day picker gives the day taken with "OK", within its bounds, and none
// when it is closed another way.
TEST(DesktopUiTest, TheDayPickerGivesTheDayTakenOrNone) {
  QWidget parent;
  parent.show();
  const QDate first(2020, 1, 1), last(2026, 12, 19);
  // Polls until the dialog exists and is visible, since it may appear after pickDay() has
  // returned. If it never does, the last lookup is returned, which is why callers check for null.
  auto dialogNamed = [&](const QString& name) -> QDialog* {
    QDialog* found = nullptr;
    test_support::until([&] { return (found = parent.findChild<QDialog*>(name)) && found->isVisible(); });
    return found;
  };

  auto taken = desktop_ui::pickDay(&parent, "dayPicker", "dayCalendar", QDate(2026, 12, 1), first, last);
  QDialog* dialog = dialogNamed("dayPicker");
  ASSERT_NE(dialog, nullptr);
  auto* calendar = dialog->findChild<QCalendarWidget*>("dayCalendar");
  ASSERT_NE(calendar, nullptr);
  EXPECT_EQ(calendar->minimumDate(), first);
  EXPECT_EQ(calendar->maximumDate(), last);
  // Differs from the 1 December passed in, so the result must come from the selection and not from
  // the initial day.
  calendar->setSelectedDate(QDate(2026, 12, 4));
  for (auto* button : dialog->findChildren<QPushButton*>())
    if (button->text() == "OK") button->click();
  EXPECT_EQ(await(std::move(taken), kLimit), QDate(2026, 12, 4));

  // A name of its own keeps the lookup from finding the first dialog, should that still be a child
  // of the parent.
  auto closed = desktop_ui::pickDay(&parent, "dayPicker2", "dayCalendar", QDate(2026, 12, 1), first, last);
  dialog = dialogNamed("dayPicker2");
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  EXPECT_EQ(await(std::move(closed), kLimit), std::nullopt);
}

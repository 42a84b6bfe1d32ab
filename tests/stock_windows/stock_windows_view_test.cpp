// What the stock windows' views decide: what is locked while a request is
// held or running, and that the action dialog does not close while a change
// runs, then closes with its changed flag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/stock/product_editor.h"
#include "app/stock/stock_action_dialog.h"
#include "app/stock/stock_window.h"
#include "app/stock/windows_stock_history.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::until;

// Holds a reply back at the fake service to freeze a window in the middle of a request, then reads
// which of its controls are enabled or visible. The tests wait until the request has been sent,
// check the locked state, release the reply and check what opens again. One test uses a refusal
// instead, to see what stays locked after a failure.
class StockWindowsView : public test_support::SignedInCompany {
 protected:
  StockWindowsView() { installCaches(); }
};

TEST_F(StockWindowsView, TheActionDialogStaysOpenWhileAChangeRunsThenGivesItsFlag) {
  answer("stock_trash", Json{{"products", {{{"id", 3}, {"name", "Ancien"}, {"revision", 1}}}}});
  // hold() keeps this reply back until service.release(), which leaves the restore running for as
  // long as the checks need.
  service.reply("stock_restore", FakeReply::json({{"ok", true}}).hold());
  StockActionArgs args{api, "trash", std::nullopt, "HTG", nullptr};
  auto* dialog = new StockActionDialog(args);
  // The outer optional tells whether the window has closed, the inner one carries what it
  // returned; a single level could not tell "still open" from "closed without a value".
  std::optional<std::optional<Json>> result;
  // The lambda captures nothing: it is a temporary that dies after this statement, while its
  // coroutine goes on. Parameters are copied into the coroutine and stay valid.
  auto shown = [](QWidget* form, std::optional<std::optional<Json>>* out) -> QCoro::Task<void> {
    *out = co_await stock_window::show(nullptr, form, 980, 620);
  }(dialog, &result);
  ASSERT_TRUE(until([&] { return dialog->findChild<QPushButton*>("stockTrashRestore") != nullptr; }));
  dialog->findChild<QPushButton*>("stockTrashRestore")->click();
  // The checks below have meaning only once the restore has left, as the window is not locked
  // before.
  ASSERT_TRUE(until([&] { return sent("stock_restore") == 1; }));
  auto* close = dialog->findChild<QPushButton*>("stockActionClose");
  EXPECT_FALSE(close->isEnabled());
  EXPECT_FALSE(dialog->findChild<QToolButton*>("stockActionCross")->isEnabled());
  // Besides the two disabled buttons, a window can be closed by Escape or by close(); both must be
  // refused too.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(dialog->window(), &escape);
  dialog->window()->close();
  EXPECT_FALSE(result.has_value());
  service.release();
  ASSERT_TRUE(until([&] { return close->isEnabled(); }));
  close->click();
  ASSERT_TRUE(until([&] { return result.has_value(); }));
  // The value true reports that something changed, which the caller of the dialog can act on.
  EXPECT_EQ(*result, std::optional<Json>(Json(true)));
}

TEST_F(StockWindowsView, TheEditorLocksItsFieldsWhileItsRequestIsHeld) {
  answer("stock_save", Json{{"error", "Conflit"}}, 409);
  Json product = {{"id", 4}, {"name", "Riz"}, {"revision", 1}};
  ProductEditor editor(api, product, "HTG", false, nullptr);
  editor.show();
  auto* name = editor.findChild<QLineEdit*>("productEditorName");
  auto* save = editor.findChild<QPushButton*>("productEditorSave");
  EXPECT_EQ(save->text().toStdString(), "Enregistrer");
  EXPECT_TRUE(editor.findChild<QPushButton*>("productEditorImages") != nullptr);
  EXPECT_TRUE(editor.findChild<QCheckBox*>("productEditorService") == nullptr);
  save->click();
  // Before the click the editor is not busy either, so the wait also requires the error.
  ASSERT_TRUE(until([&] { return !editor.state().busy && editor.state().error; }));
  // After the failure the fields stay locked, so the retry cannot send other values than the first
  // attempt. Only retrying or cancelling remains possible.
  EXPECT_FALSE(name->isEnabled());
  EXPECT_FALSE(editor.findChild<QPushButton*>("productEditorAddUnit")->isEnabled());
  EXPECT_TRUE(save->isEnabled());
  EXPECT_EQ(save->text().toStdString(), "Réessayer");
  EXPECT_TRUE(editor.findChild<QPushButton*>("productEditorCancel")->isEnabled());
}

TEST_F(StockWindowsView, TheHistoryHidesItsNextPageWhileALoadRuns) {
  // The first page announces more; the second is held and has no "more", so the button must stay
  // hidden after it.
  service.reply("stock_movements", FakeReply::json({{"items", {{{"id", 1}, {"type", "Entrée"}}}}, {"more", true}}));
  service.reply("stock_movements", FakeReply::json({{"items", {{{"id", 2}}}}}).hold());
  WindowsStockHistory history(api, {{"id", 5}, {"name", "Riz"}});
  history.resize(700, 600);
  // isVisible() is true only inside a shown window, so the checks on the button need this call.
  history.show();
  auto* more = history.findChild<QPushButton*>("stockHistoryMore");
  ASSERT_TRUE(until([&] { return more->isVisible(); }));
  EXPECT_TRUE(history.noticeText().startsWith("Données reçues"));
  more->click();
  ASSERT_TRUE(until([&] { return sent("stock_movements") == 2; }));
  // Hidden during the load, the button cannot ask for the same page twice.
  EXPECT_FALSE(more->isVisible());
  service.release();
  ASSERT_TRUE(until([&] { return !history.state().busy; }));
  // The second page is added to the first: 1 + 1 rows.
  EXPECT_EQ(history.list()->model()->rowCount(), 2);
  EXPECT_FALSE(more->isVisible());
}

}  // namespace

// What the receipts window itself decides: which controls a validated or a
// pending document leaves, and that escape does not dismiss it.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/stock/stock_window.h"
#include "app/stock/windows_stock_receipts.h"
#include "app/stock/windows_stock_receipts_journal.h"
#include "tests/support/screen_kit.h"

using test_support::FakeReply;
using test_support::until;

namespace {

// Each test gets its own journal directory and a visible host window. The host has to be shown
// because isVisible() on a control is false while an ancestor is hidden.
class ReceiptsView : public test_support::SignedInCompany {
 protected:
  ReceiptsView() {
    // The path is captured by value, so the function stays usable even after the temporary
    // directory member is gone; members here are destroyed before the base class.
    restoreAfter(windows_stock_receipts::journalBase()) = [path = base.path()] { return path; };
    answer("stock_list", Json{{"products", Json::array()}, {"more", false}});
    answer("stock_receipts", Json{{"receipts", Json::array()}, {"more", false}});
    main.resize(1400, 900);
    main.show();
  }
  // The lookup goes by exact object name and type and gives null when either differs. Callers
  // dereference the result directly, so a renamed control crashes the test instead of failing an
  // expectation.
  template <typename T>
  T* child(StockReceipts* view, const char* name) {
    return view->findChild<T*>(name);
  }

  QTemporaryDir base;
  QWidget main;
};

}  // namespace

TEST_F(ReceiptsView, ValidatedIsReadOnlyAndPendingOffersOnlyTheRetry) {
  const Json product = {{"id", 1}, {"name", "Riz"}, {"tracked", true},
                        {"units", Json::array({{{"id", 5}, {"name", "Sac"}, {"factor", 1.0}}})}};
  auto* view = new StockReceipts(api, product, "HTG", Json::array({product}));
  auto window = stock_window::show(&main, view, 1300, 780);
  StockReceiptsState& state = view->state();
  ASSERT_TRUE(until([&] { return !state.loading; }));
  ASSERT_EQ(state.lines.size(), 1u);
  // Baseline for the check after adopt(): the same quantity field must go from enabled to
  // disabled.
  EXPECT_TRUE(child<QLineEdit>(view, "stockReceiptsLine_0_quantity")->isEnabled());

  // Escape does not dismiss the window.
  QTest::keyClick(view->window(), Qt::Key_Escape);
  // Lets a queued close take effect before visibility is read.
  QCoreApplication::processEvents();
  EXPECT_TRUE(view->window()->isVisible());

  // Status 1 is the validated document here. adopt() refreshes the controls by itself, while the
  // plain assignments to journal and pending below need changed() emitted.
  state.adopt(Json{{"record_id", 3}, {"number", "BR-3"}, {"status", 1},
                   {"lines", Json::array({{{"product_id", 1}, {"unit_id", 5}, {"quantity", 2.0}}})}});
  EXPECT_FALSE(child<QLineEdit>(view, "stockReceiptsProductSearch")->isVisible());
  EXPECT_FALSE(child<QPushButton>(view, "stockReceiptsSave")->isVisible());
  EXPECT_FALSE(child<QPushButton>(view, "stockReceiptsValidate")->isVisible());
  EXPECT_FALSE(child<QLineEdit>(view, "stockReceiptsField_fournisseur")->isEnabled());
  EXPECT_FALSE(child<QLineEdit>(view, "stockReceiptsLine_0_quantity")->isEnabled());

  state.journal = Json{{"action", "stock_receipt_save"}, {"body", Json::object()}, {"key", "stock:1:1"}};
  state.pending = true;
  emit state.changed();
  EXPECT_EQ(child<QPushButton>(view, "stockReceiptsSave")->text(), "Réessayer la demande");
  // The document still has status 1, which hid this button above, so a pending request takes
  // precedence over the read-only state.
  EXPECT_TRUE(child<QPushButton>(view, "stockReceiptsSave")->isVisible());
  EXPECT_FALSE(child<QPushButton>(view, "stockReceiptsValidate")->isVisible());
  EXPECT_FALSE(child<QPushButton>(view, "stockReceiptsNew")->isEnabled());

  // Closing while pending asks nothing.
  child<QPushButton>(view, "stockReceiptsClose")->click();
  const std::optional<Json> result = test_support::await(std::move(window));
  // An empty optional would not equal Json(false), so this also proves that the window closed with
  // a value.
  EXPECT_EQ(result, Json(false));
}

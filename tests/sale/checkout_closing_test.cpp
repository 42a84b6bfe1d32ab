// One basket, one sale: while the checkout's request is out its dialog
// cannot be closed (Escape, the title bar's button, a click outside, the
// main window's close), in the classic, image and market layouts, against a
// service that answers when the test says so. A dialog that goes anyway
// leaves the pending sale, and "Payer" resumes that same request.
#include <set>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/data/pending_sale.h"
#include "app/sale/basket/cart_page.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/sale_dialogs.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/shell/workspace_pages.h"
#include "app/sale/image/windows_image_cart.h"
#include "app/sale/image/windows_image_sale.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/window_close_guard.h"
#include "tests/sale/sale_fixture.h"
#include "tests/sale/sale_road_service.h"

using namespace sale_test;
using test_support::FakeReply;
using test_support::RecordedRequest;

namespace {

// Submits a checkout in the three sale layouts while the fake service holds its answer, and checks
// what closing does in the meantime. open builds the state and window, pay clicks through until
// one request is waiting, the test tries to close or ends the dialog, and release lets the answer
// go. expectCompleted then checks the receipt, the print and the pending record, and close resets
// the fixture for the next turn of the loop. The request key ties it together: the service gives
// one session per key, so a repeated request must not make a second sale.
enum class Layout { Classic, Image, Market };
enum class Way { Escape, CloseButton, ClickOutside, MainWindow };

const char* layoutName(Layout l) { return l == Layout::Classic ? "classic" : l == Layout::Image ? "image" : "market"; }
const char* wayName(Way w) {
  switch (w) {
    case Way::Escape: return "Escape";
    case Way::CloseButton: return "close button";
    case Way::ClickOutside: return "click outside";
    default: return "main window";
  }
}

class CheckoutClosing : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    script.clear();
    sale_road::serve(service, shop);
    // The service keeps one receipt per request key, as a real one does.
    service.handle("sale_checkout", [this](const RecordedRequest& r) {
      const std::string key = r.json()["request_key"];
      // The number is given when the request arrives, not when the answer is let go; a repeat of
      // the key finds the first number and leaves the counter alone.
      if (!sessions.count(key)) sessions[key] = nextSession++;
      Json receipt = {{"session", sessions[key]}, {"request_key", key}, {"total", 150.0}, {"currency_label", "HTG"}};
      FakeReply reply = FakeReply::json({{"receipt", receipt}});
      return reply.hold();
    });
    service.handle("cash_register_status", [](const RecordedRequest&) { return FakeReply::json({{"enabled", false}}); });
    service.handle("sale_history", [](const RecordedRequest&) { return FakeReply::json({{"sales", Json::array()}}); });
    // The opener is shared beyond this test, hence restoreAfter; the replacement notes the receipt
    // and shows nothing.
    restoreAfter(workspace_pages::opener(Destination::PaymentPrint)) = [this](QWidget*, BusinessApi, Json args) -> QCoro::Task<std::optional<Json>> {
      printed.push_back(args["receipt"]);
      co_return std::nullopt;
    };
  }

  void open(Layout layout) {
    state = std::make_unique<SalePageState>(SaleArgs(api));
    Json settings = shop->settings;
    if (layout != Layout::Classic) settings["image_sale_enabled"] = true;
    // Market needs both switches: it is built from the same WindowsImageSale, and the settings
    // make the difference.
    if (layout == Layout::Market) settings["market_sale_enabled"] = true;
    state->settings = settings;
    state->restoring = false;
    state->loading = false;
    state->lines = {line(unit(10, 150))};
    window = std::make_unique<QWidget>();
    window->resize(1280, 800);
    auto* col = new QVBoxLayout(window.get());
    if (layout == Layout::Classic) {
      classic = new WindowsClassicWorkspace(state.get());
      col->addWidget(classic);
    } else {
      image = new WindowsImageSale(state.get());
      col->addWidget(image);
    }
    sale_page::installPageDialogs(window->layout()->itemAt(0)->widget(), state->dialogs);
    state->host = std::make_shared<WidgetScreenHost>(window->layout()->itemAt(0)->widget(), api);
    window_close_guard::install(window->layout()->itemAt(0)->widget());
    window->show();
    // The fields above were set directly, so changed is emitted by hand to make the widgets read
    // them.
    Q_EMIT state->changed();
  }
  CartPageState* cart() const {
    // The result is null until the basket has been built, which is why the tests wait on it first.
    if (classic) return classic->findChild<CartPage*>("saleBasket") ? classic->findChild<CartPage*>("saleBasket")->state() : nullptr;
    return image->cart() ? image->cart()->state() : nullptr;
  }
  QDialog* dialog() const {
    for (QDialog* d : window->findChildren<QDialog*>()) {
      // A dialog that was closed can still be a child of the window, so only a visible one counts;
      // the layouts use two different object names.
      if (d->isVisible() && (d->objectName() == "checkoutDialog" || d->objectName() == "image-checkout-dialog")) return d;
    }
    return nullptr;
  }
  // "Payer" (a card in the classic layout, whose cash checkout is inline),
  // then the dialog's submit, until the request waits on the service.
  void pay(Layout layout, std::size_t requests) {
    ASSERT_TRUE(test_support::spinUntil([&] { return cart() != nullptr; }));
    if (layout == Layout::Classic) {
      cart()->payment = Json{{"payment_mode", 2}};
      ASSERT_TRUE(test_support::spinUntil([&] {
        auto* b = classic->findChild<QPushButton*>("cartPay");
        return b && b->isEnabled();
      }));
      classic->findChild<QPushButton*>("cartPay")->click();
    } else {
      ASSERT_TRUE(test_support::spinUntil([&] {
        auto* b = image->findChild<QPushButton*>("image-cart-pay");
        return b && b->isEnabled();
      }));
      image->findChild<QPushButton*>("image-cart-pay")->click();
    }
    ASSERT_TRUE(test_support::spinUntil([&] { return dialog() != nullptr; }));
    QPushButton* submit = nullptr;
    ASSERT_TRUE(test_support::spinUntil([&] {
      for (QPushButton* b : dialog()->findChildren<QPushButton*>()) {
        if ((b->objectName() == "checkoutSubmit" || b->objectName() == "image-payment-submit") && b->isEnabled())
          submit = b;
      }
      return submit != nullptr;
    }));
    submit->click();
    // One held reply proves that the request has reached the service and its answer is still out;
    // closing earlier would test an unsent checkout.
    ASSERT_TRUE(test_support::spinUntil([&] { return service.heldReplies() == 1; }));
    ASSERT_EQ(service.requestsFor("sale_checkout").size(), requests);
  }
  void tryClosing(Way way) {
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    switch (way) {
      case Way::Escape: {
        // A focused field may use up the key itself, so Escape goes to it first and then to the
        // dialog.
        QWidget* target = QApplication::focusWidget() && d->isAncestorOf(QApplication::focusWidget())
                              ? QApplication::focusWidget()
                              : d;
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(d, Qt::Key_Escape);
        break;
      }
      case Way::CloseButton:
        d->close();
        break;
      case Way::ClickOutside:
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(5, 5));
        break;
      case Way::MainWindow:
        window->close();
        break;
    }
    // Events posted by the attempt run here, so a delayed close would show before the caller
    // looks.
    QCoreApplication::processEvents();
  }
  // The receipt of this basket on screen, printed once, the basket empty.
  void expectCompleted(int session) {
    ASSERT_TRUE(test_support::spinUntil([&] { return state->receipt.has_value(); }));
    EXPECT_EQ((*state->receipt)["session"], session);
    EXPECT_TRUE(state->lines.empty());
    ASSERT_TRUE(test_support::spinUntil([&] { return printed.size() == 1; }));
    EXPECT_EQ(printed[0]["session"], session);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(pendingSale());
  }
  bool pendingSale() {
    std::optional<Json> record = await(PendingSale::read(PendingSale::key(api)));
    return record && record->is_object() && !record->empty();
  }
  std::set<std::string> keys() const {
    std::set<std::string> out;
    for (const RecordedRequest& r : service.requestsFor("sale_checkout")) out.insert(r.json()["request_key"]);
    return out;
  }
  void close() {
    image = nullptr;
    classic = nullptr;
    // The window goes before the state, because its widgets were given a plain pointer to it. The
    // session map and counter are kept, so numbers run on through the loop, while the cleared
    // requests let the next turn count from 1 again.
    window.reset();
    state.reset();
    printed.clear();
    service.clearRequests();
  }

  std::shared_ptr<sale_road::Shop> shop = std::make_shared<sale_road::Shop>();
  std::map<std::string, int> sessions;
  int nextSession = 1001;
  std::unique_ptr<SalePageState> state;
  std::unique_ptr<QWidget> window;
  WindowsClassicWorkspace* classic = nullptr;
  WindowsImageSale* image = nullptr;
  std::vector<Json> printed;
};

TEST_F(CheckoutClosing, NoWayOfClosingDropsTheAnswerAndOneKeyGoesOnTheWire) {
  for (Layout layout : {Layout::Classic, Layout::Image, Layout::Market}) {
    // Three layouts by four ways make 12 sales, each with its own key, so the sessions run from
    // 1001 to 1012.
    for (Way way : {Way::Escape, Way::CloseButton, Way::ClickOutside, Way::MainWindow}) {
      SCOPED_TRACE(std::string(layoutName(layout)) + ", " + wayName(way));
      open(layout);
      pay(layout, 1);
      tryClosing(way);
      EXPECT_NE(dialog(), nullptr);
      EXPECT_TRUE(window->isVisible());
      EXPECT_FALSE(state->lines.empty());
      ASSERT_EQ(service.release(), 1);
      // nextSession already points past the number given to this sale, hence the minus one.
      expectCompleted(nextSession - 1);
      EXPECT_EQ(service.requestsFor("sale_checkout").size(), 1u);
      close();
    }
  }
}

TEST_F(CheckoutClosing, AnAnswerAfterTheDialogWentIsResumedUnderTheSameKey) {
  for (Layout layout : {Layout::Classic, Layout::Image, Layout::Market}) {
    SCOPED_TRACE(layoutName(layout));
    open(layout);
    pay(layout, 1);
    // Whatever destroys the dialog, the service still records the sale.
    dialog()->done(QDialog::Rejected);
    ASSERT_EQ(service.release(), 1);
    // Waiting for paying to fall makes sure that the page is ready for a new attempt: it shows no
    // receipt, and the pending record stays as the way back to the sale.
    ASSERT_TRUE(test_support::spinUntil([&] { return service.answered() > 0 && !state->paying; }));
    EXPECT_FALSE(state->receipt.has_value());
    EXPECT_TRUE(pendingSale());

    // "Payer" resumes the same request: the service gives the same receipt.
    pay(layout, 2);
    EXPECT_EQ(keys().size(), 1u);
    ASSERT_EQ(service.release(), 1);
    expectCompleted(nextSession - 1);
    close();
  }
}

// Closing the main window with lines in the basket asks as leaving the sale
// does; "Rester" keeps the window and the basket.
TEST_F(CheckoutClosing, ClosingTheMainWindowWithABasketAsksFirst) {
  for (Layout layout : {Layout::Classic, Layout::Image, Layout::Market}) {
    SCOPED_TRACE(layoutName(layout));
    open(layout);
    ASSERT_TRUE(test_support::spinUntil([&] { return cart() != nullptr; }));
    auto question = [&]() -> QWidget* {
      // The question is looked for among all the application's widgets, so it is found even if it
      // is not a child of the window.
      for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == "confirmDialog" && w->isVisible()) return w;
      return nullptr;
    };
    // Staying is tried first, since accepting closes the window and ends this layout's turn.
    for (const char* answer : {"confirmCancel", "confirmAccept"}) {
      // The question of a close still being answered takes no second one.
      ASSERT_TRUE(test_support::spinUntil([&] {
        if (!question()) window->close();
        return question() != nullptr;
      }));
      EXPECT_TRUE(window->isVisible());
      QWidget* asked = question();
      bool titled = false;
      for (QLabel* l : asked->findChildren<QLabel*>()) titled = titled || l->text() == "Quitter cette vente ?";
      EXPECT_TRUE(titled);
      ASSERT_NE(asked->findChild<QPushButton*>(answer), nullptr);
      asked->findChild<QPushButton*>(answer)->click();
      if (std::string(answer) == "confirmCancel") {
        ASSERT_TRUE(test_support::spinUntil([&] { return question() == nullptr; }));
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(state->lines.size(), 1u);
      }
    }
    ASSERT_TRUE(test_support::spinUntil([&] { return !window->isVisible(); }));
    close();
  }
}

}  // namespace

namespace {

// With nothing to ask (an empty basket agrees at once) the close goes
// through: the window that was closing must not swallow its own close.
TEST_F(CheckoutClosing, ClosingTheMainWindowWithAnEmptyBasketCloses) {
  open(Layout::Classic);
  ASSERT_TRUE(test_support::spinUntil([&] { return cart() != nullptr; }));
  // The lines are dropped once the basket exists, so the close meets a fully built page with
  // nothing to lose.
  state->lines.clear();
  Q_EMIT state->changed();
  // close is called just once here, where the test above repeats it until the question shows: a
  // swallowed close would leave the window visible until the wait runs out.
  window->close();
  EXPECT_TRUE(test_support::spinUntil([&] { return !window->isVisible(); }));
  close();
}

}  // namespace

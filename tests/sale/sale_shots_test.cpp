// Pictures of the basket and of the payment form against the demo service,
// taken only when TAVRINO_SALE_SHOTS names a folder (with TAVRINO_ENDPOINT
// and TAVRINO_EXTRA_CA pointing at a running demo service).
#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include "app/data/cache_handoffs.h"
#include "app/sale/sale_page.h"
#include "app/ui/page_navigator.h"
#include "tests/sale/demo_shop_session.h"
#include "tests/support/await.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace {

using test_support::await;

// Fills a real sale page from the demo catalogue, saves a picture of the basket and one of the
// payment form, then closes the form without submitting it. Catalogue rows and unit buttons put
// the lines in the basket, while the rebate, tender and payment mode are written straight into the
// page and cart state. Between steps, settle lets time pass so that pending work and redrawing can
// catch up before the next read or grab.
void settle(int ms = 300) { test_support::spin(std::chrono::milliseconds(ms)); }

TEST(SaleShots, BasketAndPaymentForm) {
  const char* folder = std::getenv("TAVRINO_SALE_SHOTS");
  const char* endpoint = std::getenv("TAVRINO_ENDPOINT");
  const char* ca = std::getenv("TAVRINO_EXTRA_CA");
  if (!folder || !endpoint || !ca) GTEST_SKIP() << "no demo service to picture";
  test_support::UseFakeService use{QUrl(QString::fromUtf8(endpoint)), QString::fromUtf8(ca)};
  test_support::TestMessenger messenger;
  BusinessApi api = sale_test::demoShop();

  PageNavigator window;
  window.resize(1280, 800);
  window.show();
  auto* page = new SalePage(SaleArgs(api));
  window.push(page);
  SalePageState* s = page->state();
  // Gives up after 300 turns of 20 ms, about six seconds; the assertion below then fails with the
  // catalogue's own error if there is one.
  for (int i = 0; i < 300 && (s->syncing || s->filtered.empty() || s->restoring); ++i) settle(20);
  ASSERT_FALSE(s->filtered.empty()) << s->catalogueError.value_or("").toStdString();
  auto* list = window.findChild<QListWidget*>("saleCatalogue");
  // Goods come by the piece or the carton: the unit sheet asks each time.
  auto pick = [&](int row, const char* unit) {
    emit list->itemActivated(list->item(row));
    settle();
    for (QPushButton* b : window.findChildren<QPushButton*>(unit)) {
      if (b->isVisible()) b->click();
    }
    settle();
  };
  pick(0, "unitRow0");
  pick(3, "unitRow1");
  settle();
  ASSERT_EQ(s->lines.size(), 2u);
  // These writes bypass the widgets, so the basket follows them only once changed() is emitted
  // below.
  s->lines[0].discount = 10;
  CartPageState* cart = page->cart()->state();
  cart->tenderBase = "500";
  cart->tenderUsd = "2";
  emit cart->changed();
  settle();
  ASSERT_TRUE(window.grab().save(QString(folder) + "/basket.png"));

  cart->payment = Json{{"payment_mode", 4}};
  cart->pay();
  QDialog* dialog = nullptr;
  // The form does not have to exist when pay() returns, so the top-level windows are searched
  // again after each short wait.
  for (int i = 0; i < 300 && !dialog; ++i) {
    settle(20);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == "checkoutDialog" && w->isVisible()) dialog = qobject_cast<QDialog*>(w);
    }
  }
  ASSERT_TRUE(dialog);
  settle();
  ASSERT_TRUE(dialog->grab().save(QString(folder) + "/payment_form.png"));
  dialog->reject();
  settle();
}

}  // namespace

// Pictures of the image and market layouts against the demo service, taken
// only when TAVRINO_IMAGE_SHOTS names a folder (with TAVRINO_ENDPOINT and
// TAVRINO_EXTRA_CA pointing at a demo service started with
// TAVRINO_DEMO_SALE_LAYOUT=image).
#include <cstdlib>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/data/cache_handoffs.h"
#include "app/printing/receipt_printer.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/shell/workspace_pages.h"
#include "app/sale/image/windows_image_cart.h"
#include "app/sale/image/windows_image_catalogue.h"
#include "app/sale/image/windows_image_sale.h"
#include "app/sale/market/market_catalogue_state.h"
#include "app/sale/market/windows_market_sale.h"
#include "app/ui/page_navigator.h"
#include "tests/sale/demo_shop_session.h"
#include "tests/support/await.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

namespace {

using test_support::await;
using test_support::spinUntil;

void settle(int ms = 300) { test_support::spin(std::chrono::milliseconds(ms)); }

QWidget* shownTopLevel(const QString& name) {
  // The window that holds the named widget as its own, not a dialog over it.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (w->objectName() == name) return w;
    for (QWidget* c : w->findChildren<QWidget*>(name))
      if (c->window() == w) return w;
  }
  return nullptr;
}

// Grabs the dialog that a blocking call opens, then closes it.
void grabDialogLater(const QString& name, const QString& file, std::function<bool(QWidget*)> ready = nullptr) {
  auto* poll = new QTimer;
  poll->setInterval(50);
  auto waited = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [=] {
    QWidget* top = shownTopLevel(name);
    if ((!top || (ready && !ready(top))) && ++*waited < 200) return;
    poll->stop();
    poll->deleteLater();
    if (!top) return;
    EXPECT_TRUE(top->grab().save(file));
    if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->reject();
  });
  poll->start();
}

void pressUnit(PageNavigator& window, const char* unit) {
  ASSERT_TRUE(spinUntil([&] {
    for (QPushButton* b : window.findChildren<QPushButton*>(unit))
      if (b->isVisible()) return true;
    return false;
  }));
  for (QPushButton* b : window.findChildren<QPushButton*>(unit)) {
    if (b->isVisible()) {
      b->click();
      break;
    }
  }
}

TEST(ImageShots, ImageAndMarketLayouts) {
  const char* folderEnv = std::getenv("TAVRINO_IMAGE_SHOTS");
  const char* endpoint = std::getenv("TAVRINO_ENDPOINT");
  const char* ca = std::getenv("TAVRINO_EXTRA_CA");
  if (!folderEnv || !endpoint || !ca) GTEST_SKIP() << "no demo service to picture";
  const QString folder = QString::fromUtf8(folderEnv) + u'/';
  test_support::UseFakeService use{QUrl(QString::fromUtf8(endpoint)), QString::fromUtf8(ca)};
  test_support::TestMessenger messenger;
  windows_receipt_printer::installPreview();  // as the shell does at start
  BusinessApi api = sale_test::demoShop();
  // The printer choice after a payment is pictured elsewhere.
  workspace_pages::opener(Destination::PaymentPrint) = [](QWidget*, BusinessApi, Json) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };

  PageNavigator window;
  window.resize(1366, 768);
  window.show();
  auto* page = new ClassicSalePage(SaleArgs(api));
  window.push(page);
  SalePageState* s = page->state();
  ASSERT_TRUE(spinUntil([&] { return page->imageSale() && !s->syncing && !s->restoring && !s->filtered.empty(); },
                        std::chrono::seconds(30)))
      << s->catalogueError.value_or("").toStdString();
  WindowsImageSale* image = page->imageSale();
  ASSERT_TRUE(spinUntil([&] { return image->registerStatus.has_value(); }));
  settle(1500);  // the pictures of the cards in view

  // Cards tapped as the grid shows them: two single units and one carton;
  // the last card tapped is lit, its light still running.
  ImageCatalogueState& cards = image->catalogue()->state();
  ImageProductGrid* grid = image->catalogue()->grid();
  ASSERT_GE(grid->model()->rowCount(), 5);
  Json shown = Json::array();
  for (int row = 0; row < 5; ++row) shown.push_back(grid->productAt(row));
  cards.select(shown[1]);
  pressUnit(window, "unitRow0");
  ASSERT_TRUE(spinUntil([&] { return s->lines.size() == 1; }));
  cards.select(shown[4]);
  pressUnit(window, "unitRow1");
  ASSERT_TRUE(spinUntil([&] { return s->lines.size() == 2; }));
  cards.select(shown[1]);
  pressUnit(window, "unitRow0");
  ASSERT_TRUE(spinUntil([&] { return s->lines.size() == 2 && s->lines[0].quantity == 2; }));
  settle(900);
  ASSERT_TRUE(window.grab().save(folder + "image_layout.png"));

  image->actionsFold()->setOpen(true);
  image->cart()->paymentFold()->setOpen(true);
  settle(600);
  ASSERT_TRUE(window.grab().save(folder + "image_folds_open.png"));
  image->actionsFold()->setOpen(false);
  settle(200);

  // The client picker (a blocking dialog): pictured once its list is in.
  grabDialogLater("image-client-picker", folder + "image_client_picker.png", [](QWidget* top) {
    auto* refresh = top->findChild<QAbstractButton*>("picker-reload");
    return !refresh || refresh->isEnabled();
  });
  image->cart()->findChild<QPushButton*>("image-cart-client")->click();
  settle(300);

  // The keypad: 7 0 0 0 typed on the pad.
  image->cart()->findChild<QPushButton*>("image-cart-pay")->click();
  QWidget* dialog = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (dialog = shownTopLevel("image-checkout-dialog")) != nullptr; }));
  settle();
  for (const char* k : {"7", "0", "0", "0"}) dialog->findChild<QPushButton*>(QStringLiteral("image-key-") + k)->click();
  settle();
  ASSERT_TRUE(dialog->grab().save(folder + "image_keypad.png"));
  dialog->findChild<QPushButton*>("image-payment-submit")->click();
  ASSERT_TRUE(spinUntil([&] { return s->receipt.has_value(); }));
  settle(600);
  if (auto* toggle = image->findChild<QToolButton*>("paidReceiptPaymentsToggle")) toggle->click();
  image->actionsFold()->setOpen(true);
  settle(400);
  ASSERT_TRUE(window.grab().save(folder + "image_paid_receipt.png"));
  image->actionsFold()->setOpen(false);

  // "Imprimer" opens the receipt's print page over the sale.
  image->findChild<QPushButton*>("image-receipt-print")->click();
  ASSERT_TRUE(spinUntil([&] { return qobject_cast<ReceiptPrinterPage*>(window.top()) != nullptr; }));
  settle(1500);
  ASSERT_TRUE(window.grab().save(folder + "image_print_page.png"));
  window.remove(window.top());
  settle(200);

  // The receipts list, with the sale just made.
  grabDialogLater("image-receipts-dialog", folder + "image_receipts.png");
  await(image->imageHistory());
  settle(300);

  // The market layout on the same page, a partial code typed.
  image->findChild<QPushButton*>("image-receipt-create")->click();
  ASSERT_TRUE(spinUntil([&] { return !s->receipt.has_value(); }));
  s->settings["market_sale_enabled"] = true;
  Q_EMIT s->changed();
  ASSERT_TRUE(spinUntil([&] { return image->market() != nullptr; }));
  auto* search = image->market()->findChild<QLineEdit*>("market-search");
  ASSERT_NE(search, nullptr);
  search->setFocus();
  search->setText("P0100");
  Q_EMIT search->textEdited(search->text());
  settle(600);
  ASSERT_TRUE(window.grab().save(folder + "market_layout.png"));
}

}  // namespace

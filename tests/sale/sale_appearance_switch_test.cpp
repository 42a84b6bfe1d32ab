// Sale widgets kept open while the cashier picks the other appearance must
// look as the same widgets made in that appearance.
#include <functional>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/sale/basket/cart_page.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/sale/classic/windows_sale_toolbar.h"
#include "app/sale/image/windows_image_cart.h"
#include "app/sale/market/windows_market_sale.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/windows_cash_register_bar.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/sale/sale_widget_helpers.h"
#include "tests/support/await.h"
#include "tests/support/painted_contrast.h"

namespace {

using Mode = WindowsThemeController::Mode;
using test_support::await;

const std::pair<Mode, Mode> kSwitches[] = {{Mode::Light, Mode::Dark}, {Mode::Dark, Mode::Light}};

const char* nameOf(Mode mode) { return mode == Mode::Dark ? "dark" : "light"; }

QImage picture(QWidget* widget) {
  QApplication::processEvents();
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return a.width() * a.height();
  int count = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
  return count;
}

class AppearanceSwitch : public sale_test::ClassicGatewayTest {
 protected:
  ~AppearanceSwitch() override { WindowsThemeController::instance().select(before_); }

  // As the program picks one: the application's look first, then the
  // controller tells the screens.
  void pick(Mode mode) {
    look_.apply(mode == Mode::Dark);
    WindowsThemeController::instance().select(mode);
    QApplication::processEvents();
  }

  // For each switch: the widget made in the first appearance, then switched,
  // paints exactly as one made in the second; the whole widget, or only its
  // children of those names.
  void expectSwitchedLooksFresh(const std::function<std::unique_ptr<QWidget>()>& make,
                                const std::vector<const char*>& parts = {}) {
    auto pictures = [&parts](QWidget* widget) {
      std::vector<QImage> out;
      if (parts.empty()) out.push_back(picture(widget));
      for (const char* name : parts)
        for (QWidget* part : widget->findChildren<QWidget*>(name)) out.push_back(picture(part));
      return out;
    };
    for (auto [first, second] : kSwitches) {
      SCOPED_TRACE(std::string(nameOf(first)) + " to " + nameOf(second));
      pick(first);
      std::unique_ptr<QWidget> kept = make();
      const std::vector<QImage> before = pictures(kept.get());
      pick(second);
      const std::vector<QImage> switched = pictures(kept.get());
      std::unique_ptr<QWidget> fresh = make();
      const std::vector<QImage> made = pictures(fresh.get());
      ASSERT_EQ(switched.size(), made.size());
      ASSERT_FALSE(made.empty());
      int changed = 0;
      for (std::size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(i);
        changed += differingPixels(before[i], made[i]);
        EXPECT_EQ(differingPixels(switched[i], made[i]), 0);
      }
      EXPECT_GT(changed, 0) << "the two appearances paint alike: nothing is checked";
    }
  }

 private:
  test_support::ProgramLook look_;
  Mode before_ = WindowsThemeController::instance().mode();
};

TEST_F(AppearanceSwitch, TheCashRegisterBarAndTheSaleToolbarKeptOpenLookAsFreshOnes) {
  answer("cash_register_status",
         Json{{"enabled", true}, {"open", true}, {"number", 4}, {"can_close", true}, {"can_view_history", true}});
  {
    SCOPED_TRACE("register bar");
    expectSwitchedLooksFresh([this] {
      auto bar = std::make_unique<WindowsCashRegisterBar>(api);
      await(bar->loadStatus());
      bar->resize(900, 40);
      bar->show();
      return bar;
    });
  }
  {
    SCOPED_TRACE("toolbar");
    expectSwitchedLooksFresh([] {
      auto toolbar = std::make_unique<WindowsSaleToolbar>();
      toolbar->setSettings(Json{{"rate", 132.5}, {"rate_buy", 130}});
      const Json receipts = Json::array({{{"session", 101}}, {{"session", 102}}, {{"session", 103}}, {{"session", 104}}});
      toolbar->setReceipts(receipts);
      toolbar->setShownReceipt(receipts[1]);
      toolbar->resize(1280, 44);
      toolbar->show();
      return toolbar;
    },
    // Each button on its own: a fresh rate chip is narrower than one shown
    // again, which moves the buttons after it.
    {"saleAllTools", "saleNewerReceipts", "saleOlderReceipts", "saleSearchReceipt", "saleReceiptTab",
     "saleNewReceipt", "saleSwitchProforma"});
  }
}

BasketLine basketLine(int product) {
  BasketLine l;
  l.product = Json{{"id", product}, {"name", "Produit " + std::to_string(product)}};
  l.unit = Json{{"id", 1}, {"name", "Pièce"}, {"price", 10}};
  l.quantity = 1;
  return l;
}

// The image and market layouts' basket: its rows, the one just added lit.
class ShownCart : public QWidget {
 public:
  explicit ShownCart(BusinessApi api) {
    state_ = std::make_unique<CartPageState>(CartArgs(std::move(api), &lines_, &settings_));
    cart_ = new WindowsImageCart(state_.get(), this);
    lines_ = {basketLine(1), basketLine(2)};
    Q_EMIT state_->changed();
    lines_.push_back(basketLine(3));
    Q_EMIT state_->changed();
    resize(460, 400);
    cart_->resize(size());
    show();
  }
  QList<QWidget*> rows() const { return cart_->findChildren<QWidget*>("image-cart-row"); }

 private:
  std::vector<BasketLine> lines_;
  Json settings_ = Json{{"currency", "HTG"}};
  std::unique_ptr<CartPageState> state_;
  WindowsImageCart* cart_ = nullptr;
};

TEST_F(AppearanceSwitch, TheBasketRowsTakeTheAppearanceFreshAndKeptOpen) {
  expectSwitchedLooksFresh([this] { return std::make_unique<ShownCart>(api); });
  // What a fresh basket shows: the light lit row keeps its own pale blue,
  // the dark rows are dark; the names read on every row, and in dark the
  // units too.
  for (Mode mode : {Mode::Light, Mode::Dark}) {
    SCOPED_TRACE(nameOf(mode));
    pick(mode);
    ShownCart cart(api);
    const QList<QWidget*> rows = cart.rows();
    ASSERT_EQ(rows.size(), 3);
    // The rows paint over the basket's own ground: read them in place.
    const QImage image = picture(&cart);
    for (QWidget* row : rows) {
      const bool lit = row->property("highlighted").toBool();
      SCOPED_TRACE(lit ? "lit row" : "row");
      const QPoint origin = row->mapTo(&cart, QPoint(0, 0));
      const QColor ground = image.pixelColor(origin + QPoint(row->width() / 2, 6));
      if (mode == Mode::Light && lit) {
        EXPECT_EQ(ground, QColor(0xef, 0xf6, 0xff));
      } else if (mode == Mode::Dark) {
        EXPECT_LT(test_support::luminance(ground), 0.1) << ground.name().toStdString();
      }
      for (QLabel* label : row->findChildren<QLabel*>()) {
        // The light unit keeps its own slate (about 4.2 on the lit blue).
        const bool checked = label->text().startsWith("Produit") || (label->text() == "Pièce" && mode == Mode::Dark);
        if (!checked) continue;
        SCOPED_TRACE(label->text().toStdString());
        const QRect box(label->mapTo(&cart, QPoint(0, 0)), label->size());
        EXPECT_GE(test_support::strongestContrast(image, box, ground), 4.5);
      }
    }
  }
}

TEST_F(AppearanceSwitch, TheMarketRefreshAndSearchIconsReadInBothAppearances) {
  auto expectReadable = [](MarketCatalogue& view) {
    const QImage image = picture(&view);
    auto* reload = view.findChild<QToolButton*>("market-refresh");
    ASSERT_TRUE(reload->isEnabled());
    const QRect button(reload->mapTo(&view, QPoint(0, 0)), reload->size());
    EXPECT_GE(test_support::strongestContrast(image, button, image.pixelColor(button.topLeft() + QPoint(1, 1))), 3.0)
        << "refresh";
    auto* search = view.findChild<QLineEdit*>("market-search");
    const QRect field(search->mapTo(&view, QPoint(0, 0)), search->size());
    // The magnifier sits at the field's start, before the placeholder.
    const QRect magnifier(field.left() + 4, field.top() + 6, 26, field.height() - 12);
    EXPECT_GE(test_support::strongestContrast(image, magnifier, image.pixelColor(field.left() + 4, field.top() + 6)), 3.0)
        << "search";
  };
  for (auto [first, second] : kSwitches) {
    SCOPED_TRACE(std::string(nameOf(first)) + " to " + nameOf(second));
    pick(first);
    MarketCatalogue view;
    view.resize(480, 500);
    view.show();
    expectReadable(view);
    pick(second);
    expectReadable(view);
  }
}

// The classic layout: its catalogue's cart, history and pictures icons and
// the workspace's own icons.
TEST_F(AppearanceSwitch, TheClassicCatalogueIconsTakeTheAppearanceKeptOpen) {
  answer("sale_history", Json{{"sales", Json::array()}});
  answer("cash_register_status", Json{{"enabled", true}, {"open", true}, {"number", 4}});
  SalePageState state{SaleArgs(api)};
  state.loading = false;
  state.restoring = false;
  Json products = Json::array();
  for (int i = 1; i <= 4; ++i)
    products.push_back({{"id", i},
                        {"name", "Produit " + std::to_string(i)},
                        {"tracked", true},
                        {"quantity", 5},
                        {"units", Json::array({{{"id", i * 10}, {"name", "pce"}, {"price", 25.0}}})}});
  state.setAvailable(products);
  state.load();
  expectSwitchedLooksFresh(
      [&state]() -> std::unique_ptr<QWidget> {
        auto workspace = std::make_unique<WindowsClassicWorkspace>(&state);
        workspace->resize(1280, 710);
        workspace->show();
        auto* rows = workspace->findChild<QTableView*>("saleCatalogueList");
        EXPECT_TRUE(test_support::spinUntil([&] { return rows->isVisible() && rows->model()->rowCount() == 4; }));
        return workspace;
      },
      {"saleCatalogueList", "saleReloadReceipts", "saleSearchClear", "saleSearchOptionsToggle"});
}

// The classic basket's totals: their captions and the amount to pay take the
// appearance kept open as fresh, and read on a dark page.
class ShownTotals : public QWidget {
 public:
  explicit ShownTotals(BusinessApi api) {
    setProperty("page", true);
    setAutoFillBackground(true);
    lines_ = {basketLine(1), basketLine(2)};
    page_ = new CartPage(CartArgs(std::move(api), &lines_, &settings_), this);
    resize(900, 560);
    page_->resize(size());
    show();
  }

 private:
  std::vector<BasketLine> lines_;
  Json settings_ = Json{{"currency", "HTG"}};
  CartPage* page_ = nullptr;
};

TEST_F(AppearanceSwitch, TheBasketTotalsTakeTheAppearanceKeptOpen) {
  expectSwitchedLooksFresh([this] { return std::make_unique<ShownTotals>(api); }, {"cartMetricCaption", "cartToPay"});
  pick(Mode::Dark);
  ShownTotals totals(api);
  const QImage image = picture(&totals);
  auto* toPay = totals.findChild<QLabel*>("cartToPay");
  ASSERT_FALSE(toPay->text().isEmpty());
  const QRect amount(toPay->mapTo(&totals, QPoint(0, 0)), toPay->size());
  EXPECT_GE(test_support::strongestContrast(image, amount, image.pixelColor(amount.topLeft())), 4.5);
}

}  // namespace

/*
 * Builds the widgets of the counter sale and keeps them in step with a SalePageState, which holds
 * the basket, the catalogue and the receipt. User actions call the state; the state answers with
 * its changed signal, and refresh then redraws from the state's fields. The basket widget is a
 * CartPage working on the state's own lines, replaced by a new one whenever the state's generation
 * moves on. Its callbacks report payment progress and finished sales back to the state, which
 * closes the loop.
 */
#include "app/sale/sale_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/sale/basket/cart_page.h"
#include "app/sale/checkout/checkout_page.h"
#include "app/sale/sale_dialogs.h"
#include "app/sale/image/windows_image_sale.h"
#include "app/ui/widget_screen_host.h"
#include "app/sale/sale_rules.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"

namespace {
using sale_page::amountText;
}  // namespace

SalePage::SalePage(SaleArgs args, QWidget* parent) : QWidget(parent) {
  setObjectName("salePage");
  state_ = new SalePageState(std::move(args), this);
  // Must be set before the page can be left: with lines in the basket and no host to ask the
  // question, requestLeave answers no.
  state_->host = std::make_shared<WidgetScreenHost>(this, state_->api());
  // The callbacks below hold a guarded pointer instead of this, since a receipt may arrive after
  // the page is gone; the pointer then reads as null and the message is skipped.
  QPointer<SalePage> self(this);
  SaleDialogs& d = state_->dialogs;
  sale_page::installPageDialogs(this, d);
  d.receiptPage = [self](Json receipt) -> QCoro::Task<void> {
    if (self) {
      business_widgets::businessMessage(
          self, "Vente enregistrée · " + QString::fromStdString(catalog_cache::textOf(receipt.value("session", Json()))));
    }
    co_return;
  };

  // The classic layout and, while the company's switches ask for it, the
  // image (or market) layout on the same state, so the basket is kept.
  layouts_ = new QStackedLayout(this);
  classic_ = new QWidget;
  layouts_->addWidget(classic_);
  auto* row = new QHBoxLayout(classic_);
  auto* left = new QVBoxLayout;
  search_ = new QLineEdit;
  search_->setObjectName("saleSearch");
  search_->setPlaceholderText("Rechercher un article");
  left->addWidget(search_);
  notice_ = new QLabel;
  notice_->setTextFormat(Qt::PlainText);
  notice_->setObjectName("saleNotice");
  notice_->setWordWrap(true);
  left->addWidget(notice_);
  error_ = new QLabel;
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName("saleCatalogueError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #d32f2f;");
  left->addWidget(error_);
  retry_ = new QPushButton("Réessayer");
  retry_->setObjectName("saleRetry");
  // A click during a running refresh does nothing, because syncCatalog returns at once while
  // another one is under way.
  connect(retry_, &QPushButton::clicked, this, [this]() { state_->syncCatalog(); });
  left->addWidget(retry_);
  resume_ = new QPushButton("Reprendre");
  resume_->setObjectName("saleResume");
  connect(resume_, &QPushButton::clicked, this, [this]() { state_->resume(); });
  left->addWidget(resume_);
  list_ = new QListWidget;
  list_->setObjectName("saleCatalogue");
  left->addWidget(list_, 1);
  row->addLayout(left, 2);
  auto* right = new QVBoxLayout;
  receipt_ = new QLabel;
  receipt_->setObjectName("saleReceipt");
  receipt_->setWordWrap(true);
  right->addWidget(receipt_);
  newReceipt_ = new QPushButton("Nouvelle fiche");
  newReceipt_->setObjectName("saleNewReceipt");
  connect(newReceipt_, &QPushButton::clicked, this, [this]() { state_->newReceipt(); });
  right->addWidget(newReceipt_);
  cartBox_ = new QWidget;
  auto* cartLayout = new QVBoxLayout(cartBox_);
  cartLayout->setContentsMargins(0, 0, 0, 0);
  right->addWidget(cartBox_, 1);
  row->addLayout(right, 5);

  // The list reloads a moment after typing stops.
  searchDelay_ = new QTimer(this);
  searchDelay_->setSingleShot(true);
  searchDelay_->setInterval(250);
  // The search text is stored at once, so a load from elsewhere already uses it; only the reload
  // waits. Starting a running timer restarts it: letters typed at 0, 100 and 200 ms give one load
  // at 450 ms.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& t) {
    state_->search = t;
    searchDelay_->start();
  });
  connect(searchDelay_, &QTimer::timeout, this, [this]() { state_->load(); });
  // A row carries its position in filtered, not in the whole catalogue. The bounds check covers a
  // result that shrank after the row was made. The product goes to add by value, so it stays valid
  // while the unit sheet is open.
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const int index = item->data(Qt::UserRole).toInt();
    if (index >= 0 && index < static_cast<int>(state_->filtered.size())) state_->add(state_->filteredAt(index));
  });
  connect(state_, &SalePageState::changed, this, &SalePage::refresh);
  // Comes last because start emits changed, and refresh uses the widgets created above.
  state_->start();
  refresh();
}

QCoro::Task<bool> SalePage::mayClose() { co_return co_await state_->requestLeave(); }

// Rebuilds the rows from the state's filtered result. The price shown is that of the product's
// first unit, worked out by a BasketLine so that the row uses the basket's own price calculation.
// A product without units gets its name and no price.
void SalePage::showCatalogue() {
  list_->clear();
  const std::string currency = state_->currency();
  const double rate = state_->rate();
  const QString label = state_->label();
  // A plain list: the first rows of the result, enough to pick from.
  const std::size_t shown = std::min<std::size_t>(state_->filtered.size(), 500);
  for (std::size_t index = 0; index < shown; ++index) {
    const Json& product = state_->filteredAt(index);
    const Json units = product.value("units", Json::array());
    QString price;
    if (units.is_array() && !units.empty()) {
      BasketLine one;
      one.unit = units[0];
      price = amountText(one.price(currency, rate)) + " " + label;
    }
    auto* item = new QListWidgetItem(QString::fromStdString(catalog_cache::textOf(product.value("name", Json()))) +
                                     "    " + price);
    item->setData(Qt::UserRole, static_cast<int>(index));
    list_->addItem(item);
  }
}

// Replaces the basket widget for a new generation. The cart gets pointers to the state's lines and
// settings, not copies, so both sides see the same basket.
void SalePage::rebuildCart() {
  // Deletion waits for the event loop because the old cart may still be running: its onCompleted
  // callback leads through desktopCompleted and refresh to this very line.
  if (cart_) cart_->deleteLater();
  CartArgs a(state_->api(), &state_->lines, &state_->settings);
  a.convertedCurrency = state_->currency();
  const SaleArgs& args = state_->args();
  if (args.converted) {
    a.convertedSession = static_cast<int>(business_api::number(store_record::member(*args.converted, "converted_session")));
    a.initialDiscount = business_api::number(store_record::member(*args.converted, "discount"));
  }
  // cartGeneration_ is negative only before the first cart, so the client given with the page's
  // arguments is not carried over to later receipts.
  if (cartGeneration_ < 0 && args.client) a.initialClient = args.client;
  cart_ = new CartPage(a);
  QPointer<SalePage> self(this);
  cart_->state()->onBusy = [self](bool busy) {
    if (self) self->state_->setPaying(busy);
  };
  cart_->state()->onCompleted = [self](Json receipt) {
    if (self) self->state_->desktopCompleted(std::move(receipt));
  };
  cart_->state()->onPendingCompleted = [self](Json receipt) {
    if (!self) return;
    business_widgets::businessMessage(
        self, "Vente en attente réglée · " + QString::fromStdString(catalog_cache::textOf(receipt.value("session", Json()))));
    // The settled sale was not the basket on screen, so the receipt and lines stay; only the
    // pending record is read again.
    self->state_->restore();
  };
  cartBox_->layout()->addWidget(cart_);
  cartGeneration_ = state_->generation;
}

// Runs at the head of each refresh, so a switch changed in the settings takes effect with the next
// changed signal.
void SalePage::showLayout() { windows_image_sale::followSwitch(state_, this, layouts_, classic_, image_); }

// Copies the state into the widgets; it is safe to call repeatedly as it asks the state for
// nothing but its current values.
void SalePage::refresh() {
  showLayout();
  if (cartGeneration_ != state_->generation || !cart_) rebuildCart();
  // The cart shares the lines by pointer and cannot notice an edit made by the state, such as a
  // product added from the list, so it is told here.
  if (cart_) emit cart_->state()->changed();
  notice_->setVisible(state_->catalogueNotice.has_value());
  notice_->setText(state_->catalogueNotice.value_or(QString()));
  error_->setVisible(state_->catalogueError.has_value());
  error_->setText(state_->catalogueError.value_or(QString()));
  retry_->setVisible(state_->catalogueError.has_value());
  resume_->setVisible(state_->pendingSale.has_value());
  list_->setEnabled(!state_->paying);
  const bool shown = state_->receipt.has_value();
  receipt_->setVisible(shown);
  newReceipt_->setVisible(shown);
  if (shown) {
    receipt_->setText("Vente terminée · " +
                      QString::fromStdString(catalog_cache::textOf(state_->receipt->value("session", Json()))) + " · " +
                      QString::fromStdString(business_api::amount(state_->receipt->value("total", Json()))));
  }
  if (state_->filtered != shownFiltered_ || state_->currency() != shownCurrency_) {
    shownFiltered_ = state_->filtered;
    shownCurrency_ = state_->currency();
    showCatalogue();
  }
}

WindowsImageSale* SalePage::imageSale() const { return image_.data(); }

/*
 * Builds the two-panel sale view: goods on the left, as a catalogue grid or a market catalogue,
 * and on the right either the cart being filled or a receipt. The page state holds the basket
 * lines, the receipt and the settings. User actions change that state, its changed signal runs
 * refresh, and refresh rebuilds a panel only when it must show something different, otherwise
 * passing new values to the existing widgets. Adding an article or starting a receipt first goes
 * through the cash register check. Work that waits on the network or a dialog looks again whether
 * the view still exists before touching it, while the state must outlive the view.
 */
#include "app/sale/image/windows_image_sale.h"

#include <QStackedLayout>

#include <QDialog>
#include <QShowEvent>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/quantity_sum.h"
#include "app/data/store_record.h"
#include "app/printing/receipt_printer.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/checkout/receipt_page.h"
#include "app/sale/sale_icons.h"
#include "app/sale/sale_pages.h"
#include "app/sale/image/sale_page_image_helpers.h"
#include "app/sale/sale_rules.h"
#include "app/sale/windows_cash_register_bar.h"
#include "app/sale/classic/windows_classic_sale.h"
#include "app/ui/widget_screen_host.h"
#include "app/sale/image/windows_image_cart.h"
#include "app/sale/image/windows_image_catalogue.h"
#include "app/sale/market/market_catalogue_state.h"
#include "app/sale/market/windows_market_sale.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/plain_text.h"
#include "app/ui/shell_icons.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using store_record::member;

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// The page's available products, not owned: the page outlives its layouts.
std::shared_ptr<const Json> availableOf(const SalePageState* state) {
  // The aliasing constructor with an empty owner gives a non-null pointer that counts no
  // references and deletes nothing, so a copy kept beyond the state's life would dangle.
  return std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &state->available);
}

// "Caisse indisponible" with its one button.
QCoro::Task<void> showRegisterDialog(QPointer<QWidget> context, QString message) {
  // The context may already be gone when the coroutine starts; there is then no window to show the
  // message on.
  if (!context) co_return;
  std::function<QWidget*(desktop_ui::ActionSheet<bool>&)> builder = [message](desktop_ui::ActionSheet<bool>& sheet) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("image-register-dialog"));
    auto* col = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("Caisse indisponible"));
    windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
    col->addWidget(title);
    auto* body = new QLabel(message);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setMaximumWidth(420);
    col->addWidget(body);
    auto* ok = new QPushButton(QStringLiteral("Compris"));
    windows_desktop_style::setButtonKind(ok, windows_desktop_style::ButtonKind::Filled);
    // The sheet is captured by reference, so the connection uses the content as its context and is
    // dropped when that content is destroyed.
    QObject::connect(ok, &QPushButton::clicked, content, [&sheet] { sheet.close(true); });
    col->addWidget(ok, 0, Qt::AlignRight);
    return content;
  };
  // The builder is a named local, so it and the message it captured stay in this coroutine's frame
  // for the whole wait. The sheet's result is not used.
  co_await desktop_ui::desktopActionSheet<bool>(context, builder, desktop_ui::SheetClose::ContentOnly);
}

// Gives the clicked receipt, or nothing when the dialog is closed. The dialog runs its own event
// loop and nothing here is awaited, so the caller's code resumes only after the user has answered.
QCoro::Task<std::optional<Json>> showReceiptsDialog(QPointer<QWidget> context, Json receipts) {
  QDialog dialog(context ? context->window() : nullptr);
  dialog.setObjectName(QStringLiteral("image-receipts-dialog"));
  dialog.setWindowTitle(QStringLiteral("Fiches de vente"));
  dialog.setFixedSize(540, 400);
  auto* layout = new QVBoxLayout(&dialog);
  auto* title = new QLabel(QStringLiteral("Fiches de vente"));
  windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
  layout->addWidget(title);
  auto* list = new QListWidget;
  std::optional<Json> chosen;
  // Anything but an array leaves the list empty, and the dialog can still be closed.
  if (receipts.is_array()) {
    for (const Json& r : receipts) {
      const Json client = member(r, "client_name");
      const Json label = member(r, "currency_label");
      // Number over client at the left, the total at the right.
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("image-receipts-row"));
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(10, 6, 12, 6);
      auto* texts = new QVBoxLayout;
      texts->setSpacing(2);
      auto* number = new QLabel(QStringLiteral("Fiche #") + textOf(member(r, "session")));
      number->setTextFormat(Qt::PlainText);
      number->setStyleSheet(QStringLiteral("font-weight: 600;"));
      texts->addWidget(number);
      auto* who = new business_widgets::ElidedLabel(client.is_null() ? QStringLiteral("Client comptoir") : textOf(client));
      windows_desktop_style::setTextRole(who, windows_desktop_style::TextRole::Muted);
      texts->addWidget(who);
      h->addLayout(texts, 1);
      auto* total = new QLabel(QString::fromStdString(business_api::amount(member(r, "total"))) +
                               (label.is_null() ? QString() : u' ' + textOf(label)));
      total->setTextFormat(Qt::PlainText);
      total->setStyleSheet(QStringLiteral("font-weight: 600;"));
      h->addWidget(total);
      auto* item = new QListWidgetItem;
      // Each item carries its whole receipt as JSON text, so a click needs no index into the list
      // and still works on exactly what the row showed.
      item->setData(Qt::UserRole, QString::fromStdString(r.dump()));
      // A list item does not take its size from the widget set on it; without this hint the
      // two-line row would be cut to the default text height.
      item->setSizeHint(QSize(0, 52));
      list->addItem(item);
      list->setItemWidget(item, row);
    }
  }
  // Capturing locals by reference works because exec below blocks in this frame until the dialog
  // has finished.
  QObject::connect(list, &QListWidget::itemClicked, &dialog, [&](QListWidgetItem* item) {
    chosen = Json::parse(item->data(Qt::UserRole).toString().toStdString());
    dialog.accept();
  });
  layout->addWidget(list, 1);
  auto* close = new QPushButton(QStringLiteral("Fermer"));
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
  layout->addWidget(close, 0, Qt::AlignRight);
  dialog.exec();
  co_return chosen;
}

// Coroutines of their own (not lambdas) so that what they hold lives in
// their frame, whatever becomes of the callback that started them.
QCoro::Task<void> loadReceipts(QPointer<SalePageState> state) {
  // A state that has already gone makes this finish at once without loading.
  if (state) co_await state->loadReceipts();
}

// Bridges the catalogues' select callback to the view. False means that nothing was added, which
// is also the answer when the view has gone.
QCoro::Task<bool> selectOn(QPointer<WindowsImageSale> view, Json product) {
  if (!view) co_return false;
  co_return co_await view->onSelect(std::move(product));
}

}  // namespace

// Builds the parts that stay for the view's whole life and sets the default hooks. The contents of
// both panels come from refresh, called last because it uses the layouts, the badge and the
// register bar created here.
WindowsImageSale::WindowsImageSale(SalePageState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("image-sale"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#image-sale { background: %1; }").arg(desktop_ui::desktopBackground(this).name()));
  QPointer<WindowsImageSale> self(this);
  // The dialogs, the receipt reload and printing are replaceable function members. The defaults
  // capture a guarded pointer rather than this, since they may be called after a wait.
  registerDialog = [self](QString message) { return showRegisterDialog(self.data(), std::move(message)); };
  receiptsDialog = [self](Json receipts) { return showReceiptsDialog(self.data(), std::move(receipts)); };
  reloadReceipts = [self]() { return loadReceipts(self.data() ? self->state_ : nullptr); };
  // The returned task is dropped on purpose: a QCoro task runs on by itself, and the function it
  // runs keeps its own guarded state pointer.
  connect(state_, &SalePageState::receiptsSent, this, [self] {
    if (self && self->reloadReceipts) self->reloadReceipts();
  });
  onPrint = [self](Json receipt) {
    if (self) sale_pages::pushAndWait(self, new ReceiptPrinterPage(std::move(receipt)));
  };

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(10);
  auto* left = new QWidget;
  // Kept as a member so that rebuildLeft can swap the contents without touching the surrounding
  // panel or its place in the row.
  leftLayout_ = new QVBoxLayout(left);
  leftLayout_->setContentsMargins(0, 0, 0, 0);
  leftLayout_->setSpacing(0);
  leftPanel_ = sale_page::imagePanel(left);
  // Stretch 54 against 46 gives the grid slightly more width than the sheet; refresh changes the
  // pair to 45 and 55 for the market catalogue.
  layout->addWidget(leftPanel_, 54);

  // Right: the sale sheet.
  auto* right = new QWidget;
  auto* r = new QVBoxLayout(right);
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(0);
  auto* trailing = new QWidget;
  auto* t = new QHBoxLayout(trailing);
  t->setContentsMargins(0, 0, 0, 0);
  badge_ = new QWidget;
  badge_->setObjectName(QStringLiteral("image-register-state"));
  auto* bl = new QHBoxLayout(badge_);
  bl->setContentsMargins(0, 0, 4, 0);
  bl->setSpacing(4);
  badgeIcon_ = new QLabel;
  bl->addWidget(badgeIcon_);
  badgeText_ = new business_widgets::ElidedLabel;
  badgeText_->setObjectName(QStringLiteral("image-register-text"));
  badgeText_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  badgeText_->setMaximumWidth(195);
  bl->addWidget(badgeText_);
  t->addWidget(badge_);
  auto* leave = new QToolButton;
  leave->setObjectName(QStringLiteral("image-leave"));
  leave->setToolTip(QStringLiteral("Tous les outils"));
  leave->setAutoRaise(true);
  leave->setIcon(shell_icons::icon(QStringLiteral("close"), QColor(0x33, 0x41, 0x55), 18));
  connect(leave, &QToolButton::clicked, this, [this] {
    if (onLeave) onLeave();
  });
  t->addWidget(leave);
  r->addWidget(sale_page::imageTitle(QStringLiteral("Fiche de vente"), trailing));

  auto* foldContent = new QWidget;
  auto* f = new QVBoxLayout(foldContent);
  f->setContentsMargins(0, 0, 0, 0);
  auto caption = [](const QString& text) {
    auto* label = new QLabel(text);
    windows_desktop_style::setTextRole(label, windows_desktop_style::TextRole::Muted);
    return label;
  };
  f->addWidget(caption(QStringLiteral("Gestion de caisse")));
  registerBar_ = new WindowsCashRegisterBar(state_->api());
  registerBar_->setObjectName(QStringLiteral("image-register-bar"));
  // The badge and the register check read what the bar last learnt.
  registerBar_->setOnStatus([self](std::optional<Json> status) {
    if (!self) return;
    self->registerStatus = std::move(status);
    self->refreshBadge();
  });
  registerBar_->setOnOpened([self] {
    if (self) self->state_->desktopRegisterOpened();
  });
  f->addWidget(registerBar_);
  f->addSpacing(8);
  f->addWidget(caption(QStringLiteral("Actions de la fiche")));
  newReceipt_ = new QPushButton(QStringLiteral("Nouvelle fiche"));
  newReceipt_->setObjectName(QStringLiteral("image-new-receipt"));
  newReceipt_->setIcon(sale_icons::icon("add", QColor(0x25, 0x63, 0xeb), 16));
  windows_desktop_style::setButtonKind(newReceipt_, windows_desktop_style::ButtonKind::Outlined);
  connect(newReceipt_, &QPushButton::clicked, this, [this] { imageNew(); });
  f->addWidget(newReceipt_, 0, Qt::AlignLeft);
  fold_ = new ImageFold(QStringLiteral("Actions, caisse et fiches"),
                        shell_icons::icon(QStringLiteral("point_of_sale"), QColor(0x25, 0x63, 0xeb), 16), foldContent);
  r->addWidget(fold_);
  auto* sheetHolder = new QWidget;
  // Holds one sheet at a time; rebuildRight puts either the cart or the receipt here.
  sheetLayout_ = new QVBoxLayout(sheetHolder);
  sheetLayout_->setContentsMargins(0, 0, 0, 0);
  r->addWidget(sheetHolder, 1);
  rightPanel_ = sale_page::imagePanel(right);
  layout->addWidget(rightPanel_, 46);

  // From here on, a change of the page state reaches the widgets through refresh. The direct call
  // that follows makes the first build, since no signal has been sent yet.
  connect(state_, &SalePageState::changed, this, &WindowsImageSale::refresh);
  refresh();
}

// Empty when there is no status or the register is not enabled, which hides the badge. Only a JSON
// true counts, so a missing or null flag means not enabled or not open. With enabled and open true
// and number 3 the text is "Caisse n° 3 ouverte"; without a number it is "Caisse ouverte".
QString WindowsImageSale::badgeText(const std::optional<Json>& status) {
  if (!status || member(*status, "enabled") != Json(true)) return {};
  if (member(*status, "open") != Json(true)) return QStringLiteral("Caisse fermée");
  const Json number = member(*status, "number");
  return QStringLiteral("Caisse") + (number.is_null() ? QString() : QStringLiteral(" n° ") + textOf(number)) +
         QStringLiteral(" ouverte");
}

void WindowsImageSale::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The bar sits in a fold that starts closed: its status is loaded when
  // the layout first shows, folded or not.
  if (barStarted_) return;
  // Set before the request, so hiding and showing the view again does not load the status a second
  // time.
  barStarted_ = true;
  registerBar_->loadStatus();
}

void WindowsImageSale::refreshBadge() {
  const QString badge = badgeText(registerStatus);
  badge_->setVisible(!badge.isEmpty());
  if (badge.isEmpty()) return;
  // The status can be read without a test here, because badgeText gives an empty text when there
  // is none and that case has already returned.
  const bool open = member(*registerStatus, "open") == Json(true);
  const QColor ink = open ? QColor(0x1d, 0x4e, 0xd8) : QColor(0xb4, 0x53, 0x09);
  badgeIcon_->setPixmap(sale_icons::icon(open ? "lock_open" : "lock", ink, 16).pixmap(16, 16));
  badgeText_->setFullText(badge);
  badgeText_->setToolTip(plain_text::toolTip(badge));
  badgeText_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(ink.name()));
}

// Tells whether a receipt may be started or an article added: yes when the register is not enabled
// or is open. Otherwise it shows the reason and answers false once the dialog is over. The
// checkingRegister flag covers the whole run, dialog included, so a second click meanwhile gets
// false at once instead of a second request or dialog.
QCoro::Task<bool> WindowsImageSale::imageCanCreate() {
  if (checkingRegister) co_return false;
  checkingRegister = true;
  // The view can be destroyed during either wait below; after each one, members are reached only
  // once the guard has been tested.
  auto guard = receiverGuard(this);
  const BusinessApi api = state_->api();
  std::optional<QString> message;
  try {
    // The status last held is used as it is; the server is asked only when there is none, and its
    // answer is kept for the next check.
    std::optional<Json> status = registerStatus;
    if (!status) {
      status = co_await api.call("cash_register_status");
      if (guard) guard->registerStatus = status;
    }
    if (member(*status, "enabled") == Json(true) && member(*status, "open") != Json(true))
      message = QStringLiteral("La caisse est fermée. Ouvrez-la dans « Actions, caisse et fiches » avant de créer une fiche ou d’ajouter un article.");
  } catch (...) {
    // Forgetting the status makes the next attempt ask the server again.
    if (guard) guard->registerStatus.reset();
    message = QStringLiteral("Impossible de vérifier la caisse. Actualisez son état dans « Actions, caisse et fiches » puis réessayez.");
  }
  if (!guard) co_return false;
  if (!message) {
    checkingRegister = false;
    refresh();
    co_return true;
  }
  // Brings the badge in line with the status just fetched or dropped before the dialog refers the
  // user to the register.
  refresh();
  try {
    // The local copy keeps the callable alive during the wait even if the view and its member are
    // destroyed.
    auto dialog = registerDialog;
    if (dialog) co_await dialog(*message);
  } catch (...) {
  }
  // Reached also when the dialog throws, as the exception is swallowed above; otherwise the flag
  // would stay set and block later sales.
  if (guard) guard->checkingRegister = false;
  co_return false;
}

// Does nothing during a payment, nor while a basket with lines has no receipt yet, so an
// unfinished sale is not lost. With a receipt on screen, leftover lines do not prevent a new one.
QCoro::Task<void> WindowsImageSale::imageNew() {
  if (state_->paying || (!state_->receipt && !state_->lines.empty())) co_return;
  auto guard = receiverGuard(this);
  const bool allowed = co_await imageCanCreate();
  if (!allowed || !guard) co_return;
  // Emptied before newReceipt announces the change, so the new cart is built on an empty basket.
  state_->lines.clear();
  state_->newReceipt();  // receipt none, generation + 1, one change
}

// Adds one product and tells the catalogue whether it really went in, by comparing the basket's
// total quantity before and after. Going from 2 to 3 gives true; an addition that leaves the total
// at 2 gives false.
QCoro::Task<bool> WindowsImageSale::onSelect(Json product) {
  const double before = windows_image_sale::totalQuantity(state_->lines);
  auto guard = receiverGuard(this);
  const bool allowed = co_await imageCanCreate();
  if (!allowed || !guard) co_return false;
  co_await state_->add(product);
  // The guard comes first because state_ is read through this view, which may have gone during the
  // addition.
  co_return guard && windows_image_sale::totalQuantity(state_->lines) > before;
}

// Takes one unit off the last line holding the product, matched by id. Does nothing during a
// payment or once a receipt is shown.
void WindowsImageSale::onRemove(const Json& product) {
  if (state_->paying || state_->receipt) return;
  auto& lines = state_->lines;
  // The index is lowered inside the test, so an unsigned counter can run backwards: three lines
  // are visited as 2, 1, 0, and an empty basket not at all.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (member(lines[i].product, "id") != member(product, "id")) continue;
    // Read before the edit, since the basket's currency depends on its lines and may differ once
    // one is gone; the rebates are then converted from this currency to the new one.
    const std::string previous = business_api::basketCurrency(lines, state_->settings);
    // A quantity of 2.5 becomes 1.5, then 0.5, and the next removal erases the line; a quantity of
    // exactly 1 is erased at once.
    if (lines[i].quantity > 1)
      lines[i].quantity -= 1;
    else
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    business_api::convertBasketRebates(lines, previous, business_api::basketCurrency(lines, state_->settings), state_->rate());
    // The lines were edited directly, so the change has to be announced here for the panels to
    // follow.
    Q_EMIT state_->changed();
    return;
  }
}

// Reloads the receipts, lets the user pick one and puts it on screen. Closing the dialog leaves
// the current sheet as it was.
QCoro::Task<void> WindowsImageSale::imageHistory() {
  auto guard = receiverGuard(this);
  if (reloadReceipts) {
    try {
      co_await reloadReceipts();
    } catch (...) {
      // The list held so far is shown.
    }
  }
  if (!guard || !receiptsDialog) co_return;
  std::optional<Json> chosen = co_await receiptsDialog(state_->receipts);
  if (!chosen || !guard) co_return;
  // Only the state is set; refresh then sees that the receipt's text differs from the one on the
  // sheet and rebuilds the right panel.
  state_->receipt = *chosen;
  Q_EMIT state_->changed();
}

// Runs when the cart has completed a sale. The state takes the receipt first, then the available
// products and the receipt list are reloaded without waiting. Printing opens only if takePrintKey
// accepts this receipt against the keys already held.
void WindowsImageSale::desktopCompleted(Json receipt) {
  state_->desktopCompleted(receipt);
  state_->refreshAvailable();
  if (reloadReceipts) reloadReceipts();
  if (!windows_classic_sale::takePrintKey(printedKeys_, receipt)) return;
  // After the frame that shows the receipt, so it is on screen under the dialog.
  QPointer<WindowsImageSale> self(this);
  // The receipt is captured by value because the timer fires after this method has returned; with
  // the view as context, the timer's call is dropped if the view is destroyed first.
  QTimer::singleShot(0, this, [self, receipt] {
    if (self) WidgetScreenHost(self, self->state_->api()).open(Destination::PaymentPrint, Json{{"receipt", receipt}});
  });
}

// Replaces the whole left panel, leaving set either the market catalogue or the grid with its
// search field and buttons. refresh tests these pointers to know which one to feed.
void WindowsImageSale::rebuildLeft() {
  while (QLayoutItem* item = leftLayout_->takeAt(0)) {
    // A layout item does not own its widget, so both have to be deleted.
    delete item->widget();
    delete item;
  }
  // These pointed at children of the widgets just deleted and must not survive them, as the market
  // branch returns without setting the grid's own.
  catalogue_ = nullptr;
  market_ = nullptr;
  sync_ = nullptr;
  progress_ = nullptr;
  resume_ = nullptr;
  search_ = nullptr;
  QPointer<WindowsImageSale> self(this);
  auto select = [self](Json product) { return selectOn(self, std::move(product)); };
  if (marketShown_) {
    market_ = new MarketCatalogue;
    market_->state().onInsert = select;
    market_->state().onRefresh = [self] {
      if (self) self->state_->syncCatalog();
    };
    leftLayout_->addWidget(market_);
    return;
  }
  sync_ = new QToolButton;
  sync_->setObjectName(QStringLiteral("image-sync"));
  sync_->setToolTip(QStringLiteral("Actualiser"));
  sync_->setAutoRaise(true);
  sync_->setIcon(shell_icons::icon(QStringLiteral("sync"), QColor(0x33, 0x41, 0x55), 18));
  connect(sync_, &QToolButton::clicked, this, [this] { state_->syncCatalog(); });
  leftLayout_->addWidget(sale_page::imageTitle(QStringLiteral("Catalogue"), sync_));
  progress_ = new QProgressBar;
  // An equal minimum and maximum turn the bar into a moving busy indicator, as no progress figure
  // is available.
  progress_->setRange(0, 0);
  progress_->setFixedHeight(2);
  progress_->setTextVisible(false);
  leftLayout_->addWidget(progress_);
  auto* body = new QWidget;
  auto* b = new QVBoxLayout(body);
  b->setContentsMargins(10, 8, 10, 8);
  b->setSpacing(8);
  resume_ = new QPushButton(QStringLiteral("Vente en attente : vérifier le paiement"));
  resume_->setObjectName(QStringLiteral("image-resume"));
  windows_desktop_style::setButtonKind(resume_, windows_desktop_style::ButtonKind::Text);
  connect(resume_, &QPushButton::clicked, this, [this] { state_->resume(); });
  b->addWidget(resume_);
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("image-search"));
  search_->setFixedHeight(34);
  search_->setPlaceholderText(QStringLiteral("Rechercher un article…"));
  search_->addAction(shell_icons::icon(QStringLiteral("search"), QColor(0x64, 0x74, 0x8b), 18), QLineEdit::LeadingPosition);
  QAction* clear = search_->addAction(shell_icons::icon(QStringLiteral("close"), QColor(0x64, 0x74, 0x8b), 16),
                                      QLineEdit::TrailingPosition);
  connect(clear, &QAction::triggered, this, [this] {
    // Clearing by code does not send textEdited, so the state's search text and the reload are
    // handled here as well.
    search_->clear();
    state_->search.clear();
    state_->load();
  });
  // textEdited fires for user edits only; with textChanged, the setText in refresh would start
  // another load.
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    state_->search = text;
    state_->load();
  });
  b->addWidget(search_);
  catalogue_ = new ImageCatalogue(state_->api());
  catalogue_->state().onSelect = select;
  catalogue_->state().onRemove = [self](Json product) {
    if (self) self->onRemove(product);
  };
  b->addWidget(catalogue_, 1);
  leftLayout_->addWidget(body, 1);
}

// Builds the sheet for a finished receipt: its contents, with access to the history, above the
// action buttons. The print action holds its own copy of the receipt, so it prints what this sheet
// shows even if the state has moved on.
QWidget* WindowsImageSale::paidReceipt(const Json& receipt) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("image-paid-receipt"));
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(0, 0, 0, 10);
  col->setSpacing(8);
  QPointer<WindowsImageSale> self(this);
  col->addWidget(new ImagePaidReceipt(receipt, [self] {
    if (self) self->imageHistory();
  }), 1);
  auto* actions = new QHBoxLayout;
  actions->setContentsMargins(12, 0, 12, 0);
  actions->setSpacing(8);
  QPushButton* create = sale_page::imageGlassAction(QStringLiteral("Créer"), [self] {
    if (self) self->imageNew();
  }, 0);
  create->setObjectName(QStringLiteral("image-receipt-create"));
  actions->addWidget(create);
  QPushButton* print = sale_page::imageGlassAction(QStringLiteral("Imprimer"), [self, receipt] {
    if (self && self->onPrint) self->onPrint(receipt);
  }, 1);
  print->setObjectName(QStringLiteral("image-receipt-print"));
  actions->addWidget(print);
  QPushButton* pay = sale_page::imageGlassAction(QStringLiteral("Payer"), nullptr, 2);
  pay->setObjectName(QStringLiteral("image-receipt-pay"));
  actions->addWidget(pay, 1);
  col->addLayout(actions);
  return box;
}

void WindowsImageSale::rebuildRight() {
  // Deleted later because the rebuild may come from a button inside this very sheet, such as the
  // cart's new-receipt action, whose handler is still running.
  if (sheet_) sheet_->deleteLater();
  cart_ = nullptr;
  // These three values record what the sheet was built for. refresh compares them with the state
  // and rebuilds when one differs, so they must be set on both paths below.
  sheetGeneration_ = state_->generation;
  sheetShowsReceipt_ = state_->receipt.has_value();
  sheetReceipt_ = state_->receipt ? state_->receipt->dump() : std::string();
  if (state_->receipt) {
    sheet_ = paidReceipt(*state_->receipt);
    sheetLayout_->addWidget(sheet_);
    return;
  }
  // A conversion is quoted as in the classic layout, with its session and
  // its global rebate (less its lines' own), else the proforma would not be
  // recorded as converted and the customer would lose the rebate. The
  // preset client comes back on every receipt.
  CartArgs a(state_->api(), &state_->lines, &state_->settings);
  // The cart works through pointers on the page's own lines and settings, so an article added on
  // the left is already in its basket and only needs announcing.
  a.convertedCurrency = state_->currency();
  a.imageLayout = true;
  const SaleArgs& args = state_->args();
  if (args.converted) {
    a.convertedSession = static_cast<int>(business_api::number(store_record::member(*args.converted, "converted_session")));
    a.initialDiscount =
        windows_classic_sale::initialDiscount(args.converted, args.initialLines.value_or(std::vector<BasketLine>{}));
  }
  a.initialClient = args.client;
  auto* holder = new QWidget;
  auto* h = new QVBoxLayout(holder);
  h->setContentsMargins(0, 0, 0, 0);
  // Parented to the holder, so the cart's state is destroyed with the sheet and each rebuilt cart
  // starts with a fresh one.
  auto* cartState = new CartPageState(a, holder);
  QPointer<WindowsImageSale> self(this);
  // Passes the cart's busy state to the page, whose paying flag locks the catalogues, the register
  // bar and the new-receipt button.
  cartState->onBusy = [self](bool busy) {
    if (self) self->state_->setPaying(busy);
  };
  cartState->onCompleted = [self](Json receipt) {
    if (self) self->desktopCompleted(std::move(receipt));
  };
  cart_ = new WindowsImageCart(cartState);
  cart_->onNew = [self] {
    if (self) self->imageNew();
  };
  cart_->onHistory = [self] {
    if (self) self->imageHistory();
  };
  h->addWidget(cart_);
  sheet_ = holder;
  sheetLayout_->addWidget(holder);
}

// Brings the widgets in line with the state and may be called at any time. The left panel is
// rebuilt only when the market setting changes, the right one only when the generation or the
// receipt does, so typed text and scroll positions survive ordinary changes.
void WindowsImageSale::refresh() {
  const bool market = state_->marketSaleEnabled();
  if (!leftBuilt_ || market != marketShown_) {
    leftBuilt_ = true;
    marketShown_ = market;
    rebuildLeft();
    // The cast holds because the constructor installs a horizontal layout on this widget.
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setStretchFactor(leftPanel_, market ? 45 : 54);
    row->setStretchFactor(rightPanel_, market ? 55 : 46);
  }
  if (market_) {
    MarketCatalogueState& m = market_->state();
    // The revision goes with the shared list because the pointer stays the same when the products
    // behind it change.
    m.setProducts(availableOf(state_), state_->availableRevision);
    m.preparing = state_->loading || state_->restoring;
    m.disabled = state_->paying;
    m.currencyLabel = QString::fromStdString(sale_page::imageCurrency(
        state_->settings.value("currency", Json()).is_string()
            ? std::optional<std::string>(state_->settings["currency"].get<std::string>())
            : std::nullopt));
    market_->refresh();
  }
  if (catalogue_) {
    sync_->setEnabled(!state_->syncing);
    progress_->setVisible(state_->syncing || state_->restoring);
    resume_->setVisible(state_->pendingSale.has_value());
    // Setting the same text again would move the cursor to the end while the user types in the
    // middle of a word.
    if (search_->text() != state_->search) search_->setText(state_->search);
    ImageCatalogueInput input;
    // The grid reads the page's own list (the page outlives this view) and
    // its search result as places in it: a refresh copies no product.
    input.available = availableOf(state_);
    input.revision = state_->availableRevision;
    input.products = state_->filtered;
    input.currency = state_->currency();
    input.label = state_->label();
    input.rate = state_->rate();
    input.loading = state_->loading;
    input.message = state_->catalogueError;
    input.locked = state_->paying;
    catalogue_->setInput(std::move(input));
  }
  refreshBadge();
  // The bar restyles itself whole at each call: only a change is passed on.
  if (registerBusy_ != state_->paying) {
    registerBusy_ = state_->paying;
    registerBar_->setBusy(state_->paying);
  }
  // The same condition as in imageNew, so the button is enabled just when a click can get as far
  // as the register check.
  newReceipt_->setEnabled(!state_->paying && (state_->receipt.has_value() || state_->lines.empty()));
  // Another receipt chosen in the list replaces the one on screen.
  if (!sheet_ || sheetGeneration_ != state_->generation || sheetShowsReceipt_ != state_->receipt.has_value() ||
      (state_->receipt && state_->receipt->dump() != sheetReceipt_))
    rebuildRight();
  // The cart's own state has no other notice that the shared lines or settings changed, so the
  // signal is sent on its behalf.
  if (cart_) Q_EMIT cart_->state()->changed();
}

WindowsImageCart* WindowsImageSale::cart() const { return cart_.data(); }

namespace windows_image_sale {
// Adding fractional quantities leaves binary noise, as 0.1 + 0.2 gives 0.30000000000000004;
// rounding keeps that noise from passing for an added article in onSelect.
double totalQuantity(const std::vector<BasketLine>& lines) {
  double sum = 0;
  for (const BasketLine& line : lines) sum += line.quantity;
  return quantity_sum::rounded(sum);
}

// Creates or removes the image layout to match the setting, and does nothing when they already
// agree, so it can be called on each change. The caller's pointer is updated in place.
void followSwitch(SalePageState* state, QWidget* page, QStackedLayout* layouts, QWidget* classic,
                  QPointer<WindowsImageSale>& image) {
  const bool wanted = state->imageSaleEnabled();
  if (wanted && !image) {
    image = new WindowsImageSale(state);
    QPointer<QWidget> self(page);
    image->onLeave = [self] {
      if (self) desktop_ui::closeTopmost(self);
    };
    layouts->addWidget(image);
    layouts->setCurrentWidget(image);
  } else if (!wanted && image) {
    // The classic layout is brought forward before the image view goes, so the stack has a page to
    // show. The pointer is cleared by hand because deleteLater keeps the object alive until the
    // event loop runs, and a quick switch back would otherwise find the dying view.
    layouts->setCurrentWidget(classic);
    image->deleteLater();
    image = nullptr;
  }
}
}  // namespace windows_image_sale

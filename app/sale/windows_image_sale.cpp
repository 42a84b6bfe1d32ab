/*
 * Builds the two-pane sale page over a shared SalePageState: a catalogue on the left, the basket's
 * cart or a finished receipt on the right. The state's changed signal runs refresh, which rebuilds
 * a pane only when it no longer fits and otherwise pushes new values into the existing widgets.
 * Product taps and requests for a new receipt first pass imageCanCreate, which checks the cash
 * register, and then change the state, whose signal brings the result back to the screen.
 * Coroutines here can outlive the page, so they test a guard after a wait before touching members.
 */
#include "app/sale/windows_image_sale.h"

#include <QStackedLayout>

#include <QDialog>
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
#include "app/data/store_record.h"
#include "app/sale/cart_page_state.h"
#include "app/sale/sale_icons.h"
#include "app/sale/sale_page_image_helpers.h"
#include "app/sale/sale_rules.h"
#include "app/sale/windows_image_cart.h"
#include "app/sale/windows_image_catalogue.h"
#include "app/sale/windows_market_sale.h"
#include "app/shell/business_widgets.h"
#include "app/shell/desktop_ui.h"
#include "app/shell/shell_icons.h"
#include "app/shell/windows_desktop_style.h"

namespace {

using store_record::member;

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// Counts units, not lines: quantities 2 and 1.5 give 3.5. onSelect compares two such sums, so one
// more unit on an existing line is noticed although the number of lines stays the same.
double totalQuantity(const std::vector<BasketLine>& lines) {
  double sum = 0;
  for (const BasketLine& line : lines) sum += line.quantity;
  return sum;
}

// "Caisse indisponible" with its one button.
QCoro::Task<void> showRegisterDialog(QPointer<QWidget> context, QString message) {
  if (!context) co_return;
  // The message is captured by value and builder is a local of the coroutine, so both stay alive
  // while the sheet is open.
  std::function<QWidget*(desktop_ui::ActionSheet<bool>&)> builder = [message](desktop_ui::ActionSheet<bool>& sheet) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("image-register-dialog"));
    auto* col = new QVBoxLayout(content);
    auto* title = new QLabel(QStringLiteral("Caisse indisponible"));
    windows_desktop_style::setTextRole(title, windows_desktop_style::TextRole::Title);
    col->addWidget(title);
    auto* body = new QLabel(message);
    body->setWordWrap(true);
    body->setMaximumWidth(420);
    col->addWidget(body);
    auto* ok = new QPushButton(QStringLiteral("Compris"));
    windows_desktop_style::setButtonKind(ok, windows_desktop_style::ButtonKind::Filled);
    QObject::connect(ok, &QPushButton::clicked, content, [&sheet] { sheet.close(true); });
    col->addWidget(ok, 0, Qt::AlignRight);
    return content;
  };
  co_await desktop_ui::desktopActionSheet<bool>(context, builder);
}

// Never suspends although it is a coroutine: exec runs its own event loop, so dialog and chosen
// stay in place while the click handler writes to them by reference. A click on a row returns that
// receipt; "Fermer" or closing the window leaves chosen empty, which means no choice. Receipts
// that are not an array give an empty list.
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
  if (receipts.is_array()) {
    for (const Json& r : receipts) {
      const Json client = member(r, "client_name");
      const Json label = member(r, "currency_label");
      auto* item = new QListWidgetItem(QStringLiteral("Fiche #") + textOf(member(r, "session")) + QStringLiteral("\n") +
                                       (client.is_null() ? QStringLiteral("Client comptoir") : textOf(client)) +
                                       QStringLiteral("    ") + QString::fromStdString(business_api::amount(member(r, "total"))) +
                                       (label.is_null() ? QString() : u' ' + textOf(label)));
      item->setData(Qt::UserRole, QString::fromStdString(r.dump()));
      list->addItem(item);
    }
  }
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

}  // namespace

WindowsImageSale::WindowsImageSale(SalePageState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("image-sale"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#image-sale { background: %1; }").arg(desktop_ui::desktopBackground(this).name()));
  QPointer<QWidget> self(this);
  // These are the defaults of two replaceable hooks. They hold a QPointer, so a call made after
  // the page is gone passes a null context instead of a dangling one.
  registerDialog = [self](QString message) { return showRegisterDialog(self, std::move(message)); };
  receiptsDialog = [self](Json receipts) { return showReceiptsDialog(self, std::move(receipts)); };

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(10);
  auto* left = new QWidget;
  leftLayout_ = new QVBoxLayout(left);
  leftLayout_->setContentsMargins(0, 0, 0, 0);
  leftLayout_->setSpacing(0);
  leftPanel_ = sale_page::imagePanel(left);
  layout->addWidget(leftPanel_, 54);

  // Right: the sale sheet.
  auto* right = new QWidget;
  auto* r = new QVBoxLayout(right);
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(0);
  auto* trailing = new QWidget;
  auto* t = new QHBoxLayout(trailing);
  t->setContentsMargins(0, 0, 0, 0);
  badge_ = new QLabel;
  badge_->setObjectName(QStringLiteral("image-register-state"));
  badge_->setMaximumWidth(195);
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
  f->addWidget(new QLabel(QStringLiteral("Gestion de caisse")));
  f->addSpacing(8);
  f->addWidget(new QLabel(QStringLiteral("Actions de la fiche")));
  newReceipt_ = new QPushButton(QStringLiteral("Nouvelle fiche"));
  newReceipt_->setObjectName(QStringLiteral("image-new-receipt"));
  windows_desktop_style::setButtonKind(newReceipt_, windows_desktop_style::ButtonKind::Outlined);
  // The task is not awaited: a QCoro task starts at once and runs on by itself after the click
  // handler has returned.
  connect(newReceipt_, &QPushButton::clicked, this, [this] { imageNew(); });
  f->addWidget(newReceipt_, 0, Qt::AlignLeft);
  fold_ = new ImageFold(QStringLiteral("Actions, caisse et fiches"),
                        shell_icons::icon(QStringLiteral("point_of_sale"), QColor(0x25, 0x63, 0xeb), 16), foldContent);
  r->addWidget(fold_);
  auto* sheetHolder = new QWidget;
  sheetLayout_ = new QVBoxLayout(sheetHolder);
  sheetLayout_->setContentsMargins(0, 0, 0, 0);
  r->addWidget(sheetHolder, 1);
  rightPanel_ = sale_page::imagePanel(right);
  layout->addWidget(rightPanel_, 46);

  // refresh must come last because it uses the panels, badge, button and inner layouts made above.
  // This first call also fills both panes, which are still empty here.
  connect(state_, &SalePageState::changed, this, &WindowsImageSale::refresh);
  refresh();
}

// Gives no text, hence no badge, while the status is unknown or the register is not enabled.
// Otherwise only a boolean true in "open" counts as open: with number 3 the text is "Caisse n° 3
// ouverte", with a null number "Caisse ouverte".
QString WindowsImageSale::badgeText(const std::optional<Json>& status) {
  if (!status || member(*status, "enabled") != Json(true)) return {};
  if (member(*status, "open") != Json(true)) return QStringLiteral("Caisse fermée");
  const Json number = member(*status, "number");
  return QStringLiteral("Caisse") + (number.is_null() ? QString() : QStringLiteral(" n° ") + textOf(number)) +
         QStringLiteral(" ouverte");
}

// Tells whether a receipt or an article may be added now, and shows the reason when it may not.
// checkingRegister lets one check run at a time: a second tap during the call or the dialog gets
// false at once. A status already held is used without a call; a fetched one is kept for the next
// check and the badge.
QCoro::Task<bool> WindowsImageSale::imageCanCreate() {
  if (checkingRegister) co_return false;
  checkingRegister = true;
  auto guard = receiverGuard(this);
  const BusinessApi api = state_->api();
  std::optional<QString> message;
  try {
    std::optional<Json> status = registerStatus;
    if (!status) {
      status = co_await api.call("cash_register_status");
      if (guard) guard->registerStatus = status;
    }
    // Only a register that is enabled and not open blocks; with the register disabled, the sale
    // goes on without one.
    if (member(*status, "enabled") == Json(true) && member(*status, "open") != Json(true))
      message = QStringLiteral("La caisse est fermée. Ouvrez-la dans « Actions, caisse et fiches » avant de créer une fiche ou d’ajouter un article.");
  } catch (...) {
    // A failed check counts as a refusal, and dropping the status makes the next attempt ask the
    // service again.
    if (guard) guard->registerStatus.reset();
    message = QStringLiteral("Impossible de vérifier la caisse. Actualisez son état dans « Actions, caisse et fiches » puis réessayez.");
  }
  if (!guard) co_return false;
  if (!message) {
    checkingRegister = false;
    refresh();
    co_return true;
  }
  // On a refusal the flag stays set until the dialog ends, so taps made meanwhile do not stack
  // more dialogs.
  refresh();
  try {
    // The hook is copied into the coroutine so that it survives the page being destroyed during
    // the dialog. An exception from it is swallowed, as it would otherwise skip the reset of
    // checkingRegister and block the later checks.
    auto dialog = registerDialog;
    if (dialog) co_await dialog(*message);
  } catch (...) {
  }
  if (guard) guard->checkingRegister = false;
  co_return false;
}

QCoro::Task<void> WindowsImageSale::imageNew() {
  // Same rule as the enabled state of newReceipt_ in refresh, repeated because the cart and the
  // paid receipt call this too. A basket with lines and no receipt shown stops it, so unpaid
  // articles are not thrown away.
  if (state_->paying || (!state_->receipt && !state_->lines.empty())) co_return;
  auto guard = receiverGuard(this);
  const bool allowed = co_await imageCanCreate();
  if (!allowed || !guard) co_return;
  // Cleared first, so that the single change sent by newReceipt already finds an empty basket when
  // refresh builds the next cart.
  state_->lines.clear();
  state_->newReceipt();  // receipt none, generation + 1, one change
}

QCoro::Task<bool> WindowsImageSale::onSelect(Json product) {
  // Taken before the first wait, since the result reports whether units were really added: 3
  // before and 4 after give true, 3 and 3 give false.
  const double before = totalQuantity(state_->lines);
  auto guard = receiverGuard(this);
  const bool allowed = co_await imageCanCreate();
  if (!allowed || !guard) co_return false;
  co_await state_->add(product);
  co_return guard && totalQuantity(state_->lines) > before;
}

// Takes one unit out of the last line that holds the product. A quantity of 2 becomes 1, while 1
// or 0.5 removes the line, so no line is left at zero or below. A product that is not in the
// basket changes nothing and sends no signal.
void WindowsImageSale::onRemove(const Json& product) {
  if (state_->paying || state_->receipt) return;
  auto& lines = state_->lines;
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (member(lines[i].product, "id") != member(product, "id")) continue;
    // Read before the change because the basket's currency is worked out from its lines: taking
    // one away can change it, and the rebates are then converted from the old currency to the new
    // one.
    const std::string previous = business_api::basketCurrency(lines, state_->settings);
    if (lines[i].quantity > 1)
      lines[i].quantity -= 1;
    else
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
    business_api::convertBasketRebates(lines, previous, business_api::basketCurrency(lines, state_->settings), state_->rate());
    Q_EMIT state_->changed();
    return;
  }
}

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
  // Only the receipt is set; the basket's lines are not touched here, and imageNew clears them
  // later. When the cart was showing, the signal makes refresh notice that a receipt is now
  // present and put paidReceipt in its place.
  state_->receipt = *chosen;
  Q_EMIT state_->changed();
}

void WindowsImageSale::rebuildLeft() {
  while (QLayoutItem* item = leftLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // refresh takes a non-null market_ or catalogue_ as the sign of which catalogue exists, and uses
  // sync_, progress_, resume_ and search_ only under catalogue_. All are reset because their
  // widgets were just deleted.
  catalogue_ = nullptr;
  market_ = nullptr;
  sync_ = nullptr;
  progress_ = nullptr;
  resume_ = nullptr;
  search_ = nullptr;
  QPointer<WindowsImageSale> self(this);
  // Captures of a coroutine lambda live in the closure, not in the coroutine's frame, so self is
  // read only before the wait and the product is moved into the call.
  auto select = [self](Json product) -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->onSelect(std::move(product));
  };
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
  // QLineEdit::clear does not emit textEdited, so the state's search text and the reload are
  // handled here.
  connect(clear, &QAction::triggered, this, [this] {
    search_->clear();
    state_->search.clear();
    state_->load();
  });
  // textEdited reports the user's edits but not setText, so refresh can copy state_->search into
  // the field without starting another load.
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

QWidget* WindowsImageSale::paidReceipt(const Json& receipt) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("image-paid-receipt"));
  auto* col = new QVBoxLayout(box);
  col->setContentsMargins(12, 10, 12, 10);
  const std::string currency = sale_page::imageCurrency(
      member(receipt, "currency_label").is_string() ? std::optional<std::string>(receipt["currency_label"].get<std::string>())
                                                    : std::nullopt);
  auto* head = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Fiche #") + textOf(member(receipt, "session")));
  title->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
  head->addWidget(title);
  head->addWidget(sale_page::imageHistoryButton([this] { imageHistory(); }));
  const Json client = member(receipt, "client_name");
  head->addWidget(new business_widgets::ElidedLabel(client.is_null() ? QStringLiteral("Client comptoir") : textOf(client)), 1);
  col->addLayout(head);
  const Json lines = member(receipt, "lines");
  if (lines.is_array()) {
    for (const Json& line : lines) {
      auto* row = new QHBoxLayout;
      row->addWidget(new QLabel(textOf(member(line, "name"))), 1);
      row->addWidget(new QLabel(QString::fromStdString(business_api::quantity(member(line, "quantity")))));
      auto* total = new QLabel(QString::fromStdString(business_api::amount(member(line, "total"))));
      total->setFixedWidth(100);
      total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      row->addWidget(total);
      col->addLayout(row);
    }
  }
  col->addStretch(1);
  auto* foot = new QHBoxLayout;
  auto* total = new QLabel(QStringLiteral("Coût total ") + QString::fromStdString(currency) + u' ' +
                           QString::fromStdString(business_api::amount(member(receipt, "total"))));
  total->setStyleSheet(QStringLiteral("font-weight: 800; font-size: 18px; color: #1d4ed8;"));
  foot->addWidget(total, 1);
  const double debt = business_api::number(member(receipt, "debt"));
  // One figure serves both outcomes: a debt of 5 is passed as -5, and without a debt a change of 2
  // is passed as 2.
  foot->addWidget(sale_page::imageBalance(currency, debt > 0 ? -debt : business_api::number(member(receipt, "change")), true));
  col->addLayout(foot);
  auto* actions = new QHBoxLayout;
  actions->addWidget(sale_page::imageGlassAction(QStringLiteral("Créer"), [this] { imageNew(); }, 0));
  // The handler keeps its own copy, because the reference passed in points into state_->receipt,
  // which can be replaced while the button still exists.
  actions->addWidget(sale_page::imageGlassAction(QStringLiteral("Imprimer"), [this, receipt] {
    if (onPrint) onPrint(receipt);
  }, 1));
  actions->addWidget(sale_page::imageGlassAction(QStringLiteral("Payer"), nullptr, 2), 1);
  col->addLayout(actions);
  return box;
}

void WindowsImageSale::rebuildRight() {
  // deleteLater rather than delete, because "Créer" on the old sheet leads here through imageNew
  // and the change signal, possibly while its click handler is still running. cart_ is reset at
  // once so that refresh does not signal the outgoing cart.
  if (sheet_) sheet_->deleteLater();
  cart_ = nullptr;
  sheetGeneration_ = state_->generation;
  sheetShowsReceipt_ = state_->receipt.has_value();
  if (state_->receipt) {
    sheet_ = paidReceipt(*state_->receipt);
    sheetLayout_->addWidget(sheet_);
    return;
  }
  // Same rules as the classic basket: a conversion keeps its session and
  // its global rebate, and the preset client comes back on every receipt.
  CartArgs a(state_->api(), &state_->lines, &state_->settings);
  a.convertedCurrency = state_->currency();
  a.imageLayout = true;
  const SaleArgs& args = state_->args();
  if (args.converted) {
    a.convertedSession = static_cast<int>(business_api::number(store_record::member(*args.converted, "converted_session")));
    a.initialDiscount = business_api::number(store_record::member(*args.converted, "discount"));
  }
  a.initialClient = args.client;
  auto* holder = new QWidget;
  auto* h = new QVBoxLayout(holder);
  h->setContentsMargins(0, 0, 0, 0);
  // Owned by the holder, so it goes away with the sheet. It was given pointers to the page state's
  // lines and settings, so state_ must outlive it.
  auto* cartState = new CartPageState(a, holder);
  QPointer<WindowsImageSale> self(this);
  cartState->onBusy = [self](bool busy) {
    if (self) self->state_->setPaying(busy);
  };
  cartState->onCompleted = [self](Json receipt) {
    if (self) self->state_->desktopCompleted(std::move(receipt));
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

void WindowsImageSale::refresh() {
  const bool market = state_->marketSaleEnabled();
  // The left pane is rebuilt only on the first run or when the market setting flips; on other
  // changes its widgets stay, with their scroll position and focus. The split follows the kind of
  // catalogue: 45 to 55 for the market, 54 to 46 otherwise.
  if (!leftBuilt_ || market != marketShown_) {
    leftBuilt_ = true;
    marketShown_ = market;
    rebuildLeft();
    auto* row = static_cast<QHBoxLayout*>(layout());
    row->setStretchFactor(leftPanel_, market ? 45 : 54);
    row->setStretchFactor(rightPanel_, market ? 55 : 46);
  }
  if (market_) {
    MarketCatalogueState& m = market_->state();
    m.products = state_->available;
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
    // Written only when different, because setText moves the cursor to the end and would disturb
    // typing in the middle of the text.
    if (search_->text() != state_->search) search_->setText(state_->search);
    ImageCatalogueInput input;
    input.products = state_->filtered;
    input.available = state_->available;
    input.currency = state_->currency();
    input.label = state_->label();
    input.rate = state_->rate();
    input.loading = state_->loading;
    input.message = state_->catalogueError;
    input.locked = state_->paying;
    catalogue_->setInput(std::move(input));
  }
  const QString badge = badgeText(registerStatus);
  badge_->setVisible(!badge.isEmpty());
  badge_->setText(badge);
  badge_->setToolTip(badge);
  const bool open = registerStatus && member(*registerStatus, "open") == Json(true);
  badge_->setStyleSheet(open ? QStringLiteral("color: #1d4ed8; font-weight: 600;") : QStringLiteral("color: #b45309; font-weight: 600;"));
  newReceipt_->setEnabled(!state_->paying && (state_->receipt.has_value() || state_->lines.empty()));
  // A new generation or a switch between basket and receipt calls for a new sheet. Otherwise the
  // cart widget stays, so adding a product does not discard what was entered in it.
  if (!sheet_ || sheetGeneration_ != state_->generation || sheetShowsReceipt_ != state_->receipt.has_value()) rebuildRight();
  // The cart reads the lines through a pointer, which gives it no notice of a change, so it is
  // told here.
  if (cart_) Q_EMIT cart_->state()->changed();
}

WindowsImageCart* WindowsImageSale::cart() const { return cart_.data(); }

namespace windows_image_sale {
// Brings the stacked pages in line with the setting. It acts only when the setting and the
// presence of the image page disagree, so repeated calls with the same setting neither build a
// second page nor reset the current one.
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
    layouts->setCurrentWidget(classic);
    image->deleteLater();
    // The object lives on until the event loop deletes it, so the pointer is reset by hand;
    // otherwise a call made before then would still see an image page and not create a new one.
    image = nullptr;
  }
}
}  // namespace windows_image_sale

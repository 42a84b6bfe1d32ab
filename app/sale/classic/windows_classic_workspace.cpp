/*
 * Builds the desktop sale screen: toolbar and register bar on top, the catalogue on the left, the
 * basket or a receipt on the right. The shared SalePageState holds the data: handlers here write
 * to it, and its changed signal runs render, which carries the state back to the widgets. When the
 * state's generation moves on, render replaces the basket page, which works on the state's own
 * lines through a pointer. A completed sale passes through desktopCompleted, which reloads the
 * receipts and opens the print page once per receipt key. The width is shared out by
 * placeCatalogue after a render, a resize or a change in the basket's layout.
 */
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/sale/windows_product_dialog.h"

#include <algorithm>
#include <optional>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/core/receiver_guard.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/ui/modal_frame.h"
#include "app/printing/receipt_printer.h"
#include "app/ui/widget_screen_host.h"
#include "app/printing/windows_sale_receipt.h"
#include "app/sale/basket/cart_page.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/classic/classic_catalogue_model.h"
#include "app/sale/classic/classic_cell_painters.h"
#include "app/ui/modal_frame.h"
#include "app/sale/sale_icons.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/sale_pages.h"
#include "app/sale/windows_cash_register_bar.h"
#include "app/sale/classic/windows_classic_sale.h"
#include "app/sale/classic/windows_sale_actions.h"
#include "app/sale/classic/windows_sale_search_options.h"
#include "app/sale/classic/windows_sale_toolbar.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_theme_controller.h"
#include "app/ui/page_navigator.h"
#include "app/ui/plain_text.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"

namespace {

using namespace classic_catalogue;
using classic_cell_painters::CachedCell;
using classic_cell_painters::IconOverText;
using classic_cell_painters::PriceCell;
using classic_cell_painters::TwoLineName;

constexpr int kRowHeight = 52;

// The catalogue's columns beside the name: their widths while the list has
// room, and the least they keep when it has not (a unit of five letters, the
// icons whole; a long price is drawn smaller by its painter).
struct FixedColumn {
  int column, roomy, least;
};
// The roomy widths add up to 213 px and the least to 186, so 27 px can be given up in all. The
// name column is absent because it stretches over what is left. The set-up of the list, fitColumns
// and placeCatalogue loop over this table, so a width changed here reaches the three of them.
constexpr FixedColumn kFixedColumns[] = {{UnitColumn, 52, 44},  {StockColumn, 28, 28},   {CartColumn, 26, 22},
                                         {PriceColumn, 65, 52}, {HistoryColumn, 21, 20}, {PicturesColumn, 21, 20}};

// Pulling the list down past its top asks for a new synchronisation: the
// wheel turned on upwards while the list already shows its first row, or a
// drag downwards started there.
class PullToSync : public QObject {
 public:
  // The list is the parent and so deletes this object. The filter sits on the viewport because a
  // scroll area gets its wheel and mouse events there.
  PullToSync(QAbstractScrollArea* list, std::function<void()> onPull) : QObject(list), list_(list), onPull_(std::move(onPull)) {
    list->viewport()->installEventFilter(this);
  }

 protected:
  // Runs before the list handles the event, so the notch that brings the list to its top still
  // finds it lower down and is not counted. A list too short to scroll counts as being at its top.
  bool eventFilter(QObject*, QEvent* event) override {
    const bool atTop = list_->verticalScrollBar()->value() == list_->verticalScrollBar()->minimum();
    switch (event->type()) {
      case QEvent::Wheel: {
        const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
        // A turn downwards, a sideways one (dy is 0) or one made lower in the list starts the
        // count again: only an unbroken run at the top adds up.
        if (!atTop || dy <= 0) {
          wheel_ = 0;
          break;
        }
        // Adds up the small steps of fine wheels and touchpads: 120 and 120 reach 240 just as
        // eight steps of 30 do.
        wheel_ += dy;
        if (wheel_ >= kWheel) {
          wheel_ = 0;
          onPull_();
        }
        break;
      }
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A press elsewhere or with another button also clears an older start, so the next release
        // cannot be measured from it.
        pressY_ = atTop && e->button() == Qt::LeftButton ? std::optional<qreal>(e->position().y()) : std::nullopt;
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Measured before the start is forgotten, and forgotten before the callback runs, so one
        // press gives at most one pull.
        const bool pulled = pressY_ && e->position().y() - *pressY_ >= kDrag;
        pressY_.reset();
        if (pulled) onPull_();
        break;
      }
      default:
        break;
    }
    // The event is only watched: the list goes on to scroll or handle the click as usual.
    return false;
  }

 private:
  // Two notches of a wheel past the top, or a drag of a row and a half.
  static constexpr int kWheel = 240;
  // More than one row of 52 px, so press and release fall on different rows and the view reports
  // no click: a pull does not also add a product.
  static constexpr qreal kDrag = 80;
  QAbstractScrollArea* list_;
  std::function<void()> onPull_;
  int wheel_ = 0;
  // Where a left press made at the top began, in viewport pixels; empty when there is none to
  // measure from.
  std::optional<qreal> pressY_;
};

}  // namespace


WindowsClassicWorkspace::WindowsClassicWorkspace(SalePageState* state, QWidget* parent)
    : QWidget(parent), state_(state) {
  setObjectName("classicSaleWorkspace");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 4, 8, 8);
  column->setSpacing(6);

  toolbar_ = new WindowsSaleToolbar(this);
  toolbar_->onSelectReceipt = [this](Json receipt) {
    // Writing the field notifies nobody; the changed signal that follows makes render bring up the
    // receipt, or the basket again once the field is reset below.
    state_->receipt = std::move(receipt);
    emit state_->changed();
  };
  toolbar_->onNewReceipt = [this] {
    state_->receipt.reset();
    emit state_->changed();
  };
  toolbar_->onAllTools = [this] { leave(); };
  toolbar_->onSwitchToProforma = [this] {
    if (state_->host) state_->host->open(Destination::Proforma, Json::object());
  };
  toolbar_->onEditRates = [this] { editDesktopRates(); };
  column->addWidget(toolbar_);

  registerBar_ = new WindowsCashRegisterBar(state_->api(), this);
  registerBar_->setOnOpened([this] { state_->desktopRegisterOpened(); });
  column->addWidget(registerBar_);

  reloadReceipts_ = new QPushButton(QStringLiteral("Recharger les fiches"), this);
  reloadReceipts_->setObjectName("saleReloadReceipts");
  windows_desktop_style::setButtonKind(reloadReceipts_, windows_desktop_style::ButtonKind::Text);
  connect(reloadReceipts_, &QPushButton::clicked, this, [this] { loadDesktopSales(); });
  connect(state_, &SalePageState::receiptsSent, this, [this] { loadDesktopSales(); });
  column->addWidget(reloadReceipts_, 0, Qt::AlignRight);

  auto* work = new QHBoxLayout;
  work->setSpacing(8);
  catalogue_ = catalogueBody();
  work->addWidget(catalogue_);

  right_ = new QStackedWidget;
  right_->setObjectName("saleRightArea");
  // The round actions stand over the right edge: the basket and the receipt
  // keep clear of them so none of their controls is hidden.
  right_->setContentsMargins(0, 0, 58, 0);
  // A lasting page of the stack around the basket: rebuildBasket swaps the page inside it, while
  // render can keep switching to the same holder.
  basketHolder_ = new QWidget;
  auto* holderLayout = new QVBoxLayout(basketHolder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  right_->addWidget(basketHolder_);
  actions_ = new WindowsSaleActions(right_, this);
  work->addWidget(actions_, 1);
  column->addLayout(work, 1);

  connect(state_, &SalePageState::changed, this, &WindowsClassicWorkspace::render);
  // A workspace kept open while the cashier picks the other appearance takes it.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] {
    paintIcons();
    model_->refresh(shell_palette::primary(this));
  });
  // Both calls need the widgets made above: paintIcons looks up the search buttons by name, and
  // render uses the toolbar, the lists and the actions without testing them for null.
  paintIcons();
  render();
  // The tasks returned here are dropped on purpose: a QCoro task starts at once and runs to its
  // end without its handle. The screen is therefore already drawn when the preferences and
  // receipts arrive.
  searchPreferences(false);
  loadDesktopSales();
}

WindowsClassicWorkspace::~WindowsClassicWorkspace() = default;

QWidget* WindowsClassicWorkspace::catalogueBody() {
  QFrame* panel = desktop_ui::desktopPanel();
  panel->setObjectName("saleCataloguePanel");
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(2, 6, 2, 6);
  column->setSpacing(6);
  progress_ = new QProgressBar(panel);
  progress_->setObjectName("saleCatalogueProgress");
  // A range from 0 to 0 makes Qt show a moving busy bar instead of a percentage.
  progress_->setRange(0, 0);
  progress_->setFixedHeight(3);
  progress_->setTextVisible(false);
  column->addWidget(progress_);
  notice_ = new QLabel(panel);
  // Plain text, so a "<" in the notice is shown as it stands and not read as markup.
  notice_->setTextFormat(Qt::PlainText);
  notice_->setObjectName("saleCatalogueNotice");
  notice_->setWordWrap(true);
  notice_->setStyleSheet(QStringLiteral("QLabel#saleCatalogueNotice { color: #E65100; font-size: 12px; }"));
  column->addWidget(notice_);

  pendingRow_ = new QFrame(panel);
  pendingRow_->setObjectName("salePendingRow");
  pendingRow_->setStyleSheet(QStringLiteral("QFrame#salePendingRow { background-color: #FFF8D6; border-radius: 4px; }"
                                            "QFrame#salePendingRow QLabel { color: #5D4000; }"));
  auto* pending = new QHBoxLayout(pendingRow_);
  pending->setContentsMargins(8, 4, 4, 4);
  pending->addWidget(new QLabel(QStringLiteral("Une vente reste à vérifier"), pendingRow_), 1);
  auto* resume = new QPushButton(QStringLiteral("Reprendre"), pendingRow_);
  resume->setObjectName("saleResumePending");
  windows_desktop_style::setButtonKind(resume, windows_desktop_style::ButtonKind::Text);
  connect(resume, &QPushButton::clicked, this, [this] { state_->resume(); });
  pending->addWidget(resume);
  column->addWidget(pendingRow_);

  column->addWidget(desktopSearchBar());

  // Holds the spinner, the "nothing found" label, the list and, after a failure, an error panel;
  // renderCatalogue picks the one to show.
  listArea_ = new QStackedWidget(panel);
  spinner_ = new QWidget(listArea_);
  auto* spin = new QVBoxLayout(spinner_);
  auto* busy = new QProgressBar(spinner_);
  busy->setRange(0, 0);
  busy->setMaximumWidth(120);
  spin->addWidget(busy, 0, Qt::AlignCenter);
  listArea_->addWidget(spinner_);
  empty_ = new QLabel(QStringLiteral("Aucun article trouvé."), listArea_);
  empty_->setObjectName("saleCatalogueEmpty");
  empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  empty_->setContentsMargins(0, 18, 0, 0);
  listArea_->addWidget(empty_);
  list_ = new QTableView(listArea_);
  list_->setObjectName("saleCatalogueList");
  model_ = new ClassicCatalogueModel(state_, list_);
  list_->setModel(model_);
  list_->horizontalHeader()->setVisible(false);
  list_->verticalHeader()->setVisible(false);
  list_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows still report their clicks without being selectable; rowClicked works from those alone.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  // A click on a row leaves the keyboard focus where it was, for instance in the search field.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setShowGrid(false);
  list_->setAlternatingRowColors(true);
  list_->setWordWrap(true);
  list_->setIconSize(QSize(18, 18));
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A thin scroll bar: the panel is narrow and the names need the width.
  list_->setStyleSheet(QStringLiteral(
      "QTableView::item { border-bottom: 1px solid rgba(128,128,128,0.25); }"
      "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(128,128,128,0.55); border-radius: 3px; min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
  QHeaderView* header = list_->horizontalHeader();
  // Qt does not size a section below this minimum, so it must stay at or under the smallest
  // "least" of kFixedColumns, which is 20.
  header->setMinimumSectionSize(20);
  for (const FixedColumn& f : kFixedColumns) {
    header->setSectionResizeMode(f.column, QHeaderView::Fixed);
    list_->setColumnWidth(f.column, f.roomy);
  }
  header->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
  // The general delegate serves the columns without one of their own; a column's delegate takes
  // precedence. A view does not own its delegates, so the list is made their parent to have them
  // deleted with it.
  list_->setItemDelegate(new CachedCell(list_));
  list_->setItemDelegateForColumn(CartColumn, new IconOverText(list_));
  list_->setItemDelegateForColumn(NameColumn, new TwoLineName(list_));
  list_->setItemDelegateForColumn(PriceColumn, new PriceCell(list_));
  connect(list_, &QTableView::clicked, this, [this](const QModelIndex& index) { rowClicked(index.row(), index.column()); });
  // Owned by the list through its parent. The test keeps a pull from starting a synchronisation in
  // the middle of a payment.
  new PullToSync(list_, [this] {
    if (!state_->paying) state_->syncCatalog();
  });
  listArea_->addWidget(list_);
  column->addWidget(listArea_, 1);
  return panel;
}

QWidget* WindowsClassicWorkspace::desktopSearchBar() {
  auto* bar = new QWidget;
  bar->setObjectName("saleSearchBar");
  auto* column = new QVBoxLayout(bar);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(4);
  search_ = new QLineEdit(bar);
  search_->setObjectName("saleSearchField");
  search_->setPlaceholderText(QStringLiteral("Rechercher un produit..."));
  search_->setFixedHeight(38);
  search_->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
  // Runs at each keystroke and also when the code changes the text, which is why the clear button
  // needs no load of its own for a filled field.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& typed) {
    state_->search = typed;
    state_->load();
  });
  row->addWidget(search_, 1);
  auto* clear = new QToolButton(bar);
  clear->setObjectName("saleSearchClear");
  clear->setAutoRaise(true);
  connect(clear, &QToolButton::clicked, this, [this] {
    // Emptying a filled field already runs the search once.
    if (!search_->text().isEmpty()) {
      search_->clear();
      return;
    }
    // The field is already empty, so clear() would emit nothing: the state is reset and the list
    // loaded by hand.
    state_->search.clear();
    state_->load();
  });
  row->addWidget(clear);
  auto* optionsButton = new QToolButton(bar);
  optionsButton->setObjectName("saleSearchOptionsToggle");
  optionsButton->setAutoRaise(true);
  connect(optionsButton, &QToolButton::clicked, this, [this] {
    optionsVisible_ = !optionsVisible_;
    render();
    saveSearch();
  });
  row->addWidget(optionsButton);
  column->addLayout(row);

  nameFilter_ = new QLineEdit;
  codeFilter_ = new QLineEdit;
  categoryFilter_ = new QLineEdit;
  options_ = new WindowsSaleSearchOptions(nameFilter_, codeFilter_, categoryFilter_, bar);
  options_->onMode = [this](QString mode) {
    state_->searchMode = mode.toStdString();
    state_->load();
    saveSearch();
  };
  options_->onCategories = [this](bool include) {
    state_->searchCategories = include;
    state_->load();
    saveSearch();
  };
  options_->onQuickSearch = [this] { search_->setFocus(); };
  // Copies the three filters together and then loads once, unlike the main field, which loads at
  // each change of its text.
  options_->onSearch = [this] {
    state_->nameFilter = nameFilter_->text();
    state_->codeFilter = codeFilter_->text();
    state_->categoryFilter = categoryFilter_->text();
    state_->load();
  };
  // Also moves the focus to the main field, since its text is what starts the search.
  options_->onScanner = [this] {
    state_->searchMode = "scanner";
    saveSearch();
    state_->load();
    search_->setFocus();
  };
  column->addWidget(options_);
  return bar;
}

// One coroutine for both directions: true writes the present options to the store, false reads
// them back and applies them.
QCoro::Task<void> WindowsClassicWorkspace::searchPreferences(bool save) {
  const std::string companyId = state_->api().company().id;
  if (save) {
    windows_classic_sale::SearchPreferences p;
    p.visible = optionsVisible_;
    p.mode = state_->searchMode;
    p.categories = state_->searchCategories;
    // The record was filled before this wait and the widget is not touched after it, so this
    // branch needs no guard.
    co_await windows_classic_sale::saveSearchPreferences(companyId, p);
    co_return;
  }
  // The workspace may be closed while the store is read; without the guard the lines below would
  // write into a deleted widget.
  auto guard = receiverGuard(this);
  auto stored = co_await windows_classic_sale::readSearchPreferences(companyId);
  // With nothing stored, the options keep their present values and no extra load is run.
  if (!guard || !stored) co_return;
  optionsVisible_ = stored->visible;
  state_->searchMode = stored->mode;
  state_->searchCategories = stored->categories;
  state_->load();
}

// Not the function of the same name in windows_classic_sale: this one hands over to the state,
// whose receiptsError decides whether render offers the reload button.
QCoro::Task<void> WindowsClassicWorkspace::loadDesktopSales() { return state_->loadReceipts(); }

QCoro::Task<void> WindowsClassicWorkspace::editDesktopRates() {
  auto guard = receiverGuard(this);
  auto updated = co_await windows_classic_sale::editDesktopRates(this, state_->api(), state_->settings);
  // Nothing saved gives none, and the settings then stay as they were.
  if (!guard || !updated) co_return;
  // Assigned into the state's own object, because the basket holds a pointer to it; the signal
  // then makes render pass the new rates to the toolbar.
  state_->settings = std::move(*updated);
  emit state_->changed();
}

// Called by the basket when its sale is completed. The state takes the receipt first, then the
// stock and the receipts list are asked for again, and printing comes last.
void WindowsClassicWorkspace::desktopCompleted(Json receipt) {
  state_->desktopCompleted(receipt);
  state_->refreshAvailable();
  loadDesktopSales();
  // The key is recorded at its first sight, so a receipt reported a second time updates the state
  // again but opens no second print page.
  if (!windows_classic_sale::takePrintKey(printedKeys_, receipt)) return;
  // After the frame that shows the receipt, so it is on screen under the dialog.
  QPointer<WindowsClassicWorkspace> self = this;
  QTimer::singleShot(0, this, [self, receipt] {
    if (self) WidgetScreenHost(self, self->state_->api()).open(Destination::PaymentPrint, Json{{"receipt", receipt}});
  });
}

void WindowsClassicWorkspace::rebuildBasket() {
  // Noted before the page is built, so a render that runs meanwhile sees the generation as handled
  // and does not start another rebuild.
  cartGeneration_ = state_->generation;
  // The basket's state goes with its page.
  if (basket_) basket_->deleteLater();
  // deleteLater keeps the old page alive until control is back in the event loop. Clearing both
  // pointers now stops render, rightLeast and eventFilter from using it in between.
  basket_ = nullptr;
  cart_ = nullptr;
  // The lines and settings go in as pointers, so the basket edits the very lines the catalogue
  // adds to. Both must outlive the page.
  CartArgs args(state_->api(), &state_->lines, &state_->settings);
  args.convertedCurrency = state_->currency();
  args.imageLayout = false;
  const SaleArgs& page = state_->args();
  // No initial lines count as an empty list. They are needed for the discount: a conversion
  // discount of 10 whose lines already carry 4 leaves 6 for the basket.
  std::vector<BasketLine> initial = page.initialLines.value_or(std::vector<BasketLine>{});
  args.initialClient = windows_classic_sale::initialClient(state_->generation, page.client, page.converted);
  args.initialDiscount = windows_classic_sale::initialDiscount(page.converted, initial);
  // 0 stands for a basket that does not come from a conversion.
  args.convertedSession =
      page.converted
          ? static_cast<int>(business_api::number(store_record::member(*page.converted, "converted_session")))
          : 0;
  basket_ = new CartPage(std::move(args));
  basket_->setObjectName("saleBasket");
  // Qt sends the content widget a LayoutRequest when the sizes inside it change; eventFilter
  // answers it by sharing out the width again. A page without a scroll area is simply not watched.
  if (auto* scroll = basket_->findChild<QScrollArea*>(); scroll && scroll->widget()) {
    basketContent_ = scroll->widget();
    basketContent_->installEventFilter(this);
  }
  cart_ = basket_->state();
  // A line removed or a quantity typed in the basket itself moves the
  // catalogue's cart badges as well.
  connect(cart_, &CartPageState::changed, this, [this]() { model_->refresh(shell_palette::primary(this)); });
  cart_->onCompleted = [this](Json receipt) { desktopCompleted(std::move(receipt)); };
  // The basket's busy flag becomes the state's paying flag, which render and rowClicked use to
  // hold back the catalogue during a payment.
  cart_->onBusy = [this](bool busy) { state_->setPaying(busy); };
  basketHolder_->layout()->addWidget(basket_);
}

// Brings the widgets in line with the state and may run at any change, so the costly parts
// (register bar, basket, receipt panel) are touched only when their own value differs. The width
// is placed last, since it depends on the basket chosen here.
void WindowsClassicWorkspace::render() {
  const bool paying = state_->paying;
  toolbar_->setReceipts(state_->receipts);
  toolbar_->setShownReceipt(state_->receipt);
  toolbar_->setSettings(state_->settings);
  toolbar_->setBusy(paying);
  // The bar restyles itself whole at each call: only a change is passed on.
  if (registerBusy_ != paying) {
    registerBusy_ = paying;
    registerBar_->setBusy(paying);
  }
  reloadReceipts_->setVisible(state_->receiptsError.has_value());

  progress_->setVisible(state_->restoring || state_->syncing);
  // A notice is shown only when the catalogue is a local copy; its text is still set while hidden.
  notice_->setVisible(state_->localCopy && state_->catalogueNotice.has_value());
  notice_->setText(state_->catalogueNotice.value_or(QString()));
  pendingRow_->setVisible(state_->pendingSale.has_value());
  // The mouse passes through the catalogue during a payment; rowClicked tests the same flag again.
  catalogue_->setAttribute(Qt::WA_TransparentForMouseEvents, paying);
  options_->setVisible(optionsVisible_);
  options_->setMode(QString::fromStdString(state_->searchMode));
  options_->setIncludeCategories(state_->searchCategories);
  renderCatalogue();

  // When the generation is unchanged this emits the basket's changed signal, so a handler of that
  // signal must not emit the state's changed in turn: the two would call each other without end.
  // The handler set in rebuildBasket only refreshes the model.
  if (state_->generation != cartGeneration_) rebuildBasket();
  // The basket shares the lines: a product added from the catalogue shows at once.
  else if (cart_) emit cart_->changed();
  if (state_->receipt) {
    // The receipt's whole text serves as its key: the panel is rebuilt when any value in it
    // differs and kept through other renders. It also stays in the stack while the basket is
    // shown, ready for the same receipt.
    const std::string key = state_->receipt->dump();
    if (!receiptPanel_ || key != receiptPanelKey_) {
      if (receiptPanel_) receiptPanel_->deleteLater();
      receiptPanel_ = new WindowsSaleReceipt(state_->api(), *state_->receipt);
      receiptPanel_->setObjectName("saleReceiptPanel");
      receiptPanelKey_ = key;
      right_->addWidget(receiptPanel_);
    }
    right_->setCurrentWidget(receiptPanel_);
  } else {
    right_->setCurrentWidget(basketHolder_);
  }
  // A callback stays empty when its action does not apply: printing and details need a receipt,
  // the proforma needs that no payment is under way.
  std::function<void()> onPrint, onDetails, onProforma;
  if (state_->receipt) {
    // Printing keeps its own copy of the receipt shown now, whereas the details read the state's
    // receipt at the moment of the click.
    const Json receipt = *state_->receipt;
    onPrint = [this, receipt] { sale_pages::pushAndWait(this, new ReceiptPrinterPage(receipt)); };
    onDetails = [this] { openDetails(); };
  }
  if (!paying)
    onProforma = [this] {
      if (state_->host) state_->host->open(Destination::Proforma, Json::object());
    };
  actions_->setCallbacks(onPrint, onDetails, onProforma);
  // The basket's lines may need another width.
  placeCatalogue();
}

void WindowsClassicWorkspace::paintIcons() {
  // From the application's palette, as a new workspace reads it: once
  // polished, the workspace's own palette holds the style sheet's colours.
  reloadReceipts_->setIcon(sale_icons::icon("refresh", shell_palette::primary(nullptr), 16));
  // The names must match those given in desktopSearchBar; a button that is not found is skipped
  // and keeps no icon.
  if (auto* clear = findChild<QToolButton*>("saleSearchClear"))
    clear->setIcon(sale_icons::icon("close", shell_palette::muted(nullptr), 18));
  if (auto* options = findChild<QToolButton*>("saleSearchOptionsToggle"))
    options->setIcon(sale_icons::icon("settings", shell_palette::primary(nullptr), 18));
}

// Loading comes before an error, and an error before the result, so an old list is not shown as if
// it were the answer to the present search.
void WindowsClassicWorkspace::renderCatalogue() {
  // Kept in step even while hidden, so it never holds rows the state lost.
  model_->refresh(shell_palette::primary(this));
  if (state_->loading) {
    listArea_->setCurrentWidget(spinner_);
    return;
  }
  if (state_->catalogueError) {
    // The panel is made anew at each render while the error lasts, so its text follows the latest
    // failure; its callback starts a synchronisation.
    if (errorPanel_) errorPanel_->deleteLater();
    errorPanel_ = business_widgets::errorPanel(*state_->catalogueError, [this] { state_->syncCatalog(); });
    listArea_->addWidget(errorPanel_);
    listArea_->setCurrentWidget(errorPanel_);
    return;
  }
  // The cast gives both branches one type: a label pointer and a table pointer have no common type
  // of their own in a conditional.
  listArea_->setCurrentWidget(state_->filtered.empty() ? static_cast<QWidget*>(empty_) : list_);
}

void WindowsClassicWorkspace::rowClicked(int row, int column) {
  // The rows may have changed since the click was made, so the index is checked against the
  // present result before it is used.
  if (state_->paying || row < 0 || row >= static_cast<int>(state_->filtered.size())) return;
  // Held by value, so the product stays valid even if adding it changes the filtered rows.
  const Json product = state_->filteredAt(static_cast<std::size_t>(row));
  switch (column) {
    case UnitColumn:
      // A click on the unit differs from one on the name, badge or price only by this flag. The
      // stock column falls to the default and does nothing.
      state_->add(product, true);
      break;
    case NameColumn:
    case CartColumn:
    case PriceColumn:
      state_->add(product);
      break;
    case HistoryColumn:
    case PicturesColumn:
      // The same dialog serves both icons; the last argument is true for the pictures column and
      // false for the history.
      WindowsProductDialog::open(this, state_->api(), product, column == PicturesColumn);
      break;
    default:
      break;
  }
}

void WindowsClassicWorkspace::leave() {
  QPointer<WindowsClassicWorkspace> self = this;
  // The pointer is a parameter and not a capture: a coroutine keeps its parameters in its own
  // frame, while captures live in the lambda object, which is gone once leave returns and the wait
  // may still be running.
  auto run = [](QPointer<WindowsClassicWorkspace> self) -> QCoro::Task<void> {
    const bool ok = co_await self->state_->requestLeave();
    // Leaving was refused, or the workspace was deleted during the wait: there is nothing to
    // remove.
    if (!ok || !self) co_return;
    PageNavigator* navigator = PageNavigator::of(self);
    if (!navigator) co_return;
    for (QWidget* page : navigator->pages())
      if (page == self || page->isAncestorOf(self)) {
        // The workspace can be the page itself or sit deeper inside one. The loop stops right
        // after the removal, because the list of pages it walks may have changed.
        navigator->remove(page);
        break;
      }
  };
  run(self);
}

void WindowsClassicWorkspace::openDetails() {
  // The details button can outlast the receipt it was set for, so the state is asked again.
  if (!state_->receipt) return;
  modal_frame::Frame f =
      modal_frame::frame(this, QStringLiteral("saleReceiptDetails"), QStringLiteral("Détails de la fiche"), 840, 620);
  auto* close = new QToolButton(f.dialog);
  close->setObjectName("saleReceiptDetailsClose");
  close->setToolTip(QStringLiteral("Fermer"));
  close->setAutoRaise(true);
  close->setIcon(sale_icons::icon("close", shell_palette::muted(this), 18));
  connect(close, &QToolButton::clicked, f.dialog, &QDialog::reject);
  f.buttons->addWidget(close);
  f.body->addWidget(new WindowsSaleReceipt(state_->api(), *state_->receipt, f.dialog), 1);
  ModalFrame::run(f.dialog);
}

void WindowsClassicWorkspace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeCatalogue();
}

// Returns the base result, so the content widget still gets the event it needs for its own layout.
bool WindowsClassicWorkspace::eventFilter(QObject* watched, QEvent* event) {
  // The basket's least width changed (a line came or went, an amount grew).
  if (event->type() == QEvent::LayoutRequest && basket_ && watched == basketContent_) placeCatalogue();
  return QWidget::eventFilter(watched, event);
}

// With an average character of 7 px this gives 12 * 7 + 8 = 92 px.
int WindowsClassicWorkspace::nameLeast() const {
  // Twelve characters of a name, inside the 4 px its painter keeps each side.
  return 12 * list_->fontMetrics().averageCharWidth() + 8;
}

// The width inside the catalogue that no column can use: panel margins, both frames and the scroll
// bar. The bar is counted even while hidden, so the columns do not jump when the list grows long
// enough to need it.
int WindowsClassicWorkspace::listChrome() const {
  const QMargins panel = catalogue_->layout()->contentsMargins();
  int chrome = panel.left() + panel.right();
  if (const auto* frame = qobject_cast<const QFrame*>(catalogue_)) chrome += 2 * frame->frameWidth();
  return chrome + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width();
}

void WindowsClassicWorkspace::fitColumns(int catalogueWidth) {
  // The roomy widths while the name keeps its least beside them; else each
  // column gives up the same share of what it holds above its least.
  int roomy = 0, spare = 0;
  for (const FixedColumn& f : kFixedColumns) {
    roomy += f.roomy;
    spare += f.roomy - f.least;
  }
  // The pixels missing, from 0 to the 27 the columns can give. With a name of 92 px and a chrome
  // of 12, a catalogue of 307 px lacks 213 + 92 - 295 = 10. Beyond 27 the columns stop at their
  // least and the name column shrinks instead.
  const int shortfall = std::clamp(roomy + nameLeast() - (catalogueWidth - listChrome()), 0, spare);
  int before = 0;
  for (const FixedColumn& f : kFixedColumns) {
    const int own = f.roomy - f.least;
    // Each share is the difference of two running totals, so rounding loses no pixel. For a
    // shortfall of 10 the six columns give 2, 0, 2, 5, 0 and 1, exactly 10; rounding each share
    // down by itself would give only 7. The test on spare avoids a division by zero if no column
    // could shrink.
    const int given = spare ? (before + own) * shortfall / spare - before * shortfall / spare : 0;
    before += own;
    if (list_->columnWidth(f.column) != f.roomy - given) list_->setColumnWidth(f.column, f.roomy - given);
  }
}

// The margins, which keep 58 px free for the round actions, plus the basket's least width and
// whatever its scroll area takes beside the viewport.
int WindowsClassicWorkspace::rightLeast() const {
  const QMargins margins = right_->contentsMargins();
  int least = margins.left() + margins.right();
  if (!basket_) return least;
  least += basket_->leastWidth();
  if (auto* scroll = basket_->findChild<QScrollArea*>()) least += scroll->width() - scroll->viewport()->width();
  return least;
}

void WindowsClassicWorkspace::placeCatalogue() {
  // A quarter of the width, and more where the list would cut the names to
  // a few letters, as long as the basket keeps the width it needs.
  const int share = std::max(250, static_cast<int>((width() - 28) * 0.26));
  const QMargins margins = layout()->contentsMargins();
  // What the basket leaves over once the outer margins and the 8 px between the two halves are
  // taken off.
  const int room = width() - margins.left() - margins.right() - 8 - rightLeast();
  int roomy = 0;
  for (const FixedColumn& f : kFixedColumns) roomy += f.roomy;
  // Take a width of 1000, a name of 92 and a chrome of 12: the share is 252 and the list would
  // like 317. A right side needing 700 leaves a room of 276, so 276 is used; one needing 600
  // leaves 376, and the list gets its 317. The share is kept even when the room is smaller.
  const int shown = std::max(share, std::min(roomy + nameLeast() + listChrome(), room));
  // Done before the early return, so the columns are fitted even when the catalogue's own width
  // stays the same.
  fitColumns(shown);
  // Also ends a circle: a new width lays the basket out again, which can send a LayoutRequest back
  // here through eventFilter. The second pass finds the same width and stops.
  if (catalogue_->minimumWidth() == shown && catalogue_->maximumWidth() == shown) return;
  catalogue_->setFixedWidth(shown);
  // Laid out at once: a list shown at its old width for a frame would be
  // drawn twice.
  layout()->activate();
}

/*
 * Shows the sale toolbar: the tools button, the rates chip, up to three receipt tabs with arrows
 * to page through them, a receipt search and the buttons for a new receipt or a proforma. The
 * setters and the arrows only change stored state and call render, which compares that state with
 * what it last drew and rebuilds the tabs when something differs. Clicks go out through callbacks
 * that may be unset. The search runs as a coroutine around a dialog and ends in the same
 * onSelectReceipt callback as a click on a tab.
 */
#include "app/sale/classic/windows_sale_toolbar.h"

#include <algorithm>

#include <QDialog>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QToolButton>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/ui/modal_frame.h"
#include "app/sale/sale_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace {

constexpr int kTabs = 3;
constexpr int kMinimumWidth = 1100;

QString text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

QString session(const Json& receipt) { return text(store_record::member(receipt, "session")); }

QToolButton* iconButton(QWidget* parent, const char* name, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setIconSize(QSize(18, 18));
  return b;
}

// The rates chip: a button whose label and pencil are laid out inside it. A
// style sheet's min-width is set on the button anew at each polish (its first
// show, a restyle, a change of appearance) and would leave the label a few
// letters wide: the least width the label and the pencil need is put back
// after each of them, and after the label's text changed.
class RatesChip : public QPushButton {
 public:
  explicit RatesChip(QWidget* parent) : QPushButton(parent) {}
  void fit() {
    // The margins, spacing and pencil (40 px) and a little air.
    const int need = layout() ? layout()->totalMinimumSize().width() + 8 : 0;
    if (minimumWidth() != need) setMinimumWidth(need);
  }

 protected:
  bool event(QEvent* event) override {
    // The base class goes first, so the width the style sheet sets while handling the event is
    // then replaced by fit, and not the other way round.
    const bool done = QPushButton::event(event);
    switch (event->type()) {
      case QEvent::Polish:
      case QEvent::StyleChange:
      case QEvent::FontChange:
      // Comes when the label's size hint changes, for example with longer rates.
      case QEvent::LayoutRequest:
        fit();
        break;
      default:
        break;
    }
    return done;
  }
};

}  // namespace

WindowsSaleToolbar::WindowsSaleToolbar(QWidget* parent) : QWidget(parent) {
  setObjectName("saleToolbar");
  setFixedHeight(44);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // Scrolled sideways by the wheel when the window is narrower than the row:
  // a scroll bar would cover the buttons of a bar this low.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("saleToolbarScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  // Together with the strip's minimum of 1100 px, this lets the row stretch in a wider window and
  // keep 1100 px in a narrower one, where the rest is reached by scrolling.
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Wheel events over the row reach the viewport and not this widget, so eventFilter has to watch
  // it.
  scroll->viewport()->installEventFilter(this);
  outer->addWidget(scroll);
  auto* strip = new QWidget(scroll);
  strip->setObjectName("saleToolbarRow");
  strip->setMinimumWidth(kMinimumWidth);
  scroll->setWidget(strip);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(8, 4, 8, 4);
  row->setSpacing(8);

  allTools_ = new QPushButton(QStringLiteral("Tous les outils"), strip);
  allTools_->setObjectName("saleAllTools");
  windows_desktop_style::setButtonKind(allTools_, windows_desktop_style::ButtonKind::Outlined);
  row->addWidget(allTools_);

  auto* title = new QLabel(QStringLiteral("Vente"), strip);
  title->setObjectName("saleTitle");
  title->setStyleSheet(QStringLiteral("QLabel#saleTitle { font-size: 17px; font-weight: 700; }"));
  row->addWidget(title);

  auto* chip = new RatesChip(strip);
  rates_ = chip;
  rates_->setObjectName("saleRates");
  auto* ratesRow = new QHBoxLayout(rates_);
  ratesRow->setContentsMargins(10, 0, 10, 0);
  ratesRow->setSpacing(6);
  ratesLabel_ = new QLabel(rates_);
  ratesLabel_->setObjectName("saleRatesText");
  ratesLabel_->setTextFormat(Qt::RichText);
  ratesIcon_ = new QLabel(rates_);
  for (QLabel* l : {ratesLabel_, ratesIcon_}) {
    // Without this the labels would lie over the button and could take its hover and clicks.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    ratesRow->addWidget(l);
  }
  row->addWidget(rates_);

  newer_ = iconButton(strip, "saleNewerReceipts", QStringLiteral("Fiches plus récentes"));
  row->addWidget(newer_);
  tabRow_ = new QHBoxLayout;
  tabRow_->setSpacing(6);
  row->addLayout(tabRow_);
  older_ = iconButton(strip, "saleOlderReceipts", QStringLiteral("Fiches plus anciennes"));
  row->addWidget(older_);
  search_ = iconButton(strip, "saleSearchReceipt", QStringLiteral("Rechercher une fiche"));
  row->addWidget(search_);
  // Takes up the spare width, which pushes the last two buttons to the right edge.
  row->addStretch(1);

  newReceipt_ = new QPushButton(QStringLiteral("+ Nouvelle fiche"), strip);
  newReceipt_->setObjectName("saleNewReceipt");
  windows_desktop_style::setButtonKind(newReceipt_, windows_desktop_style::ButtonKind::Filled);
  proforma_ = new QPushButton(QStringLiteral("Passer au proforma"), strip);
  proforma_->setObjectName("saleSwitchProforma");
  windows_desktop_style::setButtonKind(proforma_, windows_desktop_style::ButtonKind::Outlined);
  row->addWidget(newReceipt_);
  row->addWidget(proforma_);

  connect(allTools_, &QPushButton::clicked, this, [this] {
    if (onAllTools) onAllTools();
  });
  connect(rates_, &QPushButton::clicked, this, [this] {
    if (onEditRates) onEditRates();
  });
  connect(newReceipt_, &QPushButton::clicked, this, [this] {
    if (onNewReceipt) onNewReceipt();
  });
  connect(proforma_, &QPushButton::clicked, this, [this] {
    if (onSwitchToProforma) onSwitchToProforma();
  });
  connect(newer_, &QToolButton::clicked, this, &WindowsSaleToolbar::showNewer);
  connect(older_, &QToolButton::clicked, this, &WindowsSaleToolbar::showOlder);
  // The returned task is dropped and the search goes on by itself, so searchReceipts has to check
  // that the toolbar still exists once its dialog closes.
  connect(search_, &QToolButton::clicked, this, [this] { searchReceipts(); });
  // A toolbar kept open while the cashier picks the other appearance takes it.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] { render(); });
  render();
}

void WindowsSaleToolbar::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

bool WindowsSaleToolbar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* scroll = findChild<QScrollArea*>("saleToolbarScroll");
    if (scroll && watched == scroll->viewport()) {
      const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
      QScrollBar* bar = scroll->horizontalScrollBar();
      // A usual wheel notch is 120 units, so it moves the row by 60 px; turning the wheel down
      // gives -120 and moves it to the right. A sideways delta wins over a vertical one. The
      // scroll bar keeps the value within its range even though it is hidden.
      bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()) / 2);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void WindowsSaleToolbar::setReceipts(Json receipts) {
  // Anything but an array is stored as an empty array, so the rest of the class can count and
  // index it unchecked. offset_ is left alone: clampedOffset fits it to the new length when it is
  // read.
  receipts_ = receipts.is_array() ? std::move(receipts) : Json::array();
  render();
}
void WindowsSaleToolbar::setShownReceipt(std::optional<Json> receipt) {
  shown_ = std::move(receipt);
  render();
}
void WindowsSaleToolbar::setSettings(Json settings) {
  settings_ = std::move(settings);
  render();
}
void WindowsSaleToolbar::setBusy(bool busy) {
  busy_ = busy;
  render();
}

int WindowsSaleToolbar::clampedOffset() const {
  const int count = static_cast<int>(receipts_.size());
  // With an offset of 6 and a list cut to 4 receipts the result is 3, the last one. The empty list
  // is handled apart because std::clamp is undefined when its upper bound, here -1, lies below the
  // lower.
  return count == 0 ? 0 : std::clamp(offset_, 0, count - 1);
}

void WindowsSaleToolbar::showNewer() {
  if (busy_ || clampedOffset() == 0) return;
  // Goes back a full page but never below the first receipt: from 3 to 0, and from 2 also to 0.
  offset_ = std::clamp(clampedOffset() - kTabs, 0, static_cast<int>(receipts_.size()));
  render();
}

void WindowsSaleToolbar::showOlder() {
  // With 7 receipts the pages start at 0, 3 and 6. At 6 the next page would start at 9, past the
  // end, so the call does nothing and the single last tab stays.
  if (busy_ || clampedOffset() + kTabs >= static_cast<int>(receipts_.size())) return;
  offset_ = clampedOffset() + kTabs;
  render();
}

QString WindowsSaleToolbar::ratesText(const Json& settings) {
  const Json& buy = store_record::member(settings, "rate_buy");
  const Json& sell = store_record::member(settings, "rate");
  // A missing buying rate shows as a dash, while a missing selling rate is shown as the number 0.
  const QString buyText = buy.is_null() ? QStringLiteral("—") : QString::fromStdString(business_api::quantity(buy));
  const QString sellText = QString::fromStdString(business_api::quantity(sell.is_null() ? Json(0) : sell));
  return QStringLiteral(" A  ") + buyText + QStringLiteral("  V  ") + sellText;
}

void WindowsSaleToolbar::render() {
  const bool dark = shell_palette::dark(this);
  const QColor iconInk = shell_palette::primary(this);
  // Everything the drawing depends on goes into this snapshot, the appearance and icon colour
  // included, so a change of theme alone is enough to draw again. A new input to render has to be
  // added here too, or its changes would be skipped.
  Shown now{receipts_, shown_, settings_, busy_, offset_, dark, iconInk.rgba()};
  if (rendered_ == now) return;
  rendered_ = std::move(now);

  const bool active = !busy_;
  for (QWidget* w : std::initializer_list<QWidget*>{allTools_, rates_, search_, newReceipt_, proforma_})
    w->setEnabled(active);

  const QColor ink = dark ? QColor(0xFF, 0xE0, 0x82) : QColor(0x5D, 0x40, 0x00);
  rates_->setStyleSheet(QStringLiteral("QPushButton#saleRates { background-color: %1; border: 1px solid %2; "
                                       "border-radius: 6px; min-height: 30px; }")
                            .arg(shell_palette::css(dark ? QColor(0x4A, 0x3B, 0x05) : QColor(0xFF, 0xF4, 0xC2)),
                                 shell_palette::css(dark ? QColor(0x8A, 0x70, 0x10) : QColor(0xE8, 0xC8, 0x4A))));
  // Rich text folds runs of spaces into one, so they become non-breaking ones. The escaping has to
  // come first: done afterwards, it would turn the ampersand of each nbsp into visible text.
  ratesLabel_->setText(QStringLiteral("<span style='color:%1'><b>$ </b>%2</span>")
                           .arg(ink.name(), ratesText(settings_).toHtmlEscaped().replace(" ", "&nbsp;")));
  ratesIcon_->setPixmap(sale_icons::icon("pencil", ink, 14).pixmap(14, 14));
  // rates_ is declared more generally but the constructor makes it a RatesChip, so the cast holds.
  // The call follows setText because the width needed depends on the new label.
  static_cast<RatesChip*>(rates_)->fit();

  newer_->setIcon(sale_icons::icon("fast_rewind", iconInk, 18));
  older_->setIcon(sale_icons::icon("fast_forward", iconInk, 18));
  search_->setIcon(sale_icons::icon("search", iconInk, 18));
  allTools_->setIcon(sale_icons::icon("arrow_back", iconInk, 16));

  const int count = static_cast<int>(receipts_.size());
  const int first = clampedOffset();
  // Replaces the plain enabled state for the arrows: they also go inactive at either end of the
  // list, under the same conditions that make showNewer and showOlder do nothing.
  newer_->setEnabled(active && first != 0);
  older_->setEnabled(active && first + kTabs < count);

  // Deleting a button also takes it out of tabRow_, so the new tabs start from an empty row. The
  // list of pointers is cleared at once, as they are no longer valid.
  for (QPushButton* tab : tabs_) delete tab;
  tabs_.clear();
  const QString shownSession = shown_ ? session(*shown_) : QString();
  for (int i = first; i < std::min(count, first + kTabs); ++i) {
    const Json receipt = receipts_[static_cast<std::size_t>(i)];
    auto* tab = new QPushButton(QStringLiteral("• ") + session(receipt), this);
    tab->setObjectName("saleReceiptTab");
    // Compared by session alone, so the tab stays marked when other fields of the shown receipt
    // differ from the list's copy. The test of shown_ keeps a receipt with an empty session from
    // being marked while none is shown.
    const bool selected = shown_ && session(receipt) == shownSession;
    tab->setProperty("selected", selected);
    windows_desktop_style::setButtonKind(tab, windows_desktop_style::ButtonKind::Outlined);
    if (selected)
      tab->setStyleSheet(QStringLiteral("QPushButton { background-color: #0D2E5C; color: white; "
                                        "border: 1px solid #0D2E5C; border-radius: 6px; padding: 4px 10px; }"));
    tab->setEnabled(active);
    // The lambda holds its own copy of the receipt, so the click does not depend on positions in
    // receipts_, which may have been replaced since.
    connect(tab, &QPushButton::clicked, this, [this, receipt] {
      if (onSelectReceipt) onSelectReceipt(receipt);
    });
    // Adding the tab to the row also makes it a child of the strip, so it scrolls with the other
    // buttons.
    tabRow_->addWidget(tab);
    tabs_.push_back(tab);
  }
}

Json WindowsSaleToolbar::matchingReceipts(const Json& receipts, const QString& query) {
  // The query must already be in lower case, since only the receipt's side is lowered here. A
  // receipt with session 12 and client "Atelier" is searched as "12 atelier", so "12", "atel" and
  // "2 at" all find it. An empty query matches every receipt.
  Json out = Json::array();
  if (!receipts.is_array()) return out;
  for (const Json& receipt : receipts) {
    const QString haystack = (session(receipt) + QStringLiteral(" ") + text(store_record::member(receipt, "client_name")))
                                 .toLower();
    if (haystack.contains(query)) out.push_back(receipt);
  }
  return out;
}

QCoro::Task<void> WindowsSaleToolbar::searchReceipts() {
  if (busy_) co_return;
  modal_frame::Frame f =
      modal_frame::frame(this, QStringLiteral("saleReceiptSearch"), QStringLiteral("Rechercher une fiche"), 500, 360);
  QPointer<QDialog> dialog = f.dialog;
  auto* field = new QLineEdit(f.dialog);
  field->setObjectName("saleReceiptSearchField");
  field->setPlaceholderText(QStringLiteral("Numéro de fiche ou client"));
  field->addAction(sale_icons::icon("search", shell_palette::muted(this), 18), QLineEdit::LeadingPosition);
  auto* list = new QListWidget(f.dialog);
  list->setObjectName("saleReceiptSearchList");
  // The rows are widgets of their own, sized to their two lines: the global
  // item padding would be taken from that height and clip the second line.
  list->setStyleSheet(QStringLiteral("QListView::item { padding: 0px; }"));
  f.body->addWidget(field);
  f.body->addWidget(list, 1);
  QPushButton* close = f.addButton(QStringLiteral("Fermer"));
  close->setObjectName("saleReceiptSearchClose");
  connect(close, &QPushButton::clicked, f.dialog, &QDialog::reject);

  // Shared because the lambdas below outlive single calls and work on the same values: fill writes
  // matches, open reads it and writes chosen, and this coroutine reads chosen after the dialog has
  // closed.
  auto chosen = std::make_shared<std::optional<Json>>();
  auto matches = std::make_shared<Json>(Json::array());
  // The dialog searches the receipts as they were when it opened; a later setReceipts does not
  // change its rows.
  const Json receipts = receipts_;
  auto fill = [list, receipts, matches](const QString& query) {
    list->clear();
    if (receipts.empty()) {
      auto* item = new QListWidgetItem(QStringLiteral("Aucune fiche chargée."), list);
      // Enabled but not selectable, and without a UserRole index, so open ignores a click on this
      // line.
      item->setFlags(Qt::ItemIsEnabled);
      return;
    }
    *matches = matchingReceipts(receipts, query);
    int index = 0;
    for (const Json& receipt : *matches) {
      const Json& client = store_record::member(receipt, "client_name");
      const QString clientText = client.is_null() ? QStringLiteral("Client comptoir") : text(client);
      const QString right = text(store_record::member(receipt, "currency_label")) + QStringLiteral(" ") +
                            QString::fromStdString(business_api::amount(store_record::member(receipt, "total")));
      auto* item = new QListWidgetItem(list);
      // The row's position in *matches, which was replaced just above, so rows and matches always
      // belong to the same query. Reordering the list widget by itself would open the wrong
      // receipt.
      item->setData(Qt::UserRole, index++);
      // The item has no text of its own, as the row is drawn by a widget, so a screen reader needs
      // this one.
      item->setData(Qt::AccessibleTextRole, QStringLiteral("Fiche #") + session(receipt));
      auto* entry = new QWidget;
      // The whole row is the list's: a click anywhere on it, Enter or a
      // double click opens the receipt (the rich label would take the click).
      entry->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto* row = new QHBoxLayout(entry);
      row->setContentsMargins(8, 4, 8, 4);
      auto* title = new QLabel(QStringLiteral("<b>Fiche #%1</b><br>%2")
                                   .arg(session(receipt).toHtmlEscaped(), clientText.toHtmlEscaped()));
      title->setObjectName("saleReceiptSearchEntry");
      auto* amount = new QLabel(right);
      amount->setTextFormat(Qt::PlainText);
      row->addWidget(title, 1);
      row->addWidget(amount);
      // The list takes a row's height from the item and not from the widget placed on it; without
      // this the two lines could be cut.
      item->setSizeHint(entry->sizeHint());
      list->setItemWidget(item, entry);
    }
  };
  fill(QString());
  connect(field, &QLineEdit::textChanged, list, [fill](const QString& typed) { fill(typed.toLower()); });
  auto open = [chosen, matches, dialog](QListWidgetItem* item) {
    const QVariant index = item ? item->data(Qt::UserRole) : QVariant();
    // One click can raise both itemClicked and itemActivated on some platforms. The first one to
    // arrive sets chosen, and the second then stops here.
    if (!index.isValid() || *chosen) return;
    *chosen = (*matches)[static_cast<std::size_t>(index.toInt())];
    if (dialog) dialog->accept();
  };
  connect(list, &QListWidget::itemClicked, f.dialog, open);
  connect(list, &QListWidget::itemActivated, f.dialog, open);
  field->setFocus();
  // The toolbar may be destroyed while the dialog is open, so after the wait its members are
  // reached only through this guard. Closing without a choice leaves chosen empty and calls
  // nothing.
  auto guard = QPointer<WindowsSaleToolbar>(this);
  co_await ModalFrame::run(f.dialog);
  if (guard && *chosen && guard->onSelectReceipt) guard->onSelectReceipt(**chosen);
}

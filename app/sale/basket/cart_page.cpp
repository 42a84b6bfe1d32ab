/*
 * Shows one sale draft as a scrolling page and turns clicks and typing into calls on the
 * CartPageState it creates. The constructor hands the state its dialogs, builds the fixed widgets
 * once, then connects the state's changed signal to refresh, which rewrites the page from the
 * state. Basket lines take a path of their own inside refresh: syncLines matches existing row
 * widgets to the state's lines, recycles or builds the others, and hands the boxes to CartLines
 * for measuring and placing. While the state holds a quote, the editing area is hidden and an
 * inline checkout page takes its place.
 */
#include "app/sale/basket/cart_page.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/sale/checkout/checkout_page.h"
#include "app/sale/sale_dialogs.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/sale_rules.h"
#include "app/sale/windows_product_dialog.h"
#include "app/sale/basket/cart_lines.h"
#include "app/sale/basket/windows_quantity_field.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/plain_text.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_theme_controller.h"

namespace {

// A product name longer than its column ends with an ellipsis, the whole
// name in the tooltip; text() keeps the whole name.
class ElidedLabel : public QLabel {
 public:
  ElidedLabel() = default;
  // Room for the first letters of a name, so that a narrow basket gives the
  // other columns what their amounts need; a longer name ends with an ellipsis.
  QSize minimumSizeHint() const override {
    // Five average letters at most, and no more than the whole name needs. With letters of 7 px, a
    // long name asks for 35 px, while a name whose full hint is 20 px asks for 20 and is not
    // padded out.
    return {std::min(fontMetrics().averageCharWidth() * 5, QLabel::sizeHint().width()), QLabel::minimumSizeHint().height()};
  }

 protected:
  // Replaces QLabel's own drawing and shortens the text at paint time only, so text() and the size
  // hint go on describing the whole name. The pen comes from the palette, which keeps the name in
  // step with the theme and the disabled look.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect box = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
  }
};

// A unit name longer than its column ("carton de 12") ends with an ellipsis
// instead of being cut on both sides; the whole name is in the tooltip.
class ElidedButton : public QPushButton {
 public:
  // The button's text() may be the shortened form, so the whole name is kept in full_ and both the
  // hint and later shortenings start from it. Callers that set the text directly would see it
  // overwritten at the next resize.
  void setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    setToolTip(plain_text::toolTip(text));
    // At 24 px or less there is no room left for letters, as may be the case before the first
    // layout; the whole name is set then and resizeEvent shortens it once the button has a real
    // width.
    setText(width() > 24 ? fontMetrics().elidedText(full_, Qt::ElideRight, width() - 24) : full_);
    updateGeometry();
  }
  // Sized by the whole name, so the shortened text never shrinks the column.
  QSize sizeHint() const override {
    // The same 24 px that the shortening takes off: a name 80 px wide hints 104, and at 104 the
    // text gets 104 - 24 = 80 px, so it shows whole.
    return {fontMetrics().horizontalAdvance(full_) + 24, QPushButton::sizeHint().height()};
  }
  // A fixed least width lets a narrow table squeeze the column far below the name's length; at 40
  // px, 16 remain for the text.
  QSize minimumSizeHint() const override { return {40, QPushButton::minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // The text is cut again from full_ and not from what is shown, so a button that grows wider
    // gets its letters back.
    QPushButton::resizeEvent(event);
    // The room inside the desktop style's paddings.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width() - 24)));
  }

 private:
  QString full_;
};
using sale_page::amountText;


// The totals' captions and the amount to pay in the appearance in use: the
// light ones keep their own grey and blue; the dark ones take the theme's
// roles (the light colours read dimly on a dark page).
QString metricSheet(bool caption, bool large) {
  // The theme is read at the moment of the call and the result is a plain string, so a sheet
  // already set does not follow a theme change; build() sets the sheets again on modeChanged.
  const auto& k = WindowsThemeController::instance().theme().scheme;
  if (caption)
    return QStringLiteral("font-size: 11px; color: %1;").arg(k.dark ? k.onSurfaceVariant.name() : QStringLiteral("#6b7280"));
  // No colour here: ordinary values take the palette's text colour, which suits both appearances.
  if (!large) return QStringLiteral("font-weight: 600;");
  return QStringLiteral("font-size: 20px; font-weight: 700; color: %1;")
      .arg(k.dark ? k.primary.name() : QStringLiteral("#0b5cad"));
}

// Adds a caption over a value to the row and returns the value label, which refresh fills later.
// The labels have no parent yet; they get one when the row joins a layout installed on a widget.
QLabel* addMetric(QHBoxLayout* row, const QString& caption, const char* name, bool large = false) {
  auto* box = new QVBoxLayout;
  auto* c = new QLabel(caption);
  // The captions share one object name on purpose: the theme handler in build() finds them by it,
  // since no member points to them.
  c->setObjectName("cartMetricCaption");
  c->setStyleSheet(metricSheet(true, false));
  auto* v = new QLabel;
  v->setObjectName(name);
  // Remembers which style the value was given, so that the theme handler can build the same sheet
  // again without knowing which total is the large one.
  v->setProperty("largeMetric", large);
  v->setStyleSheet(metricSheet(false, large));
  box->addWidget(c);
  box->addWidget(v);
  row->addLayout(box);
  return v;
}

// A field with the focus is left alone, because setText would move the cursor and drop the
// selection under the cashier's hands. An equal text is skipped too. setText does not emit
// textEdited, so writing here never comes back as a user's edit.
void setIfIdle(QLineEdit* edit, const QString& text) {
  if (!edit->hasFocus() && edit->text() != text) edit->setText(text);
}

}  // namespace

CartPage::CartPage(CartArgs args, QWidget* parent) : QWidget(parent) {
  setObjectName("cartPage");
  state_ = new CartPageState(std::move(args), this);
  state_->host = std::make_shared<WidgetScreenHost>(this, state_->api());
  CartDialogs& d = state_->dialogs;
  // The closures stay with the state and may be called late; the QPointer turns null when the page
  // is destroyed, and each dialog then answers with no value, or false for the confirmation,
  // instead of opening on a dead parent.
  QPointer<CartPage> self(this);
  d.unit = [self](BasketLine line, std::string currency, double rate, QString label) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    const QString title = "Mesure · " + QString::fromStdString(catalog_cache::textOf(line.product.value("name", Json())));
    co_return co_await sale_page::unitSheet(self, line.product, currency, rate, label, title, line.unit.value("id", Json()));
  };
  d.rebate = [self](BasketLine line, std::string currency, QString label, double rate,
                    double maxPercent) -> QCoro::Task<std::optional<double>> {
    if (!self) co_return std::nullopt;
    co_return co_await sale_page::windowsArticleRebate(self, line, currency, label, rate, maxPercent);
  };
  d.confirmClear = [self]() -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await sale_page::confirmDialog(self, "Vider cette fiche ?",
                                                "Les articles et les commentaires de ce brouillon seront retirés.",
                                                "Annuler", "Vider la fiche");
  };
  d.notes = [self](QString r, QString c) -> QCoro::Task<std::optional<std::pair<QString, QString>>> {
    if (!self) co_return std::nullopt;
    co_return co_await sale_page::notesDialog(self, r, c);
  };
  d.client = [self](BusinessApi api) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    // A local of the coroutine, so the host lives until the picker has answered.
    WidgetScreenHost host(self, api);
    co_return co_await host.open(Destination::ClientPicker, Json::object());
  };
  d.checkout = [self](CheckoutArgs a, int width) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await openCheckoutDialog(self, a, width);
  };
  // The order counts: refresh writes through the widget pointers that build() sets, so it is
  // neither connected nor called before them.
  build();
  connect(state_, &CartPageState::changed, this, &CartPage::refresh);
  refresh();
}

// The header counts at its full hint and not at its least size, so its buttons and badge are not
// squeezed at the page's least width. With a body that needs 520 px, a header hinting 560 and
// margins of 9 on each side, the result is max(520, 578) = 578. header_ is a layout, and its
// parent widget is the scrolled body.
int CartPage::leastWidth() const {
  const QWidget* body = header_->parentWidget();
  const QMargins margins = body->layout()->contentsMargins();
  return std::max(body->minimumSizeHint().width(), header_->sizeHint().width() + margins.left() + margins.right());
}

// Runs once, from the constructor. Widgets are stacked in the order they are added to the body's
// column; texts, enabled states and visibility that depend on the sale are left to refresh.
void CartPage::build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  // Everything hangs from the top: a basket that grows or shrinks repaints
  // only what moved, not every line in view.
  body->setAttribute(Qt::WA_StaticContents);
  scroll->setWidget(body);
  auto* col = new QVBoxLayout(body);

  auto* header = new QHBoxLayout;
  client_ = new QPushButton;
  client_->setObjectName("cartClient");
  connect(client_, &QPushButton::clicked, this, [this]() { state_->chooseClient(); });
  notes_ = new QToolButton;
  notes_->setObjectName("cartNotes");
  notes_->setText("✎");
  notes_->setToolTip("Commentaires de la fiche");
  connect(notes_, &QToolButton::clicked, this, [this]() { state_->desktopNotes(); });
  folder_ = new QToolButton;
  folder_->setObjectName("cartFolder");
  folder_->setText("☰");
  folder_->setToolTip("Dossier du client");
  connect(folder_, &QToolButton::clicked, this, [this]() {
    if (!state_->client) return;
    const double id = business_api::number(store_record::member(*state_->client, "id"));
    Json args = Json::object();
    args["patient"] = static_cast<std::int64_t>(std::trunc(id));
    WidgetScreenHost(this, state_->api()).open(Destination::PatientRecord, std::move(args));
  });
  cashier_ = new QLabel;
  cashier_->setTextFormat(Qt::PlainText);
  badge_ = new QLabel;
  badge_->setObjectName("cartBadge");
  // A tint under the theme's own text colour, readable in light and dark.
  badge_->setStyleSheet("padding: 2px 8px; border-radius: 8px; background: rgba(25, 118, 210, 0.16);");
  clear_ = new QToolButton;
  clear_->setObjectName("cartClear");
  clear_->setText("⌫");
  clear_->setToolTip("Vider cette fiche");
  connect(clear_, &QToolButton::clicked, this, [this]() { state_->clearDesktopDraft(); });
  header->addWidget(client_);
  header->addWidget(notes_);
  header->addWidget(folder_);
  header->addStretch();
  header->addWidget(cashier_);
  header->addWidget(badge_);
  header->addWidget(clear_);
  col->addLayout(header);
  header_ = header;

  lines_ = new CartLines;
  col->addWidget(lines_);
  empty_ = new QLabel("Recherchez un article pour commencer la vente.");
  empty_->setObjectName("cartEmpty");
  col->addWidget(empty_);

  auto* totals = new QHBoxLayout;
  articles_ = addMetric(totals, "ARTICLES", "cartArticles");
  subtotal_ = addMetric(totals, "SOUS-TOTAL", "cartSubtotal");
  rebates_ = addMetric(totals, "RABAIS", "cartRebates");
  toPay_ = addMetric(totals, "À PAYER", "cartToPay", true);
  paid_ = addMetric(totals, "PAYÉ", "cartPaid");
  col->addLayout(totals);
  // A basket kept open while the cashier picks the other appearance takes it.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] {
    // Captions are found by their shared name; the values are listed by their pointers and each
    // tells its own size through the property set in addMetric.
    for (QLabel* caption : findChildren<QLabel*>("cartMetricCaption"))
      desktop_ui::setSheet(caption, metricSheet(true, false));
    for (QLabel* value : {articles_, subtotal_, rebates_, toPay_, paid_})
      desktop_ui::setSheet(value, metricSheet(false, value->property("largeMetric").toBool()));
  });

  editing_ = new QWidget;
  auto* edit = new QVBoxLayout(editing_);
  edit->setContentsMargins(0, 0, 0, 0);
  balance_ = new QLabel;
  balance_->setObjectName("cartBalance");
  balance_->setStyleSheet("font-weight: 600;");
  edit->addWidget(balance_);
  auto* tender = new QHBoxLayout;
  tender->addWidget(new QLabel("GDES"));
  tenderBase_ = new QLineEdit(state_->tenderBase);
  tenderBase_->setObjectName("tenderBase");
  tender->addWidget(tenderBase_);
  usdCaption_ = new QLabel("USD");
  usdCaption_->setObjectName("tenderUsdCaption");
  tender->addWidget(usdCaption_);
  tenderUsd_ = new QLineEdit(state_->tenderUsd);
  tenderUsd_->setObjectName("tenderUsd");
  tender->addWidget(tenderUsd_);
  edit->addLayout(tender);
  // tenderBase is a plain field whose assignment announces nothing, so the page refreshes itself
  // to bring the balance up to date. textEdited fires for typing only, so refresh's own setText
  // cannot start this again.
  connect(tenderBase_, &QLineEdit::textEdited, this, [this](const QString& t) {
    state_->tenderBase = t;
    refresh();
  });
  connect(tenderUsd_, &QLineEdit::textEdited, this, [this](const QString& t) {
    state_->tenderUsd = t;
    refresh();
  });
  // Left empty here: refresh adds, reuses and removes the buttons as the proposed amounts change.
  tenderButtons_ = new QWidget;
  tenderButtons_->setObjectName("tenderButtons");
  new QHBoxLayout(tenderButtons_);
  tenderButtons_->layout()->setContentsMargins(0, 0, 0, 0);
  edit->addWidget(tenderButtons_);

  rebateRow_ = new QWidget;
  auto* rebate = new QHBoxLayout(rebateRow_);
  rebate->setContentsMargins(0, 0, 0, 0);
  rebate->addWidget(new QLabel("RABAIS %"));
  percent_ = new QLineEdit(state_->discountPercentField);
  percent_->setObjectName("rebatePercentField");
  rebate->addWidget(percent_);
  auto* upArrow = new QToolButton;
  upArrow->setObjectName("rebateUp");
  upArrow->setArrowType(Qt::UpArrow);
  auto* downArrow = new QToolButton;
  downArrow->setObjectName("rebateDown");
  downArrow->setArrowType(Qt::DownArrow);
  rebate->addWidget(upArrow);
  rebate->addWidget(downArrow);
  rebateCaption_ = new QLabel;
  rebateCaption_->setObjectName("rebateAmountCaption");
  rebate->addWidget(rebateCaption_);
  amount_ = new QLineEdit(state_->discountAmountField);
  amount_->setObjectName("rebateAmountField");
  rebate->addWidget(amount_);
  // Typing in either rebate field goes to the state first. The two connections further down, which
  // copy the result to the other field, rely on being made after these, since Qt calls slots in
  // the order they were connected.
  connect(percent_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->typePercent(t); });
  connect(amount_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->typeAmount(t); });
  // Both fields are written directly: a click on an arrow can leave the focus in one of them, and
  // refresh would then skip that field and keep its old figure on screen.
  connect(upArrow, &QToolButton::clicked, this, [this]() {
    state_->stepPercent(1);
    percent_->setText(state_->discountPercentField);
    amount_->setText(state_->discountAmountField);
  });
  connect(downArrow, &QToolButton::clicked, this, [this]() {
    state_->stepPercent(-1);
    percent_->setText(state_->discountPercentField);
    amount_->setText(state_->discountAmountField);
  });
  // Only the opposite field is rewritten. Writing back the one being typed in would move its
  // cursor at each key.
  connect(percent_, &QLineEdit::textEdited, this, [this]() { amount_->setText(state_->discountAmountField); });
  connect(amount_, &QLineEdit::textEdited, this, [this]() { percent_->setText(state_->discountPercentField); });
  edit->addWidget(rebateRow_);

  auto* payRow = new QHBoxLayout;
  pay_ = new QPushButton;
  pay_->setObjectName("cartPay");
  pay_->setMinimumHeight(40);
  pay_->setStyleSheet("font-weight: 700;");
  connect(pay_, &QPushButton::clicked, this, [this]() { state_->pay(); });
  modeMenu_ = new QToolButton;
  modeMenu_->setObjectName("cartModeMenu");
  modeMenu_->setArrowType(Qt::DownArrow);
  modeMenu_->setToolTip("Choisir le mode de paiement");
  mode_ = new QPushButton;
  mode_->setObjectName("cartMode");
  connect(modeMenu_, &QToolButton::clicked, this, [this]() { state_->chooseDesktopPayment(); });
  connect(mode_, &QPushButton::clicked, this, [this]() { state_->chooseDesktopPayment(); });
  payRow->addWidget(pay_, 1);
  payRow->addWidget(modeMenu_);
  payRow->addWidget(mode_);
  edit->addLayout(payRow);
  error_ = new QLabel;
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName("cartError");
  error_->setWordWrap(true);
  error_->setStyleSheet("color: #d32f2f;");
  edit->addWidget(error_);
  col->addWidget(editing_);

  // An empty place for the checkout page, which refresh puts in when a quote appears and takes out
  // when it goes.
  checkoutBox_ = new QVBoxLayout;
  col->addLayout(checkoutBox_);
  col->addStretch();
}

// The order is that of the table's headers, since CartLines pairs cells and columns by position
// alone: cell 0 falls under "Service" and cell 7 under the untitled pictures column. The remove
// button and the name are missing here because they sit inside the service cell.
std::vector<QWidget*> CartPage::LineRow::cells() const {
  return {service, unit, quantity, price, total, percent, rebate, images};
}

namespace {

// What a row's widgets are made from and never change afterwards.
std::string rowKey(const BasketLine& line) {
  // Tells whether a row can go on serving a line. Product 12 in unit 3 gives 12|3| followed by the
  // two names, so a renamed product or another unit asks for a new binding, while a changed
  // quantity or rebate keeps the row. Two lines for the same product and unit have equal keys and
  // are told apart by their order.
  return line.product.value("id", Json()).dump() + "|" + line.unit.value("id", Json()).dump() + "|" +
         catalog_cache::textOf(line.product.value("name", Json())) + "|" +
         catalog_cache::textOf(line.unit.value("name", Json()));
}

}  // namespace

// Gives -1 for a row that is no longer shown, and also for one whose place lies past the end of
// the state's lines, which can be shorter than rows_ until the next refresh. Callers must check
// before indexing.
int CartPage::indexOf(const LineRow* row) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].get() == row) return i < state_->lines().size() ? static_cast<int>(i) : -1;
  return -1;
}

// Builds the widgets and connections only; it holds nothing of a particular line. bindRow and
// updateRow fill it, which is what lets a row be used again for another product.
std::shared_ptr<CartPage::LineRow> CartPage::makeRow() {
  auto row = std::make_shared<LineRow>();
  // The click handlers belong to the row's own widgets, so they hold the row weakly and do not
  // prolong its life; once the row is gone, at() answers -1 and the click does nothing.
  const std::weak_ptr<LineRow> weak = row;
  // The row's place is looked up at each click: rows before it may have gone.
  auto at = [this, weak]() -> int {
    const auto r = weak.lock();
    return r ? indexOf(r.get()) : -1;
  };
  row->service = new QWidget;
  auto* sRow = new QHBoxLayout(row->service);
  sRow->setContentsMargins(0, 0, 0, 0);
  row->remove = new QToolButton;
  row->remove->setText("✕");
  connect(row->remove, &QToolButton::clicked, this, [this, at]() {
    if (const int i = at(); i >= 0) state_->removeDesktopLine(static_cast<std::size_t>(i));
  });
  sRow->addWidget(row->remove);
  row->name = new ElidedLabel;
  sRow->addWidget(row->name, 1);
  row->unit = new ElidedButton;
  connect(row->unit, &QPushButton::clicked, this, [this, at]() {
    if (const int i = at(); i >= 0) state_->changeDesktopUnit(static_cast<std::size_t>(i));
  });
  row->quantity = new WindowsQuantityField(1, 0.001, !state_->locked(), [this, at](std::optional<double> q) {
    if (const int i = at(); i >= 0) state_->setQuantity(static_cast<std::size_t>(i), q);
  });
  row->price = new QLabel;
  row->price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->total = new QLabel;
  row->total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->total->setStyleSheet("font-weight: 700;");
  row->percent = new QPushButton;
  row->rebate = new QPushButton;
  // Percentage and amount are two views of one rebate, so both buttons open the same editor.
  for (QPushButton* b : {row->percent, row->rebate}) {
    connect(b, &QPushButton::clicked, this, [this, at]() {
      if (const int i = at(); i >= 0) state_->editRebate(static_cast<std::size_t>(i));
    });
  }
  // Always enabled: the pictures may be looked at while the payment runs.
  row->images = new QToolButton;
  row->images->setText("▣");
  row->images->setToolTip("Images du produit");
  connect(row->images, &QToolButton::clicked, this, [this, at]() {
    const int i = at();
    if (i < 0) return;
    auto* dialog = new WindowsProductDialog(state_->api(), state_->lines()[static_cast<std::size_t>(i)].product, true, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal without a nested event loop (the static open() waits).
    dialog->QDialog::open();
  });
  // Comes last because it reads the finished cell pointers and makes the box their parent. From
  // here the box owns the cells, and deleting it deletes them.
  row->box = new CartLineRow(lines_, row->cells());
  return row;
}

// Writes what the key covers, plus the starting quantity. It runs when a row is given to a line,
// new or recycled; prices, rebates and enabled states follow in updateRow at each refresh.
void CartPage::bindRow(LineRow& row, const BasketLine& line) {
  row.key = rowKey(line);
  const QString name = QString::fromStdString(catalog_cache::textOf(line.product.value("name", Json())));
  row.remove->setToolTip(plain_text::toolTip("Supprimer " + name));
  row.name->setText(name);
  row.name->setToolTip(plain_text::toolTip(name));
  // The cast holds because makeRow builds the unit button as an ElidedButton. Going through
  // setFullText also replaces the tooltip and the hint left by an earlier line.
  static_cast<ElidedButton*>(row.unit)->setFullText(QString::fromStdString(catalog_cache::textOf(line.unit.value("name", Json()))));
  row.quantity->reset(line.quantity);
}

void CartPage::retireRow(const std::shared_ptr<LineRow>& row) {
  // Nameless at once, so that no one finds a line's widgets by name twice.
  for (QWidget* named : std::initializer_list<QWidget*>{row->remove, row->name}) named->setObjectName(QString());
  // The remove button and the name were handled apart because they are inside the service cell and
  // not cells themselves.
  for (QWidget* cell : row->cells()) cell->setObjectName(QString());
  row->box->hide();
  row->key.clear();
  // Needed for reuse: nameRow skips a row whose index is unchanged, so a row retired from place 2
  // and taken again for place 2 would stay nameless if it still held 2.
  row->index = -1;
  // Rows wait for the next lines; past a few, they go later (the click that
  // removed the line may still be running in one).
  if (spare_.size() < 64)
    spare_.push_back(row);
  else
    row->box->deleteLater();
}

void CartPage::nameRow(LineRow& row, std::size_t index) {
  const int i = static_cast<int>(index);
  if (row.index == i) return;
  row.index = i;
  row.remove->setObjectName(QString("lineRemove%1").arg(i));
  row.name->setObjectName(QString("lineName%1").arg(i));
  row.unit->setObjectName(QString("lineUnit%1").arg(i));
  row.quantity->setObjectName(QString("lineQuantity%1").arg(i));
  row.price->setObjectName(QString("linePrice%1").arg(i));
  row.total->setObjectName(QString("lineTotal%1").arg(i));
  row.percent->setObjectName(QString("linePercent%1").arg(i));
  row.rebate->setObjectName(QString("lineRebate%1").arg(i));
  row.images->setObjectName(QString("lineImages%1").arg(i));
}

namespace {

// The result tells whether the text changed, which updateRow passes on as a possible change of
// size. Skipping an equal text spares a label the repaint and the row a new measure.
bool setShown(QLabel* label, const QString& text) {
  if (label->text() == text) return false;
  label->setText(text);
  return true;
}

bool setShown(QPushButton* button, const QString& text) {
  if (button->text() == text) return false;
  button->setText(text);
  return true;
}

}  // namespace

// Brings a row in line with the state and returns true if one of its four amounts shows a new
// text, so that the table measures it again. The index must be valid in the state's lines, as it
// is right after syncLines has matched rows_ to them.
bool CartPage::updateRow(LineRow& row, std::size_t index) {
  const BasketLine& line = state_->lines()[index];
  const bool locked = state_->locked();
  const bool rebates = store_record::isTrue(state_->settings(), "line_discount_allowed");
  const std::string currency = state_->currency();
  const double rate = state_->rate();
  row.remove->setEnabled(!locked);
  row.unit->setEnabled(!locked);
  row.quantity->setFieldEnabled(!locked);
  row.quantity->setValue(line.quantity);
  bool resized = setShown(row.price, amountText(line.price(currency, rate)));
  // The call stands before the || so that it runs even when an earlier text has changed; the other
  // way round, the first change would leave the remaining amounts stale.
  resized = setShown(row.total, amountText(state_->lineTotal(index))) || resized;
  // A rebate given as an amount shows 0.00 here, while the rebate column beside it shows its value
  // for either type.
  resized = setShown(row.percent, line.discountType == "percent" ? amountText(line.discount) : "0.00") || resized;
  resized = setShown(row.rebate, amountText(line.rebate(currency, rate))) || resized;
  row.percent->setEnabled(!locked && rebates);
  row.rebate->setEnabled(!locked && rebates);
  return resized;
}

// Lines keep their order: each line takes the next row built for the same
// product and unit, rows passed over belong to lines that left and wait for
// new lines, and a line without a row takes a waiting one or a new one.
void CartPage::syncLines() {
  const std::vector<BasketLine>& lines = state_->lines();
  std::vector<std::shared_ptr<LineRow>> next(lines.size());
  std::vector<bool> kept(rows_.size(), false);
  std::size_t from = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string key = rowKey(lines[i]);
    // The search resumes after the last row matched and never goes back. With rows A, B, C and
    // lines A, C, A takes row 0, C passes over B and takes row 2, and B is retired. With lines C,
    // A, C takes row 2 and nothing is left for A, which is then bound to a waiting row. A line
    // that finds no match leaves the starting point where it was.
    for (std::size_t j = from; j < rows_.size(); ++j) {
      if (rows_[j]->key == key) {
        next[i] = rows_[j];
        kept[j] = true;
        from = j + 1;
        break;
      }
    }
  }
  // Before new rows are sought, so that the rows just freed can serve the lines that have none.
  for (std::size_t j = 0; j < rows_.size(); ++j)
    if (!kept[j]) retireRow(rows_[j]);
  std::vector<CartLineRow*> boxes;
  boxes.reserve(lines.size());
  std::vector<CartLineRow*> shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::shared_ptr<LineRow>& row = next[i];
    const bool fresh = !row;
    if (fresh) {
      if (spare_.empty()) {
        row = makeRow();
      } else {
        row = std::move(spare_.back());
        spare_.pop_back();
      }
      // A kept row needs no binding: its key matched, so its names are already right.
      bindRow(*row, lines[i]);
      shown.push_back(row->box);
    }
    boxes.push_back(row->box);
  }
  // Replaced before the loop below, which takes a row and its line by the same index.
  rows_ = std::move(next);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    nameRow(*rows_[i], i);
    // updateRow comes first so that it always runs. A freshly bound row is reported even if its
    // amounts happen to equal those of its former line, because its names changed and its old
    // measure no longer counts.
    if (updateRow(*rows_[i], i) || shown.end() != std::find(shown.begin(), shown.end(), rows_[i]->box))
      lines_->rowChanged(rows_[i]->box);
  }
  // Shown before they are measured: a hidden cell counts as empty.
  for (CartLineRow* box : shown) box->show();
  // Measures the rows reported above and places them at once, without waiting for the pass that
  // rowChanged has queued.
  lines_->setRows(std::move(boxes));
}

// Rewrites the page from the state and can be called at any time after build(). It runs on the
// state's changed signal and after typing in the tender fields, so the steps below skip work where
// nothing has changed and spare the field in use.
void CartPage::refresh() {
  const bool locked = state_->locked();
  const bool busy = state_->busy;
  const QString label = state_->label();
  // A quantity change keeps the fields (the cashier may be typing in one).
  syncLines();
  client_->setText(state_->clientName());
  client_->setEnabled(!locked);
  notes_->setEnabled(!locked);
  folder_->setEnabled(!locked && state_->client.has_value());
  const Json& cashier = store_record::member(state_->settings(), "cashier");
  cashier_->setText(cashier.is_null() ? QString() : "AG : " + QString::fromStdString(catalog_cache::textOf(cashier)));
  badge_->setText(state_->convertedSession() < 1 ? QStringLiteral("Nouvelle fiche")
                                                 : QString("Fiche #%1").arg(state_->convertedSession()));
  clear_->setEnabled(!locked && !state_->lines().empty());
  empty_->setVisible(state_->lines().empty());

  const double toPay = state_->toPay();
  articles_->setText(QString::fromStdString(sale_page::wholeOrShortest(state_->articles())));
  subtotal_->setText(label + " " + amountText(state_->subtotal()));
  rebates_->setText(label + " " + amountText(state_->lineRebates() + state_->basketRebate()));
  toPay_->setText(label + " " + amountText(toPay));
  paid_->setText(label + " 0.00");

  // The quote decides between the two modes: without one the editing area is shown, with one it is
  // hidden and the checkout page is made further down.
  const bool held = state_->quote.has_value();
  editing_->setVisible(!held);
  balance_->setText(state_->tenderCaption(toPay) + "  " + state_->tenderAmount(toPay));
  setIfIdle(tenderBase_, state_->tenderBase);
  setIfIdle(tenderUsd_, state_->tenderUsd);
  tenderBase_->setEnabled(!busy);
  tenderUsd_->setEnabled(!busy);
  tenderUsd_->setVisible(state_->usdPaymentAllowed());
  usdCaption_->setVisible(state_->usdPaymentAllowed());
  std::vector<double> buttons = state_->tenderButtons(toPay);
  if (buttons != shownButtons_) {
    // The buttons stay and take the new amounts: a new button would be
    // polished and laid out again at each change of the basket.
    shownButtons_ = buttons;
    QLayout* row = tenderButtons_->layout();
    // Surplus buttons go from the end: with four buttons and three amounts, the fourth leaves.
    while (row->count() > static_cast<int>(buttons.size())) {
      QLayoutItem* item = row->takeAt(row->count() - 1);
      if (item->widget()) {
        // Hidden at once but deleted later, since its own click may be what led here. takeAt hands
        // over the layout item, which does not own the widget, so the two are disposed of
        // separately.
        item->widget()->hide();
        item->widget()->deleteLater();
      }
      delete item;
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      // With three buttons and five amounts, places 0 to 2 are reused and 3 and 4 get new buttons,
      // connected once.
      auto* b = i < static_cast<std::size_t>(row->count()) ? qobject_cast<QPushButton*>(row->itemAt(static_cast<int>(i))->widget())
                                                         : nullptr;
      if (!b) {
        b = new QPushButton;
        // The amount is read from the property at the click and not captured, because the same
        // button is given other amounts later.
        connect(b, &QPushButton::clicked, this, [this, b]() { state_->pressTender(b->property("tender").toDouble()); });
        row->addWidget(b);
      }
      b->setProperty("tender", buttons[i]);
      b->setText(QString::fromStdString(sale_page::wholeOrShortest(buttons[i])));
    }
  }
  tenderButtons_->setEnabled(!busy);
  rebateRow_->setVisible(store_record::isTrue(state_->settings(), "discount_allowed"));
  rebateRow_->setEnabled(!busy);
  rebateCaption_->setText("RABAIS " + label);
  setIfIdle(percent_, state_->discountPercentField);
  setIfIdle(amount_, state_->discountAmountField);
  pay_->setText(busy ? QStringLiteral("Vérification…") : QStringLiteral("✓ TERMINER"));
  // Payment needs at least one line and no quantity marked invalid, and is closed while the state
  // is busy.
  pay_->setEnabled(!busy && !state_->lines().empty() && state_->invalidQuantities.empty());
  mode_->setText(state_->paymentButtonText());
  mode_->setEnabled(!busy);
  modeMenu_->setEnabled(!busy);
  error_->setVisible(state_->error.has_value());
  error_->setText(state_->error.value_or(QString()));

  // Made once for a quote: later refreshes find checkout_ set and leave the page as it is, with
  // whatever was entered in it. The callbacks check the page pointer because they may run after
  // this page has gone.
  if (held && !checkout_) {
    QPointer<CartPage> self(this);
    checkout_ = new CheckoutPage(
        state_->inlineCheckout(),
        [self](Json receipt) {
          if (self) self->state_->checkoutCompleted(std::move(receipt));
        },
        [self]() {
          if (self) self->state_->closeCheckout();
        });
    checkout_->setMinimumHeight(520);
    checkoutBox_->addWidget(checkout_);
  } else if (!held && checkout_) {
    // The refresh may come from one of the checkout page's own callbacks, so it is deleted once
    // control is back in the event loop. The pointer is cleared now, so that the next quote builds
    // a new page.
    checkout_->deleteLater();
    checkout_ = nullptr;
  }
}

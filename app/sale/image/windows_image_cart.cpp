/*
 * Shows a sale's basket on top of a CartPageState that holds the data, and supplies the folding
 * panel used for payment mode and rebate. User actions go from the widgets to the state; its
 * changed() signal comes back to refresh(), which is the one place that brings the rows, fields
 * and buttons in line again. On each pass the change tracker compares the lines with its last
 * snapshot first, then rows are built or dropped if needed, then their figures and highlight are
 * written. A newly marked line is scrolled into view afterwards, from the event loop. The state
 * must be valid before construction and outlive the widget, since the handlers use it unchecked.
 */
#include "app/sale/image/windows_image_cart.h"

#include <cmath>

#include <QComboBox>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVariantAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/sale_dialogs.h"
#include "app/sale/sale_icons.h"
#include "app/sale/image/sale_page_image_helpers.h"
#include "app/sale/sale_rules.h"
#include "app/sale/basket/windows_quantity_field.h"
#include "app/sale/image/windows_image_catalogue.h"
#include "app/sale/image/windows_image_client_picker.h"
#include "app/sale/image/windows_image_payment.h"
#include "app/ui/shell_icons.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"
#include "app/ui/desktop_ui.h"

namespace {

// Used both to fix the height of a row and to compute where a row starts when scrolling, so the
// rows must stay equally high and without spacing between them.
constexpr int kRowHeight = 64;
const QColor kBlue(0x25, 0x63, 0xeb);

using store_record::member;

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// A basket row's style sheets in the appearance in use: the light rows keep
// their own blues and slates; the dark ones take the theme's roles.
struct RowLook {
  QString row, unit, change, rebate;
};

// Picks the four style sheets for one row. The #image-cart-row selector keeps the background and
// borders on the row's frame; without it the labels inside would inherit them.
RowLook rowLook(const mobile_theme::Theme& t, bool lit) {
  if (!t.scheme.dark) {
    return {.row = lit ? QStringLiteral("#image-cart-row { background: #eff6ff; border-left: 3px solid #2563eb; border-bottom: 1px solid #e2e8f0; }")
                       : QStringLiteral("#image-cart-row { background: transparent; border-bottom: 1px solid #e2e8f0; }"),
            .unit = QStringLiteral("color: #64748b; font-size: 11px;"),
            .change = QStringLiteral("color: #2563eb; font-size: 10px; font-weight: 700;"),
            .rebate = QStringLiteral("color: #dc2626; font-size: 10px;")};
  }
  const auto& k = t.scheme;
  const QString line = k.outlineVariant.name();
  // The multi-argument arg() fills %1, %2 and %3 in one pass: container colour, accent for the
  // left edge, then the divider. An unlit row needs just the divider colour.
  return {.row = lit ? QStringLiteral("#image-cart-row { background: %1; border-left: 3px solid %2; border-bottom: 1px solid %3; }")
                           .arg(k.primaryContainer.name(), k.primary.name(), line)
                     : QStringLiteral("#image-cart-row { background: transparent; border-bottom: 1px solid %1; }").arg(line),
          .unit = QStringLiteral("color: %1; font-size: 11px;").arg(k.onSurfaceVariant.name()),
          .change = QStringLiteral("color: %1; font-size: 10px; font-weight: 700;").arg(k.primary.name()),
          .rebate = QStringLiteral("color: %1; font-size: 10px;").arg(k.error.name())};
}

using desktop_ui::setSheet;

// A width of 0 leaves the label free to stretch; a positive one fixes it, so a column heading can
// line up with the figures below. Vertical centring is added to whatever horizontal alignment is
// passed.
QLabel* caption(const QString& text, int width = 0, Qt::Alignment align = Qt::AlignLeft) {
  auto* label = new QLabel(text);
  label->setStyleSheet(QStringLiteral("color: #64748b; font-size: 11px; font-weight: 600;"));
  label->setAlignment(align | Qt::AlignVCenter);
  if (width > 0) label->setFixedWidth(width);
  return label;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fold

ImageFold::ImageFold(const QString& title, const QIcon& icon, QWidget* content, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("image-fold"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new QPushButton;
  header_->setObjectName(QStringLiteral("image-fold-header"));
  // A click toggles the checked flag by itself, but the fold follows open_ and setOpen() writes
  // the flag again, so the two agree afterwards.
  header_->setCheckable(true);  // reports the open state to accessibility
  header_->setFixedHeight(36);
  header_->setAccessibleName(title);
  header_->setStyleSheet(QStringLiteral("QPushButton { border: none; border-bottom: 1px solid #e2e8f0; background: transparent; text-align: left; }"));
  auto* h = new QHBoxLayout(header_);
  h->setContentsMargins(12, 0, 10, 0);
  auto* iconLabel = new QLabel;
  iconLabel->setPixmap(icon.pixmap(16, 16));
  h->addWidget(iconLabel);
  auto* text = new QLabel(title);
  QFont font = text->font();
  font.setPointSize(13);
  font.setWeight(QFont::DemiBold);
  text->setFont(font);
  h->addWidget(text, 1);
  chevron_ = new QLabel;
  chevron_->setFixedSize(24, 24);
  chevron_->setAlignment(Qt::AlignCenter);
  chevron_->setStyleSheet(QStringLiteral("background: #f1f5f9; border-radius: 6px;"));
  h->addWidget(chevron_);
  layout->addWidget(header_);
  body_ = new QWidget;
  body_->setObjectName(QStringLiteral("image-fold-body"));
  auto* b = new QVBoxLayout(body_);
  b->setContentsMargins(10, 10, 10, 10);
  // The content may be null, which gives a fold with an empty body. Otherwise the layout hands it
  // to the body as a child, and it is destroyed with the fold.
  if (content) b->addWidget(content);
  layout->addWidget(body_);
  turn_ = new QVariantAnimation(this);
  turn_->setDuration(140);
  // Each animation step repaints the chevron at the interpolated angle, which also records that
  // angle as the starting point for a reversal.
  connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { paintChevron(value.toDouble()); });
  connect(header_, &QPushButton::clicked, this, [this] { setOpen(!open_); });
  // Hidden directly instead of through setOpen(), as open_ is already false. The chevron still
  // needs a first painting, or its label would stay empty until the first click.
  body_->setVisible(false);
  paintChevron(0);
}

// Shows or hides the body at once; just the chevron is animated. Calling it with the state already
// in force is harmless: a running turn is cut short and the chevron jumps to its final angle.
void ImageFold::setOpen(bool open) {
  const bool changed = open_ != open;
  open_ = open;
  header_->setChecked(open);
  body_->setVisible(open);
  // The chevron turns half a turn, down when closed and up when open.
  const double target = open ? 180 : 0;
  // A fold that is not on screen gets its final angle directly, since nobody would see the turn.
  if (!changed || !isVisible()) {
    turn_->stop();
    paintChevron(target);
    return;
  }
  turn_->stop();
  // Starting from the angle last painted keeps a quick second click smooth: closing when the
  // chevron has reached 90 degrees runs from 90 to 0 instead of jumping to 180 first.
  turn_->setStartValue(chevronAngle_);
  turn_->setEndValue(target);
  turn_->start();
}

// Draws the icon rotated about its centre into a fresh transparent pixmap and puts that in the
// label. It always starts from the unrotated icon, so repeated turns don't blur it.
void ImageFold::paintChevron(double angle) {
  chevronAngle_ = angle;
  const qreal ratio = devicePixelRatioF();
  QPixmap drawn = shell_icons::pixmap(QStringLiteral("arrow_drop_down"), kBlue, 20, ratio);
  // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 1.5 it holds
  // 30 by 30 pixels, while the painter still works in a 20 by 20 square.
  QPixmap turned(QSize(20, 20) * ratio);
  turned.setDevicePixelRatio(ratio);
  turned.fill(Qt::transparent);
  QPainter painter(&turned);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Moving the origin to the middle of the square before rotating makes the arrow turn in place;
  // drawing from -10 to 10 then centres it on that origin.
  painter.translate(10, 10);
  painter.rotate(angle);
  painter.drawPixmap(QRectF(-10, -10, 20, 20), drawn, QRectF(drawn.rect()));
  // Painting must be finished before the pixmap is handed to the label.
  painter.end();
  chevron_->setPixmap(turned);
}

// ---------------------------------------------------------------------------
// Change tracking

namespace windows_image_cart {

// Product 12 in unit 3 gives "12|3". The same product in another unit is therefore a separate row,
// with its own highlight and minimum quantity.
std::string lineKey(const BasketLine& line) {
  return catalog_cache::textOf(member(line.product, "id")) + "|" + catalog_cache::textOf(member(line.unit, "id"));
}

// Two equal signatures mean the line looks unchanged to the tracker. The price is taken in the
// given currency and rate, so a change of either can mark lines as modified although nobody edited
// them.
std::string lineSignature(const BasketLine& line, const std::string& currency, double rate) {
  const double price = line.price(currency, rate);
  // A percentage is turned into an amount first: 2 pieces at 10 with 15 percent give a rebate of 3
  // and the signature "2|10|3". Replacing that by a fixed rebate of 3 gives the same text and
  // marks nothing.
  const double rebate = line.discountType == "percent" ? line.quantity * price * line.discount / 100 : line.discount;
  return business_api::shortestText(line.quantity) + "|" + business_api::shortestText(price) + "|" +
         business_api::shortestText(rebate);
}

// Compares each line with the snapshot of the previous call and then replaces the snapshot, so a
// change is reported once. Call it once per refresh; a second call with the same lines would
// normally find nothing new.
bool ChangeTracker::update(const std::vector<BasketLine>& lines, const std::string& currency, double rate) {
  std::map<std::string, std::string> next;
  std::optional<std::string> marked;
  QString word;
  for (const BasketLine& line : lines) {
    const std::string key = lineKey(line);
    const std::string signature = lineSignature(line, currency, rate);
    next[key] = signature;
    // The first call just records the lines, so a basket that opens already filled shows no row as
    // added.
    if (!taken) continue;
    auto it = signatures.find(key);
    if (it == signatures.end()) {
      // If several lines differ at once, the last one in basket order wins, as each match
      // overwrites the one before.
      marked = key;
      word = QStringLiteral("Ajouté");
    } else if (it->second != signature) {
      marked = key;
      word = QStringLiteral("Modifié");
    }
  }
  signatures = std::move(next);
  taken = true;
  // With nothing new, the earlier mark and its label stay, so a refresh for another reason, such
  // as a new client, doesn't put the highlight out. Removing a line isn't a mark either: its key
  // is merely absent from the new snapshot.
  if (!marked) return false;
  changedLine = marked;
  label = word;
  return true;
}

}  // namespace windows_image_cart

// ---------------------------------------------------------------------------
// Basket

WindowsImageCart::WindowsImageCart(CartPageState* state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("image-cart"));
  // A default that can be replaced from outside, since chooseClient() calls whatever is stored
  // here at the time of the click.
  pickClient = [](QWidget* p, BusinessApi api, std::optional<Json> current) {
    return WindowsImageClientPicker::choose(p, std::move(api), std::move(current));
  };
  state_->host = std::make_shared<WidgetScreenHost>(this, state_->api());
  // Rows kept while the cashier picks the other appearance take it.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, this, [this] {
    // The highlight is read back from the property that updateRows() stores on the row, so
    // changing the theme recolours the rows without touching the tracker.
    for (Row& row : rows_) styleRow(row, row.widget->property("highlighted").toBool());
  });
  CartDialogs& d = state_->dialogs;
  // The state keeps these dialog functions and may call them after this widget is gone. The
  // QPointer turns null by then, and each function answers with an empty result instead of opening
  // a dialog on a dead parent.
  QPointer<WindowsImageCart> self(this);
  d.rebate = [self](BasketLine line, std::string currency, QString label, double rate,
                    double maxPercent) -> QCoro::Task<std::optional<double>> {
    if (!self) co_return std::nullopt;
    co_return co_await sale_page::windowsArticleRebate(self, line, currency, label, rate, maxPercent);
  };
  d.notes = [self](QString r, QString c) -> QCoro::Task<std::optional<std::pair<QString, QString>>> {
    if (!self) co_return std::nullopt;
    co_return co_await sale_page::notesDialog(self, r, c);
  };
  d.checkout = [self](CheckoutArgs a, int width) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await sale_page::openImageCheckout(self, std::move(a), width);
  };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget;
  // The 6-px margins above and below leave 34 px for the controls.
  header->setFixedHeight(34 + 12);
  auto* h = new QHBoxLayout(header);
  h->setContentsMargins(12, 6, 12, 6);
  auto* title = new QLabel(QStringLiteral("Nouvelle fiche"));
  title->setStyleSheet(QStringLiteral("font-weight: 700;"));
  h->addWidget(title);
  history_ = sale_page::imageHistoryButton([this] {
    // The callback is tested at each click, so it may be set after construction or left empty.
    if (onHistory) onHistory();
  });
  h->addWidget(history_);
  client_ = new QPushButton;
  client_->setObjectName(QStringLiteral("image-cart-client"));
  client_->setIcon(sale_icons::icon(QStringLiteral("person"), kBlue, 16));
  windows_desktop_style::setButtonKind(client_, windows_desktop_style::ButtonKind::Outlined);
  connect(client_, &QPushButton::clicked, this, [this] { chooseClient(); });
  h->addWidget(client_, 1);
  notes_ = new QToolButton;
  notes_->setObjectName(QStringLiteral("image-cart-notes"));
  notes_->setToolTip(QStringLiteral("Notes de la fiche"));
  notes_->setAutoRaise(true);
  notes_->setIcon(shell_icons::icon(QStringLiteral("description"), QColor(0x33, 0x41, 0x55), 18));
  connect(notes_, &QToolButton::clicked, this, [this] { state_->desktopNotes(); });
  h->addWidget(notes_);
  layout->addWidget(header);

  auto* captions = new QHBoxLayout;
  captions->setContentsMargins(12, 2, 12, 2);
  captions->addWidget(caption(QStringLiteral("Article")), 1);
  // The fixed widths 58, 85 and 100 are those of the quantity, price and total cells in makeRow();
  // change them together or the headings drift away from their columns.
  captions->addWidget(caption(QStringLiteral("Qté"), 58));
  captions->addWidget(caption(QStringLiteral("Prix"), 85, Qt::AlignRight));
  captions->addWidget(caption(QStringLiteral("Total"), 100, Qt::AlignRight));
  layout->addLayout(captions);

  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("image-cart-lines"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* rowsHolder = new QWidget;
  // The rows sit on the panel's surface, not on the window's grey.
  rowsHolder->setObjectName(QStringLiteral("image-cart-rows"));
  rowsHolder->setAttribute(Qt::WA_StyledBackground, true);
  rowsHolder->setStyleSheet(QStringLiteral("#image-cart-rows { background: transparent; }"));
  scroll_->viewport()->setAutoFillBackground(false);
  rowsLayout_ = new QVBoxLayout(rowsHolder);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  // The stretch stays the last item of the layout and pushes the rows to the top. rebuildRows()
  // inserts before it.
  rowsLayout_->addStretch(1);
  scroll_->setWidget(rowsHolder);
  layout->addWidget(scroll_, 1);

  invalid_ = new QLabel(QStringLiteral("La quantité doit être au moins 1."));
  invalid_->setObjectName(QStringLiteral("image-cart-invalid"));
  invalid_->setStyleSheet(QStringLiteral("color: #dc2626; padding: 2px 12px;"));
  layout->addWidget(invalid_);
  error_ = new QLabel;
  // Plain text shows the message literally; otherwise Qt could take something in it for markup.
  error_->setTextFormat(Qt::PlainText);
  error_->setObjectName(QStringLiteral("image-cart-error"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #dc2626; padding: 2px 12px;"));
  layout->addWidget(error_);

  // The fold: payment mode (4 parts) and basket rebate (6 parts).
  auto* foldContent = new QWidget;
  auto* foldRow = new QHBoxLayout(foldContent);
  foldRow->setContentsMargins(0, 0, 0, 0);
  foldRow->setSpacing(12);
  auto* modeBox = new QWidget;
  auto* modeColumn = new QVBoxLayout(modeBox);
  modeColumn->setContentsMargins(0, 0, 0, 0);
  modeColumn->addWidget(caption(QStringLiteral("Mode de règlement")));
  mode_ = new QPushButton;
  mode_->setObjectName(QStringLiteral("image-cart-mode"));
  mode_->setFixedHeight(36);
  windows_desktop_style::setButtonKind(mode_, windows_desktop_style::ButtonKind::Outlined);
  connect(mode_, &QPushButton::clicked, this, [this] { state_->chooseDesktopPayment(); });
  modeColumn->addWidget(mode_);
  foldRow->addWidget(modeBox, 4);
  rebateBox_ = new QWidget;
  auto* rebateColumn = new QVBoxLayout(rebateBox_);
  rebateColumn->setContentsMargins(0, 0, 0, 0);
  rebateColumn->addWidget(caption(QStringLiteral("Rabais sur la fiche")));
  auto* rebateRow = new QHBoxLayout;
  rebateType_ = new QComboBox;
  rebateType_->setObjectName(QStringLiteral("image-cart-rebate-type"));
  rebateType_->setFixedSize(106, 36);
  // The order matters: refresh() selects index 0 for an amount and 1 for a percentage, while the
  // handler below goes by the item data.
  rebateType_->addItem(QStringLiteral("Montant"), "amount");
  rebateType_->addItem(QStringLiteral("%"), "percent");
  // activated is sent for a choice by the user and not for setCurrentIndex(), so refresh() can set
  // the box without calling back into the state. The figure already typed is passed on under the
  // new type.
  connect(rebateType_, &QComboBox::activated, this, [this](int index) {
    if (rebateType_->itemData(index).toString() == QStringLiteral("percent"))
      state_->typePercent(state_->discountValue);
    else
      state_->typeAmount(state_->discountValue);
  });
  rebateRow->addWidget(rebateType_);
  rebate_ = new QLineEdit;
  rebate_->setObjectName(QStringLiteral("image-cart-rebate"));
  rebate_->setFixedHeight(36);
  // textEdited likewise ignores setText(), which keeps refresh() from feeding its own text back as
  // an edit.
  connect(rebate_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (state_->discountType == "percent")
      state_->typePercent(text);
    else
      state_->typeAmount(text);
  });
  rebateRow->addWidget(rebate_, 1);
  rebateSuffix_ = new QLabel;
  rebateSuffix_->setObjectName(QStringLiteral("image-cart-rebate-suffix"));
  rebateRow->addWidget(rebateSuffix_);
  rebateColumn->addLayout(rebateRow);
  foldRow->addWidget(rebateBox_, 6);
  fold_ = new ImageFold(QStringLiteral("Règlement et rabais"), sale_icons::icon(QStringLiteral("bar_chart"), kBlue, 16), foldContent);
  layout->addWidget(fold_);

  auto* totals = new QFrame;
  totals->setObjectName(QStringLiteral("image-cart-totals"));
  totals->setStyleSheet(QStringLiteral("#image-cart-totals { border-top: 1px solid #e2e8f0; }"));
  auto* t = new QVBoxLayout(totals);
  t->setContentsMargins(12, 8, 12, 10);
  auto* totalRow = new QHBoxLayout;
  totalRow->addWidget(new QLabel(QStringLiteral("Coût total")));
  totalRow->addStretch(1);
  toPay_ = new QLabel;
  toPay_->setObjectName(QStringLiteral("image-cart-to-pay"));
  toPay_->setStyleSheet(QStringLiteral("color: #1d4ed8; font-size: 24px; font-weight: 800;"));
  totalRow->addWidget(toPay_);
  t->addLayout(totalRow);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  create_ = sale_page::imageGlassAction(QStringLiteral("Créer"), [this] {
    if (onNew) onNew();
  }, 0);
  create_->setObjectName(QStringLiteral("image-cart-create"));
  print_ = sale_page::imageGlassAction(QStringLiteral("Imprimer"), nullptr, 1);
  print_->setObjectName(QStringLiteral("image-cart-print"));
  pay_ = sale_page::imageGlassAction(QStringLiteral("Payer"), [this] { state_->pay(); }, 2);
  pay_->setObjectName(QStringLiteral("image-cart-pay"));
  actions->addWidget(create_);
  actions->addWidget(print_);
  actions->addWidget(pay_, 1);
  t->addLayout(actions);
  layout->addWidget(totals);

  // Lines already in the basket when it opens keep their fractions.
  for (const BasketLine& line : state_->lines())
    if (line.quantity != std::floor(line.quantity)) lenient_.insert(windows_image_cart::lineKey(line));
  connect(state_, &CartPageState::changed, this, &WindowsImageCart::refresh);
  refresh();
}

double WindowsImageCart::minimumFor(const BasketLine& line) const {
  return lenient_.count(windows_image_cart::lineKey(line)) ? 0.001 : 1.0;
}

// Runs the picker and writes the choice to the state. Nothing happens while the state is busy,
// without a picker, or when the choice is cancelled.
QCoro::Task<void> WindowsImageCart::chooseClient() {
  if (state_->busy || !pickClient) co_return;
  // The widget may be destroyed while the picker is open, so the guard is tested before any member
  // is touched again.
  auto guard = receiverGuard(this);
  std::optional<Json> chosen = pickClient(this, state_->api(), state_->client);
  if (!guard || !chosen) co_return;
  // An id of 0 stands for no particular client: the stored one is cleared and the button goes back
  // to "Client comptoir".
  if (business_api::number(member(*chosen, "id")) == 0)
    state_->client.reset();
  else
    state_->client = *chosen;
  Q_EMIT state_->changed();
}

// The rows that still stand for the first lines, in order, are kept: a
// product added at the end builds one row, not the whole basket again. The
// rows stay in the order of the lines, as their widgets are.
void WindowsImageCart::rebuildRows() {
  const bool busy = state_->busy;
  const bool lineRebates = sale_page::switchOn(member(state_->settings(), "line_discount_allowed"));
  const std::vector<BasketLine>& lines = state_->lines();
  std::size_t kept = 0;
  // Counts the leading rows that can stay. With rows A, B, C and B removed, A matches, B's place
  // now holds C, and the count stops at 1: B and C are deleted and C is built anew. The busy flag
  // and the rebate switch are compared too, because a row's buttons are enabled or created just
  // once, in makeRow().
  for (; kept < rows_.size() && kept < lines.size(); ++kept) {
    const Row& row = rows_[kept];
    const BasketLine& line = lines[kept];
    if (row.key != windows_image_cart::lineKey(line) || row.busy != busy || row.rebates != lineRebates ||
        row.name != textOf(member(line.product, "name")) || row.unit != textOf(member(line.unit, "name")))
      break;
  }
  // The widgets are deleted before the vector shrinks, as Row holds plain pointers and doesn't
  // free them itself.
  for (std::size_t i = kept; i < rows_.size(); ++i) delete rows_[i].widget;
  rows_.resize(kept);
  for (std::size_t i = kept; i < lines.size(); ++i) {
    Row row = makeRow(lines[i], busy, lineRebates);
    // The last item is the stretch, so count() - 1 places the row after the other rows and before
    // it.
    rowsLayout_->insertWidget(rowsLayout_->count() - 1, row.widget);
    rows_.push_back(std::move(row));
  }
}

// Builds a row's widgets and records what they were built from, for the comparison in
// rebuildRows(). Price, total, rebate and highlight stay blank until updateRows() fills them.
WindowsImageCart::Row WindowsImageCart::makeRow(const BasketLine& line, bool busy, bool lineRebates) {
  Row row;
  row.key = windows_image_cart::lineKey(line);
  row.name = textOf(member(line.product, "name"));
  row.unit = textOf(member(line.unit, "name"));
  row.busy = busy;
  row.rebates = lineRebates;
  row.widget = new QFrame;
  row.widget->setObjectName(QStringLiteral("image-cart-row"));
  row.widget->setFixedHeight(kRowHeight);
  auto* h = new QHBoxLayout(row.widget);
  h->setContentsMargins(8, 4, 12, 4);
  h->setSpacing(6);
  auto* remove = new QToolButton;
  remove->setObjectName(QStringLiteral("image-cart-remove"));
  remove->setToolTip(QStringLiteral("Supprimer cet article"));
  remove->setAutoRaise(true);
  remove->setEnabled(!busy);
  remove->setIcon(shell_icons::icon(QStringLiteral("close"), QColor(0xdc, 0x26, 0x26), 16));
  // The handlers keep a copy of the key and look up the line's index when they run, so they don't
  // rely on the position the line had when the row was built. If the key is no longer in the
  // basket, they do nothing.
  const std::string key = row.key;
  connect(remove, &QToolButton::clicked, this, [this, key] {
    for (std::size_t j = 0; j < state_->lines().size(); ++j)
      if (windows_image_cart::lineKey(state_->lines()[j]) == key) return state_->removeDesktopLine(j);
  });
  h->addWidget(remove);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* name = new QLabel(row.name);
  // Product and unit names are data, so they are shown as typed and never read as rich text.
  name->setTextFormat(Qt::PlainText);
  name->setStyleSheet(QStringLiteral("font-weight: 600;"));
  // A long name wraps instead of widening the row past the panel, which
  // would push the totals out of sight.
  name->setWordWrap(true);
  texts->addWidget(name);
  row.unitLabel = new QLabel(row.unit);
  row.unitLabel->setTextFormat(Qt::PlainText);
  texts->addWidget(row.unitLabel);
  row.change = new QLabel;
  row.change->setObjectName(QStringLiteral("image-cart-change"));
  texts->addWidget(row.change);
  h->addLayout(texts, 1);
  if (lineRebates) {
    auto* rebate = new QToolButton;
    rebate->setToolTip(QStringLiteral("Remise sur cet article"));
    rebate->setAutoRaise(true);
    rebate->setEnabled(!busy);
    rebate->setIcon(sale_icons::icon(QStringLiteral("remove"), kBlue, 16));
    connect(rebate, &QToolButton::clicked, this, [this, key] {
      for (std::size_t j = 0; j < state_->lines().size(); ++j)
        if (windows_image_cart::lineKey(state_->lines()[j]) == key) {
          state_->editRebate(j);
          return;
        }
    });
    h->addWidget(rebate);
  }
  // The minimum is fixed when the field is built. The callback passes its optional value on
  // unchanged, leaving the state to deal with an empty one.
  row.quantity = new WindowsQuantityField(line.quantity, minimumFor(line), !busy, [this, key](std::optional<double> q) {
    for (std::size_t j = 0; j < state_->lines().size(); ++j)
      if (windows_image_cart::lineKey(state_->lines()[j]) == key) return state_->setQuantity(j, q);
  });
  row.quantity->setObjectName(QStringLiteral("image-cart-quantity"));
  row.quantity->setFixedWidth(58);
  // The program's field paddings leave no room for the figure in 58 px.
  row.quantity->setStyleSheet(QStringLiteral("QLineEdit { padding: 1px 3px; min-width: 0px; }"));
  h->addWidget(row.quantity);
  row.price = new QLabel;
  row.price->setFixedWidth(85);
  row.price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  h->addWidget(row.price);
  auto* totalColumn = new QVBoxLayout;
  totalColumn->setSpacing(0);
  row.total = new QLabel;
  row.total->setFixedWidth(100);
  row.total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row.total->setStyleSheet(QStringLiteral("font-weight: 700;"));
  totalColumn->addWidget(row.total);
  row.rebate = new QLabel;
  row.rebate->setFixedWidth(100);
  row.rebate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  totalColumn->addWidget(row.rebate);
  h->addLayout(totalColumn);
  styleRow(row, false);
  return row;
}

void WindowsImageCart::styleRow(Row& row, bool lit) {
  const RowLook look = rowLook(WindowsThemeController::instance().theme(), lit);
  setSheet(row.widget, look.row);
  setSheet(row.unitLabel, look.unit);
  setSheet(row.change, look.change);
  setSheet(row.rebate, look.rebate);
}

// Writes the current figures into the existing rows without recreating them, so a field being
// edited keeps its place. Row i is taken to show line i, which rebuildRows() ensures.
void WindowsImageCart::updateRows() {
  const std::string currency = state_->currency();
  const double rate = state_->rate();
  const QString label = state_->label();
  for (std::size_t i = 0; i < rows_.size() && i < state_->lines().size(); ++i) {
    Row& row = rows_[i];
    const BasketLine& line = state_->lines()[i];
    const bool lit = tracker_.changedLine && *tracker_.changedLine == row.key;
    // Stored on the widget for the theme handler, which has to know later whether this row is lit.
    row.widget->setProperty("highlighted", lit);
    styleRow(row, lit);
    row.change->setText(lit ? tracker_.label : QString());
    row.change->setVisible(lit);
    // A quantity flagged as invalid is left alone, so the cashier's entry isn't overwritten by the
    // stored value before it can be corrected.
    if (!state_->invalidQuantities.count(i)) row.quantity->setValue(line.quantity);
    const double price = line.price(currency, rate);
    row.price->setText(QString::fromStdString(business_api::amount(Json(price))));
    // This is the total before rebate: 2.5 at 10 shows 25, and the rebate appears below it with a
    // minus sign rather than being deducted here.
    row.total->setText(QString::fromStdString(business_api::amount(Json(line.quantity * price))));
    const double rebate = line.rebate(currency, rate);
    row.rebate->setText(rebate > 0 ? QStringLiteral("− ") + QString::fromStdString(business_api::amount(Json(rebate))) + u' ' + label
                                   : QString());
    row.rebate->setVisible(rebate > 0);
  }
}

// Scrolls by the least distance that makes the marked row fully visible, and not at all if it
// already is. The key may belong to a line since removed, in which case no index is found.
void WindowsImageCart::scrollToChanged() {
  if (!tracker_.changedLine) return;
  int index = -1;
  for (std::size_t i = 0; i < state_->lines().size(); ++i)
    if (windows_image_cart::lineKey(state_->lines()[i]) == *tracker_.changedLine) index = static_cast<int>(i);
  if (index < 0) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int top = index * kRowHeight;
  const int offset = bar->value();
  const int visible = scroll_->viewport()->height();
  int target = -1;
  if (top < offset)
    target = top;
  else if (top + kRowHeight > offset + visible)
    target = top + kRowHeight - visible;
  if (target < 0) return;
  target = std::clamp(target, bar->minimum(), bar->maximum());
  if (ImageCatalogueState::reducedAnimations()) {
    bar->setValue(target);
    return;
  }
  // No start value is set, so the animation begins at the bar's current position. It belongs to
  // the bar and deletes itself when it stops.
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(220);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setEndValue(target);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void WindowsImageCart::refresh() {
  const bool busy = state_->busy;
  // The tracker has to run before updateRows(), which reads the mark it leaves.
  const bool marked = tracker_.update(state_->lines(), state_->currency(), state_->rate());
  std::vector<std::string> keys;
  for (const BasketLine& line : state_->lines()) keys.push_back(windows_image_cart::lineKey(line));
  // A change of quantity or price alone leaves the keys as they were, so the rows are kept and
  // just refilled. A new busy state does rebuild them, since their buttons were enabled or
  // disabled at creation.
  if (keys != shownKeys_ || busy != shownBusy_) {
    shownKeys_ = keys;
    shownBusy_ = busy;
    rebuildRows();
  }
  updateRows();
  if (marked) {
    auto guard = receiverGuard(this);
    // Waiting for the event loop lets the layout take in a new row first. Before that the scroll
    // bar still has its old range, and the target would be clamped short of the row.
    QTimer::singleShot(0, this, [guard] {
      if (guard) guard->scrollToChanged();
    });
  }

  history_->setEnabled(!busy);
  client_->setEnabled(!busy);
  notes_->setEnabled(!busy);
  client_->setText(state_->client ? textOf(member(*state_->client, "prenom")) + u' ' + textOf(member(*state_->client, "nom"))
                                  : QStringLiteral("Client comptoir"));
  invalid_->setVisible(!state_->invalidQuantities.empty());
  error_->setText(state_->error.value_or(QString()));
  error_->setVisible(state_->error.has_value() && !state_->error->isEmpty());
  const int mode = static_cast<int>(business_api::number(member(state_->payment, "payment_mode")));
  const QStringList& modes = sale_page::paymentModeLabels();
  // A mode outside the list, negative or too large, falls back to the first label instead of
  // reading past the end.
  mode_->setText(mode >= 0 && mode < modes.size() ? modes[mode] : modes[0]);
  mode_->setEnabled(!busy);
  rebateBox_->setVisible(sale_page::switchOn(member(state_->settings(), "discount_allowed")));
  const int typeIndex = state_->discountType == "percent" ? 1 : 0;
  if (rebateType_->currentIndex() != typeIndex) rebateType_->setCurrentIndex(typeIndex);
  rebateType_->setEnabled(!busy);
  // Setting the text moves the cursor to the end, so it is done just when the state holds
  // something else than the field, not after each key typed.
  if (rebate_->text() != state_->discountValue) rebate_->setText(state_->discountValue);
  rebate_->setEnabled(!busy);
  rebateSuffix_->setText(state_->discountType == "percent" ? QStringLiteral("%") : state_->label());
  toPay_->setText(state_->label() + u' ' + QString::fromStdString(business_api::amount(Json(state_->toPay()))));
  // Creating is offered for an empty basket and paying for a filled one, so the two are never
  // enabled together. Paying also waits until no quantity is flagged as invalid.
  create_->setEnabled(!busy && state_->lines().empty());
  pay_->setText(busy ? QStringLiteral("Vérification…") : QStringLiteral("Payer"));
  pay_->setEnabled(!busy && !state_->lines().empty() && state_->invalidQuantities.empty());
}

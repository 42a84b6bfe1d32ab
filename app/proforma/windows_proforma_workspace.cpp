#include "app/proforma/windows_proforma_workspace.h"

#include <algorithm>
#include <cmath>

#include <QAbstractListModel>
#include <QCoroSignal>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QHash>
#include <QHeaderView>
#include <QStyleOptionButton>
#include <QStaticText>
#include <QStylePainter>
#include <QTableView>
#include <QTextLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/clients/clients_page.h"
#include "app/core/receiver_guard.h"
#include "app/data/json_fields.h"
#include "app/printing/receipt_printer.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/proforma/proforma_flow_layout.h"
#include "app/proforma/windows_proforma_mail.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/sale_icons.h"
#include "app/sale/sale_pages.h"
#include "app/sale/windows_product_dialog.h"
#include "app/ui/modal_frame.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/ui/widget_screen_host.h"

using json_fields::member;
using proforma::LinePtr;
using proforma::money;
using proforma::text;

namespace {

constexpr int kBreakpoint = 900;
constexpr int kRowHeight = 70;

// The font made larger or smaller by `factor`, whether it is sized in points
// or, as the application's own font, in pixels.
QFont scaled(QFont font, double factor) {
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(font.pointSizeF() * factor);
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * factor))));
  }
  return font;
}

QString quantityText(double value) { return QString::fromStdString(business_api::quantity(Json(value))); }

// The sheets that hold a colour of the appearance: made again by restyle()
// when the appearance changes.
QString boxSheet(const QWidget* frame, const QWidget* source) {
  return QString("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
      .arg(frame->objectName(), shell_palette::css(shell_palette::outline(source)));
}

// The size in the sheet too: the application's sheet gives every tool button
// its own size and corners, which would make these small squares.
QString roundSheet(const QWidget* button) {
  return QString("QToolButton { min-width: 46px; max-width: 46px; min-height: 46px; max-height: 46px; "
                 "padding: 0px; border-radius: 23px; background: %1; }"
                 "QToolButton:disabled { background: %2; }")
      .arg(shell_palette::css(shell_palette::primary(button)), shell_palette::css(shell_palette::outline(button)));
}

QString numberSheet(const QWidget* button) {
  return QString("QPushButton:checked { background: %1; color: %2; font-weight: bold; border-radius: 4px; }")
      .arg(shell_palette::css(shell_palette::primary(button)), shell_palette::css(shell_palette::page(button)));
}

QString addSheet(const QWidget* button) {
  return QString("QToolButton { font-weight: bold; color: %2; background: %1; border-radius: 6px; padding: 2px 10px; }")
      .arg(shell_palette::css(shell_palette::primary(button)), shell_palette::css(shell_palette::page(button)));
}

void setSheet(QWidget* widget, const QString& sheet) {
  // A sheet set again polishes the widget again, even when the same.
  if (widget && widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

QFrame* box(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setProperty("proformaBox", true);
  setSheet(frame, boxSheet(frame, parent));
  return frame;
}

QToolButton* roundButton(QWidget* parent, const char* name, const QIcon& icon, const QString& tip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(icon);
  b->setIconSize(QSize(22, 22));
  b->setToolTip(tip);
  b->setFixedSize(46, 46);
  b->setCursor(Qt::PointingHandCursor);
  setSheet(b, roundSheet(parent));
  return b;
}

QIcon mailIcon(const QColor& color) {
  return shell_icons::drawnIcon(R"(<rect x="3.5" y="5.5" width="17" height="13" rx="1.5"/><path d="M4 6.5l8 6 8-6"/>)",
                                color, 22);
}

}  // namespace

// ---- the catalogue list ------------------------------------------------------------

QStringList proforma::wrapped(const QFont& font, const QString& text, int width, int count) {
  QStringList out;
  if (text.isEmpty() || width <= 0 || count <= 0) return out;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const QFontMetrics metrics(font);
  layout.beginLayout();
  for (int i = 0; i < count; ++i) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    const int start = line.textStart();
    if (i == count - 1 && start + line.textLength() < text.size()) {
      out << metrics.elidedText(text.mid(start).trimmed(), Qt::ElideRight, width);
    } else {
      out << text.mid(start, line.textLength()).trimmed();
    }
  }
  layout.endLayout();
  return out;
}

// The products found by the search, read from the state on demand.
class ProformaCatalogueModel : public QAbstractListModel {
 public:
  ProformaCatalogueModel(WindowsProformaWorkspaceState* state, QObject* parent)
      : QAbstractListModel(parent), state_(state) {}

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(found_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole && index.isValid()) return text(member(product(index.row()), "name"));
    return {};
  }
  // The product's position in the catalogue.
  std::size_t position(int row) const { return found_[static_cast<std::size_t>(row)]; }
  const Json& product(int row) const {
    static const Json none = Json::object();
    if (row < 0 || row >= static_cast<int>(found_.size())) return none;
    const Json& products = state_->products();
    return found_[row] < products.size() ? products[found_[row]] : none;
  }
  // The positions found: only the rows that come or go are signalled, the
  // others as changed; the same positions signal nothing.
  void setFound(std::vector<std::size_t> found) {
    if (found == found_) return;
    const int before = static_cast<int>(found_.size());
    const int after = static_cast<int>(found.size());
    if (after < before) {
      beginRemoveRows(QModelIndex(), after, before - 1);
      found_ = std::move(found);
      endRemoveRows();
    } else if (after > before) {
      beginInsertRows(QModelIndex(), before, after - 1);
      found_ = std::move(found);
      endInsertRows();
    } else {
      found_ = std::move(found);
    }
    const int common = std::min(before, after);
    if (common > 0) emit dataChanged(index(0), index(common - 1));
  }

 private:
  WindowsProformaWorkspaceState* state_;
  std::vector<std::size_t> found_;
};

// One painted row per product: the name (adds) over two lines at most; under
// it the first unit's name (adds with the unit dialog), also on two lines at
// most, the stock badge, the cart over the quantity in the document (adds),
// the price, then the history and images buttons.
class ProformaCatalogueDelegate : public QStyledItemDelegate {
 public:
  enum Zone { None, Unit, Name, Cart, History, Images };
  ProformaCatalogueDelegate(WindowsProformaWorkspaceState* state, ProformaCatalogueModel* model, QObject* parent)
      : QStyledItemDelegate(parent), state_(state), model_(model) {}

  std::function<void(Json product, Zone zone)> clicked;
  // The quantity of each product in the document, by product id text; the
  // view fills it at each rebuild, so a paint does not scan the lines.
  QHash<QString, double> inDocument;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(200, kRowHeight); }

  static QRect zoneRect(const QRect& r, Zone zone) {
    const int right = r.right();
    switch (zone) {
      case History: return QRect(right - 54, r.top() + 21, 26, 28);
      case Images: return QRect(right - 27, r.top() + 21, 26, 28);
      case Name: return QRect(r.left() + 8, r.top() + 3, std::max(20, r.width() - 66), 36);
      case Unit: return QRect(r.left() + 8, r.top() + 40, 62, 28);
      case Cart: return QRect(r.left() + 112, r.top() + 40, 38, 28);
      default: return {};
    }
  }
  static QRect badgeRect(const QRect& r) { return QRect(r.left() + 73, r.top() + 44, 36, 20); }
  static QRect priceRect(const QRect& r) {
    return QRect(r.left() + 152, r.top() + 40, std::max(10, r.width() - 152 - 58), 28);
  }
  static Zone zoneAt(const QRect& r, const QPoint& p) {
    for (Zone z : {History, Images, Name, Unit, Cart}) {
      if (zoneRect(r, z).contains(p)) return z;
    }
    return None;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Json& p = model_->product(index.row());
    const QRect r = option.rect;
    const QWidget* w = option.widget;
    const Fonts& fonts = fontsFor(option.font);
    const Shown& shown = shownFor(index.row(), p, r.width(), fonts);
    const Icons& icons = iconsFor(w);
    painter->save();
    painter->fillRect(r, index.row() % 2 ? option.palette.alternateBase() : option.palette.base());
    const QColor ink = shell_palette::onSurface(w);
    const QColor muted = shell_palette::muted(w);
    const QColor primary = shell_palette::primary(w);
    const bool enabled = !state_->loading() && !state_->busy();
    // Name
    painter->setFont(fonts.bold);
    painter->setPen(enabled ? ink : muted);
    drawLines(painter, zoneRect(r, Name), shown.name, fonts.boldHeight);
    // Unit
    painter->setFont(fonts.small);
    painter->setPen(enabled ? primary : muted);
    drawLines(painter, zoneRect(r, Unit), shown.unit, fonts.smallHeight);
    // Stock badge
    const QRect badge = badgeRect(r);
    painter->setPen(Qt::NoPen);
    painter->setBrush(shell_palette::outline(w));
    painter->drawRoundedRect(badge, 9, 9);
    painter->setPen(ink);
    drawAt(painter, badge, shown.stock, fonts.smallHeight, Qt::AlignHCenter);
    // Cart over the quantity already in the document
    const QRect cart = zoneRect(r, Cart);
    (enabled ? icons.cart : icons.cartMuted).paint(painter, QRect(cart.left() + 12, cart.top(), 14, 14));
    const auto held = inDocument.constFind(shown.id);
    painter->drawText(QRect(cart.left(), cart.top() + 13, cart.width(), fonts.smallHeight), Qt::AlignCenter,
                      quantityText(held == inDocument.constEnd() ? 0.0 : *held));
    // Price: the currency label in small type, then the value.
    const QRect price = priceRect(r);
    painter->setFont(fonts.bold);
    drawAt(painter, price, shown.price, fonts.boldHeight, Qt::AlignRight);
    painter->setFont(fonts.small);
    painter->setPen(muted);
    const int valueWidth = static_cast<int>(std::ceil(shown.price.size().width()));
    drawAt(painter, price.adjusted(0, 0, -valueWidth - 4, 0), shown.label, fonts.smallHeight, Qt::AlignRight);
    // The two dialog buttons
    icons.history.paint(painter, zoneRect(r, History).adjusted(3, 4, -3, -4));
    icons.images.paint(painter, zoneRect(r, Images).adjusted(3, 4, -3, -4));
    painter->restore();
  }

  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const Zone zone = zoneAt(option.rect, mouse->position().toPoint());
    if (zone == None || !clicked) return false;
    const bool adding = zone == Unit || zone == Name || zone == Cart;
    if (adding && (state_->loading() || state_->busy())) return true;
    clicked(model_->product(index.row()), zone);
    return true;
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    const Zone zone = zoneAt(option.rect, event->pos());
    if (zone == History || zone == Images) {
      QToolTip::showText(event->globalPos(), zone == History ? QStringLiteral("Historique des ventes")
                                                             : QStringLiteral("Images du produit"), view);
      return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

 private:
  struct Fonts {
    QString key;
    QFont bold, small;
    int boldHeight = 0, smallHeight = 0;
  };
  // The texts of one product as drawn at one width, made once: a keystroke
  // or a scroll repaints rows without wrapping or eliding them again.
  struct Shown {
    int width = -1;
    QString id;
    std::vector<QStaticText> name, unit;
    QStaticText stock, price, label;
  };
  struct Icons {
    QRgb primary = 0, muted = 0;
    bool made = false;
    QIcon cart, cartMuted, history, images;
  };

  const Fonts& fontsFor(const QFont& base) const {
    const QString key = base.key();
    if (fonts_.key != key) {
      fonts_.key = key;
      fonts_.bold = base;
      fonts_.bold.setBold(true);
      fonts_.small = scaled(base, 0.9);
      fonts_.boldHeight = QFontMetrics(fonts_.bold).height();
      fonts_.smallHeight = QFontMetrics(fonts_.small).height();
      shown_.clear();
    }
    return fonts_;
  }

  const Shown& shownFor(int row, const Json& p, int width, const Fonts& fonts) const {
    // Another catalogue, currency or label prices and names the rows anew.
    if (version_ != state_->catalogueVersion() || currency_ != state_->currency() ||
        label_ != state_->currencyLabel() || shown_.size() > 4096) {
      version_ = state_->catalogueVersion();
      currency_ = state_->currency();
      label_ = state_->currencyLabel();
      shown_.clear();
    }
    Shown& s = shown_[model_->position(row)];
    if (s.width == width) return s;
    s.width = width;
    s.id = text(member(p, "id"));
    const Json& units = member(p, "units");
    const Json first = units.is_array() && !units.empty() ? units.front() : Json::object();
    const QRect r(0, 0, width, kRowHeight);
    s.name = staticLines(fonts.bold, proforma::wrapped(fonts.bold, text(member(p, "name")), zoneRect(r, Name).width(), 2));
    s.unit = staticLines(fonts.small,
                         proforma::wrapped(fonts.small, text(member(first, "name")), zoneRect(r, Unit).width(), 2));
    const QFontMetrics small(fonts.small);
    const bool tracked = member(p, "tracked") != Json(false);
    const QString stock = tracked ? QString::fromStdString(business_api::quantity(member(p, "quantity"))) : QStringLiteral("∞");
    s.stock = staticText(fonts.small, small.elidedText(stock, Qt::ElideRight, badgeRect(r).width() - 4));
    const QFontMetrics bold(fonts.bold);
    const QString value = QString::fromStdString(business_api::quantity(Json(state_->price(first))));
    s.price = staticText(fonts.bold, bold.elidedText(value, Qt::ElideLeft, priceRect(r).width()));
    s.label = staticText(fonts.small, label_);
    return s;
  }

  const Icons& iconsFor(const QWidget* w) const {
    const QColor primary = shell_palette::primary(w);
    const QColor muted = shell_palette::muted(w);
    if (!icons_.made || icons_.primary != primary.rgba() || icons_.muted != muted.rgba()) {
      icons_.made = true;
      icons_.primary = primary.rgba();
      icons_.muted = muted.rgba();
      icons_.cart = sale_icons::icon("cart", primary, 16);
      icons_.cartMuted = sale_icons::icon("cart", muted, 16);
      icons_.history = shell_icons::icon("bar_chart", primary, 20);
      icons_.images = shell_icons::icon("inventory", primary, 20);
    }
    return icons_;
  }

  static QStaticText staticText(const QFont& font, const QString& line) {
    QStaticText out(line);
    out.setTextFormat(Qt::PlainText);
    out.prepare(QTransform(), font);
    return out;
  }
  static std::vector<QStaticText> staticLines(const QFont& font, const QStringList& lines) {
    std::vector<QStaticText> out;
    for (const QString& line : lines) out.push_back(staticText(font, line));
    return out;
  }
  // One line of text in the zone, centred upright, aligned across as asked.
  static void drawAt(QPainter* painter, const QRect& zone, const QStaticText& line, int height, Qt::Alignment across) {
    const int width = static_cast<int>(std::ceil(line.size().width()));
    int left = zone.left();
    if (across & Qt::AlignRight) left = zone.right() + 1 - width;
    if (across & Qt::AlignHCenter) left = zone.left() + (zone.width() - width) / 2;
    painter->drawStaticText(QPoint(left, zone.top() + (zone.height() - height) / 2), line);
  }
  // Lines of text one under the other, the block centred in the zone.
  static void drawLines(QPainter* painter, const QRect& zone, const std::vector<QStaticText>& lines, int height) {
    int top = zone.top() + std::max(0, (zone.height() - height * static_cast<int>(lines.size())) / 2);
    for (const QStaticText& line : lines) {
      painter->drawStaticText(QPoint(zone.left(), top), line);
      top += height;
    }
  }

  WindowsProformaWorkspaceState* state_;
  ProformaCatalogueModel* model_;
  mutable Fonts fonts_;
  mutable Icons icons_;
  mutable QHash<std::size_t, Shown> shown_;
  mutable std::uint64_t version_ = 0;
  mutable std::string currency_;
  mutable QString label_;
};

// ---- cells -------------------------------------------------------------------------

ProformaCellEdit::ProformaCellEdit(QWidget* parent) : QLineEdit(parent) {
  setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  setAlignment(Qt::AlignRight);
  connect(this, &QLineEdit::textEdited, this, [this](const QString& typed) {
    if (state_) field_.edit(*state_, typed);
  });
}

void ProformaCellEdit::present(WindowsProformaWorkspaceState& state, const ProformaNumberField& field) {
  const bool fresh = field.identity != field_.identity;
  field_ = field;
  state_ = &state;
  setObjectName(QString::fromStdString(field.key.substr(0, field.key.find(':'))) + "Cell");
  setEnabled(field.enabled);
  if (fresh || (!hasFocus() && text() != field.valueText)) setText(field.valueText);
  const QString look = field.invalid ? QStringLiteral("border: 1px solid %1;").arg(modal_frame::errorCss()) : QString();
  if (styleSheet() != look) setStyleSheet(look);
}

// ---- the lines table's own widgets ------------------------------------------------

QSize ProformaElidedButton::minimumSizeHint() const {
  // As narrow as the column wants: the name is elided, never the column widened.
  const QSize full = QPushButton::minimumSizeHint();
  return QSize(std::min(full.width(), fontMetrics().horizontalAdvance(QStringLiteral("Mes…")) + 16), full.height());
}

QSize ProformaElidedButton::sizeHint() const {
  // A long name does not widen its column past a short unit's width.
  const QSize full = QPushButton::sizeHint();
  return QSize(std::min(full.width(), 120), full.height());
}

QString ProformaElidedButton::shownText() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contents.width() - 4));
}

void ProformaElidedButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text = shownText();
  painter.drawControl(QStyle::CE_PushButton, option);
}

ProformaFigure::ProformaFigure(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ProformaFigure::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

QSize ProformaFigure::sizeHint() const {
  return QSize(fontMetrics().horizontalAdvance(QStringLiteral("000,000.00")), fontMetrics().height() + 4);
}

QSize ProformaFigure::minimumSizeHint() const {
  return QSize(fontMetrics().horizontalAdvance(QStringLiteral("0.00")), fontMetrics().height() + 4);
}

void ProformaFigure::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text_, Qt::ElideLeft, width()));
}

// ---- a row of the lines table --------------------------------------------------

struct WindowsProformaWorkspace::Row {
  LinePtr line;
  QToolButton* remove = nullptr;
  QLabel* name = nullptr;
  ProformaElidedButton* unit = nullptr;
  ProformaCellEdit* quantity = nullptr;
  ProformaFigure* price = nullptr;
  ProformaFigure* total = nullptr;
  ProformaCellEdit* percent = nullptr;
  ProformaCellEdit* discount = nullptr;
  // The line's values as last drawn: an unchanged row is not drawn again.
  bool drawn = false;
  Json shownName, shownUnit, shownUnitId;
  double shownQuantity = 0, shownPrice = 0, shownDiscount = 0;
  std::vector<QWidget*> widgets() const { return {remove, name, unit, quantity, price, total, percent, discount}; }
};

// ---- the workspace ---------------------------------------------------------------

WindowsProformaWorkspace::WindowsProformaWorkspace(BusinessApi api, QWidget* parent)
    : QWidget(parent), api_(api), host_(std::make_shared<WidgetScreenHost>(this, api)) {
  setObjectName("proformaWorkspace");
  state_ = new WindowsProformaWorkspaceState(api_, host_, false, this);
  fillDialogs();
  build();
  connect(state_, &WindowsProformaWorkspaceState::rebuilt, this, &WindowsProformaWorkspace::render);
  render();
  state_->load();
}

WindowsProformaWorkspace::~WindowsProformaWorkspace() {
  // The rows go before the state they show.
  rows_.clear();
}

void WindowsProformaWorkspace::fillDialogs() {
  QPointer<WindowsProformaWorkspace> self(this);
  state_->dialogs.unit = [self](Json product) -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->unitDialog(std::move(product));
  };
  state_->dialogs.client = [self]() -> QCoro::Task<std::optional<Json>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->clientDialog();
  };
  state_->dialogs.product = [self](Json product, bool images) -> QCoro::Task<void> {
    if (self) co_await self->productInfo(std::move(product), images);
  };
  state_->dialogs.print = [self](Json document) -> QCoro::Task<void> {
    if (self) co_await self->printDialog(std::move(document));
  };
  state_->dialogs.mail = [self](Json record) -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->mailDialog(std::move(record));
  };
  state_->dialogs.sale = [self](std::vector<BasketLine> lines, Json settings,
                                std::optional<Json> converted) -> QCoro::Task<void> {
    if (self) co_await self->openSale(std::move(lines), std::move(settings), std::move(converted));
  };
}

void WindowsProformaWorkspace::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(6);

  // The bar, its items wrapping onto further lines when narrow.
  QFrame* bar = box(this, "proformaBar");
  auto* flow = new ProformaFlowLayout(bar, 8, 6, 6);
  const QColor ink = shell_palette::onSurface(this);
  back_ = new QPushButton(shell_icons::icon("arrow_back", ink, 18), "Tous les outils", bar);
  back_->setObjectName("proformaBack");
  back_->setFlat(true);
  connect(back_, &QPushButton::clicked, this, [this] {
    if (onBack) onBack();
  });
  flow->addWidget(back_);
  auto* title = new QLabel("Proforma", bar);
  title->setObjectName("proformaTitle");
  QFont tf = scaled(title->font(), 1.25);
  tf.setBold(true);
  title->setFont(tf);
  flow->addWidget(title);
  older_ = new QToolButton(bar);
  older_->setObjectName("proformaOlder");
  older_->setText("‹");
  connect(older_, &QToolButton::clicked, this, [this] {
    const auto at = state_->currentIndex();
    if (at && *at + 1 < state_->proformaList().size()) state_->select(state_->proformaList()[*at + 1]);
  });
  flow->addWidget(older_);
  for (int i = 0; i < 6; ++i) {
    auto* number = new QPushButton(bar);
    number->setObjectName(QString("proformaNumber%1").arg(i));
    number->setCheckable(true);
    number->setMinimumWidth(44);
    setSheet(number, numberSheet(this));
    connect(number, &QPushButton::clicked, this, [this, i] {
      const auto rows = state_->numberRows();
      if (i < static_cast<int>(rows.size())) state_->select(rows[i]);
    });
    numbers_.push_back(number);
    flow->addWidget(number);
  }
  newer_ = new QToolButton(bar);
  newer_->setObjectName("proformaNewer");
  newer_->setText("›");
  connect(newer_, &QToolButton::clicked, this, [this] {
    const auto at = state_->currentIndex();
    if (at && *at > 0) state_->select(state_->proformaList()[*at - 1]);
  });
  flow->addWidget(newer_);
  add_ = new QToolButton(bar);
  add_->setObjectName("proformaNew");
  add_->setText("+");
  add_->setToolTip("Nouveau proforma");
  setSheet(add_, addSheet(this));
  connect(add_, &QToolButton::clicked, this, [this] { state_->select(std::nullopt); });
  flow->addWidget(add_);
  numberField_ = new QLineEdit(bar);
  numberField_->setObjectName("proformaNumberField");
  numberField_->setPlaceholderText("Numéro du devis");
  numberField_->setFixedWidth(110);
  // The hint "Numéro du devis" fits the 110 pixels only with a narrow padding.
  numberField_->setStyleSheet("QLineEdit { padding-left: 3px; padding-right: 3px; }");
  connect(numberField_, &QLineEdit::textEdited, this, [this](const QString& t) { state_->numberText = t; });
  connect(numberField_, &QLineEdit::returnPressed, this, [this] { state_->find(); });
  flow->addWidget(numberField_);
  find_ = new QToolButton(bar);
  find_->setObjectName("proformaFind");
  find_->setIcon(shell_icons::icon("search", ink, 18));
  find_->setToolTip("Rechercher");
  connect(find_, &QToolButton::clicked, this, [this] { state_->find(); });
  flow->addWidget(find_);
  syncLabel_ = new QLabel(bar);
  syncLabel_->setObjectName("proformaSyncLabel");
  flow->addWidget(syncLabel_);
  savingLabel_ = new QLabel("Enregistrement…", bar);
  savingLabel_->setObjectName("proformaSaving");
  flow->addWidget(savingLabel_);
  retry_ = new QPushButton("Réessayer", bar);
  retry_->setObjectName("proformaRetry");
  connect(retry_, &QPushButton::clicked, this, [this] { state_->flush(); });
  flow->addWidget(retry_);
  sale_ = new QPushButton(sale_icons::icon("point_of_sale", ink, 18), "Vente", bar);
  sale_->setObjectName("proformaSale");
  connect(sale_, &QPushButton::clicked, this, [this] { state_->sale(); });
  flow->addWidget(sale_);
  flow->setLastAtEnd(true);
  column->addWidget(bar);

  progress_ = new QProgressBar(this);
  progress_->setObjectName("proformaProgress");
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setFixedHeight(3);
  column->addWidget(progress_);
  status_ = new QLabel(this);
  status_->setObjectName("proformaStatus");
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->setStyleSheet(QString("color: %1;").arg(modal_frame::errorCss()));
  column->addWidget(status_);

  // The working area: catalogue and document side by side, or stacked.
  area_ = new QWidget(this);
  area_->setObjectName("proformaArea");
  areaLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, area_);
  areaLayout_->setContentsMargins(0, 0, 0, 0);
  areaLayout_->setSpacing(10);
  column->addWidget(area_, 1);
  area_->installEventFilter(this);

  catalogue_ = box(area_, "proformaCatalogue");
  auto* catalogueColumn = new QVBoxLayout(catalogue_);
  catalogueColumn->setContentsMargins(6, 6, 6, 6);
  search_ = new QLineEdit(catalogue_);
  search_->setObjectName("proformaSearch");
  search_->setPlaceholderText("Rechercher un produit…");
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, &WindowsProformaWorkspace::filter);
  catalogueColumn->addWidget(search_);
  list_ = new QTableView(catalogue_);
  list_->setObjectName("proformaCatalogueList");
  list_->horizontalHeader()->setVisible(false);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->verticalHeader()->setVisible(false);
  // One height for every row: the view places the rows by arithmetic, so a
  // search over 100,000 products lays none of them out.
  list_->verticalHeader()->setMinimumSectionSize(kRowHeight);
  list_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMouseTracking(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  model_ = new ProformaCatalogueModel(state_, list_);
  auto* delegate = new ProformaCatalogueDelegate(state_, model_, list_);
  delegate_ = delegate;
  delegate->clicked = [this](Json product, ProformaCatalogueDelegate::Zone zone) {
    switch (zone) {
      case ProformaCatalogueDelegate::Unit: state_->add(std::move(product), true); break;
      case ProformaCatalogueDelegate::Name:
      case ProformaCatalogueDelegate::Cart: state_->add(std::move(product)); break;
      case ProformaCatalogueDelegate::History: state_->productDialog(std::move(product), false); break;
      case ProformaCatalogueDelegate::Images: state_->productDialog(std::move(product), true); break;
      default: break;
    }
  };
  list_->setModel(model_);
  list_->setItemDelegate(delegate);
  list_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  catalogueColumn->addWidget(list_, 1);
  areaLayout_->addWidget(catalogue_);

  // The document pane.
  documentScroll_ = new QScrollArea(area_);
  documentScroll_->setObjectName("proformaDocument");
  documentScroll_->setWidgetResizable(true);
  documentScroll_->setFrameShape(QFrame::NoFrame);
  auto* document = new QWidget;
  auto* pane = new QVBoxLayout(document);
  pane->setContentsMargins(0, 0, 56, 0);
  pane->setSpacing(8);

  QFrame* clientBox = box(document, "proformaClient");
  auto* clientRow = new QHBoxLayout(clientBox);
  avatar_ = new QLabel(clientBox);
  avatar_->setObjectName("proformaAvatar");
  clientRow->addWidget(avatar_);
  auto* clientText = new QVBoxLayout;
  clientName_ = new QLabel(clientBox);
  clientName_->setObjectName("proformaClientName");
  QFont cf = clientName_->font();
  cf.setBold(true);
  clientName_->setFont(cf);
  clientPhone_ = new QLabel(clientBox);
  clientPhone_->setObjectName("proformaClientPhone");
  clientPhone_->setWordWrap(true);
  clientText->addWidget(clientName_);
  clientText->addWidget(clientPhone_);
  clientRow->addLayout(clientText, 1);
  clientButton_ = new QPushButton(clientBox);
  clientButton_->setObjectName("proformaClientButton");
  connect(clientButton_, &QPushButton::clicked, this, [this] { state_->chooseClient(); });
  clientRow->addWidget(clientButton_);
  pane->addWidget(clientBox);

  QFrame* linesBox = box(document, "proformaLines");
  auto* linesColumn = new QVBoxLayout(linesBox);
  noLines_ = new QLabel("Aucun article dans ce devis. Recherchez un produit pour commencer.", linesBox);
  noLines_->setObjectName("proformaNoLines");
  noLines_->setWordWrap(true);
  noLines_->setAlignment(Qt::AlignCenter);
  linesColumn->addWidget(noLines_);
  linesScroll_ = new QScrollArea(linesBox);
  linesScroll_->setObjectName("proformaLinesScroll");
  linesScroll_->setWidgetResizable(true);
  linesScroll_->setFrameShape(QFrame::NoFrame);
  linesScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  linesScroll_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  linesTable_ = new QWidget;
  linesTable_->setObjectName("proformaLinesTable");
  linesTable_->setMinimumWidth(650);
  linesGrid_ = new QGridLayout(linesTable_);
  linesGrid_->setContentsMargins(0, 0, 0, 0);
  linesGrid_->setHorizontalSpacing(6);
  const QStringList headers = {"", "Produits", "Mesure", "Qt", "Prix", "Total", "Rabais (%)", "Rabais"};
  for (int c = 0; c < headers.size(); ++c) {
    auto* h = new QLabel(headers[c], linesTable_);
    QFont hf = h->font();
    hf.setBold(true);
    h->setFont(hf);
    linesGrid_->addWidget(h, 0, c);
  }
  linesGrid_->setColumnMinimumWidth(0, 34);
  linesGrid_->setColumnStretch(1, 3);
  linesGrid_->setColumnStretch(2, 1);
  linesGrid_->setColumnMinimumWidth(3, 78);
  linesGrid_->setColumnStretch(4, 1);
  linesGrid_->setColumnStretch(5, 1);
  linesGrid_->setColumnMinimumWidth(6, 88);
  linesGrid_->setColumnMinimumWidth(7, 88);
  linesScroll_->setWidget(linesTable_);
  linesColumn->addWidget(linesScroll_);
  pane->addWidget(linesBox);

  auto* totals = new QWidget(document);
  totalsGrid_ = new QGridLayout(totals);
  totalsGrid_->setContentsMargins(0, 0, 0, 0);
  auto figure = [&](const QString& caption, const char* name, bool strong) {
    QFrame* f = box(totals, name);
    auto* c = new QVBoxLayout(f);
    auto* cap = new QLabel(caption, f);
    cap->setProperty("proformaCaption", true);
    auto* value = new QLabel(f);
    value->setObjectName(QString(name) + "Value");
    QFont vf = value->font();
    vf.setBold(true);
    if (strong) vf = scaled(vf, 1.3);
    value->setFont(vf);
    if (strong) value->setProperty("proformaStrong", true);
    c->addWidget(cap);
    c->addWidget(value);
    totalBoxes_.push_back(f);
    return value;
  };
  articles_ = figure("ARTICLES", "proformaArticles", false);
  subtotal_ = figure("SOUS-TOTAL", "proformaSubtotal", false);
  discount_ = figure("RABAIS", "proformaDiscount", false);
  total_ = figure("À PAYER", "proformaTotal", true);
  pane->addWidget(totals);

  globalRow_ = new QWidget(document);
  globalRow_->setObjectName("proformaGlobalDiscount");
  auto* globalLayout = new QHBoxLayout(globalRow_);
  globalLayout->setContentsMargins(0, 0, 0, 0);
  globalLayout->addStretch(1);
  globalLayout->addWidget(new QLabel("RABAIS %", globalRow_));
  globalPercent_ = new ProformaCellEdit(globalRow_);
  globalPercent_->setFixedWidth(88);
  globalLayout->addWidget(globalPercent_);
  globalAmountLabel_ = new QLabel(globalRow_);
  globalLayout->addWidget(globalAmountLabel_);
  globalAmount_ = new ProformaCellEdit(globalRow_);
  globalAmount_->setFixedWidth(110);
  globalLayout->addWidget(globalAmount_);
  pane->addWidget(globalRow_);

  QFrame* strip = box(document, "proformaConversion");
  auto* stripRow = new QHBoxLayout(strip);
  auto* stripText = new QLabel("Créer une fiche de vente à partir de ce devis.", strip);
  stripText->setWordWrap(true);
  stripRow->addWidget(stripText, 1);
  convert_ = new QPushButton("Convertir en fiche", strip);
  convert_->setObjectName("proformaConvert");
  connect(convert_, &QPushButton::clicked, this, [this] { state_->actions("convert"); });
  stripRow->addWidget(convert_);
  pane->addWidget(strip);
  pane->addStretch(1);
  documentScroll_->setWidget(document);
  areaLayout_->addWidget(documentScroll_, 1);

  // The round buttons over the bottom right of the working area.
  round_ = new QWidget(area_);
  round_->setObjectName("proformaRound");
  auto* roundColumn = new QVBoxLayout(round_);
  roundColumn->setContentsMargins(0, 0, 0, 0);
  roundColumn->setSpacing(8);
  printRound_ = roundButton(round_, "proformaPrint", shell_icons::icon("printer", Qt::white, 22), "Imprimer");
  mailRound_ = roundButton(round_, "proformaMail", mailIcon(Qt::white), "Mail");
  saleRound_ = roundButton(round_, "proformaSaleRound", sale_icons::icon("point_of_sale", Qt::white, 22), "Vente");
  connect(printRound_, &QToolButton::clicked, this, [this] { state_->actions("print"); });
  connect(mailRound_, &QToolButton::clicked, this, [this] { state_->actions("mail"); });
  connect(saleRound_, &QToolButton::clicked, this, [this] { state_->sale(); });
  roundColumn->addWidget(printRound_);
  roundColumn->addWidget(mailRound_);
  roundColumn->addWidget(saleRound_);
  round_->adjustSize();
  round_->raise();
  restyle();
}

void WindowsProformaWorkspace::filter() {
  model_->setFound(state_->search().find(search_->text().toStdString()));
}

void WindowsProformaWorkspace::render() {
  // A new catalogue is filtered again; otherwise the rows only repaint.
  if (shownCatalogue_ != state_->catalogueVersion()) {
    shownCatalogue_ = state_->catalogueVersion();
    filter();
  }
  // The rows repaint when what they show of the document changes: the
  // quantities held or whether they can add.
  QHash<QString, double> held;
  for (const LinePtr& line : state_->lines()) {
    held[text(member(line->data, "product_id"))] += business_api::number(member(line->data, "quantity"));
  }
  const bool adding = !state_->loading() && !state_->busy();
  const QString label = state_->currencyLabel();
  if (held != delegate_->inDocument || adding != listAdding_ || label != listLabel_) {
    delegate_->inDocument = std::move(held);
    listAdding_ = adding;
    listLabel_ = label;
    list_->viewport()->update();
  }
  renderBar();
  const bool idle = !state_->loading() && !state_->busy();
  progress_->setVisible(!idle);
  status_->setVisible(state_->statusMessage().has_value());
  status_->setText(state_->statusMessage().value_or(QString()));
  // Client
  if (const auto& client = state_->client()) {
    const QString name = (text(member(*client, "prenom")) + " " + text(member(*client, "nom"))).trimmed();
    clientName_->setText(name);
    const QString phone = text(member(*client, "telephone"));
    clientPhone_->setText(phone.isEmpty() ? QStringLiteral("Choisissez le client concerné par ce devis.") : phone);
    clientButton_->setText("Changer");
  } else {
    clientName_->setText("Aucun client sélectionné");
    clientPhone_->setText("Choisissez le client concerné par ce devis.");
    clientButton_->setText("Choisir le client");
  }
  clientButton_->setEnabled(idle);
  renderLines();
  renderTotals();
  convert_->setEnabled(idle);
  for (QToolButton* b : {printRound_, mailRound_, saleRound_}) b->setEnabled(idle);
}

void WindowsProformaWorkspace::renderBar() {
  const bool idle = !state_->loading() && !state_->busy();
  const auto rows = state_->numberRows();
  const auto at = state_->currentIndex();
  const std::size_t count = state_->proformaList().size();
  back_->setEnabled(idle);
  older_->setEnabled(idle && at && *at + 1 < count);
  newer_->setEnabled(idle && at && *at > 0);
  for (std::size_t i = 0; i < numbers_.size(); ++i) {
    QPushButton* b = numbers_[i];
    b->setVisible(i < rows.size());
    if (i >= rows.size()) continue;
    b->setText(proforma::number(member(rows[i], "session")));
    b->setChecked(state_->isCurrent(rows[i]));
    b->setEnabled(idle);
  }
  add_->setEnabled(idle);
  numberField_->setEnabled(idle);
  if (!numberField_->hasFocus() && numberField_->text() != state_->numberText) numberField_->setText(state_->numberText);
  find_->setEnabled(idle);
  const QString label = state_->syncLabel();
  syncLabel_->setVisible(!label.isEmpty());
  syncLabel_->setText(label);
  const QString look = label == proforma::kConflictLabel ? QString("color: %1;").arg(modal_frame::errorCss())
                                                          : QString("color: #b45309;");
  // A style sheet set again polishes the label again, even when the same.
  if (syncLabel_->styleSheet() != look) syncLabel_->setStyleSheet(look);
  savingLabel_->setVisible(state_->saving());
  retry_->setVisible(state_->dirty() && !state_->saving());
  sale_->setEnabled(idle);
}

void WindowsProformaWorkspace::renderLines() {
  const auto& lines = state_->lines();
  const bool idle = !state_->loading() && !state_->busy();
  noLines_->setVisible(lines.empty());
  linesScroll_->setVisible(!lines.empty());
  // Rows are kept per line: only added or removed lines change widgets.
  bool same = rows_.size() == lines.size();
  for (std::size_t i = 0; same && i < lines.size(); ++i) same = rows_[i]->line == lines[i];
  if (!same) {
    for (auto& row : rows_) {
      for (QWidget* w : row->widgets()) {
        linesGrid_->removeWidget(w);
        // Later: a row's own button may be the one whose click got here.
        w->hide();
        w->deleteLater();
      }
    }
    rows_.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto row = std::make_unique<Row>();
      row->line = lines[i];
      const int r = static_cast<int>(i) + 1;
      row->remove = new QToolButton(linesTable_);
      row->remove->setObjectName("proformaRemoveLine");
      row->remove->setIcon(shell_icons::icon("close", modal_frame::errorCss(), 16));
      row->remove->setToolTip("Retirer");
      LinePtr line = lines[i];
      connect(row->remove, &QToolButton::clicked, this, [this, line] { state_->remove(line); });
      row->name = new QLabel(linesTable_);
      row->name->setWordWrap(true);
      row->unit = new ProformaElidedButton(linesTable_);
      row->unit->setObjectName("proformaLineUnit");
      row->unit->setFlat(true);
      connect(row->unit, &QPushButton::clicked, this, [this, line] { state_->changeUnit(line); });
      row->quantity = new ProformaCellEdit(linesTable_);
      row->quantity->setFixedWidth(78);
      row->price = new ProformaFigure(linesTable_);
      row->price->setObjectName("proformaLinePrice");
      row->total = new ProformaFigure(linesTable_);
      row->total->setObjectName("proformaLineTotal");
      row->percent = new ProformaCellEdit(linesTable_);
      row->percent->setFixedWidth(88);
      row->discount = new ProformaCellEdit(linesTable_);
      row->discount->setFixedWidth(88);
      int c = 0;
      for (QWidget* w : row->widgets()) {
        linesGrid_->addWidget(w, r, c++);
        w->show();
      }
      rows_.push_back(std::move(row));
    }
    // The table grows with its lines; only its width scrolls.
    linesTable_->adjustSize();
    const int bar = linesScroll_->horizontalScrollBar()->isVisible() ? linesScroll_->horizontalScrollBar()->height() : 0;
    linesScroll_->setFixedHeight(linesGrid_->sizeHint().height() + bar + 2);
  }
  // What every row shows besides its own line: when it changes, all rows are
  // drawn again; otherwise only the rows whose line or cells changed.
  const QString record = text(member(state_->record(), "record_id"));
  const bool discountAllowed = state_->lineDiscountAllowed();
  const bool all = !same || record != rowsRecord_ || idle != rowsIdle_ || discountAllowed != rowsDiscountAllowed_;
  rowsRecord_ = record;
  rowsIdle_ = idle;
  rowsDiscountAllowed_ = discountAllowed;
  for (auto& row : rows_) renderRow(*row, idle, all);
}

void WindowsProformaWorkspace::renderRow(Row& row, bool idle, bool fresh) {
  const Json& data = row.line->data;
  const Json& name = member(data, "name");
  const Json& unit = member(data, "unit");
  const Json& unitId = member(data, "unit_id");
  const double quantity = business_api::number(member(data, "quantity"));
  const double price = business_api::number(member(data, "price"));
  const double discount = business_api::number(member(data, "discount"));
  const auto& invalid = state_->invalidCells();
  // A cell is behind when its mark is not the state's, or when it shows
  // another text than its value without the focus that keeps it.
  auto behind = [&](const ProformaCellEdit* cell) {
    const ProformaNumberField& field = cell->field();
    return (invalid.count(field.key) > 0) != field.invalid || (!cell->hasFocus() && cell->text() != field.valueText);
  };
  const bool same = row.drawn && !fresh && name == row.shownName && unit == row.shownUnit && unitId == row.shownUnitId &&
                    quantity == row.shownQuantity && price == row.shownPrice && discount == row.shownDiscount &&
                    !behind(row.quantity) && !behind(row.percent) && !behind(row.discount);
  if (same) return;
  row.drawn = true;
  row.shownName = name;
  row.shownUnit = unit;
  row.shownUnitId = unitId;
  row.shownQuantity = quantity;
  row.shownPrice = price;
  row.shownDiscount = discount;
  row.remove->setEnabled(idle);
  row.name->setText(text(name));
  const QString unitName = text(unit);
  row.unit->setText(unitName);
  row.unit->setToolTip(unitName);
  row.unit->setEnabled(idle);
  row.quantity->present(*state_, state_->quantityCell(row.line));
  row.price->setText(money(price));
  row.total->setText(money(price * quantity));
  row.percent->present(*state_, state_->percentCell(row.line));
  row.discount->present(*state_, state_->discountCell(row.line));
}

void WindowsProformaWorkspace::renderTotals() {
  double articles = 0;
  for (const LinePtr& line : state_->lines()) articles += business_api::number(member(line->data, "quantity"));
  const QString label = state_->currencyLabel() + " ";
  articles_->setText(quantityText(articles));
  subtotal_->setText(label + money(state_->subtotal()));
  discount_->setText(label + money(state_->documentDiscount()));
  total_->setText(label + money(state_->total()));
  globalRow_->setVisible(state_->discountAllowed());
  globalAmountLabel_->setText("RABAIS " + state_->currencyLabel());
  globalPercent_->present(*state_, state_->globalPercentCell());
  globalAmount_->present(*state_, state_->globalAmountCell());
  globalPercent_->setObjectName("globalPercentCell");
  globalAmount_->setObjectName("globalAmountCell");
}

void WindowsProformaWorkspace::place() {
  const QWidget* frame = window();
  const bool wideTotals = (frame ? frame->width() : width()) > kBreakpoint;
  if (wideTotals != wideTotals_ || totalsGrid_->count() == 0 || totalsGrid_->itemAtPosition(0, 0) == nullptr) {
    wideTotals_ = wideTotals;
    for (QWidget* f : totalBoxes_) totalsGrid_->removeWidget(f);
    for (int i = 0; i < static_cast<int>(totalBoxes_.size()); ++i) {
      totalsGrid_->addWidget(totalBoxes_[i], wideTotals ? 0 : i / 2, wideTotals ? i : i % 2);
    }
  }
  const int w = area_->width();
  const bool wide = w >= kBreakpoint;
  wide_ = wide;
  areaLayout_->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
  if (wide) {
    catalogue_->setMinimumHeight(0);
    catalogue_->setMaximumHeight(QWIDGETSIZE_MAX);
    catalogue_->setFixedWidth(std::max(250, static_cast<int>(std::lround(w * 0.26))));
  } else {
    catalogue_->setMinimumWidth(0);
    catalogue_->setMaximumWidth(QWIDGETSIZE_MAX);
    catalogue_->setFixedHeight(180);
  }
  round_->adjustSize();
  round_->move(area_->width() - round_->width() - 4, area_->height() - round_->height() - 4);
  round_->raise();
}

void WindowsProformaWorkspace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

bool WindowsProformaWorkspace::eventFilter(QObject* watched, QEvent* event) {
  // The bar may wrap onto a second line: the round buttons follow the area.
  if (watched == area_ && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void WindowsProformaWorkspace::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) restyle();
}

void WindowsProformaWorkspace::restyle() {
  // Icons drawn in the ink of the appearance in use.
  const QColor ink = shell_palette::onSurface(this);
  if (back_) back_->setIcon(shell_icons::icon("arrow_back", ink, 18));
  if (find_) find_->setIcon(shell_icons::icon("search", ink, 18));
  if (sale_) sale_->setIcon(sale_icons::icon("point_of_sale", ink, 18));
  if (avatar_) avatar_->setPixmap(sale_icons::icon("person", shell_palette::primary(this), 32).pixmap(32, 32));
  // Every sheet holding a colour of the appearance is made again, so a
  // screen opened in one appearance stays readable in the other.
  for (QFrame* frame : findChildren<QFrame*>()) {
    if (frame->property("proformaBox").toBool()) setSheet(frame, boxSheet(frame, this));
  }
  // Colours from this widget: the children take the new palette after it.
  for (QToolButton* b : {printRound_, mailRound_, saleRound_}) {
    if (b) setSheet(b, roundSheet(this));
  }
  for (QPushButton* number : numbers_) setSheet(number, numberSheet(this));
  if (add_) setSheet(add_, addSheet(this));
  if (status_) setSheet(status_, QString("color: %1;").arg(modal_frame::errorCss()));
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label->property("proformaCaption").toBool()) {
      setSheet(label, QString("color: %1;").arg(shell_palette::css(shell_palette::muted(this))));
    } else if (label->property("proformaStrong").toBool()) {
      setSheet(label, QString("color: %1;").arg(shell_palette::css(shell_palette::primary(this))));
    }
  }
  for (auto& row : rows_) row->remove->setIcon(shell_icons::icon("close", modal_frame::errorCss(), 16));
}

// ---- dialogs -------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> WindowsProformaWorkspace::unitDialog(Json product) {
  modal_frame::Frame frame = modal_frame::frame(this, "proformaUnitDialog", "Mesure · " + text(member(product, "name")), 380);
  QPointer<ModalFrame> dialog = frame.dialog;
  const Json units = member(product, "units");
  const bool usd = state_->currency() == "usd";
  const QString label = state_->currencyLabel();
  int i = 0;
  for (const Json& u : units.is_array() ? units : Json::array()) {
    auto* option = new QPushButton(frame.dialog);
    option->setObjectName(QString("proformaUnit%1").arg(i));
    const QString priceText =
        QString::fromStdString(business_api::fixed(business_api::number(member(u, usd ? "usd" : "price")), 2)) + " " + label;
    // The unit's name at the left, its price at the right of the button.
    auto* row = new QHBoxLayout(option);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(12);
    auto* name = new QLabel(text(member(u, "name")), option);
    name->setObjectName("proformaUnitName");
    name->setWordWrap(true);
    auto* price = new QLabel(priceText, option);
    price->setObjectName("proformaUnitPrice");
    price->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* l : {name, price}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(name, 1);
    row->addWidget(price);
    option->setAccessibleName(name->text() + " " + priceText);
    option->setMinimumHeight(row->sizeHint().height());
    const int code = 100 + i;
    connect(option, &QPushButton::clicked, frame.dialog, [d = frame.dialog, code] { d->done(code); });
    frame.body->addWidget(option);
    ++i;
  }
  QPushButton* close = frame.addButton("Fermer");
  close->setObjectName("proformaUnitClose");
  connect(close, &QPushButton::clicked, frame.dialog, &QDialog::reject);
  const int result = co_await ModalFrame::run(frame.dialog);
  if (result < 100 || result - 100 >= static_cast<int>(units.size())) co_return std::nullopt;
  co_return units[static_cast<std::size_t>(result - 100)];
}

QCoro::Task<std::optional<Json>> WindowsProformaWorkspace::clientDialog() {
  QPointer<QDialog> dialog = new QDialog(this);
  dialog->setObjectName("proformaClientDialog");
  dialog->setWindowTitle("Clients");
  dialog->resize(700, 560);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new ClientsPage(api_, true, true, "Clients", dialog);
  layout->addWidget(page);
  auto chosen = std::make_shared<std::optional<Json>>();
  connect(page, &ClientsPage::picked, dialog, [dialog, chosen](const Json& row) {
    *chosen = row;
    if (dialog) dialog->accept();
  });
  connect(page, &ClientsPage::closeRequested, dialog, [dialog] {
    if (dialog) dialog->reject();
  });
  dialog->open();
  co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return *chosen;
}

QCoro::Task<void> WindowsProformaWorkspace::productInfo(Json product, bool images) {
  QPointer<WindowsProductDialog> dialog = new WindowsProductDialog(api_, std::move(product), images, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->QDialog::open();
  co_await DestroyedAwaiter(dialog.data());
}

QCoro::Task<void> WindowsProformaWorkspace::printDialog(Json document) {
  co_await windows_receipt_printer::previewDialog(this, std::move(document), "proformaPrintDialog", QSize(850, 650));
}

QCoro::Task<bool> WindowsProformaWorkspace::mailDialog(Json record) {
  auto* dialog = new WindowsProformaMail(this, api_, std::move(record));
  co_return co_await dialog->run();
}

QCoro::Task<void> WindowsProformaWorkspace::openSale(std::vector<BasketLine> lines, Json settings,
                                                     std::optional<Json> converted) {
  SaleArgs args(api_);
  if (converted) {
    args.initialLines = std::move(lines);
    args.initialSettings = std::move(settings);
    args.converted = std::move(converted);
  }
  co_await page_navigator::openAndWait(QPointer<QWidget>(this), new ClassicSalePage(std::move(args)));
}

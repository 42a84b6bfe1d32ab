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
#include <QListView>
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
constexpr int kRowHeight = 58;

QString quantityText(double value) { return QString::fromStdString(business_api::quantity(Json(value))); }

QFrame* box(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(name);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setStyleSheet(QString("QFrame#%1 { border: 1px solid %2; border-radius: 8px; }")
                           .arg(name, shell_palette::css(shell_palette::outline(parent))));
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
  b->setStyleSheet(QString("QToolButton { border-radius: 23px; background: %1; }"
                           "QToolButton:disabled { background: %2; }")
                       .arg(shell_palette::css(shell_palette::primary(parent)),
                            shell_palette::css(shell_palette::outline(parent))));
  return b;
}

QIcon mailIcon(const QColor& color) {
  return shell_icons::drawnIcon(R"(<rect x="3.5" y="5.5" width="17" height="13" rx="1.5"/><path d="M4 6.5l8 6 8-6"/>)",
                                color, 22);
}

}  // namespace

// ---- the catalogue list ------------------------------------------------------------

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
  const Json& product(int row) const {
    static const Json none = Json::object();
    if (row < 0 || row >= static_cast<int>(found_.size())) return none;
    const Json& products = state_->products();
    return found_[row] < products.size() ? products[found_[row]] : none;
  }
  // The positions found: only the rows that come or go are signalled, the
  // others as changed.
  void setFound(std::vector<std::size_t> found) {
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
  void refresh() {
    if (!found_.empty()) emit dataChanged(index(0), index(static_cast<int>(found_.size()) - 1));
  }

 private:
  WindowsProformaWorkspaceState* state_;
  std::vector<std::size_t> found_;
};

// One painted row per product: the first unit's name (adds with the unit
// dialog), the name (adds), the stock badge, the cart with the quantity in
// the document (adds), the price, then the history and images buttons.
class ProformaCatalogueDelegate : public QStyledItemDelegate {
 public:
  enum Zone { None, Unit, Name, Cart, History, Images };
  ProformaCatalogueDelegate(WindowsProformaWorkspaceState* state, ProformaCatalogueModel* model, QObject* parent)
      : QStyledItemDelegate(parent), state_(state), model_(model) {}

  std::function<void(Json product, Zone zone)> clicked;

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(200, kRowHeight); }

  static QRect zoneRect(const QRect& r, Zone zone) {
    const int right = r.right();
    switch (zone) {
      case History: return QRect(right - 54, r.top() + 15, 26, 28);
      case Images: return QRect(right - 27, r.top() + 15, 26, 28);
      case Name: return QRect(r.left() + 8, r.top() + 4, std::max(20, r.width() - 66), 26);
      case Unit: return QRect(r.left() + 8, r.top() + 31, 62, 24);
      case Cart: return QRect(r.left() + 112, r.top() + 30, 38, 26);
      default: return {};
    }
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
    painter->save();
    painter->fillRect(r, index.row() % 2 ? option.palette.alternateBase() : option.palette.base());
    const QColor ink = shell_palette::onSurface(w);
    const QColor muted = shell_palette::muted(w);
    const QColor primary = shell_palette::primary(w);
    const bool enabled = !state_->loading() && !state_->busy();
    QFont base = option.font;
    QFont bold = base;
    bold.setBold(true);
    const Json& units = member(p, "units");
    const Json first = units.is_array() && !units.empty() ? units.front() : Json::object();
    // Name
    painter->setFont(bold);
    painter->setPen(enabled ? ink : muted);
    const QRect name = zoneRect(r, Name);
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                      painter->fontMetrics().elidedText(text(member(p, "name")), Qt::ElideRight, name.width() * 2 - 20));
    // Unit
    QFont small = base;
    small.setPointSizeF(base.pointSizeF() * 0.9);
    painter->setFont(small);
    painter->setPen(enabled ? primary : muted);
    const QRect unitRect = zoneRect(r, Unit);
    painter->drawText(unitRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(text(member(first, "name")), Qt::ElideRight, unitRect.width()));
    // Stock badge
    const bool tracked = member(p, "tracked") != Json(false);
    const QString stock = tracked ? QString::fromStdString(business_api::quantity(member(p, "quantity"))) : QStringLiteral("∞");
    const QRect badge(r.left() + 72, r.top() + 33, 36, 20);
    painter->setPen(Qt::NoPen);
    painter->setBrush(shell_palette::outline(w));
    painter->drawRoundedRect(badge, 9, 9);
    painter->setPen(ink);
    painter->drawText(badge, Qt::AlignCenter, painter->fontMetrics().elidedText(stock, Qt::ElideRight, badge.width() - 4));
    // Cart and the quantity already in the document
    const QRect cart = zoneRect(r, Cart);
    sale_icons::icon("cart", enabled ? primary : muted, 16).paint(painter, QRect(cart.left(), cart.top(), 16, 16));
    painter->setPen(ink);
    painter->drawText(QRect(cart.left() + 17, cart.top(), 24, 16), Qt::AlignLeft | Qt::AlignVCenter,
                      quantityText(state_->inDocument(member(p, "id"))));
    // Price: the currency label in small type, then the value.
    const QRect price(r.left() + 152, r.top() + 31, std::max(10, r.width() - 152 - 58), 24);
    const QString value = QString::fromStdString(business_api::quantity(Json(state_->price(first))));
    painter->setFont(bold);
    const int valueWidth = painter->fontMetrics().horizontalAdvance(value);
    painter->drawText(price, Qt::AlignRight | Qt::AlignVCenter, painter->fontMetrics().elidedText(value, Qt::ElideLeft, price.width()));
    painter->setFont(small);
    painter->setPen(muted);
    painter->drawText(QRect(price.left(), price.top(), std::max(0, price.width() - valueWidth - 4), price.height()),
                      Qt::AlignRight | Qt::AlignVCenter, state_->currencyLabel());
    // The two dialog buttons
    shell_icons::icon("bar_chart", primary, 20).paint(painter, zoneRect(r, History).adjusted(3, 4, -3, -4));
    shell_icons::icon("inventory", primary, 20).paint(painter, zoneRect(r, Images).adjusted(3, 4, -3, -4));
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
  WindowsProformaWorkspaceState* state_;
  ProformaCatalogueModel* model_;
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

// ---- a row of the lines table --------------------------------------------------

struct WindowsProformaWorkspace::Row {
  LinePtr line;
  QToolButton* remove = nullptr;
  QLabel* name = nullptr;
  QPushButton* unit = nullptr;
  ProformaCellEdit* quantity = nullptr;
  QLabel* price = nullptr;
  QLabel* total = nullptr;
  ProformaCellEdit* percent = nullptr;
  ProformaCellEdit* discount = nullptr;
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
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPointSizeF(tf.pointSizeF() * 1.25);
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
    number->setStyleSheet(QString("QPushButton:checked { background: %1; color: white; font-weight: bold; border-radius: 4px; }")
                              .arg(shell_palette::css(shell_palette::primary(this))));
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
  add_->setStyleSheet(QString("QToolButton { font-weight: bold; color: white; background: %1; border-radius: 6px; padding: 2px 10px; }")
                          .arg(shell_palette::css(shell_palette::primary(this))));
  connect(add_, &QToolButton::clicked, this, [this] { state_->select(std::nullopt); });
  flow->addWidget(add_);
  numberField_ = new QLineEdit(bar);
  numberField_->setObjectName("proformaNumberField");
  numberField_->setPlaceholderText("Numéro du devis");
  numberField_->setFixedWidth(110);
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
  list_ = new QListView(catalogue_);
  list_->setObjectName("proformaCatalogueList");
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  model_ = new ProformaCatalogueModel(state_, list_);
  auto* delegate = new ProformaCatalogueDelegate(state_, model_, list_);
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
  auto* avatar = new QLabel(clientBox);
  avatar->setPixmap(sale_icons::icon("person", shell_palette::primary(this), 32).pixmap(32, 32));
  clientRow->addWidget(avatar);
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
    cap->setStyleSheet(QString("color: %1;").arg(shell_palette::css(shell_palette::muted(this))));
    auto* value = new QLabel(f);
    value->setObjectName(QString(name) + "Value");
    QFont vf = value->font();
    vf.setBold(true);
    if (strong) vf.setPointSizeF(vf.pointSizeF() * 1.3);
    value->setFont(vf);
    if (strong) value->setStyleSheet(QString("color: %1;").arg(shell_palette::css(shell_palette::primary(this))));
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
}

void WindowsProformaWorkspace::filter() {
  model_->setFound(state_->search().find(search_->text().toStdString()));
}

void WindowsProformaWorkspace::render() {
  // A new catalogue is filtered again; otherwise the rows only repaint.
  if (shownCatalogue_ != state_->catalogueVersion()) {
    shownCatalogue_ = state_->catalogueVersion();
    filter();
  } else {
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
  syncLabel_->setStyleSheet(label == proforma::kConflictLabel ? QString("color: %1;").arg(modal_frame::errorCss())
                                                               : QString("color: #b45309;"));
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
      row->unit = new QPushButton(linesTable_);
      row->unit->setObjectName("proformaLineUnit");
      row->unit->setFlat(true);
      connect(row->unit, &QPushButton::clicked, this, [this, line] { state_->changeUnit(line); });
      row->quantity = new ProformaCellEdit(linesTable_);
      row->quantity->setFixedWidth(78);
      row->price = new QLabel(linesTable_);
      row->total = new QLabel(linesTable_);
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
  for (auto& row : rows_) {
    const Json& data = row->line->data;
    row->remove->setEnabled(idle);
    row->name->setText(text(member(data, "name")));
    const QString unitName = text(member(data, "unit"));
    row->unit->setText(row->unit->fontMetrics().elidedText(unitName, Qt::ElideRight, 84));
    row->unit->setToolTip(unitName);
    row->unit->setEnabled(idle);
    row->quantity->present(*state_, state_->quantityCell(row->line));
    const double p = business_api::number(member(data, "price"));
    row->price->setText(money(p));
    row->total->setText(money(p * business_api::number(member(data, "quantity"))));
    row->percent->present(*state_, state_->percentCell(row->line));
    row->discount->present(*state_, state_->discountCell(row->line));
  }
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
    option->setText(text(member(u, "name")) + "    " + priceText);
    option->setStyleSheet("text-align: left; padding: 8px;");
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

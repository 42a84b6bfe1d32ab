/*
 * Paints and scrolls the market layout's article rows by arithmetic on one fixed row height. The
 * model holds which products are shown, plus the highlight and the currency label; the delegate
 * reads both straight from it and draws each row. The scroll bar's value is the number of the top
 * row, and hit testing, row rectangles, scrolling and partial repaints are all derived from it, so
 * they must keep to the same unit. Changes to the rows recompute the scroll range and repaint,
 * while a change of highlight or label only repaints.
 */
#include "app/sale/market/market_product_list.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"
#include "app/sale/image/product_rows_model.h"
#include "app/sale/market/market_catalogue_state.h"
#include "app/sale/sale_icons.h"
#include "app/ui/windows_theme_controller.h"

namespace {

using store_record::member;

QString text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// Price of a row: "price" in local currency when above 0, else "usd".
QString rowPrice(const Json& product, const QString& currencyLabel) {
  // A price of 0 or less falls through to the dollar amount, which is shown without a test of its
  // own.
  const double price = business_api::number(member(product, "price"));
  if (price > 0) return QString::fromStdString(business_api::amount(Json(price))) + u' ' + currencyLabel;
  return QString::fromStdString(business_api::amount(member(product, "usd"))) + QStringLiteral(" USD");
}

// A row's colours in the appearance in use: the light rows keep their own
// blues; the dark ones take the theme's roles.
struct RowLook {
  QColor even, odd, selected, mark, iconFill, icon, price, name, detail;
};

RowLook rowLook(const mobile_theme::Theme& t) {
  if (!t.scheme.dark) {
    return {.even = QColor(0xff, 0xff, 0xff), .odd = QColor(0xf8, 0xfa, 0xfc), .selected = QColor(0xdb, 0xea, 0xfe),
            .mark = QColor(0x25, 0x63, 0xeb), .iconFill = QColor(0xe0, 0xe7, 0xff), .icon = QColor(0x43, 0x38, 0xca),
            .price = QColor(0x1d, 0x4e, 0xd8), .name = QColor(0x0f, 0x17, 0x2a), .detail = QColor(0x64, 0x74, 0x8b)};
  }
  const auto& k = t.scheme;
  return {.even = k.surface, .odd = t.scaffoldBackground, .selected = k.primaryContainer, .mark = k.primary,
          .iconFill = k.outlineVariant, .icon = k.primary, .price = k.primary, .name = k.onSurface,
          .detail = k.onSurfaceVariant};
}

}  // namespace

// Adds to the shared row model what the delegate needs for painting. The highlight is a row number
// among the shown rows, not a place in the product list, and changing it here repaints nothing:
// setLook() does that.
class MarketRowsModel : public ProductRowsModel {
 public:
  using ProductRowsModel::ProductRowsModel;
  QVariant data(const QModelIndex& index, int role) const override {
    // The row is tested against the current count because product() below is asked for it
    // directly.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return text(member(product(index.row()), "name"));
    return {};
  }
  int selected = 0;
  QString currencyLabel;
};

namespace {

class MarketRowDelegate : public QStyledItemDelegate {
 public:
  MarketRowDelegate(MarketRowsModel* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const Json& p = model_->product(index.row());
    const QRect r = option.rect;
    const RowLook look = rowLook(WindowsThemeController::instance().theme());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool selected = index.row() == model_->selected;
    // The highlight wins over the alternating colours, which follow the shown row number and so
    // stay regular under a search.
    painter->fillRect(r, selected ? look.selected : (index.row() % 2 ? look.odd : look.even));
    if (selected) {
      painter->fillRect(QRect(r.left(), r.top(), 3, r.height()), look.mark);
    }
    const QRect iconBox(r.left() + 14, r.center().y() - 16, 32, 32);
    painter->setPen(Qt::NoPen);
    painter->setBrush(look.iconFill);
    painter->drawRoundedRect(iconBox, 8, 8);
    sale_icons::icon(QStringLiteral("product"), look.icon, 20).paint(painter, iconBox.adjusted(6, 6, -6, -6));

    QFont priceFont = option.font;
    priceFont.setPixelSize(15);
    priceFont.setBold(true);
    const QString price = rowPrice(p, model_->currencyLabel);
    // The price is measured first, as it is never shortened; the name and the detail get what
    // remains. The 4 extra pixels leave some slack around the measured text.
    const int priceWidth = QFontMetrics(priceFont).horizontalAdvance(price) + 4;
    const QRect priceBox(r.right() - 14 - priceWidth, r.top(), priceWidth, r.height());
    painter->setFont(priceFont);
    painter->setPen(look.price);
    painter->drawText(priceBox, Qt::AlignRight | Qt::AlignVCenter, price);

    const int left = iconBox.right() + 12;
    // In a row 400 wide with a price box of 84, the text starts at 57 and the price at 301, which
    // leaves 301 - 12 - 57 = 232. The floor of 10 keeps the width positive when the price takes
    // nearly all the room.
    const int width = std::max(10, priceBox.left() - 12 - left);
    QFont nameFont = option.font;
    nameFont.setPixelSize(14);
    nameFont.setWeight(QFont::DemiBold);
    painter->setFont(nameFont);
    painter->setPen(look.name);
    const QString name = QFontMetrics(nameFont).elidedText(text(member(p, "name")), Qt::ElideRight, width);
    painter->drawText(QRect(left, r.top() + 12, width, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    // Only the first code is shown, which is the main one when the product has it.
    const auto all = MarketCatalogueState::codes(p);
    const Json quantity = member(p, "quantity");
    const QString detail = (all.empty() ? QStringLiteral("Sans code") : all.front()) + QStringLiteral(" - Stock : ") +
                           (quantity.is_null()     ? QStringLiteral("0")
                            : quantity.is_number() ? QString::fromStdString(business_api::quantity(quantity))  // 13.0 reads 13
                                                   : text(quantity));
    QFont small = option.font;
    small.setPixelSize(12);
    painter->setFont(small);
    painter->setPen(look.detail);
    painter->drawText(QRect(left, r.top() + 34, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(detail, Qt::ElideRight, width));
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, MarketProductList::kRowHeight};
  }

 private:
  MarketRowsModel* model_;
};

}  // namespace

MarketProductList::MarketProductList(QWidget* parent) : QAbstractItemView(parent), model_(new MarketRowsModel(this)) {
  setModel(model_);
  setItemDelegate(new MarketRowDelegate(model_, this));
  // The list never takes the focus, so the keyboard stays with the search field. Selection is off
  // too: the highlighted row is the model's own number, not Qt's selection.
  setFocusPolicy(Qt::NoFocus);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Rows that come or go change only the height to scroll.
  auto rowsMoved = [this] {
    // The range goes first: it may pull the top row back when rows have left, and the repaint then
    // uses the new position.
    updateGeometries();
    viewport()->update();
  };
  connect(model_, &QAbstractItemModel::rowsInserted, this, rowsMoved);
  connect(model_, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
  connect(model_, &QAbstractItemModel::modelReset, this, rowsMoved);
  // The rows are painted in the colours of the appearance in use.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, viewport(),
          qOverload<>(&QWidget::update));
}

void MarketProductList::setRows(std::shared_ptr<const Json> products, std::uint64_t revision,
                                const std::vector<std::size_t>& rows) {
  // An unchanged list, revision and set of rows must not reach the model, so a refresh for another
  // reason costs no row signals.
  if (shows(products, revision, rows)) return;
  model_->show(std::move(products), revision, rows);
}

bool MarketProductList::shows(const std::shared_ptr<const Json>& products, std::uint64_t revision,
                              const std::vector<std::size_t>& rows) const {
  // The list is compared by pointer, not by content, so an edit in place is noticed only through
  // its revision. The rows are compared one by one.
  return model_->products == products && model_->revision == revision && model_->rows == rows;
}

void MarketProductList::setLook(int selected, const QString& currencyLabel) {
  // Called at each refresh, so equal values return before any repaint is asked for.
  if (selected == model_->selected && currencyLabel == model_->currencyLabel) return;
  model_->selected = selected;
  model_->currencyLabel = currencyLabel;
  viewport()->update();
}

int MarketProductList::selected() const { return model_->selected; }
int MarketProductList::rowCount() const { return model_->rowCount(); }
// The row is not checked here; callers keep it below rowCount().
const Json& MarketProductList::productAt(int row) const { return model_->product(row); }

// The scroll bar counts rows, as the list of items did: the top row is
// always whole and the wheel turns three rows a notch.
int MarketProductList::topRow() const { return verticalScrollBar()->value(); }
// A viewport lower than one row still counts as one, so the page step and the scroll range stay
// usable.
int MarketProductList::wholeRows() const { return std::max(1, viewport()->height() / kRowHeight); }
int MarketProductList::verticalOffset() const { return topRow() * kRowHeight; }

QRect MarketProductList::rowRect(int row) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  // Rows out of view get a rectangle too: with row 7 on top, row 5 stands at -132. Only a row that
  // does not exist gives an empty one.
  return {0, (row - topRow()) * kRowHeight, viewport()->width(), kRowHeight};
}

QRect MarketProductList::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model_) return {};
  return rowRect(index.row());
}

QModelIndex MarketProductList::indexAt(const QPoint& point) const {
  if (point.x() < 0 || point.x() >= viewport()->width()) return {};
  // Rows above the viewport too (points above it are negative).
  const int y = point.y() + verticalOffset();
  // Needed before the division, which rounds towards zero: -10 / 66 would give row 0 for a point
  // above the first row.
  if (y < 0) return {};
  const int row = y / kRowHeight;
  return row < model_->rowCount() ? model_->index(row) : QModelIndex();
}

void MarketProductList::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.model() != model_) return;
  const int row = index.row(), top = topRow(), whole = wholeRows();
  QScrollBar* bar = verticalScrollBar();
  // EnsureVisible counts whole rows only. With 5 whole rows and row 3 on top, rows 3 to 7 leave
  // the bar alone, while row 8 sets it to 4 and becomes the last whole row. The bar itself clamps
  // values outside its range.
  if (hint == PositionAtTop || (hint == EnsureVisible && row < top))
    bar->setValue(row);
  else if (hint == PositionAtBottom || (hint == EnsureVisible && row >= top + whole))
    bar->setValue(row - whole + 1);
  else if (hint == PositionAtCenter)
    bar->setValue(row - whole / 2);
}

// The bar's steps are rows, so dy is turned into pixels here: going from row 3 to row 5 gives dy =
// -2 and moves the picture up by 132.
void MarketProductList::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy * kRowHeight); }

void MarketProductList::updateGeometries() {
  QScrollBar* bar = verticalScrollBar();
  const int whole = wholeRows();
  bar->setSingleStep(1);
  bar->setPageStep(whole);
  // The largest value puts the last row whole at the bottom: 100 rows in a viewport 400 high show
  // 6 whole rows, so the range ends at 94 and shows rows 94 to 99.
  bar->setRange(0, std::max(0, model_->rowCount() - whole));
  horizontalScrollBar()->setRange(0, 0);
  QAbstractItemView::updateGeometries();
}

void MarketProductList::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>&) {
  if (!topLeft.isValid() || !bottomRight.isValid()) return;
  const int top = topRow();
  const int first = std::max(topLeft.row(), top);
  // The row cut off at the bottom is included: at a height of 400, 400 / 66 = 6 adds the seventh
  // row, of which 4 pixels show.
  const int last = std::min(bottomRight.row(), top + viewport()->height() / kRowHeight);
  if (first > last) return;
  viewport()->update(QRect(0, (first - top) * kRowHeight, viewport()->width(), (last - first + 1) * kRowHeight));
}

void MarketProductList::paintEvent(QPaintEvent* event) {
  const int rows = model_->rowCount();
  if (rows == 0) return;
  QPainter painter(viewport());
  QStyleOptionViewItem option;
  // The font and the other settings common to the rows are taken once; only the rectangle changes
  // in the loop.
  initViewItemOption(&option);
  const QRect area = event->rect();
  const int top = topRow();
  const int first = std::max(0, top + std::max(0, area.top()) / kRowHeight);
  // Only rows touching the exposed area are painted, so the cost follows the viewport and not the
  // length of the list. The lower bound by rows - 1 covers a list too short to fill it.
  const int last = std::min(rows - 1, top + area.bottom() / kRowHeight);
  for (int row = first; row <= last; ++row) {
    option.rect = rowRect(row);
    itemDelegate()->paint(&painter, option, model_->index(row));
  }
}

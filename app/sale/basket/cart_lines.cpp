#include "app/sale/basket/cart_lines.h"

#include <algorithm>
#include <iterator>

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QMetaObject>
#include <QWidgetItem>

namespace {

const QStringList kHeaders = {"Service", "Mesure", "Qt", "Prix", "Total", "Rabais (%)", "Rabais", ""};
// The least widths the columns keep while the table has room for them (the
// first 110 px of a name beside its remove button, no more than the name
// needs; the quantity, rebate and pictures columns); a narrower table gives
// them up down to what their headers and cells need.
constexpr int kRoomyWidths[] = {148, 0, 108, 0, 0, 95, 95, 36};

// How a grid combines the largest size of the items of one column: the
// widest of the expanding ones if any expands, else the narrowest.
void combineMaximum(int& maximum, bool& expanding, bool& empty, int itemMaximum, bool itemExpanding) {
  if (expanding) {
    if (itemExpanding) maximum = std::max(maximum, itemMaximum);
  } else if (itemExpanding || empty) {
    maximum = itemMaximum;
  } else {
    maximum = std::min(maximum, itemMaximum);
  }
  expanding = expanding || itemExpanding;
  empty = false;
}

}  // namespace

// One column's cells as a single item of the grid: the widest needs of the
// column, and the height of every row with the spacing between them.
class CartLines::ColumnItem : public QLayoutItem {
 public:
  QSize sizeHint() const override { return empty ? QSize() : QSize(hint, hintHeight); }
  QSize minimumSize() const override { return empty ? QSize() : QSize(minimum, minimumHeight); }
  QSize maximumSize() const override { return empty ? QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX) : QSize(maximum, QLAYOUTSIZE_MAX); }
  Qt::Orientations expandingDirections() const override { return expanding ? Qt::Horizontal : Qt::Orientations(); }
  bool isEmpty() const override { return empty; }
  void setGeometry(const QRect& rect) override { place = rect; }
  QRect geometry() const override { return place; }

  int minimum = 0, hint = 0, maximum = QLAYOUTSIZE_MAX;
  int minimumHeight = 0, hintHeight = 0;
  bool expanding = false, empty = true;
  QRect place;
};

// The grid tells the table when it has placed the columns.
class CartLines::Grid : public QGridLayout {
 public:
  explicit Grid(CartLines* owner) : QGridLayout(owner), owner_(owner) {}
  void setGeometry(const QRect& rect) override {
    owner_->fitColumns(rect.width());
    QGridLayout::setGeometry(rect);
    owner_->placeRows();
  }

 private:
  CartLines* owner_;
};

// ---------------------------------------------------------------------------
// Row

CartLineRow::CartLineRow(CartLines* table, std::vector<QWidget*> cells)
    : QWidget(table), table_(table), cells_(std::move(cells)) {
  for (QWidget* cell : cells_) {
    cell->setParent(this);
    items_.push_back(std::make_unique<QWidgetItem>(cell));
  }
  needs_.resize(cells_.size());
}

CartLineRow::~CartLineRow() = default;

bool CartLineRow::event(QEvent* event) {
  // A cell's size changed (a new text, the theme's font).
  if (event->type() == QEvent::LayoutRequest) table_->rowChanged(this);
  return QWidget::event(event);
}

void CartLineRow::measure() {
  minimumHeight_ = hintHeight_ = 0;
  for (std::size_t c = 0; c < items_.size(); ++c) {
    QWidgetItem& item = *items_[c];
    if (item.isEmpty()) {
      needs_[c] = Needs{};
      continue;
    }
    const QSize minimum = item.minimumSize(), hint = item.sizeHint(), maximum = item.maximumSize();
    // A style sheet's min-width replaces a button's own least size, which an
    // amount may exceed: the larger of the two, so that no cell goes under
    // what shows its text (cells that cut their text ask for less).
    const int least = std::max(minimum.width(), std::min(cells_[c]->minimumSizeHint().width(), maximum.width()));
    needs_[c] = {least, std::max(hint.width(), least), maximum.width(), (item.expandingDirections() & Qt::Horizontal) != 0};
    minimumHeight_ = std::max(minimumHeight_, minimum.height());
    hintHeight_ = std::max(hintHeight_, hint.height());
  }
  measured_ = true;
}

void CartLineRow::placeCells(const std::vector<QRect>& columns) {
  for (std::size_t c = 0; c < items_.size() && c < columns.size(); ++c)
    items_[c]->setGeometry(QRect(columns[c].x(), 0, columns[c].width(), height()));
}

// ---------------------------------------------------------------------------
// Table

CartLines::CartLines(QWidget* parent) : QWidget(parent) {
  setObjectName("cartLines");
  // Rows hang from the top: a line more or less repaints only its own row.
  setAttribute(Qt::WA_StaticContents);
  grid_ = new Grid(this);
  grid_->setHorizontalSpacing(6);
  for (int c = 0; c < kHeaders.size(); ++c) {
    auto* h = new QLabel(kHeaders[c]);
    h->setStyleSheet("font-weight: 600; color: #6b7280;");
    grid_->addWidget(h, 0, c);
    headers_.push_back(h);
    auto* column = new ColumnItem;
    columns_.push_back(column);
    grid_->addItem(column, 1, c);
  }
  grid_->setColumnStretch(0, 35);
  grid_->setColumnStretch(1, 11);
  grid_->setColumnStretch(3, 12);
  grid_->setColumnStretch(4, 13);
  floors_.assign(std::begin(kRoomyWidths), std::end(kRoomyWidths));
  floors_[0] = 0;  // no name yet
  for (int c = 0; c < kHeaders.size(); ++c) grid_->setColumnMinimumWidth(c, floors_[c]);
}

int CartLines::columnNeed(std::size_t column) const {
  const ColumnItem& cells = *columns_[column];
  return std::max(headers_[column]->minimumSizeHint().width(), cells.empty ? 0 : cells.minimum);
}

int CartLines::around() const {
  const QMargins margins = grid_->contentsMargins();
  return margins.left() + margins.right() + std::max(0, grid_->horizontalSpacing()) * int(columns_.size() - 1);
}

QSize CartLines::minimumSizeHint() const {
  // The least width is what the headers and cells need, not the roomy widths.
  int width = around();
  for (std::size_t c = 0; c < columns_.size(); ++c) width += columnNeed(c);
  return {width, QWidget::minimumSizeHint().height()};
}

void CartLines::fitColumns(int width) {
  // The roomy widths as they are while they fit; else each gives up the same
  // share of what it holds above its cells' needs, so that no cell is laid
  // out under its least size while the table is at least its least width.
  const std::size_t n = columns_.size();
  std::vector<int> needs(n), spare(n);
  int roomy = around(), extra = 0;
  for (std::size_t c = 0; c < n; ++c) {
    needs[c] = columnNeed(c);
    const int roomyWidth = c == 0 ? std::min(kRoomyWidths[c], columns_[c]->empty ? 0 : columns_[c]->hint) : kRoomyWidths[c];
    spare[c] = std::max(0, roomyWidth - needs[c]);
    roomy += needs[c] + spare[c];
    extra += spare[c];
  }
  const int shortfall = std::clamp(roomy - width, 0, extra);
  int before = 0;
  for (std::size_t c = 0; c < n; ++c) {
    int floor = 0;  // the cells' own needs hold the column
    if (spare[c] > 0) {
      const int given = (before + spare[c]) * shortfall / extra - before * shortfall / extra;
      before += spare[c];
      floor = needs[c] + spare[c] - given;
    }
    if (floor != floors_[c]) {
      floors_[c] = floor;
      grid_->setColumnMinimumWidth(static_cast<int>(c), floor);
    }
  }
}

CartLines::~CartLines() = default;

void CartLines::setRows(std::vector<CartLineRow*> rows) {
  rows_ = std::move(rows);
  settle();
}

void CartLines::rowChanged(CartLineRow* row) {
  row->measured_ = false;
  if (settling_) return;
  settling_ = true;
  // Before the frame: queued calls come ahead of the paint request.
  QMetaObject::invokeMethod(
      this,
      [this] {
        settling_ = false;
        settle();
      },
      Qt::QueuedConnection);
}

bool CartLines::event(QEvent* event) {
  // A new look or font may size every cell anew.
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::StyleChange:
    case QEvent::FontChange:
      for (CartLineRow* row : rows_) rowChanged(row);
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void CartLines::settle() {
  const int spacing = std::max(0, grid_->verticalSpacing());
  struct Column {
    int minimum = 0, hint = 0, maximum = QLAYOUTSIZE_MAX;
    bool expanding = false, empty = true;
  };
  std::vector<Column> needs(columns_.size());
  for (CartLineRow* row : rows_) {
    if (!row->measured_) row->measure();
    for (std::size_t c = 0; c < needs.size() && c < row->needs_.size(); ++c) {
      const CartLineRow::Needs& n = row->needs_[c];
      Column& column = needs[c];
      column.minimum = std::max(column.minimum, n.minimum);
      column.hint = std::max(column.hint, n.hint);
      combineMaximum(column.maximum, column.expanding, column.empty, n.maximum, n.expanding);
    }
  }
  int minimumHeight = 0, hintHeight = 0;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    minimumHeight += rows_[i]->minimumHeight_ + (i ? spacing : 0);
    hintHeight += rows_[i]->hintHeight_ + (i ? spacing : 0);
  }
  bool changed = false;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    ColumnItem& now = *columns_[c];
    const Column& next = needs[c];
    if (now.minimum != next.minimum || now.hint != next.hint || now.maximum != next.maximum ||
        now.expanding != next.expanding || now.empty != next.empty || now.minimumHeight != minimumHeight ||
        now.hintHeight != hintHeight) {
      now.minimum = next.minimum;
      now.hint = next.hint;
      now.maximum = next.maximum;
      now.expanding = next.expanding;
      now.empty = next.empty;
      now.minimumHeight = minimumHeight;
      now.hintHeight = hintHeight;
      changed = true;
    }
  }
  if (changed) grid_->invalidate();
  placeRows();
}

void CartLines::placeRows() {
  if (columns_.empty() || rows_.empty()) return;
  const QRect area = columns_.front()->geometry();
  if (!area.isValid()) return;
  const int left = area.left();
  std::vector<QRect> columns;
  columns.reserve(columns_.size());
  for (ColumnItem* column : columns_) {
    const QRect place = column->geometry();
    columns.emplace_back(place.left() - left, 0, place.width(), 0);
  }
  if (columns != placed_) {
    placed_ = std::move(columns);
    ++columnsVersion_;
  }
  const int width = columns_.back()->geometry().right() - left + 1;
  const int spacing = std::max(0, grid_->verticalSpacing());
  // The height the grid gave the rows, shared as it shares it among rows: each
  // its hint when there is room, else what is missing taken evenly.
  const int n = static_cast<int>(rows_.size());
  std::vector<int> heights(rows_.size());
  int room = area.height() - spacing * (n - 1), hints = 0;
  for (int i = 0; i < n; ++i) hints += (heights[i] = rows_[i]->hintHeight_);
  for (int over = hints - room; over > 0;) {
    std::vector<int> open;
    for (int i = 0; i < n; ++i)
      if (heights[i] > rows_[i]->minimumHeight_) open.push_back(i);
    if (open.empty()) break;
    const int share = std::max(1, over / static_cast<int>(open.size()));
    for (int i : open) {
      const int taken = std::min({share, over, heights[i] - rows_[i]->minimumHeight_});
      heights[i] -= taken;
      over -= taken;
      if (over == 0) break;
    }
  }
  // Under the headers at their own height: while the table waits for its new
  // height the grid may give the headers room to spare, which must not move
  // every row down and back.
  int headers = 0;
  for (QWidget* header : headers_) headers = std::max(headers, QWidgetItem(header).sizeHint().height());
  int y = std::min(area.top(), grid_->contentsRect().top() + headers + spacing);
  for (int i = 0; i < n; ++i) {
    CartLineRow* row = rows_[i];
    const QRect place(left, y, width, heights[i]);
    const bool resized = row->geometry().size() != place.size();
    if (row->geometry() != place) row->setGeometry(place);
    if (resized || row->placedColumns_ != columnsVersion_) {
      row->placeCells(placed_);
      row->placedColumns_ = columnsVersion_;
    }
    y += heights[i] + spacing;
  }
}

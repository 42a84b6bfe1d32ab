/*
 * Shows a header, model rows and a total as three stacked views that look like one table.
 * setHeader() stores the column shares, widths() turns them into pixels and applyWidths() gives
 * the same pixels to all three views. This runs again when the outer viewport or the rows'
 * viewport is resized, so the columns stay in line. setHeader() has to come before setTotal() and
 * table(), which take their column count from the stored shares.
 */
#include "app/stock_tools/inventory_sticky_table.h"

#include <algorithm>
#include <numeric>

#include <QEvent>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

void plain(QTableView* view) {
  view->horizontalHeader()->hide();
  view->verticalHeader()->hide();
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::NoSelection);
  view->setFocusPolicy(Qt::NoFocus);
  view->setShowGrid(false);
  // No view scrolls sideways by itself; the outer scroll area moves all three together, so their
  // columns cannot drift apart.
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setFrameShape(QFrame::NoFrame);
  view->setWordWrap(false);
}

}  // namespace

InventoryStickyTable::InventoryStickyTable(QAbstractItemModel* rows, QWidget* parent) : QWidget(parent) {
  setObjectName("inventoryTable");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("inventoryTableScroll");
  // The content grows with the viewport but stops shrinking at kMinWidth. In a viewport 700 px
  // wide it stays 900 px wide and the sideways bar appears.
  scroll_->setWidgetResizable(true);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setFrameShape(QFrame::NoFrame);
  content_ = new QFrame;
  content_->setObjectName("inventoryTableFrame");
  content_->setStyleSheet(QStringLiteral("#inventoryTableFrame { border: 1px solid palette(mid); border-radius: 12px; }"));
  content_->setMinimumWidth(kMinWidth);
  auto* column = new QVBoxLayout(content_);
  // Leaves room for the 1 px border; widths() takes the same 2 px off the width.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  // No shares are stored yet, so the header and the total start with no columns, only with the
  // height of one row.
  header_ = table({}, true, "inventoryHeaderTable");
  body_ = new QTableView;
  body_->setObjectName("inventoryRowsTable");
  plain(body_);
  body_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  body_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The vertical header is hidden but still sets the row height, here the same for each row
  // whatever its content.
  body_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  body_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  body_->setModel(rows);
  total_ = table({}, true, "inventoryTotalTable");
  column->addWidget(header_);
  // The only stretching part: the rows take the height left between the fixed header and total,
  // and scroll inside it.
  column->addWidget(body_, 1);
  column->addWidget(total_);
  scroll_->setWidget(content_);
  outer->addWidget(scroll_);
  // Installed last, because eventFilter() leads to applyWidths(), which uses all three views.
  scroll_->viewport()->installEventFilter(this);
  body_->viewport()->installEventFilter(this);
}

QTableWidget* InventoryStickyTable::table(const std::vector<QStringList>& rows, bool bold, const char* name) {
  auto* t = new QTableWidget(static_cast<int>(rows.size()), static_cast<int>(shares_.size()));
  t->setObjectName(name);
  plain(t);
  t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  t->verticalHeader()->setDefaultSectionSize(44);
  for (int r = 0; r < static_cast<int>(rows.size()); ++r)
    for (int c = 0; c < rows[static_cast<std::size_t>(r)].size(); ++c) {
      auto* item = new QTableWidgetItem(rows[static_cast<std::size_t>(r)][c]);
      QFont font = item->font();
      font.setBold(bold);
      item->setFont(font);
      item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
      t->setItem(r, c, item);
    }
  // Three rows give 132 px. An empty table keeps the height of one row, which the header and the
  // total rely on, as they are made empty and filled later.
  t->setFixedHeight(44 * std::max<int>(1, static_cast<int>(rows.size())));
  return t;
}

// Give one share per label: the header's column count comes from the labels, the total's from the
// shares. Shares are relative and need not add up to 1.
void InventoryStickyTable::setHeader(const QStringList& labels, const std::vector<double>& shares) {
  shares_ = shares;
  header_->clear();
  // plain() turned wrapping off; only the header turns it on again.
  header_->setWordWrap(true);
  header_->setRowCount(1);
  header_->setColumnCount(static_cast<int>(labels.size()));
  for (int c = 0; c < labels.size(); ++c) {
    auto* item = new QTableWidgetItem(labels[c].toUpper());
    QFont font = item->font();
    font.setBold(true);
    // Small capitals on two lines at most, so that a one-share column holds
    // "STOCK ATTENDU" whole.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    item->setFont(font);
    item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    header_->setItem(0, c, item);
  }
  applyWidths();
}

void InventoryStickyTable::setTotal(const QStringList& cells) {
  total_->clear();
  total_->setRowCount(1);
  total_->setColumnCount(static_cast<int>(shares_.size()));
  // Cells beyond the column count are dropped, and missing ones stay blank.
  for (int c = 0; c < cells.size() && c < total_->columnCount(); ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    QFont font = item->font();
    font.setBold(true);
    item->setFont(font);
    item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    total_->setItem(0, c, item);
  }
  applyWidths();
}

// Each column's width in pixels, or an empty list when the shares add up to nothing, which also
// avoids a division by zero; applyWidths() then leaves the columns alone.
std::vector<int> InventoryStickyTable::widths() const {
  std::vector<int> out;
  const double sum = std::accumulate(shares_.begin(), shares_.end(), 0.0);
  if (sum <= 0) return out;
  // The body's scroll bar takes its share of the width too; the header and
  // total leave the same room so that the columns line up.
  const int bar = body_->verticalScrollBar()->isVisible() ? body_->verticalScrollBar()->width() : 0;
  const int width = std::max(kMinWidth, scroll_->viewport()->width()) - 2 - bar;
  int used = 0;
  for (std::size_t i = 0; i < shares_.size(); ++i) {
    // Widths are rounded down and the last column takes what is left, so the sum is exact. For a
    // viewport of 1000 px, no scroll bar and shares 2, 1, 1, the width is 998 and the columns get
    // 499, 249 and 250.
    const int w = i + 1 == shares_.size() ? width - used : static_cast<int>(width * shares_[i] / sum);
    out.push_back(w);
    used += w;
  }
  return out;
}

void InventoryStickyTable::applyWidths() {
  const std::vector<int> w = widths();
  for (QTableView* view : {static_cast<QTableView*>(header_), body_, static_cast<QTableView*>(total_)})
    for (int c = 0; c < static_cast<int>(w.size()); ++c) view->setColumnWidth(c, w[static_cast<std::size_t>(c)]);
}

bool InventoryStickyTable::eventFilter(QObject* watched, QEvent* event) {
  // The rows' viewport is watched too because it changes width when their scroll bar comes or
  // goes, even if the window keeps its size.
  if (event->type() == QEvent::Resize && (watched == scroll_->viewport() || watched == body_->viewport()))
    applyWidths();
  return QWidget::eventFilter(watched, event);
}

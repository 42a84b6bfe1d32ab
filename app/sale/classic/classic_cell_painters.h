#pragma once
// The painters of the classic sale workspace's catalogue cells
// (windows_classic_workspace): the cart icon over its badge, the product
// name on two lines and the price with its small currency label.
#include <QStyledItemDelegate>

namespace classic_cell_painters {

// The cart icon over the small badge of units already in the basket.
class IconOverText : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A cell that draws its own text over the view's usual ground and selection.
class OwnTextCell : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Paints the cell without its text; returns the text, opt holds the rest.
  QString paintGround(QPainter* painter, QStyleOptionViewItem& opt, const QModelIndex& index) const;
};

// The product name on at most two lines, the second cut with an ellipsis.
class TwoLineName : public OwnTextCell {
 public:
  using OwnTextCell::OwnTextCell;

 protected:
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The currency label in very small type, then at once the price, both on
// one baseline against the right edge. A price too long for the cell is drawn
// smaller rather than cut: the cashier must read it whole.
class PriceCell : public OwnTextCell {
 public:
  using OwnTextCell::OwnTextCell;

 protected:
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace classic_cell_painters

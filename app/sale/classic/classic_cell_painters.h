#pragma once
// The painters of the classic sale workspace's catalogue cells
// (windows_classic_workspace): the plain cells, the cart icon over its badge,
// the product name on two lines and the price with its small currency label.
//
// Every cell is drawn once per look into a pixmap that is then copied: the
// catalogue shows few distinct units, badges, prices and icons, and a name
// keeps its look while the product stays on screen, so a keystroke, a basket
// change or a scroll shapes only the texts new on screen. The look is made of
// everything the drawing reads, so a cell is never shown stale.
#include <array>
#include <cstddef>

#include <QCache>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QStyledItemDelegate>

namespace classic_cell_painters {

// Everything the drawing of a cell reads: the option's numbers, its font,
// its text and what a painter reads from the index beside them.
struct CellLook {
  std::array<qint64, 22> numbers{};
  QString font, text, extra;
  bool operator==(const CellLook&) const = default;
};
std::size_t qHash(const CellLook& look, std::size_t seed = 0);

class CachedCell : public QStyledItemDelegate {
 public:
  explicit CachedCell(QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const final;
  // How many cells were drawn anew and how many copied (for the benchmarks).
  int drawn() const { return drawn_; }
  int copied() const { return copied_; }

 protected:
  // Draws the cell as the view would; opt is initialised from the index.
  virtual void draw(QPainter* painter, const QStyleOptionViewItem& opt, const QModelIndex& index) const;
  // What, beside the option, the drawing reads from the index.
  virtual QString extraLook(const QModelIndex&) const { return {}; }

 private:
  mutable QCache<CellLook, QPixmap> kept_;
  mutable QFont font_;
  mutable QString fontKey_;
  mutable int drawn_ = 0, copied_ = 0;
};

// The cart icon over the small badge of units already in the basket.
class IconOverText : public CachedCell {
 public:
  using CachedCell::CachedCell;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A cell that draws its own text over the view's usual ground and selection.
class OwnTextCell : public CachedCell {
 public:
  using CachedCell::CachedCell;

 protected:
  // Paints the cell without its text; returns the text, opt holds the rest.
  static QString paintGround(QPainter* painter, QStyleOptionViewItem& opt);
};

// The product name on at most two lines, the second cut with an ellipsis.
class TwoLineName : public OwnTextCell {
 public:
  using OwnTextCell::OwnTextCell;

 protected:
  void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The currency label in very small type, then at once the price, both on
// one baseline against the right edge. A price too long for the cell is drawn
// smaller rather than cut: the cashier must read it whole.
class PriceCell : public OwnTextCell {
 public:
  using OwnTextCell::OwnTextCell;

 protected:
  void draw(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QString extraLook(const QModelIndex& index) const override;
};

}  // namespace classic_cell_painters

#pragma once
// The article rows of the market layout (windows_market_sale). Every row has
// the same height and the whole width, so where a row stands is arithmetic: a
// new search places nothing and paints only the rows in view, where a list
// view would lay out each of 100,000 rows again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractItemView>
#include <QString>

#include "embedding/json.h"

class MarketRowsModel;

class MarketProductList : public QAbstractItemView {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 66;

  explicit MarketProductList(QWidget* parent = nullptr);

  // The rows: places in *products. Another list or revision resets the
  // model; a new search over the same list only says which rows came or left.
  void setRows(std::shared_ptr<const Json> products, std::uint64_t revision, const std::vector<std::size_t>& rows);
  // The rows stand for these places of this list at this revision.
  bool shows(const std::shared_ptr<const Json>& products, std::uint64_t revision,
             const std::vector<std::size_t>& rows) const;
  // The highlighted row and the local currency's label: repaint only.
  void setLook(int selected, const QString& currencyLabel);
  int selected() const;
  int rowCount() const;
  const Json& productAt(int row) const;
  // Where the row stands in the viewport (scrolled).
  QRect rowRect(int row) const;

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

 protected:
  // Repaints the changed rows that are in view, found by arithmetic: the
  // item view's own way measures every changed row, all of them at a new
  // search.
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  void paintEvent(QPaintEvent* event) override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
  int horizontalOffset() const override { return 0; }
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex&) const override { return false; }
  void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
  QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

 private:
  int topRow() const;
  // The rows that the viewport shows whole, one at least.
  int wholeRows() const;
  MarketRowsModel* model_;
};

#pragma once
// The basket's lines under their column headers. The columns are sized by a
// grid that holds the headers and, per column, one item with the widest
// needs of that column's cells; each line is one row widget whose cells are
// placed by arithmetic. A line added, removed or changed measures and moves
// only its own row: the cells of the other rows are laid out again only when
// a column's width changes.
#include <memory>
#include <vector>

#include <QStringList>
#include <QWidget>

class QGridLayout;
class QWidgetItem;
class CartLines;

class CartLineRow : public QWidget {
 public:
  CartLineRow(CartLines* table, std::vector<QWidget*> cells);
  ~CartLineRow() override;
  const std::vector<QWidget*>& cells() const { return cells_; }

 protected:
  bool event(QEvent* event) override;

 private:
  friend class CartLines;
  struct Needs {
    int minimum = 0, hint = 0, maximum = 0;
    bool expanding = false;
  };
  // Reads the cells' sizes as a grid would.
  void measure();
  // The cells at the columns' places, relative to the row.
  void placeCells(const std::vector<QRect>& columns);

  CartLines* table_;
  std::vector<QWidget*> cells_;
  std::vector<std::unique_ptr<QWidgetItem>> items_;
  std::vector<Needs> needs_;
  int minimumHeight_ = 0, hintHeight_ = 0;
  bool measured_ = false;
  int placedColumns_ = -1;  // the columns' layout its cells were placed for
};

class CartLines : public QWidget {
 public:
  explicit CartLines(QWidget* parent = nullptr);
  ~CartLines() override;

  // The rows shown, in the lines' order (each a child of this table). Rows
  // whose cells changed size are told with rowChanged first, or are new.
  void setRows(std::vector<CartLineRow*> rows);
  const std::vector<CartLineRow*>& rows() const { return rows_; }
  // A row's cells may have changed size: measured again before the next frame.
  void rowChanged(CartLineRow* row);

  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;

 private:
  class ColumnItem;
  class Grid;
  friend class CartLineRow;
  // Measures the rows told, gives the column items their needs and places
  // every row under the headers.
  void settle();
  void placeRows();
  // What a column's header and cells need at the least.
  int columnNeed(std::size_t column) const;
  // The margins and the spacing between the columns.
  int around() const;
  // Sets the columns' least widths for a table that wide.
  void fitColumns(int width);

  QGridLayout* grid_ = nullptr;
  std::vector<ColumnItem*> columns_;
  std::vector<QWidget*> headers_;
  std::vector<CartLineRow*> rows_;
  std::vector<int> floors_;  // the columns' least widths given to the grid
  std::vector<QRect> placed_;  // the columns' places the rows were laid out for
  int columnsVersion_ = 0;
  bool settling_ = false;
};

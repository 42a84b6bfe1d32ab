#pragma once
// The inventory's table: the header row, the product rows and the total row
// as three tables of the same column widths, one above the other inside
// rounded corners. Only the product rows scroll up and down, so the header
// and the total stay in place; the three scroll sideways together when the
// window is narrower than 900 px.
#include <vector>

#include <QStringList>
#include <QWidget>

class QAbstractItemModel;
class QScrollArea;
class QTableView;
class QTableWidget;

class InventoryStickyTable : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMinWidth = 900;
  static constexpr int kRowHeight = 52;

  // `rows`: the product rows' model; `shares`: each column's share of the width.
  InventoryStickyTable(QAbstractItemModel* rows, QWidget* parent = nullptr);

  void setHeader(const QStringList& labels, const std::vector<double>& shares);
  void setTotal(const QStringList& cells);

  // One table of given rows (texts) with the table's column widths.
  QTableWidget* table(const std::vector<QStringList>& rows, bool bold, const char* name);

  QTableView* body() const { return body_; }
  QTableWidget* headerTable() const { return header_; }
  QTableWidget* totalTable() const { return total_; }
  QScrollArea* sideways() const { return scroll_; }
  std::vector<int> widths() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyWidths();

  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  QTableWidget* header_ = nullptr;
  QTableView* body_ = nullptr;
  QTableWidget* total_ = nullptr;
  std::vector<double> shares_;
};

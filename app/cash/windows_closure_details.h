#pragma once
// The detail dialog of a closure report: one list ("transactions" by
// product group, "deposits", "expenses") with its subtotals and total, and
// its two prints. Each table is a view over a model of the rows' texts.
#include <functional>
#include <memory>

#include <QAbstractTableModel>
#include <QCoroTask>
#include <QDialog>
#include <QTableView>

#include "app/cash/closure_details.h"

class QPushButton;

// The cell texts of some rows of one opening, computed once.
class ClosureDetailsModel : public QAbstractTableModel {
 public:
  ClosureDetailsModel(QStringList headings, std::vector<QStringList> cells, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  const std::vector<QStringList>& cells() const { return cells_; }
  const QStringList& headings() const { return headings_; }

 private:
  QStringList headings_;
  std::vector<QStringList> cells_;
};

// A table as tall as its rows: the dialog scrolls, the table only sideways.
// Cells wrap at 250 pixels; columns are as wide as their longest text up to that.
class ClosureDetailsTable : public QTableView {
 public:
  explicit ClosureDetailsTable(ClosureDetailsModel* model, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitHeight();
  int rowsHeight_ = 0;
};

class WindowsClosureDetails : public QDialog {
  Q_OBJECT
 public:
  struct Hooks {
    // The ticket print of a cash report document (the page's print preview).
    std::function<QCoro::Task<void>(Json document)> printTicket;
    // The page's passing message.
    std::function<void(QString text)> message;
  };

  WindowsClosureDetails(ClosureDetails details, QString title, Hooks hooks, QWidget* parent = nullptr);
  const ClosureDetails& details() const { return details_; }

  QCoro::Task<void> printRows(std::vector<Json> rows, QString title);
  QCoro::Task<void> printTicketRows(std::vector<Json> rows, QString title);

 private:
  QWidget* table(const std::vector<Json>& rows);

  ClosureDetails details_;
  QString title_;
  Hooks hooks_;
};

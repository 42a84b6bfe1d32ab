#pragma once
// The detail dialog of a closure report: one list ("transactions" by
// product group, "deposits", "expenses") with its subtotals and total, and
// its two prints. The whole list is one view over a model of lines (a
// product's heading, the table's heading line, a row, a subtotal), so that a
// day of thousands of rows costs what is on screen.
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QCoroTask>
#include <QDialog>
#include <QTableView>

#include "app/cash/closure_details.h"

class QPushButton;

class ClosureDetailsModel : public QAbstractTableModel {
 public:
  enum class Kind { Product, Heading, Row, Subtotal };
  struct Line {
    Kind kind;
    int group;   // the product group (transactions), else -1
    int row;     // Row: index into the opening's rows; else -1
    int shade;   // Row: its place in its table, for the shading of every other line
  };
  static constexpr int KindRole = Qt::UserRole + 1;
  static constexpr int GroupRole = Qt::UserRole + 2;

  explicit ClosureDetailsModel(const ClosureDetails& details, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const std::vector<Line>& lines() const { return lines_; }
  const ClosureDetails& details() const { return details_; }
  const QStringList& headings() const { return headings_; }
  // The spanned text of a product or subtotal line.
  QString lineText(const Line& line) const;

 private:
  const ClosureDetails& details_;  // outlives the model: the dialog holds both
  QStringList headings_;
  // A row's texts, made when the view first asks for them: only the rows
  // shown are ever written as strings.
  mutable std::vector<std::optional<QStringList>> cells_;
  std::vector<QString> products_;
  std::vector<QString> subtotals_;
  std::vector<Line> lines_;
};

// The list's one view: cells wrap at 250 pixels, columns are as wide as their
// longest text up to that, and the view scrolls both ways.
class ClosureDetailsTable : public QTableView {
  Q_OBJECT
 public:
  explicit ClosureDetailsTable(ClosureDetailsModel* model, QWidget* parent = nullptr);
  ClosureDetailsModel* lines() const { return model_; }
  // Where a product line shows its "Imprimer" button, in viewport coordinates.
  QRect printButton(int line) const;

 signals:
  void printGroup(int group);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  ClosureDetailsModel* model_;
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
  // The list's view, none when there are no rows.
  ClosureDetailsTable* table() const { return table_; }

  QCoro::Task<void> printRows(Json rows, QString title);
  QCoro::Task<void> printTicketRows(Json rows, QString title);

 private:
  ClosureDetails details_;
  QString title_;
  Hooks hooks_;
  ClosureDetailsTable* table_ = nullptr;
};

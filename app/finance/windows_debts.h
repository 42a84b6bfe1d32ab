#pragma once
// The debts screen: the thin view of WindowsDebtsState. Under a bar with
// "Actualiser", one scrolling column: progress, offline line, error, resume
// panel, then the heading, the search with the total and the month pager,
// and one panel per month shown with its table of sheets (a virtual view;
// with a client chosen each sheet is followed by its payment line).
#include <memory>

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include "app/data/business_api.h"
#include "app/finance/windows_debts_state.h"

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;
class QVBoxLayout;
class WidgetScreenHost;

namespace windows_debts {

// The sheets of one month; with a client chosen, each sheet's row is followed
// by its payment row (odd rows), whose cells hold widgets.
class MonthModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  MonthModel(std::vector<Json> rows, bool paymentLines, QString currency, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The sheet of a table row (its own or its payment row's).
  const Json& sheet(int row) const { return rows_[paymentLines_ ? row / 2 : row]; }
  bool isPaymentRow(int row) const { return paymentLines_ && row % 2 == 1; }

 private:
  std::vector<Json> rows_;
  bool paymentLines_;
  QString currency_;
};

}  // namespace windows_debts

class WindowsDebts : public QWidget {
  Q_OBJECT
 public:
  WindowsDebts(BusinessApi api, QString title, QWidget* parent = nullptr);
  ~WindowsDebts() override;

  WindowsDebtsState& state() const { return *state_; }

 private:
  void build();
  void render();
  void renderMonths();
  QWidget* monthPanel(const std::string& month);
  QCoro::Task<void> showPaid();

  std::shared_ptr<WidgetScreenHost> host_;
  WindowsDebtsState* state_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* offline_ = nullptr;
  QLabel* error_ = nullptr;
  QFrame* resume_ = nullptr;
  QPushButton* resumeButton_ = nullptr;
  QWidget* view_ = nullptr;
  QPushButton* paid_ = nullptr;
  QLineEdit* search_ = nullptr;
  QToolButton* clear_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* periods_ = nullptr;
  QToolButton* left_ = nullptr;
  QLabel* page_ = nullptr;
  QToolButton* right_ = nullptr;
  QLabel* client_ = nullptr;
  QVBoxLayout* months_ = nullptr;
  QList<QPointer<QWidget>> lockable_;
  int drawn_ = -1;
};

// The paid sheets' list with its pager, as the dialog shows it.
class WindowsPaidDebts : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsPaidDebts(BusinessApi api, QWidget* parent = nullptr);
  WindowsPaidDebtsState& state() const { return *state_; }

 private:
  void render();

  WindowsPaidDebtsState* state_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QVBoxLayout* list_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
};

#pragma once
// The quantity history dialog's content: title, product, the snapshot line
// and the movements in a list that paints its rows (thousands of rows stay
// one view), with the error, retry and next-page controls under it.
#include <QWidget>

#include "app/stock/windows_stock_history_state.h"

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class StockHistoryModel;

class WindowsStockHistory : public QWidget {
  Q_OBJECT
 public:
  WindowsStockHistory(BusinessApi api, Json product, QWidget* parent = nullptr);
  WindowsStockHistoryState& state() { return *state_; }
  QListView* list() const { return list_; }
  // The snapshot line's text (empty before the first answer).
  QString noticeText() const;

 private:
  void render();
  WindowsStockHistoryState* state_ = nullptr;
  StockHistoryModel* model_ = nullptr;
  QLabel* name_ = nullptr;
  QVBoxLayout* noticeHolder_ = nullptr;
  QWidget* notice_ = nullptr;
  int noticeFor_ = -1;
  bool noticeBusy_ = false;
  QListView* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QProgressBar* spinner_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* more_ = nullptr;
};

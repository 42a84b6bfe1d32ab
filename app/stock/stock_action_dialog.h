#pragma once
// The stock action dialog's form (980 by 620 in the stock window): the
// header with its title, the progress line, the error line and the body of
// its mode; closes its window with the changed flag, never while a change runs.
#include <QWidget>

#include "app/stock/stock_action_dialog_state.h"
#include "app/stock/stock_page_state.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class StockActionDialog : public QWidget {
  Q_OBJECT
 public:
  explicit StockActionDialog(StockActionArgs args, QWidget* parent = nullptr);
  StockActionDialogState& state() { return *state_; }
  // Closes with the changed flag unless a change runs.
  void closeDialog();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  void renderTrash();
  void renderImages();

  StockActionDialogState* state_ = nullptr;
  QToolButton* cross_ = nullptr;
  QPushButton* close_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QLineEdit* search_ = nullptr;
  QToolButton* submit_ = nullptr;
  QPushButton* choose_ = nullptr;
  QPushButton* more_ = nullptr;
  QLabel* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  Json shownRows_;
  int shownColumns_ = 0;
  bool shownBusy_ = false;
  bool filtered_ = false;
};

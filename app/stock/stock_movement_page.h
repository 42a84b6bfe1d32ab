#pragma once
// The stock movement form (shown in the stock window, 600 by 540); closes
// its window with true once the movement is recorded.
#include <QWidget>

#include "app/stock/stock_movement_page_state.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class StockMovementPage : public QWidget {
  Q_OBJECT
 public:
  StockMovementPage(BusinessApi api, Json product, QString kind, QWidget* parent = nullptr);
  StockMovementPageState& state() { return *state_; }

 private:
  void render();
  StockMovementPageState* state_ = nullptr;
  QComboBox* kind_ = nullptr;
  QLineEdit* quantity_ = nullptr;
  QLineEdit* reason_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* save_ = nullptr;
};

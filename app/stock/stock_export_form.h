#pragma once
// The export form: the body of the stock action dialog in the modes
// "export", "pdf" and "print". It shows the state's choices, runs the export
// and closes the window holding it when the export has ended; while the
// export runs the window refuses to close.
#include <QWidget>

#include "app/stock/stock_export.h"
#include "app/stock/stock_page_state.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class StockExportForm : public QWidget {
  Q_OBJECT
 public:
  explicit StockExportForm(StockActionArgs args, QWidget* parent = nullptr);
  StockExportState& state() { return *state_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void render();

  StockExportState* state_;
  QComboBox* format_ = nullptr;
  std::vector<QCheckBox*> columns_;
  QCheckBox* grouping_;
  QLabel* error_;
  QPushButton* run_;
  QPushButton* close_;
};

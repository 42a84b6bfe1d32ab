#pragma once
// The stock destination: the stock table fed by the page's state, which
// shows the catalogue kept on this PC at once and then brings it up to date.
// The windows of the actions come from stock_windows' factories.
#include <QWidget>

#include "app/data/business_api.h"
#include "app/stock/stock_page_state.h"

class WindowsStockWorkspace;

class StockPage : public QWidget {
  Q_OBJECT
 public:
  explicit StockPage(BusinessApi api, QWidget* parent = nullptr);
  StockPageState& state() { return *state_; }
  WindowsStockWorkspace* workspace() const { return workspace_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();

  StockPageState* state_ = nullptr;
  WindowsStockWorkspace* workspace_ = nullptr;
  bool started_ = false;
};

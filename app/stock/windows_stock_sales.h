#pragma once
// The product sales dialog's content: the header, then the progress, the
// failure with "Réessayer", or the product, the snapshot line, the four
// cards, the page list and one table per month.
#include <QWidget>

#include "app/stock/windows_stock_sales_state.h"

class QComboBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

class WindowsStockSales : public QWidget {
  Q_OBJECT
 public:
  WindowsStockSales(BusinessApi api, Json product, QWidget* parent = nullptr);
  WindowsStockSalesState& state() { return *state_; }

  // A card of the summary (named "stockSalesCard").
  static QWidget* card(const WindowsStockSalesState::Card& card, QWidget* parent = nullptr);
  // The box of one month: header, the table of its lines, the stock lines and the total.
  QWidget* table(const Json& group, QWidget* parent = nullptr);

 private:
  void render();
  void buildContent();
  WindowsStockSalesState* state_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* failure_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentColumn_ = nullptr;
  int built_ = -1;
};

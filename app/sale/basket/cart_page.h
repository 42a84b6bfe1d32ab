#pragma once
// The desktop basket: header, lines table, totals, cash tender, basket
// rebate, pay row, and the inline checkout while a quote is held.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/sale/basket/cart_page_state.h"
#include "app/sale/checkout/checkout_page.h"

class CartLineRow;
class CartLines;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class WindowsQuantityField;

class CartPage : public QWidget {
  Q_OBJECT
 public:
  CartPage(CartArgs args, QWidget* parent = nullptr);

  CartPageState* state() const { return state_; }
  // The least width at which the basket cuts none of its controls: its
  // header row whole (a style sheet's min-width lets those buttons shrink
  // under their text) beside the least widths of the rest.
  int leastWidth() const;
  CheckoutPage* checkout() const { return checkout_; }

 private:
  void build();
  void refresh();
  // One basket line's widgets in their row. A line keeps its row while its
  // product and unit stay: an add, a removal or a quantity change touches
  // only the rows of the lines that changed. A row whose line left waits
  // hidden for the next line: each new widget is polished by the program's
  // style sheet, which costs more than a frame for a few rows.
  struct LineRow {
    std::string key;
    int index = -1;  // the line it was named for
    CartLineRow* box = nullptr;
    QWidget* service = nullptr;
    QToolButton* remove = nullptr;
    QLabel* name = nullptr;
    QPushButton* unit = nullptr;
    WindowsQuantityField* quantity = nullptr;
    QLabel* price = nullptr;
    QLabel* total = nullptr;
    QPushButton* percent = nullptr;
    QPushButton* rebate = nullptr;
    QToolButton* images = nullptr;
    std::vector<QWidget*> cells() const;
  };
  void syncLines();
  std::shared_ptr<LineRow> makeRow();
  // What the row shows of its line's product and unit.
  void bindRow(LineRow& row, const BasketLine& line);
  void retireRow(const std::shared_ptr<LineRow>& row);
  void nameRow(LineRow& row, std::size_t index);
  // Gives whether a text that sizes a cell changed.
  bool updateRow(LineRow& row, std::size_t index);
  // The row's place among the lines now; -1 once it left.
  int indexOf(const LineRow* row) const;

  CartPageState* state_;
  QPushButton* client_ = nullptr;
  QToolButton* notes_ = nullptr;
  QToolButton* folder_ = nullptr;
  QToolButton* clear_ = nullptr;
  QLabel* cashier_ = nullptr;
  QLabel* badge_ = nullptr;
  CartLines* lines_ = nullptr;
  QHBoxLayout* header_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* articles_ = nullptr;
  QLabel* subtotal_ = nullptr;
  QLabel* rebates_ = nullptr;
  QLabel* toPay_ = nullptr;
  QLabel* paid_ = nullptr;
  QWidget* editing_ = nullptr;
  QLabel* balance_ = nullptr;
  QLineEdit* tenderBase_ = nullptr;
  QLineEdit* tenderUsd_ = nullptr;
  QLabel* usdCaption_ = nullptr;
  QLabel* rebateCaption_ = nullptr;
  QWidget* tenderButtons_ = nullptr;
  QWidget* rebateRow_ = nullptr;
  QLineEdit* percent_ = nullptr;
  QLineEdit* amount_ = nullptr;
  QPushButton* pay_ = nullptr;
  QToolButton* modeMenu_ = nullptr;
  QPushButton* mode_ = nullptr;
  QLabel* error_ = nullptr;
  QVBoxLayout* checkoutBox_ = nullptr;
  QPointer<CheckoutPage> checkout_;
  std::vector<std::shared_ptr<LineRow>> rows_;
  std::vector<std::shared_ptr<LineRow>> spare_;
  std::vector<double> shownButtons_;
};

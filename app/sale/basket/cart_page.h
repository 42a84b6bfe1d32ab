#pragma once
// The desktop basket: header, lines table, totals, cash tender, basket
// rebate, pay row, and the inline checkout while a quote is held.
#include <functional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/sale/basket/cart_page_state.h"
#include "app/sale/checkout/checkout_page.h"

class QGridLayout;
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
  CheckoutPage* checkout() const { return checkout_; }

 private:
  void build();
  void refresh();
  void rebuildLines();
  QString signature() const;

  CartPageState* state_;
  QPushButton* client_ = nullptr;
  QToolButton* notes_ = nullptr;
  QToolButton* folder_ = nullptr;
  QToolButton* clear_ = nullptr;
  QLabel* cashier_ = nullptr;
  QLabel* badge_ = nullptr;
  QWidget* table_ = nullptr;
  QGridLayout* grid_ = nullptr;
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
  std::vector<WindowsQuantityField*> quantities_;
  QString shownLines_;
  std::vector<double> shownButtons_;
};

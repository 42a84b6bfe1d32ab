#pragma once
// The counter-sale screen: the catalogue list with its search, the notice
// lines, the pending-sale resume and the basket of the current receipt.
#include <QPointer>
#include <QWidget>

#include "app/sale/basket/cart_page.h"
#include "app/sale/sale_page_state.h"
#include "app/ui/page_navigator.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QTimer;
class WindowsImageSale;

class SalePage : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  explicit SalePage(SaleArgs args, QWidget* parent = nullptr);

  SalePageState* state() const { return state_; }
  CartPage* cart() const { return cart_; }
  // The image layout while it is shown, else null.
  WindowsImageSale* imageSale() const;

  QCoro::Task<bool> mayClose() override;

 private:
  void refresh();
  void rebuildCart();
  void showCatalogue();
  // The image or market layout when the switches ask for it, else classic.
  void showLayout();

  SalePageState* state_;
  QStackedLayout* layouts_ = nullptr;
  QWidget* classic_ = nullptr;
  QPointer<WindowsImageSale> image_;
  QLineEdit* search_ = nullptr;
  QTimer* searchDelay_ = nullptr;
  QLabel* notice_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* resume_ = nullptr;
  QPushButton* newReceipt_ = nullptr;
  QLabel* receipt_ = nullptr;
  QListWidget* list_ = nullptr;
  QWidget* cartBox_ = nullptr;
  QPointer<CartPage> cart_;
  int cartGeneration_ = -1;
  std::vector<std::size_t> shownFiltered_;
  std::string shownCurrency_ = "-";
};

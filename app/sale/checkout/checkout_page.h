#pragma once
// The views of a checkout: the desktop payment form (inline under the basket
// or in its dialog) and the full page "Encaisser" of a resumed pending sale.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QDialog>
#include <QWidget>

#include "app/sale/checkout/checkout_page_state.h"
#include "app/ui/page_navigator.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class CheckoutPage : public QWidget, public PageCloseGuard {
  Q_OBJECT
 public:
  // Without onCompleted: the full page, which closes itself with the receipt.
  CheckoutPage(CheckoutArgs args, std::function<void(Json)> onCompleted, std::function<void()> onClose,
               QWidget* parent = nullptr);

  CheckoutPageState* state() const { return state_; }
  // The full page's result once it closed (the receipt), if any.
  const std::optional<Json>& result() const { return result_; }
  bool fullPage() const { return fullPage_; }

  QCoro::Task<bool> mayClose() override;

 Q_SIGNALS:
  void finished();

 private:
  void build();
  void refresh();

  CheckoutPageState* state_;
  std::function<void(Json)> onCompleted_;
  std::function<void()> onClose_;
  bool fullPage_;
  std::optional<Json> result_;
  QVBoxLayout* choicesBox_ = nullptr;
  QComboBox* mode_ = nullptr;
  QComboBox* bank_ = nullptr;
  QComboBox* insurance_ = nullptr;
  QComboBox* card_ = nullptr;
  QLabel* referenceLabel_ = nullptr;
  QLineEdit* reference_ = nullptr;
  QLineEdit* base_ = nullptr;
  QLineEdit* usd_ = nullptr;
  QLabel* usdCaption_ = nullptr;
  QLabel* difference_ = nullptr;
  QLabel* credit_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* retryNote_ = nullptr;
  QPushButton* main_ = nullptr;
  QPushButton* close_ = nullptr;
  QWidget* rounded_ = nullptr;
};

// The window of a checkout: while its request is out it refuses every way
// of being closed (Escape, the title bar's button), so that the answer
// always finds the sale it belongs to.
class CheckoutDialog : public QDialog {
 public:
  using QDialog::QDialog;
  std::function<bool()> locked;
  void reject() override;
};

// Pushes the full checkout page on the navigator around `context` and
// completes with its receipt, or nothing when it was left.
QCoro::Task<std::optional<Json>> openCheckoutPage(QWidget* context, CheckoutArgs args);
// The checkout in a dialog of the given width: the receipt, or nothing.
QCoro::Task<std::optional<Json>> openCheckoutDialog(QWidget* context, CheckoutArgs args, int width);

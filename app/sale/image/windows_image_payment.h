#pragma once
// The cash keypad of the image layout's checkout: the receipt's total, the
// tender fields, suggested rounded amounts, a 12-key pad, the change or the
// balance and the one button that validates. It only edits the checkout's
// tender fields and calls the checkout's own operations.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/sale/checkout/checkout_page_state.h"
#include "embedding/json.h"

class CheckoutPageState;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace sale_page {

// One key applied to a field's text and selection [start, end) (an invalid
// selection is a cursor at the end). Gives the new text and cursor.
struct KeyEdit {
  QString text;
  int cursor = 0;
};
KeyEdit imageKeyEdit(const QString& text, int start, int end, const QString& key);

// The suggested amounts for the target field: what remains, then the
// smallest multiples of 5, 25, 50, 100 and 500 not below it, without repeats.
std::vector<double> imageSuggestions(const Json& quote, const QString& cashBase, const QString& cashUsd, bool usdTarget);

// The checkout of the image layout in a 620-px dialog: the keypad for cash,
// the checkout form for the other modes. The receipt, or nothing when left.
QCoro::Task<std::optional<Json>> openImageCheckout(QWidget* context, CheckoutArgs args, int width);

}  // namespace sale_page

class WindowsImagePayment : public QWidget {
  Q_OBJECT
 public:
  // The currency label is cleaned by imageCurrency.
  WindowsImagePayment(CheckoutPageState* state, const QString& currencyLabel, QWidget* parent = nullptr);

  // The checkout's close action (closes the dialog without a result).
  std::function<void()> onClose;

  bool usdTarget() const { return usdTarget_; }
  void setUsdTarget(bool usd);
  void imageKey(const QString& key);
  void imageSelectAmount(double amount);
  void close();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void rebuildSuggestions();
  QLineEdit* amountField(bool usd);
  QLineEdit* target() const;
  bool inputLocked() const;

  CheckoutPageState* state_;
  QString currency_;
  bool usdTarget_ = false;
  QToolButton* close_ = nullptr;
  QLabel* total_ = nullptr;
  QLineEdit* base_ = nullptr;
  QLineEdit* usd_ = nullptr;
  QWidget* usdRow_ = nullptr;
  QLabel* suggestionCaption_ = nullptr;
  QWidget* suggestions_ = nullptr;
  std::vector<double> shownSuggestions_;
  bool suggestionsLocked_ = false;
  QWidget* balanceBox_ = nullptr;
  QVBoxLayout* balanceLayout_ = nullptr;
  QLabel* error_ = nullptr;
  std::vector<QPushButton*> keys_;
  QPushButton* submit_ = nullptr;
};

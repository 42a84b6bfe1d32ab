#pragma once
// The print of a receipt right after its payment: a small modal dialog that
// sends the ticket to the PC's printer and, when that fails, keeps the sale
// safe and offers to retry, to change the printer or to print later.
#include <optional>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/ui/modal_frame.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace windows_payment_print {
// Completes once the dialog has closed, or at once when automatic printing
// is off or the screen has gone.
QCoro::Task<void> printAfterWindowsPayment(QWidget* context, Json receipt);
}  // namespace windows_payment_print

class PaymentPrint : public ModalFrame {
  Q_OBJECT
 public:
  PaymentPrint(QWidget* context, Json receipt);

  bool sending() const { return sending_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<Json>& printer() const { return printer_; }
  int paper() const { return paper_; }

  // One attempt; `change` opens the picker even when the held printer is listed.
  QCoro::Task<void> send(bool change = false);

 protected:
  bool mayDismiss() const override { return !sending_; }
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  Json receipt_;
  bool sending_ = true;
  bool started_ = false;
  std::optional<QString> error_;
  std::optional<Json> printer_;
  int paper_ = 58;
  QLabel* session_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* target_ = nullptr;
  QLabel* errorLabel_ = nullptr;
  QLabel* reassurance_ = nullptr;
  QWidget* actions_ = nullptr;
};

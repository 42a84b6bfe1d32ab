#pragma once
// The mail dialog of a proforma, titled "Envoyer par email", 440 wide: the
// address, its error in red, "Annuler" and "Envoyer". A click beside it does
// not close it, nor does anything while the mail is being sent.
#include <QCoroTask>

#include "app/proforma/windows_proforma_mail_state.h"
#include "app/ui/modal_frame.h"

class QLabel;
class QLineEdit;
class QPushButton;

class WindowsProformaMail : public ModalFrame {
  Q_OBJECT
 public:
  WindowsProformaMail(QWidget* context, BusinessApi api, Json record);
  WindowsProformaMailState& state() { return state_; }
  // Shows the dialog; true once the service took the mail (the dialog is
  // closed then), false when it was cancelled.
  QCoro::Task<bool> run();

 protected:
  bool mayDismiss() const override { return !state_.sending(); }

 private:
  void render();
  QCoro::Task<void> send();

  WindowsProformaMailState state_;
  QLineEdit* field_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* send_ = nullptr;
};

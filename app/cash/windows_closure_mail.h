#pragma once
// The closure mail dialog: the recipient, the message of the last attempt,
// "Annuler" and "Envoyer" (see WindowsClosureMailState).
#include <QDialog>

#include "app/cash/windows_closure_mail_state.h"

class QLabel;
class QLineEdit;
class QPushButton;

class WindowsClosureMail : public QDialog {
  Q_OBJECT
 public:
  WindowsClosureMail(BusinessApi api, Json selection, QWidget* parent = nullptr);
  WindowsClosureMailState& state() { return state_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void render();

  WindowsClosureMailState state_;
  QLineEdit* field_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* close_ = nullptr;
};

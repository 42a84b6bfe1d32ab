#pragma once
// A minimal sign-in form used while the full sign-in screen is not linked
// in. It shows the flow's state and forwards the user's actions to it.
#include <QWidget>

class WorkspaceFlowState;
class QLineEdit;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace flow_screens {

class SignInForm : public QWidget {
  Q_OBJECT
 public:
  explicit SignInForm(WorkspaceFlowState* state, QWidget* parent = nullptr);
  // Shows the flags and the error text of the state.
  void sync();

 private:
  WorkspaceFlowState* state_;
  QLineEdit* email_;
  QLineEdit* password_;
  QLabel* error_;
  QList<QWidget*> controls_;
};

}  // namespace flow_screens

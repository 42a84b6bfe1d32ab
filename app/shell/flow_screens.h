#pragma once
// Minimal screens of the flow used where the full screens are not linked in:
// a sign-in form, a company chooser and a workspace frame. They show the
// flow's state and forward the user's actions to it.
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

class CompanyChooser : public QWidget {
  Q_OBJECT
 public:
  explicit CompanyChooser(WorkspaceFlowState* state, QWidget* parent = nullptr);
  void sync();

 private:
  WorkspaceFlowState* state_;
  QVBoxLayout* cards_;
  QLabel* count_;
};

class WorkspaceFrame : public QWidget {
  Q_OBJECT
 public:
  explicit WorkspaceFrame(WorkspaceFlowState* state, QWidget* parent = nullptr);
  void sync();

 private:
  WorkspaceFlowState* state_;
  QLabel* notice_;
  QWidget* offlineLine_;
};

}  // namespace flow_screens

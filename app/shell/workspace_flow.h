#pragma once
// The widget of the application's root: the sign-in screen, the company list
// or the workspace of the open company, as its state (WorkspaceFlowState,
// workspace_flow_state.h) gives them.
#include <string>

#include <QPointer>
#include <QWidget>

#include "app/shell/workspace_flow_state.h"

class CoverStack;

// The widget of the flow: shows the screen that the state's fields give.
class WorkspaceFlow : public QWidget {
  Q_OBJECT
 public:
  explicit WorkspaceFlow(QWidget* parent = nullptr);
  ~WorkspaceFlow() override;
  WorkspaceFlowState* state() const { return state_; }
  // The page shown over the signed-in page (assistance, this PC's settings),
  // or null while the company list or the workspace itself shows.
  QWidget* covering() const;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Screen { None, SignIn, Companies, Workspace };
  void rebuild();
  QWidget* buildSignIn();
  QWidget* buildPage();
  void updatePage();
  QWidget* companyList();
  QWidget* workspace();
  void openAppSettings();
  // Pages over the signed-in page; uncover removes one and deletes it later.
  void cover(QWidget* page);
  void uncover(QWidget* page);
  // Gives the header and the error box the colours of the current appearance;
  // runs when the page is built and at every change of appearance.
  void followTheme();

  WorkspaceFlowState* state_;
  Screen screen_ = Screen::None;
  QPointer<QWidget> current_;
  // Holds the signed-in page and the pages opened over it.
  QPointer<CoverStack> stack_;
  // Parts of the signed-in page.
  QPointer<QWidget> header_;
  QPointer<QWidget> progress_;
  QPointer<QWidget> errorBox_;
  QPointer<QWidget> content_;
  QPointer<QWidget> contentHolder_;
  QPointer<QWidget> settingsButton_;
  QPointer<QWidget> logoutButton_;
  QPointer<QWidget> diagnosticsButton_;
  std::string contentCompany_;
  // The shell's state survives rebuilds: the flow keeps the shell while the
  // same company stays open.
  QPointer<QWidget> shell_;
};

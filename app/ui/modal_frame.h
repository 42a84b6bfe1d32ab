#pragma once
// The dialogs of the printing screens: a window over the screen it is opened
// from. That screen is dimmed and takes neither clicks nor keys while the
// dialog is open; a click on it asks the dialog (`clickedOutside`), which may
// close or stay. A back request (Escape, the window's close) goes through
// `mayDismiss`, so a dialog can refuse it while it works.
#include <utility>

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

class PrintDialog : public QDialog {
  Q_OBJECT
 public:
  // `context`: a widget of the screen to open over (its window is dimmed).
  PrintDialog(QWidget* context, const QString& title, int contentWidth);
  ~PrintDialog() override;

  // Shows the dialog and completes with its result once it has closed (or
  // with Rejected when it went away open). The dialog deletes itself a moment
  // after closing.
  static QCoro::Task<int> run(PrintDialog* dialog);

  // The title label inside the dialog and the column under it.
  QLabel* titleLabel() const { return title_; }
  QVBoxLayout* body() const { return body_; }

  void setTitleText(const QString& title);
  // A click on the dimmed screen closes the dialog (as "cancel") when true.
  void setClosesOnOutsideClick(bool closes) { outsideCloses_ = closes; }
  // A row at the bottom with a text button that rejects and a filled one
  // that accepts (names for tests); returns the two buttons.
  std::pair<QPushButton*, QPushButton*> addChoice(const QString& cancel, const QString& accept,
                                                  const char* cancelName = "printDialogCancel",
                                                  const char* acceptName = "printDialogAccept");
  // Dismisses the dialog unless it refuses: the outside-click path.
  void clickedOutside();

  void reject() override;

 protected:
  // False refuses a back request (Escape, the close button, an outside click).
  virtual bool mayDismiss() const { return true; }
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* title_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QPointer<QWidget> barrier_;
  bool outsideCloses_ = true;
};

namespace print_dialog {
// The error colour of the theme, as a style sheet colour.
QString errorCss();
// A page holding only a centred busy indicator (named `name`).
QWidget* busyPage(QWidget* parent, const char* name);
}  // namespace print_dialog

#pragma once
// The one modal frame of the application: a window over the screen it is
// opened from. That screen is dimmed and takes neither clicks nor keys while
// the frame is open; a click on it asks the frame (`clickedOutside`), which
// may close or stay. A back request (Escape, the window's close) goes through
// `mayDismiss`, so a frame can refuse it while it works.
#include <utility>

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class ModalFrame : public QDialog {
  Q_OBJECT
 public:
  // `context`: a widget of the screen to open over (its window is dimmed).
  ModalFrame(QWidget* context, const QString& title, int contentWidth);
  ~ModalFrame() override;

  // Shows the frame and completes with its result once it has closed (or
  // with Rejected when it went away open). The frame deletes itself a moment
  // after closing.
  static QCoro::Task<int> run(ModalFrame* dialog);

  // The title label inside the frame and the column under it.
  QLabel* titleLabel() const { return title_; }
  QVBoxLayout* body() const { return body_; }

  void setTitleText(const QString& title);
  // A click on the dimmed screen closes the frame (as "cancel") when true.
  void setClosesOnOutsideClick(bool closes) { outsideCloses_ = closes; }
  // A row at the bottom with a text button that rejects and a filled one
  // that accepts (names for tests); returns the two buttons.
  std::pair<QPushButton*, QPushButton*> addChoice(const QString& cancel, const QString& accept,
                                                  const char* cancelName = "printDialogCancel",
                                                  const char* acceptName = "printDialogAccept");
  // Dismisses the frame unless it refuses: the outside-click path.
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

namespace modal_frame {

// The dimmed layer over `window` while a modal window is open over it,
// following the window's size; delete it to take it away. With `frame` it
// takes the clicks and keys meant for the screen below and hands a click to
// the frame; without, it only dims (a window-modal dialog blocks the input).
QWidget* dim(QWidget* window, const char* objectName, ModalFrame* frame = nullptr);

// The error colour of the theme, as a style sheet colour.
QString errorCss();
// A page holding only a centred busy indicator (named `name`).
QWidget* busyPage(QWidget* parent, const char* name);

// A frame not shown yet, with a body and a button row. `contentWidth` is the
// body's width; `contentHeight` fixes its height when above 0.
struct Frame {
  ModalFrame* dialog = nullptr;
  QVBoxLayout* body = nullptr;
  QHBoxLayout* buttons = nullptr;
  // Adds a button to the row at the bottom right; `filled` for the main action.
  QPushButton* addButton(const QString& text, bool filled = false) const;
};
Frame frame(QWidget* parent, const QString& objectName, const QString& title, int contentWidth,
            int contentHeight = 0);

// `text` with "Annuler" and a filled `accept` button. True only when `accept`
// was pressed.
QCoro::Task<bool> confirm(QWidget* parent, QString objectName, QString title, QString text, QString accept,
                          int width);

}  // namespace modal_frame

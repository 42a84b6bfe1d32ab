/*
 * Builds dialogs that stand over a dimmed window and can be awaited. The constructor lays a
 * Barrier over the parent window; run() shows the frame, waits for its result, then removes the
 * barrier and the frame. The barrier swallows input for the window below and passes a press on to
 * clickedOutside(), which ends in reject(), where mayDismiss() has the last word. frame() and
 * confirm() assemble ready-made dialogs on top of this, and a frame they build goes away by itself
 * only through run().
 */
#include "app/ui/modal_frame.h"

#include <coroutine>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/dialog_result.h"
#include "app/ui/mobile_theme.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace {

// The dimmed layer over the screen behind a modal window. With a frame, it
// takes the clicks and keys meant for that screen; without, clicks pass.
class Barrier : public QWidget {
 public:
  // The window owns the barrier. It is in no layout, so it watches the window's resize events to
  // keep covering it.
  Barrier(QWidget* window, const char* name, ModalFrame* dialog) : QWidget(window), dialog_(dialog) {
    setObjectName(name);
    if (dialog)
      setFocusPolicy(Qt::StrongFocus);
    else
      setAttribute(Qt::WA_TransparentForMouseEvents);
    window->installEventFilter(this);
    setGeometry(window->rect());
    show();
    raise();
    // Takes the keyboard away from the field that had it; otherwise typing would still reach the
    // screen below.
    if (dialog) setFocus();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // The base filter returns false, so the window still handles its own events.
    return QWidget::eventFilter(watched, event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Black at 82 of 255, about a third opaque.
    painter.fillRect(rect(), QColor(0, 0, 0, 82));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // An ignored mouse event would travel on to the parent, which is the very window being
    // covered.
    event->accept();
    if (!dialog_) return;
    dialog_->raise();
    dialog_->activateWindow();
    // A frame opened over this one stays above it.
    for (ModalFrame* above : dialog_->findChildren<ModalFrame*>()) {
      if (!above->isVisible()) continue;
      above->raise();
      above->activateWindow();
    }
    // Asked again because raising and activating can run other handlers; the QPointer reads null
    // if one of them deleted the frame.
    if (!dialog_) return;
    dialog_->clickedOutside();
  }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void keyPressEvent(QKeyEvent* event) override { event->accept(); }
  void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }

 private:
  QPointer<ModalFrame> dialog_;
};

}  // namespace

// The parent is the whole window of the context, not the context itself. Without a context there
// is no parent and nothing is dimmed.
ModalFrame::ModalFrame(QWidget* context, const QString& title, int contentWidth)
    : QDialog(context ? context->window() : nullptr) {
  setWindowTitle(title);
  setProperty("sheet", true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(12);
  // The title again inside: without a window manager the window's own title
  // may not show at all.
  title_ = new QLabel(title, this);
  title_->setTextFormat(Qt::PlainText);
  title_->setObjectName("printDialogTitle");
  title_->setWordWrap(true);
  windows_desktop_style::setTextRole(title_, windows_desktop_style::TextRole::Title);
  column->addWidget(title_);
  body_ = new QVBoxLayout;
  body_->setSpacing(10);
  column->addLayout(body_);
  // Adds the 24 pixel margins on both sides: a content width of 400 gives a frame 448 wide.
  setFixedWidth(contentWidth + 48);
  if (QWidget* window = parentWidget()) barrier_ = modal_frame::dim(window, "printDialogBarrier", this);
}

// The barrier belongs to the window, not to the frame, so it would stay behind if the frame were
// deleted without run(). The pointer is null when run() or the window has already removed it.
ModalFrame::~ModalFrame() {
  if (barrier_) delete barrier_.data();
}

void ModalFrame::setTitleText(const QString& title) {
  setWindowTitle(title);
  title_->setText(title);
}

// The row goes to the end of the body as it stands, so add the content first. Cancelling passes
// through mayDismiss() and can be refused; accepting does not ask it.
std::pair<QPushButton*, QPushButton*> ModalFrame::addChoice(const QString& cancel, const QString& accept,
                                                             const char* cancelName, const char* acceptName) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* no = new QPushButton(cancel, this);
  no->setObjectName(cancelName);
  auto* yes = new QPushButton(accept, this);
  yes->setObjectName(acceptName);
  windows_desktop_style::setButtonKind(no, windows_desktop_style::ButtonKind::Text);
  windows_desktop_style::setButtonKind(yes, windows_desktop_style::ButtonKind::Filled);
  row->addWidget(no);
  row->addWidget(yes);
  body_->addLayout(row);
  connect(no, &QPushButton::clicked, this, &ModalFrame::reject);
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  return {no, yes};
}

void ModalFrame::clickedOutside() {
  if (outsideCloses_) reject();
}

// QDialog sends Escape here too, and since reject is virtual, a connection to &QDialog::reject
// also arrives here.
void ModalFrame::reject() {
  if (!mayDismiss()) return;
  QDialog::reject();
}

// QDialog::closeEvent calls reject() on a visible dialog, so mayDismiss() is asked twice for one
// close. It must be free of side effects and give the same answer both times.
void ModalFrame::closeEvent(QCloseEvent* event) {
  if (!mayDismiss()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

QCoro::Task<int> ModalFrame::run(ModalFrame* dialog) {
  // The frame can be destroyed during the wait, for instance with its parent window; after the
  // co_await only this pointer may be used.
  QPointer<ModalFrame> held(dialog);
  // Not open(): a window-modal dialog would block the dimmed layer's clicks.
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  const int result = co_await DialogResult(dialog);
  if (held) {
    // Removed now rather than in the destructor, so that the screen is usable again before the
    // deferred deletion runs.
    if (held->barrier_) delete held->barrier_.data();
    held->hide();
    held->deleteLater();
  }
  co_return result;
}

namespace modal_frame {
QWidget* dim(QWidget* window, const char* objectName, ModalFrame* frame) {
  return new Barrier(window, objectName, frame);
}

// name() gives "#rrggbb" and drops any alpha.
QString errorCss() {
  const QColor c = WindowsThemeController::instance().theme().scheme.error;
  return c.name();
}

QWidget* busyPage(QWidget* parent, const char* name) {
  auto* page = new QWidget(parent);
  auto* column = new QVBoxLayout(page);
  auto* progress = new QProgressBar(page);
  progress->setObjectName(name);
  // An empty range makes the bar run without showing progress.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setMaximumWidth(240);
  column->addStretch(1);
  column->addWidget(progress, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return page;
}
// Connects nothing: the caller decides what a click does. Buttons appear from left to right in the
// order they are added.
QPushButton* Frame::addButton(const QString& text, bool filled) const {
  auto* button = new QPushButton(text, dialog);
  windows_desktop_style::setButtonKind(
      button, filled ? windows_desktop_style::ButtonKind::Filled : windows_desktop_style::ButtonKind::Text);
  // Buttons in a QDialog are auto-default, so Enter in a text field could press one.
  button->setAutoDefault(false);
  buttons->addWidget(button);
  return button;
}

Frame frame(QWidget* parent, const QString& objectName, const QString& title, int contentWidth, int contentHeight) {
  Frame out;
  out.dialog = new ModalFrame(parent, title, contentWidth);
  out.dialog->setObjectName(objectName);
  // A widget of its own, so that a fixed height binds the content alone and leaves the title and
  // the button row free.
  auto* holder = new QWidget(out.dialog);
  holder->setObjectName(objectName + "Body");
  if (contentHeight > 0) holder->setFixedHeight(contentHeight);
  out.body = new QVBoxLayout(holder);
  out.body->setContentsMargins(0, 0, 0, 0);
  out.body->setSpacing(10);
  out.dialog->body()->addWidget(holder, 1);
  out.buttons = new QHBoxLayout;
  out.buttons->setSpacing(8);
  out.buttons->addStretch(1);
  out.dialog->body()->addLayout(out.buttons);
  return out;
}

// The strings are taken by value because references to a caller's temporaries could dangle once
// the coroutine suspends. Object names are built from objectName: "leave" gives "leaveBody",
// "leaveText", "leaveCancel" and "leaveAccept".
QCoro::Task<bool> confirm(QWidget* parent, QString objectName, QString title, QString text, QString accept,
                          int width) {
  Frame f = frame(parent, objectName, title, width);
  auto* label = new QLabel(text, f.dialog);
  label->setTextFormat(Qt::PlainText);
  label->setObjectName(objectName + "Text");
  label->setWordWrap(true);
  f.body->addWidget(label);
  QPushButton* cancel = f.addButton(QStringLiteral("Annuler"));
  QPushButton* ok = f.addButton(accept, true);
  cancel->setObjectName(objectName + "Cancel");
  ok->setObjectName(objectName + "Accept");
  QObject::connect(cancel, &QPushButton::clicked, f.dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, f.dialog, &QDialog::accept);
  const int result = co_await ModalFrame::run(f.dialog);
  co_return result == QDialog::Accepted;
}

}  // namespace modal_frame

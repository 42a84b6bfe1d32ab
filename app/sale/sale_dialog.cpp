#include "app/sale/sale_dialog.h"

#include <coroutine>

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/shell/windows_desktop_style.h"

namespace sale_dialog {
namespace {

// Resumes the waiting coroutine on a later turn of the event loop once the
// dialog finishes or goes away, so it never resumes inside a destructor.
class Finished {
 public:
  explicit Finished(QDialog* dialog) : dialog_(dialog) {}
  bool await_ready() const noexcept { return !dialog_; }
  void await_suspend(std::coroutine_handle<> handle) {
    auto finish = [this, handle](int result) {
      if (done_) return;
      done_ = true;
      result_ = result;
      QObject::disconnect(finished_);
      QObject::disconnect(destroyed_);
      QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    };
    finished_ = QObject::connect(dialog_.data(), &QDialog::finished, finish);
    destroyed_ = QObject::connect(dialog_.data(), &QObject::destroyed, [finish] { finish(QDialog::Rejected); });
  }
  int await_resume() const noexcept { return result_; }

 private:
  QPointer<QDialog> dialog_;
  QMetaObject::Connection finished_, destroyed_;
  bool done_ = false;
  int result_ = QDialog::Rejected;
};

}  // namespace

QPushButton* Frame::addButton(const QString& text, bool filled) const {
  auto* button = new QPushButton(text, dialog);
  windows_desktop_style::setButtonKind(
      button, filled ? windows_desktop_style::ButtonKind::Filled : windows_desktop_style::ButtonKind::Text);
  button->setAutoDefault(false);
  buttons->addWidget(button);
  return button;
}

Frame frame(QWidget* parent, const QString& objectName, const QString& title, int contentWidth, int contentHeight) {
  Frame out;
  out.dialog = new QDialog(parent);
  out.dialog->setObjectName(objectName);
  out.dialog->setWindowTitle(title);
  out.dialog->setModal(true);
  out.dialog->setProperty("sheet", true);
  auto* layout = new QVBoxLayout(out.dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(14);
  // The title again inside: without a window manager the window's own
  // title may not show at all.
  auto* heading = new QLabel(title, out.dialog);
  heading->setObjectName(objectName + "Title");
  windows_desktop_style::setTextRole(heading, windows_desktop_style::TextRole::Title);
  layout->addWidget(heading);
  auto* holder = new QWidget(out.dialog);
  holder->setObjectName(objectName + "Body");
  if (contentWidth > 0) holder->setFixedWidth(contentWidth);
  if (contentHeight > 0) holder->setFixedHeight(contentHeight);
  out.body = new QVBoxLayout(holder);
  out.body->setContentsMargins(0, 0, 0, 0);
  out.body->setSpacing(10);
  layout->addWidget(holder, 1);
  out.buttons = new QHBoxLayout;
  out.buttons->setSpacing(8);
  out.buttons->addStretch(1);
  layout->addLayout(out.buttons);
  return out;
}

QCoro::Task<int> run(QDialog* dialog) {
  QPointer<QDialog> held = dialog;
  dialog->open();
  const int result = co_await Finished(dialog);
  // Released a moment later: the caller may still read its fields.
  if (held) QTimer::singleShot(0, held.data(), &QObject::deleteLater);
  co_return result;
}

QCoro::Task<bool> confirm(QWidget* parent, QString objectName, QString title, QString text, QString accept,
                          int width) {
  Frame f = frame(parent, objectName, title, width);
  auto* label = new QLabel(text, f.dialog);
  label->setObjectName(objectName + "Text");
  label->setWordWrap(true);
  f.body->addWidget(label);
  QPushButton* cancel = f.addButton(QStringLiteral("Annuler"));
  QPushButton* ok = f.addButton(accept, true);
  cancel->setObjectName(objectName + "Cancel");
  ok->setObjectName(objectName + "Accept");
  QObject::connect(cancel, &QPushButton::clicked, f.dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, f.dialog, &QDialog::accept);
  const int result = co_await run(f.dialog);
  co_return result == QDialog::Accepted;
}

}  // namespace sale_dialog

#pragma once
// Awaits the end of a dialog shown without blocking: its result, or rejected
// when the dialog is destroyed while open (its window went away), so a caller
// never waits for ever. The coroutine resumes on the next turn of the loop.
#include <coroutine>

#include <QCoreApplication>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>

class DialogResult {
 public:
  explicit DialogResult(QDialog* dialog) : dialog_(dialog) {}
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

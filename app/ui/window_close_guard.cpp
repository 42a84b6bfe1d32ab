#include "app/ui/window_close_guard.h"

#include <map>
#include <utility>
#include <vector>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace window_close_guard {

namespace {

std::map<QObject*, Ask>& asks() {
  static std::map<QObject*, Ask> map;
  return map;
}

// Watches the close events of the window that holds the content: the first
// close is held while the questions are asked, the window is closed again
// once they agree.
class CloseFilter : public QObject {
 public:
  explicit CloseFilter(QWidget* content) : QObject(content), content_(content) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || !content_ || watched != content_->window() || watched == content_.data())
      return false;
    if (passing_ || asks().empty()) return false;
    event->ignore();
    if (!asking_) ask(QPointer<CloseFilter>(this));
    return true;
  }

 private:
  static QCoro::Task<void> ask(QPointer<CloseFilter> self) {
    self->asking_ = true;
    const bool agreed = co_await mayClose();
    if (!self) co_return;
    self->asking_ = false;
    if (!agreed || !self->content_) co_return;
    // When every page agreed at once we are still inside the close that was
    // held, and Qt drops a close of a window that is already closing: close
    // again from the event loop.
    QTimer::singleShot(0, self.data(), [self]() {
      if (!self || !self->content_) return;
      self->passing_ = true;
      self->content_->window()->close();
      if (self) self->passing_ = false;
    });
  }

  QPointer<QWidget> content_;
  bool asking_ = false;
  bool passing_ = false;
};

}  // namespace

void add(QObject* owner, Ask ask) {
  if (!owner) return;
  const bool known = asks().count(owner) > 0;
  asks()[owner] = std::move(ask);
  if (!known) QObject::connect(owner, &QObject::destroyed, [owner]() { asks().erase(owner); });
}

void remove(QObject* owner) { asks().erase(owner); }

QCoro::Task<bool> mayClose() {
  std::vector<QPointer<QObject>> owners;
  for (const auto& entry : asks()) owners.emplace_back(entry.first);
  for (const QPointer<QObject>& owner : owners) {
    if (!owner) continue;
    auto it = asks().find(owner.data());
    if (it == asks().end() || !it->second) continue;
    Ask ask = it->second;
    const bool agreed = co_await ask();
    if (!agreed) co_return false;
  }
  co_return true;
}

void install(QWidget* content) {
  if (!content || !QCoreApplication::instance()) return;
  QCoreApplication::instance()->installEventFilter(new CloseFilter(content));
}

}  // namespace window_close_guard

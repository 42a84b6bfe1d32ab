#pragma once
// The "still there?" check of an object that awaits: take the guard before a
// co_await, test it after, and touch the object only when it is still alive.
//
//   auto guard = receiverGuard(this);
//   Json reply = co_await api.call("stock_list", args);
//   if (!guard) co_return;  // the screen was closed meanwhile
//   guard->showRows(reply);
#include <QObject>
#include <QPointer>

template <typename T>
class ReceiverGuard {
 public:
  explicit ReceiverGuard(T* receiver) : receiver_(receiver) {}

  bool alive() const { return !receiver_.isNull(); }
  explicit operator bool() const { return alive(); }
  // Null once the receiver is gone.
  T* get() const { return receiver_.data(); }
  T* operator->() const { return receiver_.data(); }

 private:
  QPointer<T> receiver_;
};

template <typename T>
ReceiverGuard<T> receiverGuard(T* receiver) {
  return ReceiverGuard<T>(receiver);
}

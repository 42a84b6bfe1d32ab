#pragma once
// What the main window asks before it closes. Screens that hold work the
// user would lose (a basket with lines, a payment whose answer is awaited)
// register a question here while they live; closing the window asks each in
// turn and the window stays open unless every one agrees.
#include <functional>

#include <QCoroTask>

class QObject;
class QWidget;

namespace window_close_guard {

// True when the window may close (the question was answered so).
using Ask = std::function<QCoro::Task<bool>()>;

// Registers the owner's question; it goes with the owner.
void add(QObject* owner, Ask ask);
void remove(QObject* owner);
// Asks every registered question in turn; false at the first refusal.
QCoro::Task<bool> mayClose();
// Holds the close of the window around `content` until mayClose agrees.
void install(QWidget* content);

}  // namespace window_close_guard

#pragma once
// Work that grows with a record (decoding, copying, indexing a catalogue of
// tens of thousands of products) run on a worker thread when it is large,
// so that it never holds the screen.
#include <type_traits>
#include <utility>

#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace off_thread {

// fn run on a worker thread when large, else at once on this thread (the
// future is then already finished, so awaiting it does not suspend). Awaited
// in a coroutine, the coroutine resumes on its own thread. Give fn a result
// that is cheap to copy (a shared pointer to a record): the future hands its
// result over as a copy. Not a coroutine itself: g++ 12 can destroy a
// lambda handed by value to a coroutine twice.
template <typename Fn>
auto run(bool large, Fn&& fn) -> QFuture<std::invoke_result_t<Fn&>> {
  if (large) return QtConcurrent::run(std::forward<Fn>(fn));
  return QtFuture::makeReadyFuture(fn());
}

}  // namespace off_thread

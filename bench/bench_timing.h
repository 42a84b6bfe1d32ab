#pragma once
// Shared by the benchmarks: run one coroutine to its end and time it.
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>

namespace bench {

// Runs one task to its end on the event loop; gives the elapsed milliseconds.
inline double timed(QCoro::Task<void> task) {
  QEventLoop loop;
  bool done = false;
  QElapsedTimer timer;
  timer.start();
  auto driver = [](QCoro::Task<void> inner, bool* finished, QEventLoop* owner) -> QCoro::Task<void> {
    co_await std::move(inner);
    *finished = true;
    owner->quit();
  }(std::move(task), &done, &loop);
  if (!done) loop.exec();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace bench

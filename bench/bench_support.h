#pragma once
// Shared by the benchmarks: time one coroutine, the median of rounds, the
// frame an input makes Qt paint, and the request a bare client sends to the fake service (the floor the program is
// compared with).
#include <algorithm>
#include <chrono>
#include <vector>

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>
#include <QUrlQuery>

#include "tests/support/fake_service.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// How long `f` takes, in milliseconds.
template <typename F>
double ms(F&& f) {
  const auto start = Clock::now();
  f();
  return msSince(start);
}

// The figure reported of alternating rounds: the median, which a noisy
// neighbour moves less than a mean or a best.
inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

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

// The program left to itself for `ms` milliseconds, as it is between what a
// user reads and what they type: the work it does while it waits is done.
inline void settle(int ms) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Posted events, then the 0 ms timers of the views' delayed layouts, then the
// update requests these post: the frame Qt paints for what an input changed,
// and only that (a whole-window repaint after it would count a second paint).
inline void frame() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A POST of one action as the service protocol sends it, trusting the fake
// service's test CA.
inline QNetworkRequest bareRequest(const QUrl& endpoint, const QString& action) {
  QUrl url = endpoint;
  QUrlQuery query;
  query.addQueryItem("action", action);
  query.addQueryItem("platform", "windows");
  url.setQuery(query);
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificate(test_support::FakeService::caCertificate());
  QNetworkRequest request(url);
  request.setSslConfiguration(config);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("accept", "application/json");
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
  request.setRawHeader("X-TS-CSRF", "");
  return request;
}

}  // namespace bench

#pragma once
// The last answer of each history request, kept so that history dialogs open
// at once, stay usable offline and say when they show a local copy.
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "embedding/json.h"

class HistoryCache {
 public:
  // Asks the service; gives its answer or fails.
  using Send = std::function<QCoro::Task<Json>()>;

  // The answer of the service or of the stored copy, with the marks
  // "local_copy", "saved_at" and (online) "offline_available".
  static QCoro::Task<Json> load(std::string identity, std::string action, std::string companyId, Send send,
                                bool offline, Json params, bool refresh);

  // "history-v1|" and the SHA-256 of [identity, company, action, canonical params].
  static std::string key(const std::string& identity, const std::string& companyId, const std::string& action,
                         const Json& params);
  // Objects with their keys sorted by UTF-16 code units, at any depth.
  static Json canonical(const Json& value);

  // How long the service is awaited when a copy exists (3 s); tests shorten it.
  static void setCopyWait(std::chrono::milliseconds wait);
};

namespace history_cache {

// The JSON text of the history keys: compact, texts escaped only where JSON
// requires it, integers without a point, reals in their shortest form that
// reads back, with a point (1.0, 10000000000000000.0, 0.00001) or, from 1e21
// up and below 1e-6, with an exponent (1e+21, 1.5e-7). Members keep their
// order (see HistoryCache::canonical).
std::string canonicalText(const Json& value);

// Now in local time, ISO 8601 without zone, with fractional seconds.
std::string localIsoNow();
// Microseconds since the epoch of a date and time text (ISO 8601 forms, a
// blank in place of "T", with or without zone; no zone is local time).
std::optional<std::int64_t> parseTime(const std::string& text);
// True when the text reads as a time less than maxAge before now (a later
// time counts too).
bool isFresh(const Json& savedAt, std::chrono::seconds maxAge);

// One asynchronous result that several coroutines may await; a waiter may
// give up after a limit while the work goes on.
class Flight {
 public:
  // Starts the work at once.
  static std::shared_ptr<Flight> start(std::function<QCoro::Task<Json>()> work);

  struct Awaiter {
    std::shared_ptr<Flight> flight;
    std::optional<std::chrono::milliseconds> limit;
    std::shared_ptr<bool> waiting;
    bool await_ready() const noexcept { return flight->done_; }
    void await_suspend(std::coroutine_handle<> handle);
    // False when the limit came first.
    bool await_resume() const noexcept { return flight->done_; }
  };
  // co_await gives true once the work ended, false when the limit came first.
  Awaiter wait(std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    return Awaiter{shared(), limit, nullptr};
  }
  bool done() const { return done_; }
  // The work's result; rethrows its failure.
  Json result() const;

 private:
  std::shared_ptr<Flight> shared() { return self_.lock(); }
  static QCoro::Task<void> run(std::shared_ptr<Flight> flight, std::function<QCoro::Task<Json>()> work);
  void finish();

  std::weak_ptr<Flight> self_;
  bool done_ = false;
  Json value_;
  std::exception_ptr error_;
  struct Waiter {
    std::coroutine_handle<> handle;
    std::shared_ptr<bool> waiting;
  };
  std::vector<Waiter> waiters_;
};

}  // namespace history_cache

#pragma once
// The agenda of one account and company on this PC: the appointment rows of
// the months most recently shown, the list reply's meta data, an access flag
// and the queue of appointment changes sent later in order, each with its own
// request key. Beside it, the business clock.
//
// AgendaDocument: {"months": {month key: {"rows", "at", "more"}}, "meta",
//   "denied", "queue": [CalendarQueueEntry], "stale", "lookups", "reminder_minutes"}
// CalendarQueueEntry: {"request", "status" ("pending", "synced", "conflict",
//   "error"), "queued_at", "error", "error_code", "result", "synced_at"}
#include <optional>
#include <string>

#include <QCoroTask>
#include <QDateTime>

#include "app/core/async_lock.h"
#include "embedding/json.h"
#include "app/data/business_api.h"

class CalendarStore {
 public:
  static constexpr std::size_t kMonths = 6;
  static constexpr std::size_t kMonthRows = 5000;
  static constexpr std::size_t kUnsynced = 200;
  static constexpr std::size_t kSyncedKept = 50;

  // Captures the session's account identity of this moment and the key.
  explicit CalendarStore(BusinessApi api);

  const std::string& key() const { return key_; }

  // Runs the action after every earlier action of the same store key, after
  // the guard. fn is a callable giving a QCoro::Task.
  template <typename Fn>
  auto locked(Fn fn) const -> decltype(fn()) {
    guard();
    return lockTable().run(key_, std::move(fn));
  }
  // Fails (401) when the captured identity is empty or is no longer the
  // session's.
  void guard() const;
  // Fails (403) while the document holds "denied" true.
  static void access(const Json& document);

  QCoro::Task<Json> read() const;
  // The stored document without its "months" (its meta, access flag and
  // queue), for a caller that reads nothing else: far less to parse.
  QCoro::Task<Json> readHead() const;
  // Stores a document's text made by the caller (under the same checks).
  static QCoro::Task<void> writeText(CalendarStore store, std::string text);
  QCoro::Task<void> write(Json document) const;
  static Json queue(const Json& document);

  // Loads the month of any date-time of it; answers the stored document (with
  // "offline" and "warning" when the service could not answer).
  QCoro::Task<Json> load(QDateTime month) const;
  QCoro::Task<void> enqueue(Json request) const;
  // Sends the waiting changes; with onlyKey, that change alone (also one in
  // "error").
  QCoro::Task<void> sync(std::optional<std::string> onlyKey = std::nullopt) const;

  static AsyncLock& lockTable();

 private:
  BusinessApi api_;
  std::string identity_;
  std::string key_;
};

namespace calendar_store {

// The business's current date and time, as wall-clock fields in a UTC
// QDateTime: from the time-zone table of the agenda meta while it holds, else
// the service's time moved on by the time since it was received, else today
// at midnight (UTC).
QDateTime calendarNow(const Json& meta);
// The first ten characters of the date-time's ISO 8601 text.
std::string calendarDate(const QDateTime& dateTime);
// A date-time text ("2025-03-05 14:30", ISO 8601, or a date alone) as
// wall-clock fields; invalid when it does not parse.
QDateTime parseDateTime(const std::string& text);

}  // namespace calendar_store

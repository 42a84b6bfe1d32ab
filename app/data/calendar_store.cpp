/*
 * Keeps an account's agenda as one JSON document in the local store and exchanges it with the
 * service. Loading pages through a month and replaces it in the document, queueing checks a change
 * and appends it as pending, and a sync pass sends the queue in order and records the outcomes.
 * These three operations hold the lock of the store key throughout, because they read the
 * document, change it and write it back. The account identity is checked again after waits, so a
 * change of account ends the work with a 401.
 */
#include "app/data/calendar_store.h"

#include <cmath>
#include <exception>

#include <QTimeZone>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_keys.h"
#include "app/data/store_record.h"

using store_record::member;

namespace {

const char* const kSignedOut = "Reconnectez votre compte pour accéder au planning.";
const char* const kDenied = "Accès au planning retiré. Reconnectez-vous et faites vérifier vos droits.";
const char* const kBadPaging = "Réponse de pagination invalide. Réessayez.";
const char* const kCannotWrite = "Chargez le planning avec un accès de modification avant de préparer un rendez-vous.";
const char* const kTooMany = "Synchronisez les rendez-vous en attente avant de continuer.";
const char* const kAlreadyWaiting =
    "Une modification de ce rendez-vous est déjà en attente. Traitez-la dans Synchronisation.";
const char* const kEndBeforeStart = "La fin doit suivre le début.";
const char* const kNoSubject = "Choisissez une prestation ou indiquez une description.";

// Statuses after which a change (and a load) stays waiting: no answer, a
// time-out, too many requests, a passing server failure.
bool waiting(std::int64_t status) {
  return status == 0 || status == 408 || status == 429 || status == 500 || status == 502 || status == 503 ||
         status == 504;
}

// Not the same set as waiting(): 401 and 403 end the pass although the entry becomes an error,
// while 408 leaves its entry pending and lets the pass go on to the next.
bool endsPass(std::int64_t status) {
  return status == 0 || status == 401 || status == 403 || status == 429 || status == 500 || status == 502 ||
         status == 503 || status == 504;
}

std::string statusOf(const Json& entry) { return catalog_cache::textOf(member(entry, "status")); }

std::string keyOf(const Json& entry) { return catalog_cache::textOf(member(member(entry, "request"), "request_key")); }

// The queue is left alone, so changes not yet sent survive a refusal. The flag makes access()
// throw until a load succeeds and clears it.
void withdraw(Json& document) {
  document["denied"] = true;
  document["months"] = Json::object();
  document["lookups"] = Json::object();
}

// UTC is only a neutral label here: it has no daylight saving, so date arithmetic and comparisons
// never shift the fields.
QDateTime wallClock(const QDate& date, const QTime& time) { return QDateTime(date, time, QTimeZone::utc()); }

// Writes the document as it stands without copying it first: its text is
// made before the first suspension, so the caller may keep changing it.
QCoro::Task<void> writeKept(const CalendarStore& store, const Json& document) {
  // A plain function, not a coroutine: the guard and the dump run during the call itself. Invalid
  // UTF-8 is replaced in the text instead of making the dump throw.
  store.guard();
  return CalendarStore::writeText(store, document.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Expects the caller to hold the lock. The denied flag is not tested before the request, since a
// successful load is what lifts it.
QCoro::Task<Json> loadUnlocked(CalendarStore store, BusinessApi api, QDateTime month) {
  Json document = co_await store.read();
  const QDate first(month.date().year(), month.date().month(), 1);
  // Any day of December 2025 gives the range 2025-12-01 to 2026-01-01. The first date is also the
  // month's key in the document.
  const std::string monthKey = calendar_store::calendarDate(wallClock(first, QTime(0, 0)));
  const std::string until = calendar_store::calendarDate(wallClock(first.addMonths(1), QTime(0, 0)));

  Json rows = Json::array();
  Json reply;
  std::exception_ptr failure;
  try {
    bool more = true;
    // The offset is the count of rows gathered so far: pages of 200, 200 and 50 rows are asked for
    // at 0, 200 and 400. The row limit is tested only between pages, so the last page may pass it.
    while (more && rows.size() < CalendarStore::kMonthRows) {
      Json params = Json::object();
      params["kind"] = "tasks";
      params["web_tasks"] = true;
      params["from"] = monthKey;
      params["until"] = until;
      params["offset"] = static_cast<std::int64_t>(rows.size());
      reply = co_await api.call("tools_list", std::move(params));
      store.guard();
      more = store_record::isTrue(reply, "more");
      const Json& page = member(reply, "rows");
      // An empty page that promises more would leave the offset where it is and repeat the same
      // request without end.
      if ((!page.is_array() || page.empty()) && more) throw ApiFailure(kBadPaging, 502);
      // The page's rows move into the month: the reply keeps none.
      if (page.is_array()) {
        for (Json& row : reply["rows"]) rows.push_back(std::move(row));
      }
    }
    Json months = Json::object();
    Json stored = Json::object();
    if (document.is_object() && document.contains("months") && document["months"].is_object())
      stored = std::move(document["months"]);
    for (auto& [name, entry] : stored.items()) {
      if (name != monthKey) months[name] = std::move(entry);
    }
    Json entry = Json::object();
    entry["rows"] = std::move(rows);
    entry["at"] = store_record::isoNow();
    entry["more"] = more;
    months[monthKey] = std::move(entry);
    while (months.size() > CalendarStore::kMonths) months.erase(months.begin());
    // The last page's reply becomes the meta, from which enqueueUnlocked() reads can_write and
    // calendarNow() the time-zone table.
    Json meta = reply.is_object() ? std::move(reply) : Json::object();
    meta["rows"] = Json::array();
    // When the service's time was read: the business clock moves on from it.
    meta["received_at"] = store_record::isoNow();
    document["months"] = std::move(months);
    document["meta"] = std::move(meta);
    document["denied"] = false;
    co_await writeKept(store, document);
  } catch (...) {
    // C++ allows no co_await inside a handler, so the failure is kept and dealt with below, where
    // the document may have to be written.
    failure = std::current_exception();
  }
  if (!failure) {
    // Set after the write: offline and warning describe this answer and are not in the text just
    // stored.
    document["offline"] = false;
    co_return document;
  }

  std::optional<std::int64_t> status = store_record::apiStatus(failure);
  if (!status) std::rethrow_exception(failure);
  if (*status == 401 || *status == 403) {
    // If the 401 came from guard() after a change of account, writeKept() stops on the same check
    // and the stored months stay as they are.
    withdraw(document);
    co_await writeKept(store, document);
    std::rethrow_exception(failure);
  }
  // Being offline must not reopen an agenda whose access an earlier load or sync withdrew.
  CalendarStore::access(document);
  if (!waiting(*status)) std::rethrow_exception(failure);
  document["offline"] = true;
  document["warning"] = store_record::failureText(failure);
  co_return document;
}

QCoro::Task<void> enqueueUnlocked(CalendarStore store, Json request) {
  Json document = co_await store.read();
  CalendarStore::access(document);
  // The right comes from the last loaded meta, so nothing can be queued before a first successful
  // load.
  if (!store_record::isTrue(member(document, "meta"), "can_write")) throw ApiFailure(kCannotWrite, 403);
  if (!request.is_object()) request = Json::object();
  Json& queue = document["queue"];
  if (!queue.is_array()) queue = Json::array();
  // May refer into request, so it must not be used once request has moved into the entry.
  const Json& key = member(request, "request_key");
  std::size_t unsynced = 0;
  for (const Json& entry : queue) {
    // A key already in the queue counts as done whatever its status, so submitting twice adds one
    // entry. A request without a key skips this test.
    if (!key.is_null() && member(member(entry, "request"), "request_key") == key) co_return;
    if (statusOf(entry) != "synced") ++unsynced;
  }
  // Conflicts and errors count towards the limit as pending entries do.
  if (unsynced >= CalendarStore::kUnsynced) throw ApiFailure(kTooMany, 0);
  // An existing record may have one open change at a time, and a conflict or an error also blocks
  // the next. New appointments have no positive record_id and pass.
  if (business_api::number(member(request, "record_id")) > 0) {
    const std::string recordId = catalog_cache::textOf(member(request, "record_id"));
    for (const Json& entry : queue) {
      if (statusOf(entry) != "synced" &&
          catalog_cache::textOf(member(member(entry, "request"), "record_id")) == recordId)
        throw ApiFailure(kAlreadyWaiting, 0);
    }
  }
  if (catalog_cache::textOf(member(request, "operation")) == "save") {
    const QDateTime start = calendar_store::parseDateTime(catalog_cache::textOf(member(request, "start")));
    const QDateTime end = calendar_store::parseDateTime(catalog_cache::textOf(member(request, "end")));
    // Equal times are refused too: 14:30 to 14:30 fails, 14:30 to 14:31 passes.
    if (!start.isValid() || !end.isValid() || !(end > start)) throw ApiFailure(kEndBeforeStart, 422);
    // A missing or unreadable product_id reads as 0 through number(), so the note must then hold
    // more than white space.
    if (business_api::number(member(request, "product_id")) == 0 &&
        QString::fromStdString(catalog_cache::textOf(member(request, "note"))).trimmed().isEmpty())
      throw ApiFailure(kNoSubject, 422);
  }
  Json entry = Json::object();
  entry["request"] = std::move(request);
  entry["status"] = "pending";
  entry["queued_at"] = store_record::isoNow();
  queue.push_back(std::move(entry));
  co_await store.write(std::move(document));
}

// Whether a pass over this queue sends or trims anything.
bool syncHasWork(const Json& document, const std::optional<std::string>& onlyKey) {
  const Json& queue = member(document, "queue");
  if (!queue.is_array()) return false;
  std::size_t synced = 0;
  for (const Json& entry : queue) {
    const std::string status = statusOf(entry);
    synced += status == "synced";
    // The loop in syncUnlocked() picks entries by the same two tests. Keep them alike, or a pass
    // could end early with a change still to send.
    if (status == "synced" || status == "conflict") continue;
    if (onlyKey ? keyOf(entry) != *onlyKey : status == "error") continue;
    return true;
  }
  return synced > CalendarStore::kSyncedKept;
}

QCoro::Task<void> syncUnlocked(CalendarStore store, BusinessApi api, std::optional<std::string> onlyKey) {
  // Most passes find nothing to send: the months are not read for them.
  const Json head = co_await store.readHead();
  CalendarStore::access(head);
  if (!syncHasWork(head, onlyKey)) co_return;
  // The head lacks the months, and writing it back would erase them, so the whole document is read
  // before anything changes.
  Json document = co_await store.read();
  CalendarStore::access(document);
  if (!document["queue"].is_array()) document["queue"] = Json::array();
  for (std::size_t index = 0; index < document["queue"].size(); ++index) {
    const Json& entry = document["queue"][index];
    const std::string status = statusOf(entry);
    if (status == "synced" || status == "conflict") continue;
    if (onlyKey ? keyOf(entry) != *onlyKey : status == "error") continue;

    // The entry keeps its own request, so a later attempt goes out with the same request_key.
    Json request = store_record::objectOf(entry, "request");
    Json reply;
    std::exception_ptr failure;
    try {
      reply = co_await api.call("tools_save", std::move(request));
      // A success seen under another account is not this document's.
      store.guard();
    } catch (...) {
      failure = std::current_exception();
    }
    Json& sent = document["queue"][index];
    if (!failure) {
      sent["status"] = "synced";
      sent["result"] = std::move(reply);
      sent["synced_at"] = store_record::isoNow();
      // An entry that failed before still carries these fields from the earlier attempt.
      sent.erase("error");
      sent.erase("error_code");
      document["stale"] = true;
      // Written after each entry, so a pass that stops half way does not forget what was already
      // accepted.
      co_await writeKept(store, document);
      continue;
    }
    std::optional<std::int64_t> code = store_record::apiStatus(failure);
    if (!code) std::rethrow_exception(failure);
    sent["error"] = store_record::failureText(failure);
    sent["error_code"] = *code;
    // For example, 409 becomes a conflict and is not sent again, 503 stays pending for a later
    // pass, and 422 becomes an error that is sent again only when its key is given.
    sent["status"] = *code == 409 ? "conflict" : waiting(*code) ? "pending" : "error";
    if (*code == 401 || *code == 403) withdraw(document);
    co_await writeKept(store, document);
    // Leaves the loop, not the function: the trimming below still runs.
    if (endsPass(*code)) break;
  }

  // Only the latest synced changes are kept.
  Json& queue = document["queue"];
  std::size_t synced = 0;
  for (const Json& entry : queue) synced += statusOf(entry) == "synced";
  if (synced > CalendarStore::kSyncedKept) {
    // With 53 synced entries drop is 3, and the three nearest the front, queued earliest, go.
    // Other entries keep their order.
    std::size_t drop = synced - CalendarStore::kSyncedKept;
    Json kept = Json::array();
    for (Json& entry : queue) {
      if (drop > 0 && statusOf(entry) == "synced") {
        --drop;
        continue;
      }
      kept.push_back(std::move(entry));
    }
    queue = std::move(kept);
    co_await writeKept(store, document);
  }
}

}  // namespace

// The identity and the key are read from api_, not from the moved-from parameter. This relies on
// api_ being declared first in the class.
CalendarStore::CalendarStore(BusinessApi api)
    : api_(std::move(api)), identity_(api_.identity()), key_(store_keys::of(store_keys::kCalendar, api_)) {}

// One lock object for all instances, so that two stores with the same key wait for each other.
AsyncLock& CalendarStore::lockTable() {
  static AsyncLock lock;
  return lock;
}

void CalendarStore::guard() const {
  // An empty identity fails even if the session's is empty as well: being signed out twice is not
  // a match.
  if (identity_.empty() || identity_ != api_.identity()) throw ApiFailure(kSignedOut, 401);
}

void CalendarStore::access(const Json& document) {
  if (store_record::isTrue(document, "denied")) throw ApiFailure(kDenied, 403);
}

QCoro::Task<Json> CalendarStore::read() const {
  // The copy lives in the coroutine's frame, so the store it was called on may be gone when the
  // read resumes.
  const CalendarStore self = *this;
  self.guard();
  std::optional<std::string> text = co_await local_store::read(self.key_);
  self.guard();
  if (!text) co_return Json::object();
  Json document = Json::parse(*text, nullptr, false);
  // Damaged text throws instead of reading as empty, so that a following write cannot replace the
  // queue it may still hold.
  if (document.is_discarded() || !document.is_object()) throw FormatError("Planning local illisible.");
  co_return document;
}

QCoro::Task<Json> CalendarStore::readHead() const {
  const CalendarStore self = *this;
  self.guard();
  std::optional<std::string> text = co_await local_store::read(self.key_);
  self.guard();
  if (!text) co_return Json::object();
  // The months are skipped while parsing: they are most of the text.
  const Json::parser_callback_t skipMonths = [](int depth, Json::parse_event_t event, Json& parsed) {
    // False at the key event drops the key with its value. Depth 1 limits this to the top-level
    // member; a deeper key of that name is kept.
    return !(depth == 1 && event == Json::parse_event_t::key && parsed == "months");
  };
  Json document = Json::parse(*text, skipMonths, false);
  if (document.is_discarded() || !document.is_object()) throw FormatError("Planning local illisible.");
  co_return document;
}

QCoro::Task<void> CalendarStore::writeText(CalendarStore store, std::string text) {
  store.guard();
  co_await local_store::write(store.key_, std::move(text));
  // This cannot undo the write; it stops the caller from carrying on under another account.
  store.guard();
}

QCoro::Task<void> CalendarStore::write(Json document) const {
  const CalendarStore self = *this;
  self.guard();
  co_await store_record::writeObject(self.key_, std::move(document));
  self.guard();
}

Json CalendarStore::queue(const Json& document) {
  Json list = Json::array();
  const Json& queue = member(document, "queue");
  if (!queue.is_array()) return list;
  // An entry that is not an object becomes an empty one instead of being left out, so positions
  // match the stored queue.
  for (const Json& entry : queue) list.push_back(entry.is_object() ? entry : Json::object());
  return list;
}

// The three take the lock as locked() does, without handing it a lambda:
// g++ 12 mishandles a lambda that captures a coroutine's own parameters.
QCoro::Task<Json> CalendarStore::load(QDateTime month) const {
  const CalendarStore self = *this;
  self.guard();
  // The guard must stay a named variable: it holds the lock until the inner task ends, service
  // calls included.
  AsyncLock::Guard held = co_await lockTable().acquire(self.key_);
  co_return co_await loadUnlocked(self, self.api_, std::move(month));
}

QCoro::Task<void> CalendarStore::enqueue(Json request) const {
  const CalendarStore self = *this;
  self.guard();
  AsyncLock::Guard held = co_await lockTable().acquire(self.key_);
  co_await enqueueUnlocked(self, std::move(request));
}

QCoro::Task<void> CalendarStore::sync(std::optional<std::string> onlyKey) const {
  const CalendarStore self = *this;
  self.guard();
  AsyncLock::Guard held = co_await lockTable().acquire(self.key_);
  co_await syncUnlocked(self, self.api_, std::move(onlyKey));
}

namespace calendar_store {

QDateTime parseDateTime(const std::string& raw) {
  QString text = QString::fromStdString(raw).trimmed();
  if (text.size() == 10) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? wallClock(date, QTime(0, 0)) : QDateTime();
  }
  if (text.size() > 10 && text[10] == QLatin1Char(' ')) text[10] = QLatin1Char('T');
  // A zone suffix is read but not applied: 2025-03-05T14:30:00+02:00 comes back as 14:30, not
  // 12:30.
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
  if (!parsed.isValid()) return QDateTime();
  // The fields as written: the business's own time.
  return wallClock(parsed.date(), parsed.time());
}

QDateTime calendarNow(const Json& meta) {
  const QDateTime now = app_clock::nowUtc();
  const double t = static_cast<double>(now.toSecsSinceEpoch());
  std::optional<std::int64_t> offset;
  const Json& offsets = member(meta, "timezone_offsets");
  if (offsets.is_array()) {
    for (const Json& entry : offsets) {
      // The last entry that has begun wins, which relies on ascending ts: with entries at 100 and
      // 200 and t at 150, the first one's offset stands.
      if (business_api::number(member(entry, "ts")) <= t) {
        double value = std::trunc(business_api::number(member(entry, "offset")));
        // Tested before the cast, because converting NaN or an oversized real to an integer is
        // undefined. A rejected value leaves the earlier offset in place.
        if (std::isfinite(value) && std::fabs(value) < 1e9) offset = static_cast<std::int64_t>(value);
      }
    }
  }
  // A missing timezone_until reads as 0, so the table is then passed over.
  if (offset && business_api::number(member(meta, "timezone_until")) > t) {
    const QDateTime shifted = now.addSecs(*offset);
    return wallClock(shifted.date(), QTime(shifted.time().hour(), shifted.time().minute()));
  }
  const QDateTime server = parseDateTime(catalog_cache::textOf(member(meta, "server_now")));
  if (server.isValid()) {
    // The service's time was read at a load: it moves on with this PC's clock.
    const QDateTime received = QDateTime::fromString(
        QString::fromStdString(catalog_cache::textOf(member(meta, "received_at"))), Qt::ISODateWithMs);
    if (received.isValid()) {
      const qint64 elapsed = received.msecsTo(now);
      // If this PC's clock was set back, elapsed is negative and the service's time is used as
      // received.
      if (elapsed > 0) return server.addMSecs(elapsed);
    }
    return server;
  }
  return wallClock(now.date(), QTime(0, 0));
}

std::string calendarDate(const QDateTime& dateTime) { return dateTime.toString(Qt::ISODate).left(10).toStdString(); }

}  // namespace calendar_store

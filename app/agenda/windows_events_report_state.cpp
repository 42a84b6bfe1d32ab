/*
 * Holds the report's filters, the loaded page of rows and one pending change, and drives the calls
 * to the service. A filter or paging action edits the fields and ends in load(), which raises the
 * busy flag around fetch(); fetch() sends what request() builds. A change goes through change() or
 * sendPending() to send(), which stores it, sends it, clears the store and fetches again.
 * restore() has to succeed before a row can be changed. Coroutines that touch members after an
 * await check a receiver guard first, since the object may be gone by then.
 */
#include "app/agenda/windows_events_report_state.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"

using store_record::member;

namespace windows_events_report {
namespace {

// Cuts toward zero, so 3.7 gives 3 and -2.5 gives -2. Infinite or not-a-number values and
// magnitudes above 9e15 give 0; below that limit a double still holds whole numbers exactly and
// the cast stays in range.
std::int64_t whole(const Json& value) {
  const double n = std::trunc(business_api::number(value));
  if (!std::isfinite(n) || std::fabs(n) > 9e15) return 0;
  return static_cast<std::int64_t>(n);
}

QString text(const Json& value) {
  return value.is_null() ? QString() : QString::fromStdString(catalog_cache::textOf(value));
}

QString dateText(const QDate& date) { return date.toString(Qt::ISODate); }

}  // namespace

bool isCycle(const Json& row) { return whole(member(member(row, "values"), "type")) == 3; }

// The clamp runs in 64 bits before the narrowing: 7 becomes 4 and -1 becomes 0. rowColour() relies
// on this range for its array index.
int statusValue(const Json& row) {
  return static_cast<int>(std::clamp<std::int64_t>(whole(member(member(row, "values"), "statut")), 0, 4));
}

// Must match the position of "Renvoyé" in labels(), because change() compares the chosen value
// with it to decide whether to ask for a new time.
int rescheduleValue(const Json& row) { return isCycle(row) ? 2 : 3; }

// The position in the list is the status value itself, so the order matters: value 2 is "Renvoyé"
// on a cycle row but "Annuler" on another.
QStringList labels(const Json& row) {
  if (isCycle(row))
    return {QStringLiteral("Non-confirmé"), QStringLiteral("Confirmer l’heure"), QStringLiteral("Renvoyé"),
            QStringLiteral("Effectué"), QStringLiteral("Mettre fin")};
  return {QStringLiteral("Non-confirmé"), QStringLiteral("Confirmé"), QStringLiteral("Annuler"),
          QStringLiteral("Renvoyé"), QStringLiteral("Effectué")};
}

// The colour follows the number and not the label, so cycle rows and others share the five
// entries.
QString rowColour(const Json& row) {
  static const char* const colours[] = {"#FFFFFF", "#F2F4FF", "#FFD3BF", "#FFF4EB", "#E6FFE6"};
  return QString::fromLatin1(colours[statusValue(row)]);
}

// In "2024-05-06 14:30:00" the hours start at index 11, giving "14:30"; a text under 16 characters
// has no full time there and is returned whole.
QString timeText(const Json& value, bool clientChosen) {
  const QString whole = text(value);
  if (clientChosen || whole.size() < 16) return whole;
  return whole.mid(11, 5);
}

}  // namespace windows_events_report

using namespace windows_events_report;

// The report day starts as this computer's local date; the first reply may replace it, see
// fetch().
WindowsEventsReportState::WindowsEventsReportState(BusinessApi api, QObject* parent)
    : QObject(parent), api_(std::move(api)), day_(dateText(app_clock::nowLocal().date())) {}

bool WindowsEventsReportState::expanded(const Json& row) const { return expanded_.count(whole(member(row, "id"))) > 0; }

// erase() returns 0 when the id was absent, which means the row was closed and is now opened.
// Keeping ids rather than positions lets an open row stay open across a reload.
void WindowsEventsReportState::toggleExpanded(const Json& row) {
  const std::int64_t id = whole(member(row, "id"));
  if (!expanded_.erase(id)) expanded_.insert(id);
  emit changed();
}

std::int64_t WindowsEventsReportState::total() const {
  const Json& count = member(lastReply_, "total_count");
  if (!count.is_null()) return whole(count);
  return static_cast<std::int64_t>(rows_.size());
}

// A pending change blocks every row until it is answered, which keeps the store record to a single
// change. The row itself must also list "web_status" among its actions.
bool WindowsEventsReportState::canChange(const Json& row) const {
  if (busy_ || !storeReady_ || pending_) return false;
  const Json& actions = member(row, "actions");
  if (!actions.is_array()) return false;
  return std::any_of(actions.begin(), actions.end(), [](const Json& a) { return a == Json("web_status"); });
}

// A range opened without limits therefore covers the report day alone.
QString WindowsEventsReportState::shownDate(Field field) const {
  if (field == Field::From) return from_.isEmpty() ? day_ : from_;
  if (field == Field::Until) return until_.isEmpty() ? day_ : until_;
  return day_;
}

Json WindowsEventsReportState::request() const {
  Json params = Json::object();
  params["kind"] = "events";
  params["web_events"] = true;
  params["date"] = range_ ? std::string() : day_.toStdString();
  if (range_) {
    params["from"] = shownDate(Field::From).toStdString();
    const QDate until = QDate::fromString(shownDate(Field::Until), Qt::ISODate);
    // The limit sent is the day after the one shown: 2024-05-31 goes out as 2024-06-01, while
    // until_ and the button keep the 31st.
    params["until"] = dateText(until.addDays(1)).toStdString();
  }
  Json ids = Json::array();
  for (const Json& product : products_) ids.push_back(member(product, "id"));
  params["product_ids"] = std::move(ids);
  params["client_id"] = clientId_;
  params["offset"] = offset_;
  params["page_size"] = kPage;
  return params;
}

// If the store can't be read, storeReady_ stays false and nothing is loaded, so no new change can
// overwrite a stored one that was not seen; calling restore() again retries.
QCoro::Task<void> WindowsEventsReportState::restore() {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  std::exception_ptr failure;
  Json record;
  try {
    record = co_await WindowsFinanceStore::read(api, kScreen);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    error_ = QString::fromStdString(store_record::failureText(failure));
    emit changed();
    co_return;
  }
  const Json& payload = member(record, "payload");
  // The empty record that send() writes once a change is settled has no payload object and leaves
  // nothing pending.
  if (payload.is_object()) pending_ = payload;
  storeReady_ = true;
  emit changed();
  co_await load();
}

// A call while busy returns at once without queuing another load.
QCoro::Task<void> WindowsEventsReportState::load() {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  busy_ = true;
  emit changed();
  co_await fetch();
  if (!guard) co_return;
  busy_ = false;
  emit changed();
}

// Doesn't touch busy_: load(), or the caller of send(), already holds it. On failure the previous
// rows stay, with the error text beside them.
QCoro::Task<void> WindowsEventsReportState::fetch() {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  // The second round only when the business date replaced the report day.
  for (int round = 0; round < 2; ++round) {
    Json params = request();
    std::exception_ptr failure;
    Json reply;
    try {
      reply = co_await api.call("tools_list", std::move(params));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!guard) co_return;
    if (failure) {
      error_ = QString::fromStdString(store_record::failureText(failure));
      co_return;
    }
    // Happens at most once, and not after the user picked a date. If this computer says May 7 and
    // the service May 6, the first reply is dropped and the second round asks for the 6th.
    if (!dayAdopted_ && !dayPicked_ && !member(reply, "server_now").is_null()) {
      dayAdopted_ = true;
      const QString business = QString::fromStdString(calendar_store::calendarDate(calendar_store::calendarNow(reply)));
      if (business != day_) {
        day_ = business;
        continue;
      }
    }
    const Json& rows = member(reply, "rows");
    rows_ = rows.is_array() ? rows : Json::array();
    more_ = store_record::isTrue(reply, "more");
    // Moved last, because rows above refers into reply and has to be copied first.
    lastReply_ = reply.is_object() ? std::move(reply) : Json::object();
    error_.clear();
    co_return;
  }
}

QCoro::Task<void> WindowsEventsReportState::datePick(Field field) {
  if (!hooks.pickDate || busy_) co_return;
  auto guard = receiverGuard(this);
  const QString& shown = field == Field::From ? from_ : field == Field::Until ? until_ : day_;
  QDate current = QDate::fromString(shown, Qt::ISODate);
  // An empty limit doesn't parse, so its picker opens on today's date.
  if (!current.isValid()) current = app_clock::nowLocal().date();
  const std::optional<QDate> picked = co_await hooks.pickDate(current, QDate(2000, 1, 1), QDate(2100, 1, 1));
  if (!guard || !picked) co_return;
  // Picking a limit counts too: from here on the service's date no longer replaces the report day.
  dayPicked_ = true;
  const QString value = dateText(*picked);
  if (field == Field::From) {
    from_ = value;
  } else if (field == Field::Until) {
    until_ = value;
  } else {
    day_ = value;
  }
  // The old offset counted rows of the previous selection, so a new one starts at its first page.
  offset_ = 0;
  co_await load();
}

QCoro::Task<void> WindowsEventsReportState::selectClient() {
  if (!hooks.lookup || busy_) co_return;
  auto guard = receiverGuard(this);
  const std::optional<Json> chosen = co_await hooks.lookup(QStringLiteral("client"));
  if (!guard || !chosen) co_return;
  clientId_ = whole(member(*chosen, "id"));
  clientName_ = text(member(*chosen, "name"));
  offset_ = 0;
  co_await load();
}

// Id 0 stands for no client, as at construction, and request() sends it as it is.
QCoro::Task<void> WindowsEventsReportState::clearClient() {
  clientId_ = 0;
  clientName_.clear();
  co_await load();
}

QCoro::Task<void> WindowsEventsReportState::selectProduct() {
  if (!hooks.lookup || busy_) co_return;
  auto guard = receiverGuard(this);
  const std::optional<Json> chosen = co_await hooks.lookup(QStringLiteral("product"));
  if (!guard || !chosen) co_return;
  const Json& id = member(*chosen, "id");
  // A product already in the list, compared by id, isn't added twice.
  const bool there = std::any_of(products_.begin(), products_.end(), [&](const Json& p) { return member(p, "id") == id; });
  if (!there) products_.push_back(*chosen);
  offset_ = 0;
  co_await load();
}

QCoro::Task<void> WindowsEventsReportState::removeProduct(std::size_t index) {
  if (busy_ || index >= products_.size()) co_return;
  products_.erase(products_.begin() + static_cast<std::ptrdiff_t>(index));
  co_await load();
}

// The limits are kept when the range is switched off, so switching it on again brings them back.
QCoro::Task<void> WindowsEventsReportState::toggleRange() {
  if (busy_) co_return;
  range_ = !range_;
  co_await load();
}

QCoro::Task<void> WindowsEventsReportState::previous() {
  if (busy_ || offset_ == 0) co_return;
  // Stops at the first page: 200 goes to 100, and 100 to 0.
  offset_ = std::clamp(offset_ - kPage, 0, 100000);
  co_await load();
}

QCoro::Task<void> WindowsEventsReportState::next() {
  if (busy_ || !more_) co_return;
  offset_ += kPage;
  co_await load();
}

// Builds the payload from the row as it was loaded, including its revision. Cancelling the
// reschedule dialog leaves no trace, since nothing is stored or marked busy before it closes.
QCoro::Task<void> WindowsEventsReportState::change(Json row, int value) {
  if (!canChange(row)) co_return;
  auto guard = receiverGuard(this);
  Json payload = Json::object();
  payload["kind"] = "events";
  payload["operation"] = "web_status";
  payload["record_id"] = member(row, "id");
  payload["revision"] = member(row, "revision");
  payload["status"] = value;
  if (value == rescheduleValue(row)) {
    if (!hooks.reschedule) co_return;
    const std::optional<Json> moved = co_await hooks.reschedule(row);
    if (!guard || !moved) co_return;
    payload["operation"] = "web_reschedule";
    for (const char* name : {"start", "end", "responsible_id"}) payload[name] = member(*moved, name);
  }
  // Checked again because a load may have started while the dialog was open.
  if (busy_) co_return;
  busy_ = true;
  // If another change became pending during the dialog, that one is sent and this payload is
  // dropped. The request key is made once and stored with the payload, so a resend carries the
  // same key.
  if (!pending_) {
    payload["request_key"] = business_api::requestKey("tool");
    pending_ = std::move(payload);
  }
  emit changed();
  co_await send();
  if (!guard) co_return;
  busy_ = false;
  emit changed();
}

QCoro::Task<void> WindowsEventsReportState::sendPending() {
  if (busy_ || !pending_) co_return;
  auto guard = receiverGuard(this);
  busy_ = true;
  emit changed();
  co_await send();
  if (!guard) co_return;
  busy_ = false;
  emit changed();
}

// Needs pending_ set and busy_ held by the caller. Until the guard check it uses only locals, so
// the store is still brought up to date if the object goes away meanwhile.
QCoro::Task<void> WindowsEventsReportState::send() {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  const Json payload = *pending_;
  std::exception_ptr failure;
  bool refused = false;
  try {
    Json record = Json::object();
    record["payload"] = payload;
    // Stored before sending, so a change interrupted by a shutdown is found again by restore().
    co_await WindowsFinanceStore::write(api, kScreen, std::move(record));
    Json request = payload;
    std::exception_ptr sendFailure;
    try {
      co_await api.call("tools_save", std::move(request));
    } catch (...) {
      // Kept for later because C++ forbids co_await inside a handler, and a refusal needs another
      // store write.
      sendFailure = std::current_exception();
    }
    if (sendFailure) {
      // These statuses count as a refusal. A 500, or a failure without a status such as a lost
      // connection, leaves the outcome open, so the change stays pending.
      const std::optional<std::int64_t> status = store_record::apiStatus(sendFailure);
      refused = status && (*status == 400 || *status == 401 || *status == 403 || *status == 409 || *status == 422);
      // A refused change is forgotten; any other failure keeps it for "Reprendre".
      if (refused) co_await WindowsFinanceStore::write(api, kScreen, Json::object());
      std::rethrow_exception(sendFailure);
    }
    co_await WindowsFinanceStore::write(api, kScreen, Json::object());
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    if (refused) pending_.reset();
    error_ = QString::fromStdString(store_record::failureText(failure));
    co_return;
  }
  pending_.reset();
  emit changed();
  // Calls fetch() and not load(), which would return at once because busy_ is still set.
  co_await fetch();
}

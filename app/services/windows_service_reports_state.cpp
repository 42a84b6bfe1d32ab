/*
 * Holds the data and drafts of the cycles and payments reports and runs their requests as
 * coroutines. restore reads back a change left pending, then load fetches the list; the first
 * reply also sets the service's date and the defaults of the creation row. Changes to records go
 * through save, which stores the request locally, sends it, clears the record and reloads. After a
 * wait, a guard tells whether the object still exists, and members may be touched only if it does.
 * Results reach the view through members and the changed signal.
 */
#include "app/services/windows_service_reports_state.h"

#include <cmath>
#include <exception>

#include <QLocale>

#include "app/agenda/windows_events_report.h"
#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/json_fields.h"

namespace {

using json_fields::member;

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// These statuses end a request: save drops the pending change and shows the message. Any other
// failure, such as 500 or a lost connection, leaves the outcome open and keeps the change for a
// retry.
bool definitive(std::int64_t status) {
  return status == 400 || status == 401 || status == 403 || status == 409 || status == 422;
}

std::string day(const QDate& date) { return date.toString("yyyy-MM-dd").toStdString(); }

// The result is an array whatever the reply holds. An element that is not an object becomes an
// empty one instead of being dropped, so [row, null] still gives two entries and readers can look
// up fields without a check.
Json listOf(const Json& reply, const char* key) {
  Json out = Json::array();
  const Json& list = member(reply, key);
  if (!list.is_array()) return out;
  for (const Json& element : list) out.push_back(element.is_object() ? element : Json::object());
  return out;
}

}  // namespace

WindowsServiceReportsState::WindowsServiceReportsState(BusinessApi api, QString kind, QObject* parent)
    : QObject(parent), api_(std::move(api)), kind_(std::move(kind)) {
  // The computer's clock serves until the first reply brings the service's own time.
  reportDate_ = app_clock::nowLocal();
  cycleStart_ = reportDate_;
}

bool WindowsServiceReportsState::clinic() const { return api_.company().type == BusinessType::Clinic; }

QString WindowsServiceReportsState::currency() const {
  const Json& label = member(reply_, "currency");
  return label.is_null() ? QStringLiteral("GDES") : textOf(label);
}

QString WindowsServiceReportsState::money(const Json& value) {
  return QString::fromStdString(business_api::fixed(business_api::number(value), 2));
}

// A fraction is cut toward zero, and a value that is not finite gives 0, since converting it to an
// integer would be undefined.
std::int64_t WindowsServiceReportsState::groupClient(const Json& group) {
  const Json& id = member(group, "client_id");
  const double read = business_api::number(id);
  return std::isfinite(read) ? static_cast<std::int64_t>(std::trunc(read)) : 0;
}

void WindowsServiceReportsState::toggle(const Json& group) {
  const std::int64_t id = groupClient(group);
  // erase returns 0 when the id was absent, which is the case where the group has to be opened.
  if (!expanded_.erase(id)) expanded_.insert(id);
  emit changed();
}

// Only sets the text; the caller must emit changed, and must have checked its guard first.
void WindowsServiceReportsState::fail(const std::exception& failure) {
  if (const auto* api = dynamic_cast<const ApiFailure*>(&failure)) {
    error_ = QString::fromStdString(api->message);
  } else {
    error_ = QString::fromUtf8(failure.what());
  }
}

Json WindowsServiceReportsState::listRequest() const {
  Json request = Json::object();
  const QDate date = reportDate_.date();
  if (cycles()) {
    // For 17 December 2025 this asks from 2025-12-01 until 2026-01-01; addMonths carries the year.
    const QDate first(date.year(), date.month(), 1);
    request["kind"] = "cycles";
    request["web_cycles"] = true;
    request["date"] = "";
    request["from"] = day(first);
    request["until"] = day(first.addMonths(1));
    request["offset"] = offset_;
    request["page_size"] = kPageSize;
    if (client_) request["client_id"] = member(*client_, "id");
  } else {
    request["kind"] = "payments";
    request["web_payments"] = true;
    request["date"] = day(date);
    request["offset"] = offset_;
    request["page_size"] = kPageSize;
  }
  return request;
}

// The pending change is read before the list. If the read fails, restored_ stays as it was and
// nothing is loaded, which leaves the retry button as the way on.
QCoro::Task<void> WindowsServiceReportsState::restore() {
  auto guard = receiverGuard(this);
  error_.reset();
  emit changed();
  const BusinessApi api = api_;
  const std::string screen = "report-" + kind_.toStdString();
  try {
    Json record = co_await WindowsFinanceStore::read(api, screen);
    if (!guard) co_return;
    const Json& pending = member(record, "pending");
    // save settles a record by writing an empty object, so no object under "pending" means nothing
    // is waiting.
    if (pending.is_object()) {
      pending_ = pending;
    } else {
      pending_.reset();
    }
  } catch (const std::exception& failure) {
    if (!guard) co_return;
    fail(failure);
    emit changed();
    co_return;
  }
  restored_ = true;
  emit changed();
  co_await load();
}

// Returns true when the list was fetched for a date other than the service's and has to be asked
// for again. A failed call keeps the previous rows and reply and only sets the error.
QCoro::Task<bool> WindowsServiceReportsState::loadOnce() {
  auto guard = receiverGuard(this);
  busy_ = true;
  emit changed();
  const BusinessApi api = api_;
  const Json request = listRequest();
  bool again = false;
  try {
    Json reply = co_await api.call("tools_list", request);
    if (!guard) co_return false;
    if (!reply.is_object()) reply = Json::object();
    const QDateTime now = calendar_store::calendarNow(reply);
    const bool serverNow = reply.contains("server_now");
    // Just the first reply may move the dates; later ones would undo the month or day the user has
    // chosen. If the PC says 1 March and the service 28 February, the March list is followed by a
    // request for February.
    if (!initialised_ && serverNow) {
      again = now.date() != reportDate_.date();
      reportDate_ = now;
      cycleStart_ = now;
    }
    rows_ = listOf(reply, cycles() ? "rows" : "groups");
    more_ = member(reply, "more") == Json(true);
    error_.reset();
    // Defaults are filled once, so a refresh does not overwrite a duration or product being
    // prepared. A cycle_days of 21 gives "21"; 0 or less gives "15".
    if (!initialised_) {
      const Json& days = member(reply, "cycle_days");
      days_ = business_api::number(days) > 0 ? textOf(days) : QStringLiteral("15");
      if (business_api::number(member(reply, "cycle_product_id")) > 0) {
        const Json& name = member(reply, "cycle_product_name");
        product_ = Json{{"id", reply["cycle_product_id"]},
                        {"name", name.is_null() ? Json("Travaux configurés") : name}};
      } else {
        product_.reset();
      }
      initialised_ = true;
    }
    // Moved last, because the references taken above point into the local reply.
    reply_ = std::move(reply);
  } catch (const std::exception& failure) {
    if (!guard) co_return false;
    fail(failure);
  }
  busy_ = false;
  emit changed();
  co_return again;
}

QCoro::Task<void> WindowsServiceReportsState::load() {
  auto guard = receiverGuard(this);
  // The first request goes with the PC's date; when the service's business
  // day is another one, the list of that day is asked for once more.
  const bool again = co_await loadOnce();
  // The second run finds initialised_ already set by the first reply, so it cannot ask for a
  // third.
  if (guard && again) co_await guard->loadOnce();
}

// The change is stored before it is sent. If the program stops in between, restore finds it and it
// can be resumed with the same request key.
QCoro::Task<void> WindowsServiceReportsState::save(Json payload) {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  busy_ = true;
  // While a change is pending the argument is ignored and the frozen one goes out again. A new key
  // is made only for a new change.
  if (!pending_) {
    Json frozen = payload.is_object() ? std::move(payload) : Json::object();
    frozen["request_key"] = business_api::requestKey("tool");
    pending_ = std::move(frozen);
  }
  emit changed();
  const BusinessApi api = api_;
  const std::string screen = "report-" + kind_.toStdString();
  // The request, api and screen name are kept in the coroutine itself, since the steps below go on
  // even if this object is deleted.
  const Json request = *pending_;
  Json record = Json::object();
  record["pending"] = request;
  try {
    co_await WindowsFinanceStore::write(api, screen, std::move(record));
  } catch (const std::exception& failure) {
    // Not stored, so not sent: "Reprendre" tries both again.
    if (!guard) co_return;
    fail(failure);
    busy_ = false;
    emit changed();
    co_return;
  }
  bool sent = false;
  std::optional<std::int64_t> refused;
  std::optional<QString> message;
  try {
    co_await api.call("tools_save", request);
    sent = true;
  } catch (const ApiFailure& failure) {
    if (definitive(failure.status)) refused = failure.status;
    message = QString::fromStdString(failure.message);
  } catch (const std::exception& failure) {
    message = QString::fromUtf8(failure.what());
  }
  // The record is settled even when the screen has closed meanwhile.
  std::optional<QString> storeFailure;
  // When the outcome is still open the record is left as it is, so the change can be resumed after
  // a restart too.
  if (sent || refused) {
    try {
      co_await WindowsFinanceStore::write(api, screen, Json::object());
    } catch (const std::exception& failure) {
      storeFailure = QString::fromUtf8(failure.what());
    }
  }
  if (!guard) co_return;
  if (sent || refused) pending_.reset();
  // The server's message takes precedence over a failure to clear the local record.
  if (message) error_ = message;
  if (storeFailure && !message) error_ = storeFailure;
  busy_ = false;
  emit changed();
  // A refusal does not reload, because a successful load would wipe the message just set.
  if (sent) co_await load();
}

QCoro::Task<void> WindowsServiceReportsState::status(Json row, int value) {
  if (locked()) co_return;
  auto guard = receiverGuard(this);
  Json params = Json::object();
  params["kind"] = "cycles";
  // Values 1 and 2 need a new time and a person in charge, so the dialog is asked first; 0, 3 and
  // 4 are sent directly. Cancelling the dialog sends nothing.
  params["operation"] = (value == 1 || value == 2) ? "web_reschedule" : "web_status";
  params["record_id"] = member(row, "id");
  params["revision"] = member(row, "revision");
  params["status"] = value;
  if (value == 1 || value == 2) {
    if (!hooks.reschedule) co_return;
    // A copy of the hook keeps the callable alive if this object is deleted while the dialog is
    // open.
    auto reschedule = hooks.reschedule;
    std::optional<Json> moved = co_await reschedule(row);
    if (!guard || !moved || !moved->is_object()) co_return;
    params["start"] = member(*moved, "start");
    params["end"] = member(*moved, "end");
    params["responsible_id"] = member(*moved, "responsible_id");
  }
  co_await guard->save(std::move(params));
}

QCoro::Task<void> WindowsServiceReportsState::lookup(QString entity) {
  if (locked() || !hooks.pickLookup) co_return;
  auto guard = receiverGuard(this);
  auto pick = hooks.pickLookup;
  std::optional<Json> row = co_await pick(entity);
  if (!guard || !row || !row->is_object()) co_return;
  // Any entity other than "client" counts as the product and needs no request.
  if (entity != "client") {
    product_ = *row;
    emit changed();
    co_return;
  }
  client_ = *row;
  // Each pick gets its own number. If client A is pick 1 and B is pick 2, a late answer or error
  // for A finds 2 in clientPick_ and is dropped.
  const std::uint64_t pickNumber = ++clientPick_;
  emit changed();
  Json request = Json::object();
  request["kind"] = "cycles";
  request["web_cycles"] = true;
  request["client_id"] = member(*row, "id");
  // Only the client's cycle defaults are read from this reply, not its rows, so one row is enough.
  request["page_size"] = 1;
  const BusinessApi api = api_;
  try {
    Json reply = co_await api.call("tools_list", request);
    // A reply for a client chosen before the current one is not applied.
    if (!guard || guard->clientPick_ != pickNumber) co_return;
    const Json& days = member(reply, "cycle_days");
    days_ = days.is_null() ? QStringLiteral("15") : textOf(days);
    const std::optional<QDateTime> last = windows_events_report::eventCivilDate(member(reply, "cycle_last_date"));
    // The draft starts at the client's last cycle date, or at the service's current date when none
    // can be read.
    cycleStart_ = last ? *last : calendar_store::calendarNow(reply);
  } catch (const std::exception& failure) {
    if (!guard || guard->clientPick_ != pickNumber) co_return;
    fail(failure);
  }
  emit changed();
}

QCoro::Task<void> WindowsServiceReportsState::datePick(bool creation) {
  if (!hooks.pickDate) co_return;
  auto guard = receiverGuard(this);
  auto pick = hooks.pickDate;
  const QDate current = (creation ? cycleStart_ : reportDate_).date();
  std::optional<QDate> chosen = co_await pick(current, QDate(2000, 1, 1), QDate(2100, 1, 1));
  if (!guard || !chosen || !chosen->isValid()) co_return;
  if (creation) {
    // Only the day changes; the time and time specification are kept. A draft start is not sent
    // until the cycle is added.
    cycleStart_ = QDateTime(*chosen, cycleStart_.time(), cycleStart_.timeSpec());
    emit changed();
    co_return;
  }
  reportDate_ = QDateTime(*chosen, reportDate_.time(), reportDate_.timeSpec());
  co_await load();
}

QCoro::Task<void> WindowsServiceReportsState::addCycle() {
  if (locked()) co_return;
  if (!client_) {
    error_ = kNoClient;
    emit changed();
    co_return;
  }
  bool whole = false;
  // " 21 " gives 21, while "2,5", "abc" or an empty field fails to parse and is sent as 0.
  const qlonglong days = days_.trimmed().toLongLong(&whole);
  Json params = Json::object();
  params["kind"] = "cycles";
  params["operation"] = "web_cycle_save";
  params["client_id"] = member(*client_, "id");
  params["product_id"] = product_ ? member(*product_, "id") : Json(0);
  params["days"] = whole ? days : 0;
  params["date"] = day(cycleStart_.date());
  params["note"] = note_.toStdString();
  co_await save(std::move(params));
}

QCoro::Task<void> WindowsServiceReportsState::remove(Json row) {
  if (locked() || !host) co_return;
  auto guard = receiverGuard(this);
  // The shared pointer keeps the host alive while the question is open.
  std::shared_ptr<ScreenHost> ask = host;
  ScreenQuestion question;
  question.title = "Supprimer ce cycle ?";
  question.accept = "Supprimer";
  const bool accepted = co_await ask->confirm(question);
  if (!guard || !accepted) co_return;
  Json params = Json::object();
  params["kind"] = "cycles";
  params["operation"] = "delete";
  params["record_id"] = member(row, "id");
  // The revision is the one of the row as displayed when delete was pressed, not one fetched after
  // the question.
  params["revision"] = member(row, "revision");
  co_await guard->save(std::move(params));
}

QCoro::Task<void> WindowsServiceReportsState::stepMonth(int months) {
  if (locked()) co_return;
  const QDate date = reportDate_.date();
  // Stepping from the first of the month avoids short months: 31 January plus one month gives 1
  // February, and stepping back gives 1 January.
  reportDate_ = QDateTime(QDate(date.year(), date.month(), 1).addMonths(months), reportDate_.time(),
                          reportDate_.timeSpec());
  // A page position belongs to the month it was reached in, so another month starts at its first
  // page.
  offset_ = 0;
  co_await load();
}

QCoro::Task<void> WindowsServiceReportsState::previousPage() {
  if (!canPrevious()) co_return;
  // The clamp keeps the offset from going below zero when less than a full page lies before it.
  offset_ = std::clamp<std::int64_t>(offset_ - kPageSize, 0, kMaxOffset);
  co_await load();
}

QCoro::Task<void> WindowsServiceReportsState::nextPage() {
  if (!canNext()) co_return;
  offset_ += kPageSize;
  co_await load();
}

// A date that cannot be read is shown as the raw text. A date read as 14 March 2025, 09:30 gives
// "03/14/2025 09:30" with status 3 and "March 2025" with status 0.
QString WindowsServiceReportsState::cycleDate(const Json& values) {
  const Json& raw = member(values, "date_heure");
  const QString text = raw.is_null() ? QString() : textOf(raw);
  const std::optional<QDateTime> date = windows_events_report::eventCivilDate(Json(text.toStdString()));
  if (!date) return text;
  // The application's only date localisation.
  const QLocale us(QLocale::English, QLocale::UnitedStates);
  const double status = business_api::number(member(values, "statut"));
  // Characters 8 and 9 of a yyyy-MM-dd text are the day; "00" there means that only the month is
  // known, whatever the status.
  const bool monthOnly =
      status == 0 || status == 2 || status == 4 || (text.size() >= 10 && text.mid(8, 2) == QLatin1String("00"));
  if (monthOnly) return us.toString(date->date(), "MMMM yyyy");
  return us.toString(date->date(), "MM/dd/yyyy") + " " + date->time().toString("HH:mm");
}

/*
 * Holds the choice being made for one agenda row and reloads the responsible's day whenever that
 * choice changes. Times are wall-clock values labelled UTC, so no daylight-saving change can shift
 * them. Each load takes a number and writes its rows only if no later load has begun and the state
 * is still open. Saving checks the order of the two times and returns them as text.
 */
#include "app/agenda/event_reschedule_state.h"

#include <cmath>
#include <exception>

#include <QTimeZone>

#include "app/agenda/windows_events_report.h"
#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"

namespace {

// Gives a shared null for an absent key, so calls can be chained through missing levels. The
// reference points into the object passed, which must outlive it.
const Json& member(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

// Keeps the local hour and minute under a UTC label without converting them, and drops the
// seconds: 14:37:52 becomes 14:37.
QDateTime wallClock(const QDateTime& local) {
  return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute()), QTimeZone::utc());
}

}  // namespace

EventRescheduleState::EventRescheduleState(BusinessApi api, Json row, QObject* parent)
    : QObject(parent), api_(std::move(api)), row_(row.is_object() ? std::move(row) : Json::object()) {
  // The start comes first, because a missing end is worked out from it.
  start_ = initialStart(row_, wallClock(app_clock::nowLocal()));
  end_ = initialEnd(row_, start_);
}

QDateTime EventRescheduleState::initialStart(const Json& row, const QDateTime& now) {
  const auto parsed = windows_events_report::eventCivilDate(member(member(row, "values"), "date_heure"));
  return parsed ? *parsed : now;
}

QDateTime EventRescheduleState::initialEnd(const Json& row, const QDateTime& start) {
  const auto parsed = windows_events_report::eventCivilDate(member(member(row, "values"), "adateheure"));
  // Half an hour by default: a start at 09:00 gives 09:30.
  return parsed ? *parsed : start.addSecs(30 * 60);
}

bool EventRescheduleState::listed(const Json& loaded, const Json& movedId) {
  // Ids compare by their text: the service may send 7 or "7".
  if (catalog_cache::textOf(member(loaded, "id")) == catalog_cache::textOf(movedId)) return false;
  const Json& values = member(loaded, "values");
  const double status = business_api::number(member(values, "statut"));
  // Type 3 follows its own rule: status 2 is listed and 3 is not, the reverse of the other types.
  if (business_api::number(member(values, "type")) == 3) return status < 3;
  // The fraction is cut before comparing, so 1.5 counts as 1 and is listed.
  const double whole = std::trunc(status);
  return whole == 0 || whole == 1 || whole == 3;
}

// The first ten characters are the date, which load cuts out for its request.
std::string EventRescheduleState::minuteText(const QDateTime& at) {
  return at.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

Json EventRescheduleState::responsibleId() const {
  if (responsible_) {
    const Json& id = member(*responsible_, "id");
    if (!id.is_null()) return id;
  }
  return member(member(row_, "values"), "idDocteur");
}

QString EventRescheduleState::responsibleLabel() const {
  // The chosen name goes before the row's own; a null or empty one passes to the next, and the
  // plain word comes last.
  for (const Json* source : {responsible_ ? &member(*responsible_, "name") : nullptr, &member(row_, "responsible_name")}) {
    if (!source || source->is_null()) continue;
    const QString text = QString::fromStdString(catalog_cache::textOf(*source));
    if (!text.isEmpty()) return text;
  }
  return QStringLiteral("Responsable");
}

// Only the chosen end of the period moves, so start and end may be out of order until save checks
// them.
void EventRescheduleState::pickDate(Which which, const QDate& date) {
  if (!date.isValid()) return;
  QDateTime& value = which == Which::Start ? start_ : end_;
  value = QDateTime(date, value.time(), QTimeZone::utc());
  load();
}

void EventRescheduleState::pickTime(Which which, const QTime& time) {
  if (!time.isValid()) return;
  QDateTime& value = which == Which::Start ? start_ : end_;
  value = QDateTime(value.date(), QTime(time.hour(), time.minute()), QTimeZone::utc());
  load();
}

QCoro::Task<void> EventRescheduleState::chooseResponsible() {
  if (!pickResponsible) co_return;
  auto guard = receiverGuard(this);
  // The copy keeps the callable, and what it captured, alive during the wait even if this object
  // is destroyed.
  auto pick = pickResponsible;
  std::optional<Json> chosen = co_await pick();
  if (!guard || !chosen || closed_) co_return;
  setResponsible(std::move(*chosen));
}

void EventRescheduleState::setResponsible(Json lookupRow) {
  responsible_ = std::move(lookupRow);
  load();
}

QCoro::Task<void> EventRescheduleState::load() {
  if (closed_) co_return;
  const std::int64_t number = ++generation_;
  busy_ = true;
  emit changed();
  auto guard = receiverGuard(this);
  // Copied before the first wait: every page then asks for the same day and responsible, whatever
  // is picked meanwhile, and the loop never touches the object.
  BusinessApi api = api_;
  const std::string date = minuteText(start_).substr(0, 10);
  const Json responsible = responsibleId();
  const Json movedId = member(row_, "id");
  Json rows = Json::array();
  std::optional<QString> failure;
  try {
    std::int64_t offset = 0;
    while (true) {
      Json params = Json::object();
      params["kind"] = "tasks";
      params["date"] = date;
      params["responsible_id"] = responsible;
      params["offset"] = offset;
      params["page_size"] = kPageSize;
      Json reply = co_await api.call("tools_list", params);
      const Json& page = member(reply, "rows");
      const std::int64_t count = page.is_array() ? static_cast<std::int64_t>(page.size()) : 0;
      if (page.is_array()) {
        for (const Json& loaded : page) {
          const Json copy = loaded.is_object() ? loaded : Json::object();
          if (listed(copy, movedId)) rows.push_back(copy);
        }
      }
      if (member(reply, "more") != Json(true)) break;
      // An empty page that still announces more would loop forever, so it fails like a day that is
      // too long. With full pages of 100, offset 99900 still passes; the next page that announces
      // more fails.
      if (count == 0 || offset + count > kMaxRows) throw ApiFailure(kRefine, 0);
      // Counts the rows received, including those not listed, since the service pages over all of
      // them.
      offset += count;
    }
  } catch (const ApiFailure& error) {
    failure = QString::fromStdString(error.message);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // The guard is tested first because the other two read the object. An outdated load leaves busy_
  // alone, as the newer one will clear it.
  if (!guard || guard->closed_ || guard->generation_ != number) co_return;
  // A failure keeps the rows of the last good load beside the error.
  if (failure) {
    loadError_ = failure;
  } else {
    rows_ = std::move(rows);
    loadError_.reset();
  }
  busy_ = false;
  emit changed();
}

std::optional<Json> EventRescheduleState::save() {
  // Equal times are refused too: 09:00 to 09:00 is no appointment.
  if (!(end_ > start_)) {
    validation_ = QString::fromUtf8(kEndBeforeStart);
    emit changed();
    return std::nullopt;
  }
  Json result = Json::object();
  result["start"] = minuteText(start_);
  result["end"] = minuteText(end_);
  result["responsible_id"] = responsibleId();
  return result;
}

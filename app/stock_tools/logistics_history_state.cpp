/*
 * Loads one page of usage entries at a time and turns them into table texts. next(), previous()
 * and newUse() settle the offset first, then go through load(), which replaces the rows and the
 * record and emits changed() when it starts and when it ends. Titles and columns come from the
 * record of the last reply, or from the row given at construction. Code that resumes after a wait
 * checks that the object still exists and is not closed.
 */
#include "app/stock_tools/logistics_history_state.h"

#include <algorithm>
#include <exception>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/json_fields.h"

namespace {

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

using json_fields::member;

// Columns may sit under "values" or directly on the record, so both shapes are accepted.
Json valuesOf(const Json& record) {
  const Json& inner = member(record, "values");
  return inner.is_object() ? inner : record;
}

}  // namespace

LogisticsHistoryState::LogisticsHistoryState(BusinessApi api, Json row, LogisticsSend send, bool mayUse,
                                             QObject* parent)
    : QObject(parent), api_(std::move(api)), row_(row.is_object() ? std::move(row) : Json::object()),
      send_(std::move(send)), mayUse_(mayUse) {}

Json LogisticsHistoryState::current() const { return record_ ? *record_ : row_; }

QString LogisticsHistoryState::title() const {
  QString name = textOf(member(current(), "materiel"));
  if (name.isEmpty()) name = textOf(member(valuesOf(current()), "materiel"));
  if (name.isEmpty()) name = textOf(member(row_, "title"));
  return QStringLiteral("Utilisation du matériel · ") + name;
}

QStringList LogisticsHistoryState::columns() const {
  QStringList out = {"Matériel", "Code", "Quantité utilisée", "Note", "Responsable", "Localisation", "Agent", "Date"};
  // Type 1 has no quantity, so index 2 goes and seven columns remain.
  if (business_api::number(member(valuesOf(current()), "typemateriel")) == 1) out.removeAt(2);
  return out;
}

QStringList LogisticsHistoryState::cells(const Json& entry) const {
  const Json values = valuesOf(current());
  QString name = textOf(member(current(), "materiel"));
  if (name.isEmpty()) name = textOf(member(values, "materiel"));
  QString code = textOf(member(entry, "codemateriel"));
  if (code.isEmpty()) code = textOf(member(values, "codemateriel"));
  QString agent = textOf(member(entry, "agent_name"));
  if (agent.isEmpty()) agent = textOf(member(entry, "agent"));
  QStringList out = {name, code};
  // Follows the choice made in columns(), so that the cells stay under their headings. Changing
  // the number of columns there means changing this 8 too.
  if (columns().size() == 8) out << textOf(member(entry, "quantite"));
  out << textOf(member(entry, "note")) << textOf(member(entry, "responsable")) << textOf(member(entry, "localisation"))
      << agent << textOf(member(entry, "datemodi"));
  return out;
}

bool LogisticsHistoryState::canNewUse() const {
  // Asks the page afresh each time, because a request can start or stop waiting without this
  // object being told.
  const bool waiting = send_.pending && send_.pending().has_value();
  return showsNewUse() && !busy_ && !waiting;
}

QCoro::Task<void> LogisticsHistoryState::load() {
  if (closed_) co_return;
  busy_ = true;
  emit changed();
  auto guard = receiverGuard(this);
  // A local copy keeps the service object alive in the coroutine if this object goes away during
  // the call.
  BusinessApi api = api_;
  Json params = Json::object();
  params["kind"] = "logistics";
  params["web_logistics"] = true;
  params["record_id"] = member(row_, "id");
  params["offset"] = offset_;
  params["page_size"] = kPageSize;
  std::optional<QString> failure;
  Json reply;
  try {
    reply = co_await api.call("tools_history", params);
  } catch (const ApiFailure& error) {
    failure = QString::fromStdString(error.message);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // The guard is tested first, since closed_ cannot be read once the object is gone.
  if (!guard || closed_) co_return;
  // The old page is dropped even on failure, so an error never appears beside stale rows and
  // current() falls back to the row.
  rows_ = Json::array();
  record_.reset();
  if (failure) {
    error_ = failure;
    more_ = false;
  } else {
    const Json& list = member(reply, "rows");
    if (list.is_array())
      for (const Json& entry : list)
        if (entry.is_object()) rows_.push_back(entry);
    // Compared with a JSON true, so a number or a text does not enable the next page.
    more_ = member(reply, "more") == Json(true);
    const Json& record = member(reply, "record");
    if (record.is_object()) record_ = record;
    error_.reset();
  }
  busy_ = false;
  emit changed();
}

QCoro::Task<void> LogisticsHistoryState::next() {
  if (!canNext()) co_return;
  // Pages start at 0, 6, 12 and so on. canNext() refuses from 99996, which is 6 × 16666, so
  // stepping from zero stays under the ceiling.
  offset_ += kPageSize;
  co_await load();
}

QCoro::Task<void> LogisticsHistoryState::previous() {
  if (!canPrevious()) co_return;
  // An offset that is not a multiple of six can go below zero: 4 - 6 = -2 becomes 0.
  offset_ = std::clamp<std::int64_t>(offset_ - kPageSize, 0, kMaxOffset);
  co_await load();
}

QCoro::Task<void> LogisticsHistoryState::newUse() {
  if (!canNewUse() || !openEditor) co_return;
  auto guard = receiverGuard(this);
  // Captures of a coroutine lambda live in the function object, so this copy must last until the
  // wait ends.
  auto open = openEditor;
  const bool saved = co_await open(current(), send_);
  if (!guard || closed_) co_return;
  emit changed();  // a kept failure may now hold a pending request
  // A cancelled entry keeps the current page, while a saved one reloads from the first.
  if (!saved) co_return;
  offset_ = 0;
  co_await load();
}

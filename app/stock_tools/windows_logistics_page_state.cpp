/*
 * Loads, searches and pages the equipment list and carries one change at a time to the service.
 * load() numbers its requests so that only the latest answer counts. send() freezes a change,
 * stores it, sends it and then clears the record, while restore() and resume() pick up a change
 * that was left without a final answer. After each wait the coroutines check that the object still
 * exists before touching it, and work meanwhile on local copies. Every visible change ends in the
 * changed signal.
 */
#include "app/stock_tools/windows_logistics_page_state.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/json_fields.h"

namespace {

// Rethrows the stored failure to find its type. ApiFailure is tried first so that its own message
// is shown, then what(), then a fixed text for anything else.
QString failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiFailure& error) {
    return QString::fromStdString(error.message);
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("Erreur inconnue.");
  }
}

// The refusals after which the same request would be refused again.
bool definitive(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiFailure& error) {
    // With 409 or 422 the service has given its final answer and the request can be dropped. With
    // 500, or status 0, the outcome is open, so the request stays pending for resume().
    const auto s = error.status;
    return s == 400 || s == 401 || s == 403 || s == 409 || s == 422;
  } catch (...) {
    return false;
  }
}

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

using json_fields::member;

// The first of the members that is present and not empty as text.
QString firstText(std::initializer_list<std::pair<const Json*, const char*>> candidates) {
  for (const auto& [map, key] : candidates) {
    const QString text = textOf(member(*map, key));
    if (!text.isEmpty()) return text;
  }
  return {};
}

}  // namespace

WindowsLogisticsPageState::WindowsLogisticsPageState(BusinessApi api, QObject* parent)
    : QObject(parent), api_(std::move(api)) {}

WindowsLogisticsPageState::~WindowsLogisticsPageState() = default;

Json WindowsLogisticsPageState::listRequest(const QString& search, bool scan, std::int64_t offset) {
  Json params = Json::object();
  params["kind"] = "logistics";
  params["web_logistics"] = true;
  params["material_type"] = 1;
  params["search"] = search.toStdString();
  params["scan"] = scan;
  params["offset"] = offset;
  params["page_size"] = kPageSize;
  return params;
}

// Rows may carry their fields in a nested "values" object or directly. {"values":{"materiel":"A"}}
// gives the inner object, {"materiel":"A"} gives itself, and a row that is no object gives an
// empty one.
Json WindowsLogisticsPageState::values(const Json& row) {
  const Json& inner = member(row, "values");
  if (inner.is_object()) return inner;
  return row.is_object() ? row : Json::object();
}

QString WindowsLogisticsPageState::category(const Json& row) {
  const Json v = values(row);
  return firstText({{&v, "categoriemateriel"}, {&row, "category"}});
}

QString WindowsLogisticsPageState::name(const Json& row) {
  const Json v = values(row);
  return firstText({{&v, "materiel"}, {&row, "title"}});
}

QString WindowsLogisticsPageState::location(const Json& row) {
  const Json v = values(row);
  return firstText({{&row, "last_location"}, {&v, "last_location"}, {&v, "localisationmateriel"}});
}

QString WindowsLogisticsPageState::lifespan(const Json& row) {
  const Json v = values(row);
  // A positive number of days wins over the expiry: 30 gives "30 Jour(s)" even if a date is
  // present. With 0 days, "1970-01-02" gives nothing and "1970-01-03" is shown.
  const Json& days = member(v, "dureedeviemateriel");
  if (business_api::number(days) > 0) return textOf(days) + QStringLiteral(" Jour(s)");
  const QString expiry = textOf(member(v, "expirationmateriel"));
  // Plain text order: empty, "0000-00-00" and the first two days of 1970
  // (the service's "no date") show nothing.
  if (expiry > QStringLiteral("1970-01-02")) return expiry;
  return {};
}

namespace {
bool hasAction(const Json& row, const char* action) {
  const Json& actions = member(row, "actions");
  if (!actions.is_array()) return false;
  return std::any_of(actions.begin(), actions.end(), [&](const Json& a) { return a.is_string() && a == action; });
}
}  // namespace

bool WindowsLogisticsPageState::canEdit(const Json& row) { return hasAction(row, "edit") || hasAction(row, "save"); }
bool WindowsLogisticsPageState::mayUse(const Json& row) { return hasAction(row, "use"); }

std::vector<WindowsLogisticsPageState::Group> WindowsLogisticsPageState::groups(const Json& rows) {
  std::vector<Group> out;
  // The raw categories are kept beside the groups, so a row without category never merges with one
  // whose category reads like the fallback heading. Groups appear in the order first met: A, B, A
  // gives A with rows 0 and 2, then B with row 1.
  std::vector<QString> keys;
  if (!rows.is_array()) return out;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const QString key = category(rows[i]);
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it == keys.end()) {
      keys.push_back(key);
      out.push_back({key.isEmpty() ? QStringLiteral("Aucune catégorie") : key, {}});
      it = keys.end() - 1;
    }
    out[static_cast<std::size_t>(it - keys.begin())].rows.push_back(i);
  }
  return out;
}

// Permission comes from the last reply, so the button disappears after a failed load, which
// empties that reply.
bool WindowsLogisticsPageState::showsAdd() const {
  return member(lastReply_, "can_edit") == Json(true) || member(lastReply_, "can_add") == Json(true);
}

QCoro::Task<void> WindowsLogisticsPageState::restore() {
  if (closed_) co_return;
  auto guard = receiverGuard(this);
  // The coroutine may outlive the object, so it waits on a copy of the api and not on the member.
  BusinessApi api = api_;
  std::exception_ptr failure;
  Json record;
  try {
    record = co_await WindowsFinanceStore::read(api, kStore);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || closed_) co_return;
  // restored_ stays false here, which keeps the page locked: a change from an earlier run may
  // exist and has to be known before a new one is made. Calling restore() again is the way out.
  if (failure) {
    error_ = failureText(failure);
    restored_ = false;
    emit changed();
    co_return;
  }
  const Json& stored = member(record, "pending");
  if (stored.is_object()) pending_ = stored;
  else pending_.reset();
  restored_ = true;
  emit changed();
  co_await load();
}

QCoro::Task<void> WindowsLogisticsPageState::load() {
  if (closed_) co_return;
  // Each load takes a new number. If load 4 is still waiting when load 5 starts, the answer to 4
  // finds generation_ at 5 and leaves without touching anything, including busy_, which load 5
  // clears.
  const std::int64_t number = ++generation_;
  busy_ = true;
  emit changed();
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  const Json params = listRequest(search_, scan_, offset_);
  std::exception_ptr failure;
  Json reply;
  try {
    reply = co_await api.call("tools_list", params);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard || closed_ || generation_ != number) co_return;
  if (failure) {
    error_ = failureText(failure);
    // The old rows are dropped on failure so that they are not taken for the result of the new
    // search or page.
    rows_ = Json::array();
    lastReply_ = Json::object();
    more_ = false;
  } else {
    lastReply_ = reply.is_object() ? reply : Json::object();
    rows_ = Json::array();
    const Json& list = member(lastReply_, "rows");
    if (list.is_array())
      for (const Json& row : list)
        if (row.is_object()) rows_.push_back(row);
    more_ = member(lastReply_, "more") == Json(true);
    error_.reset();
  }
  busy_ = false;
  emit changed();
}

QCoro::Task<void> WindowsLogisticsPageState::send(Json request) {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  // A change that is already pending takes precedence: the argument is then ignored and the frozen
  // request goes out again with the same request_key.
  if (!pending_) {
    Json frozen = request.is_object() ? request : Json::object();
    frozen["kind"] = "logistics";
    frozen["web_logistics"] = true;
    frozen["request_key"] = business_api::requestKey("tool");
    pending_ = std::move(frozen);
    emit changed();
  }
  const Json frozen = *pending_;
  Json record = Json::object();
  record["pending"] = frozen;
  try {
    // The record is written before the call, so a request whose answer never arrives can still be
    // found by restore() after a restart.
    co_await WindowsFinanceStore::write(api, kStore, record);
  } catch (...) {
    // Nothing was sent; the request stays pending in memory only.
    if (guard) {
      error_ = failureText(std::current_exception());
      emit changed();
    }
    throw;
  }
  std::exception_ptr failure;
  try {
    co_await api.call("tools_save", frozen);
  } catch (...) {
    failure = std::current_exception();
  }
  const Json empty = Json::object();
  // Success and a final refusal both end the request, so the record is emptied. After any other
  // failure the record and pending_ stay, and resume() can send it again.
  if (!failure || definitive(failure)) {
    std::optional<QString> storeFailure;
    try {
      co_await WindowsFinanceStore::write(api, kStore, empty);
    } catch (...) {
      // Kept aside and not thrown, because trouble with the store must not hide what the service
      // answered.
      storeFailure = failureText(std::current_exception());
    }
    if (guard) {
      pending_.reset();
      if (storeFailure) error_ = storeFailure;
    }
  }
  if (failure) {
    if (guard) {
      error_ = failureText(failure);
      emit changed();
    }
    // The failure is passed on so that the waiting dialog learns that its change did not go
    // through.
    std::rethrow_exception(failure);
  }
  if (!guard || guard->closed_) co_return;
  emit changed();
  co_await load();
}

QCoro::Task<void> WindowsLogisticsPageState::resume() {
  if (!pending_ || busy_ || closed_) co_return;
  auto guard = receiverGuard(this);
  busy_ = true;
  emit changed();
  // send() uses the pending request anyway; busy_ is set first so that a second click finds the
  // guard above closed.
  const Json request = *pending_;
  try {
    co_await send(request);
  } catch (...) {
    // Already shown as the error text.
  }
  if (!guard) co_return;
  busy_ = false;
  emit changed();
}

LogisticsSend WindowsLogisticsPageState::sender() {
  QPointer<WindowsLogisticsPageState> self(this);
  LogisticsSend out;
  out.send = [self](Json request) -> QCoro::Task<void> {
    if (!self) throw ApiFailure("La page Logistique a été fermée.", 0);
    co_await self->send(std::move(request));
  };
  out.pending = [self]() -> std::optional<Json> { return self ? self->pending_ : std::nullopt; };
  return out;
}

QCoro::Task<void> WindowsLogisticsPageState::editor(std::optional<Json> row) {
  if (!openEditor || closed_) co_return;
  // A coroutine lambda reads its captures from the function object, so a local copy keeps that
  // object alive until the dialog has finished.
  auto open = openEditor;
  co_await open(std::move(row), sender());
}

QCoro::Task<void> WindowsLogisticsPageState::history(Json row) {
  if (!openHistory || closed_) co_return;
  auto guard = receiverGuard(this);
  auto open = openHistory;
  const bool use = mayUse(row);
  co_await open(std::move(row), sender(), use);
  if (!guard || closed_) co_return;
  // The list is reloaded whenever the history closes. editor() has no such step, since send()
  // reloads after a successful change.
  co_await load();
}

void WindowsLogisticsPageState::setSearch(const QString& text) {
  if (closed_) return;
  search_ = text;
  if (scan_) return;
  // Each key restarts the pause, so a burst of typing leads to one load, from the first page. In
  // scan mode the text is merely stored and submit() sends it on Enter.
  pause_.start(std::chrono::milliseconds(kPauseMs), [this] {
    offset_ = 0;
    load();
  });
}

QCoro::Task<void> WindowsLogisticsPageState::submit() {
  if (closed_) co_return;
  pause_.cancel();
  offset_ = 0;
  co_await load();
}

void WindowsLogisticsPageState::setScan(bool scan) {
  if (closed_ || scan_ == scan) return;
  scan_ = scan;
  emit changed();
}

QCoro::Task<void> WindowsLogisticsPageState::next() {
  if (!canNext()) co_return;
  offset_ += kPageSize;
  co_await load();
}

QCoro::Task<void> WindowsLogisticsPageState::previous() {
  if (!canPrevious()) co_return;
  // The clamp stops at the first page: from 200 the offset goes to 100, from 50 to 0 and not to
  // -50.
  offset_ = std::clamp<std::int64_t>(offset_ - kPageSize, 0, kMaxOffset);
  co_await load();
}

void WindowsLogisticsPageState::close() {
  closed_ = true;
  pause_.cancel();
}

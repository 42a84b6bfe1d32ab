/*
 * Fetches one page at a time of a lookup list and keeps what a view needs to draw it. Search text
 * and page steps only move the stored text and offset; load() turns these into a request.
 * changed() tells the view to read the accessors again, once when a load starts and once more when
 * its outcome counts. After close(), no call starts a load.
 */
#include "app/stock_tools/stock_tool_lookup_state.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"

StockToolLookupState::StockToolLookupState(BusinessApi api, QString kind, QString entity, QObject* parent)
    : QObject(parent), api_(std::move(api)), kind_(std::move(kind)), entity_(std::move(entity)) {}

Json StockToolLookupState::request(const QString& kind, const QString& entity, const QString& search,
                                   std::int64_t offset) {
  Json params = Json::object();
  params["kind"] = kind.toStdString();
  params["entity"] = entity.toStdString();
  if (kind == QLatin1String("tasks")) params["web_tasks"] = true;
  params["search"] = search.toStdString();
  params["offset"] = offset;
  return params;
}

void StockToolLookupState::setSearch(const QString& text) {
  if (closed_) return;
  search_ = text;
  // The offset goes back to 0 only when the pause ends, so the page on show keeps its offset while
  // the user types.
  pause_.start(std::chrono::milliseconds(kPauseMs), [this] {
    offset_ = 0;
    load();
  });
}

void StockToolLookupState::next() {
  if (closed_) return;
  offset_ += kStep;
  load();
}

void StockToolLookupState::previous() {
  if (closed_) return;
  // Stops at the first page: offset 50 gives 0, and 0 stays 0.
  offset_ = std::clamp<std::int64_t>(offset_ - kStep, 0, kMaxOffset);
  load();
}

void StockToolLookupState::close() {
  closed_ = true;
  pause_.cancel();
}

QCoro::Task<void> StockToolLookupState::load() {
  if (closed_) co_return;
  const std::int64_t number = ++generation_;
  loading_ = true;
  emit changed();
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  const Json params = request(kind_, entity_, search_, offset_);
  std::optional<QString> failure;
  // Rows gather in a local first, so a bad row halfway leaves the page on show untouched.
  Json rows = Json::array();
  bool more = false;
  try {
    Json reply = co_await api.call("tools_lookup", params);
    const Json none;
    const Json& list = reply.is_object() && reply.contains("rows") ? reply["rows"] : none;
    if (!list.is_null()) {
      if (!list.is_array()) throw std::runtime_error("Réponse invalide du service.");
      for (const Json& row : list) {
        if (!row.is_object()) throw std::runtime_error("Réponse invalide du service.");
        rows.push_back(row);
      }
    }
    more = reply.is_object() && reply.value("more", Json()) == Json(true);
  } catch (const ApiFailure& error) {
    failure = QString::fromStdString(error.message);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // The guard is tested first, as closed_ can't be read once the object is gone.
  if (!guard || guard->closed_) co_return;
  const bool latest = generation_ == number;
  if (failure) {
    error_ = failure;
  } else if (latest) {
    rows_ = std::move(rows);
    more_ = more;
    error_.reset();
    ++rowsRevision_;
  }
  // An older load that fails sets the error but leaves the busy state to the newer one.
  if (latest) loading_ = false;
  if (failure || latest) emit changed();
}

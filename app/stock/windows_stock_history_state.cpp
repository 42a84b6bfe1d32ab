/*
 * Loads one product's stock movements page after page and turns a row into display texts. load()
 * raises busy, awaits the service and checks the entire answer in local values before it touches
 * rows, more or productName, so a failed page leaves the rows already held as they were. changed()
 * is emitted before the request and again after it, if the object still lives.
 */
#include "app/stock/windows_stock_history_state.h"

#include <stdexcept>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"

using store_record::member;

namespace {

QString text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// The text of an identity part: an absent one reads "null".
QString part(const Json& value) {
  if (value.is_null()) return QStringLiteral("null");
  return text(value);
}

}  // namespace

WindowsStockHistoryState::WindowsStockHistoryState(BusinessApi api, Json product, QObject* parent)
    : QObject(parent), api_(std::move(api)), product_(product.is_object() ? std::move(product) : Json::object()) {
  const Json& name = member(product_, "name");
  productName = name.is_null() ? text(member(product_, "produit")) : text(name);
}

QString WindowsStockHistoryState::joined(const std::vector<Json>& values) {
  QStringList parts;
  for (const Json& v : values) {
    const QString t = text(v).trimmed();
    if (!t.isEmpty()) parts << t;
  }
  return parts.join(QStringLiteral(" · "));
}

WindowsStockHistoryState::Movement WindowsStockHistoryState::movement(const Json& row) {
  Movement m;
  const QString type = text(member(row, "type"));
  m.headline = type + QStringLiteral(" · ") + QString::fromStdString(business_api::quantity(member(row, "quantity")));
  m.entry = type == QStringLiteral("Entrée");
  m.note = joined({member(row, "source"), member(row, "comment")});
  if (m.note.isEmpty()) m.note = QStringLiteral("Sans note");
  m.dateLine = joined({member(row, "date"), member(row, "agent")});
  // A null origin with the id text 12 gives "movement-null-12".
  m.identity = QStringLiteral("movement-") + part(member(row, "origin")) + "-" + part(member(row, "id"));
  return m;
}

QCoro::Task<void> WindowsStockHistoryState::load(bool next, bool refresh) {
  busy = true;
  error.reset();
  emit changed();
  Json params = Json::object();
  params["product_id"] = member(product_, "id");
  if (refresh) params["refresh_local_history"] = true;
  // The offset is the number of rows held: with 50 rows the next page starts at 50, while a first
  // load or a refresh starts at 0.
  params["offset"] = next ? rows.size() : 0;
  // The object can be destroyed while the request is out, so the guard is taken before the await
  // and tested before any member is touched again.
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  std::exception_ptr failure;
  Json reply;
  Json items = Json::array();
  try {
    reply = co_await api.call("stock_movements", params);
    const Json& list = member(reply, "items");
    if (!list.is_null() && !list.is_array()) throw std::runtime_error("Réponse inattendue du serveur.");
    if (list.is_array())
      for (const Json& item : list) {
        if (!item.is_object()) throw std::runtime_error("Réponse inattendue du serveur.");
        items.push_back(item);
      }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    error = QString::fromStdString(store_record::failureText(failure));
  } else {
    last = reply;
    ++answers;
    if (!next) rows = Json::array();
    for (Json& item : items) rows.push_back(std::move(item));
    const Json& name = member(reply, "name");
    if (!name.is_null()) productName = text(name);
    // Only a JSON true offers another page; an absent or different value ends the list.
    more = member(reply, "more") == Json(true);
  }
  busy = false;
  emit changed();
}

/*
 * Checks a stock movement, sends it and remembers the exact request until its outcome is settled.
 * save builds the request once into pending, and later attempts reuse it with the same key. Each
 * change of busy, error or pending made by save is followed by changed, from which the page
 * redraws.
 */
#include "app/stock/stock_movement_page_state.h"

#include <charconv>
#include <cmath>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"

using store_record::member;

StockMovementPageState::StockMovementPageState(BusinessApi api, Json product, QString initialKind, QObject* parent)
    : QObject(parent),
      kind(std::move(initialKind)),
      api_(std::move(api)),
      product_(product.is_object() ? std::move(product) : Json::object()),
      requestKey_(business_api::requestKey("move")) {}

const std::vector<std::pair<QString, QString>>& StockMovementPageState::kinds() {
  static const std::vector<std::pair<QString, QString>> list = {
      {QStringLiteral("in"), QStringLiteral("Entrée de stock")},
      {QStringLiteral("out"), QStringLiteral("Sortie de stock")},
      {QStringLiteral("set"), QStringLiteral("Inventaire : quantité constatée")}};
  return list;
}

// from_chars takes no leading plus, so it is skipped first. "1.5" is read to the end and passes;
// "1,5" stops at the comma and fails. The fixed format leaves the exponent of "1e3" unread, and
// isfinite turns away "inf" and "nan".
bool StockMovementPageState::decimal(const QString& text) {
  // Not the locale's reading: a French locale would take "1,5".
  const std::string s = text.trimmed().toStdString();
  if (s.empty()) return false;
  const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
  const char* end = s.data() + s.size();
  double value = 0;
  auto [at, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
  return ec == std::errc() && at == end && std::isfinite(value);
}

QString StockMovementPageState::productName() const {
  return QString::fromStdString(catalog_cache::textOf(member(product_, "name")));
}

QString StockMovementPageState::stockLine() const {
  const Json& q = member(product_, "quantity");
  return QStringLiteral("Stock actuel : ") + QString::fromStdString(business_api::quantity(q.is_null() ? Json(0) : q));
}

QString StockMovementPageState::mainButton() const {
  // busy is tested first because pending is also set during the first attempt.
  if (busy) return QStringLiteral("Enregistrement…");
  if (pending) return QStringLiteral("Réessayer");
  return QStringLiteral("Enregistrer le mouvement");
}

QCoro::Task<void> StockMovementPageState::save() {
  if (busy) co_return;
  if (reason.trimmed().isEmpty() || !decimal(quantity)) {
    error = QStringLiteral("Renseignez la quantité et le motif.");
    emit changed();
    co_return;
  }
  busy = true;
  error.reset();
  if (!pending) {
    Json body = Json::object();
    body["product_id"] = member(product_, "id");
    body["revision"] = member(product_, "revision");
    body["movement"] = kind.toStdString();
    body["quantity"] = quantity.toStdString();
    body["reason"] = reason.toStdString();
    body["request_key"] = requestKey_;
    pending = std::move(body);
  }
  // This copy lives in the coroutine, so it outlasts the state object if that is destroyed during
  // the call.
  const Json body = *pending;
  emit changed();
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  std::exception_ptr failure;
  try {
    co_await api.call("stock_move", body);
  } catch (...) {
    // The exception is kept until the guard has shown that the object still exists, since handling
    // it writes to members.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  busy = false;
  if (!failure) {
    emit changed();
    if (close) close(Json(true));
    co_return;
  }
  // After a 422 the fields unlock and the next save builds a new body from them. With other
  // failures pending stays, and the button offers a retry.
  if (store_record::apiStatus(failure) == 422) pending.reset();
  error = QString::fromStdString(store_record::failureText(failure));
  emit changed();
}

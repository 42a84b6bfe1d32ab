/*
 * Turns the service's reply for one day of stock into the texts and flags that the page shows. A
 * refresh, a picked day and a search all end in load(), which stores the reply and its rows
 * together and raises the revision, so texts, columns and rows come from the same answer. Whether
 * the day is today is read from that reply and not from the clock. It adds two entries in
 * columns(), rowCells() and totalCells(), which must keep the same order.
 */
#include "app/stock_tools/windows_inventory_movements_state.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/calendar_store.h"
#include "app/data/json_fields.h"

namespace {

using json_fields::member;

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// Reads the first ten characters only: "2024-03-05T22:30:00Z" gives 5 March at midnight, so no
// time zone can shift the day.
std::optional<QDateTime> readDate(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
  const QDate day = QDate::fromString(text.left(10), Qt::ISODate);
  if (!day.isValid()) return std::nullopt;
  return QDateTime(day, QTime(0, 0));
}

}  // namespace

WindowsInventoryMovementsState::WindowsInventoryMovementsState(BusinessApi api, QObject* parent)
    : QObject(parent), api_(std::move(api)), date_(app_clock::nowLocal()) {}

Json WindowsInventoryMovementsState::request() const {
  Json params = Json::object();
  params["kind"] = "movements";
  params["web_movements"] = true;
  if (settled()) params["date"] = calendar_store::calendarDate(date_);
  params["search"] = search_.toStdString();
  return params;
}

QCoro::Task<void> WindowsInventoryMovementsState::load() {
  if (closed_) co_return;
  const std::int64_t number = ++generation_;
  busy_ = true;
  emit changed();
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  const Json params = request();
  std::optional<QString> failure;
  Json reply;
  try {
    reply = co_await api.call("tools_list", params);
  } catch (const ApiFailure& error) {
    failure = QString::fromStdString(error.message);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // An older load ends here, even a failed one, and leaves busy_ to the newer one. The guard comes
  // first because the fields can't be read once the object is gone.
  if (!guard || closed_ || generation_ != number) co_return;
  if (failure) {
    // answered_ isn't touched, so after a failed first load the next one still lets the service
    // choose the day, unless one was picked.
    error_ = failure;
    lastReply_ = Json::object();
    rows_ = Json::array();
  } else {
    if (!reply.is_object()) reply = Json::object();
    // Only the first success may replace the local date shown at the start, and an unreadable date
    // leaves it.
    if (!answered_ && !picked_)
      if (auto day = readDate(member(reply, "date"))) date_ = *day;
    lastReply_ = reply;
    rows_ = Json::array();
    const Json& list = member(lastReply_, "rows");
    if (list.is_array())
      for (const Json& row : list)
        if (row.is_object()) rows_.push_back(row);
    error_.reset();
    answered_ = true;
  }
  ++rowsRevision_;
  busy_ = false;
  emit changed();
}

QCoro::Task<void> WindowsInventoryMovementsState::pick() {
  if (!pickDate || closed_) co_return;
  auto guard = receiverGuard(this);
  // The copy keeps the function and its captures alive during the wait, even if the state goes
  // away.
  auto picker = pickDate;
  const std::optional<QDate> chosen = co_await picker(date_.date());
  if (!guard || closed_ || !chosen || !chosen->isValid()) co_return;
  date_ = QDateTime(*chosen, QTime(0, 0));
  picked_ = true;
  co_await load();
}

void WindowsInventoryMovementsState::setSearch(const QString& text) {
  if (closed_) return;
  search_ = text;
  // Each change restarts the pause and the load reads search_ when it ends, so "ri" then "riz"
  // within 250 ms sends "riz" once.
  pause_.start(std::chrono::milliseconds(kPauseMs), [this] { load(); });
}

QCoro::Task<void> WindowsInventoryMovementsState::clearSearch() {
  if (closed_) co_return;
  // Otherwise a pause still running would send a second load.
  pause_.cancel();
  search_.clear();
  co_await load();
}

void WindowsInventoryMovementsState::close() {
  closed_ = true;
  pause_.cancel();
}

// Rounds to three decimals, then drops trailing zeros: 2.5 goes from "2.500" to "2.5", and 120
// from "120.000" through "120." to "120". The cut stops at the point, so zeros of the whole part
// stay.
QString WindowsInventoryMovementsState::qty(const Json& value) {
  if (value.is_null()) return QStringLiteral("—");
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", business_api::number(value));
  QString text = QString::fromLatin1(buffer);
  if (text.contains('.')) {
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
  }
  // A value such as -0.0004 becomes "-0.000" and is cut to "-0".
  if (text == QStringLiteral("-0")) text = QStringLiteral("0");
  return text;
}

QString WindowsInventoryMovementsState::qtyOf(const Json& map, const char* key) { return qty(member(map, key)); }

QString WindowsInventoryMovementsState::movement(const Json& value, char sign) {
  if (business_api::number(value) > 0) return QChar::fromLatin1(sign) + qty(value);
  return QStringLiteral("—");
}

bool WindowsInventoryMovementsState::differs(const Json& value) {
  // tinted() and difference() share this test, so a tinted row is one whose difference isn't "OK".
  return std::fabs(business_api::number(value)) > 0.0001;
}

QString WindowsInventoryMovementsState::difference(const Json& value) {
  return differs(value) ? qty(value) : QStringLiteral("OK");
}

QString WindowsInventoryMovementsState::monthName(int month) {
  static const char* names[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
  return month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString();
}

// Only the JSON boolean counts, not 1 or the text "true".
bool WindowsInventoryMovementsState::isToday() const { return member(lastReply_, "is_today") == Json(true); }

const Json& WindowsInventoryMovementsState::summary() const {
  // Static, because the returned reference must outlive the call.
  static const Json empty = Json::object();
  const Json& s = member(lastReply_, "summary");
  return s.is_object() ? s : empty;
}

QStringList WindowsInventoryMovementsState::columns() const {
  QStringList out = {"Produit", "Départ", "Entrées", "Ventes", "Pertes"};
  if (isToday()) out << QStringLiteral("Stock actuel");
  out << QStringLiteral("Stock attendu");
  if (isToday()) out << QStringLiteral("Écart");
  return out;
}

QStringList WindowsInventoryMovementsState::rowCells(const Json& row) const {
  QStringList out = {qtyOf(row, "depart"), movement(member(row, "entrees"), '+'), movement(member(row, "ventes"), '-'),
                     movement(member(row, "pertes"), '-')};
  if (isToday()) out << qtyOf(row, "actuel");
  out << qtyOf(row, "attendu");
  if (isToday()) out << difference(member(row, "ecart"));
  return out;
}

QStringList WindowsInventoryMovementsState::totalCells() const {
  const Json& s = summary();
  QStringList out = {qtyOf(s, "depart"), qtyOf(s, "entrees"), qtyOf(s, "ventes"), qtyOf(s, "pertes")};
  // The blanks under "Stock actuel" and "Écart" keep the expected total below its own column.
  if (isToday()) out << QString();
  out << qtyOf(s, "attendu");
  if (isToday()) out << QString();
  return out;
}

bool WindowsInventoryMovementsState::tinted(const Json& row) const {
  return isToday() && differs(member(row, "ecart"));
}

QString WindowsInventoryMovementsState::reference(const Json& row) {
  QString id = textOf(member(row, "product_id"));
  if (id.isEmpty()) id = textOf(member(row, "id"));
  return QStringLiteral("Réf. ") + id;
}

QString WindowsInventoryMovementsState::dateLine() const {
  const QDate d = date_.date();
  return QStringLiteral("Inventaire du %1 %2 %3").arg(d.day()).arg(monthName(d.month())).arg(d.year(), 4, 10, QChar('0'));
}

QString WindowsInventoryMovementsState::dateButton() const {
  const QDate d = date_.date();
  return QStringLiteral("%1/%2/%3")
      .arg(d.month(), 2, 10, QChar('0'))
      .arg(d.day(), 2, 10, QChar('0'))
      .arg(d.year(), 4, 10, QChar('0'));
}

QString WindowsInventoryMovementsState::articles() const {
  const QString text = textOf(member(summary(), "articles"));
  return text.isEmpty() ? QStringLiteral("—") : text;
}

QString WindowsInventoryMovementsState::differences() const {
  // The dash means no comparison for a past day; for today, an empty count reads as "0".
  if (!isToday()) return QStringLiteral("—");
  const QString text = textOf(member(summary(), "ecarts"));
  return text.isEmpty() ? QStringLiteral("0") : text;
}

QString WindowsInventoryMovementsState::emptyText() const {
  return search_.isEmpty() ? QStringLiteral("Aucune photographie de stock n’existe pour cette date.")
                           : QStringLiteral("Aucun produit ne correspond à votre recherche.");
}

WindowsInventoryMovementsState::Content WindowsInventoryMovementsState::content() const {
  // Only a success clears the error, so a retry keeps this page until it succeeds.
  if (error_) return Content::Unavailable;
  // A load without rows yet shows the empty table, so the "nothing recorded" page doesn't flash
  // before the reply.
  if (!rows_.empty() || busy_) return Content::Table;
  return Content::Empty;
}

/*
 * Turns the sales reply for one product into the texts a view shows, and fetches that reply.
 * load() sends the request, stores either the reply or an error text, and emits changed() when it
 * starts and again when it ends. The formatting methods read the stored reply on each call and
 * cache nothing, so a view can simply ask again after changed(). They also work before the first
 * reply, falling back on null values, empty lists or the product given at construction.
 * choosePage() moves to another group of months by setting the offset that load() sends.
 */
#include "app/stock/windows_stock_sales_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QDate>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"

using store_record::member;

namespace {

QString text(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// Text is trimmed before it is parsed, so a number sent as " 12.5 " is read without its blanks.
// Other JSON values go straight to the parser.
double numberOf(const Json& value) {
  if (value.is_string()) return business_api::number(Json(QString::fromStdString(value.get<std::string>()).trimmed().toStdString()));
  return business_api::number(value);
}

}  // namespace

// Anything but an object is replaced by an empty one, so later lookups in product_ start from an
// object.
WindowsStockSalesState::WindowsStockSalesState(BusinessApi api, Json product, QObject* parent)
    : QObject(parent), api_(std::move(api)), product_(product.is_object() ? std::move(product) : Json::object()) {}

// The first day is added so that QDate can check the month: "2025-03" becomes "2025-03-01", month
// 3, names[2]. "2025-13" gives no valid date and comes back as it was.
QString WindowsStockSalesState::month(const QString& value) {
  static const char* names[] = {"Janvier", "Février", "Mars",      "Avril",   "Mai",      "Juin",
                                "Juillet", "Août",    "Septembre", "Octobre", "Novembre", "Décembre"};
  const QDate date = QDate::fromString(value + "-01", QStringLiteral("yyyy-MM-dd"));
  if (!date.isValid()) return value;
  return QString::fromUtf8(names[date.month() - 1]) + " " + QString::number(date.year());
}

// Groups the digits by counting from the right: 1234567.5 is fixed to "1234567.50", blanks go
// before indexes 1 and 4 of "1234567", and the result is "1 234 567,50".
QString WindowsStockSalesState::money(const Json& value) {
  const std::string fixed = business_api::fixed(numberOf(value), 2);
  const std::size_t point = fixed.find('.');
  if (point == std::string::npos) return QString::fromStdString(fixed);
  std::string whole = fixed.substr(0, point);
  std::string sign;
  // The sign is set aside before grouping. Left in, "-123456" would count seven characters and get
  // a blank right after the minus.
  if (!whole.empty() && whole[0] == '-') {
    sign = "-";
    whole.erase(0, 1);
  }
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ' ';
    grouped += whole[i];
  }
  return QString::fromStdString(sign + grouped + "," + fixed.substr(point + 1));
}

QString WindowsStockSalesState::qty(const Json& value) {
  const double n = numberOf(value);
  char buffer[64];
  // A value that is not finite is written as 0. Adding 0.0 turns a negative zero into a plain one.
  std::snprintf(buffer, sizeof buffer, "%.3f", std::isfinite(n) ? n + 0.0 : 0.0);
  std::string s = buffer;
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == '0') --end;
  // The zeros stop at the point, so 100.000 keeps its own zeros and gives "100", while 12.500
  // gives "12,5". The point goes too when no decimal is left.
  if (end < s.size()) {
    if (end > 0 && s[end - 1] == '.') --end;
    s.erase(end);
  }
  // A small negative value rounds to "-0.000" and is cut to "-0"; the sign is dropped here.
  if (s == "-0") s = "0";
  std::replace(s.begin(), s.end(), '.', ',');
  return QString::fromStdString(s);
}

// Leaves 112 px beside the table, within fixed limits: a 1366 px screen gives 1254, 1024 gives the
// minimum 1150 and 1920 gives the maximum 1800.
int WindowsStockSalesState::tableWidth(int screenWidth) { return std::clamp(screenWidth - 112, 1150, 1800); }

QString WindowsStockSalesState::currency() const {
  // One branch is a temporary, so the whole expression is a temporary that the reference keeps
  // alive until the method returns. The same form is used in the methods below.
  const Json& c = reply ? member(*reply, "currency") : Json();
  return c.is_null() ? QStringLiteral("GDES") : text(c);
}

// The name in the reply wins; until there is one, the name of the product given at construction is
// used.
QString WindowsStockSalesState::productName() const {
  const Json& name = reply ? member(member(*reply, "product"), "name") : Json();
  return name.is_null() ? text(member(product_, "name")) : text(name);
}

QString WindowsStockSalesState::productLine() const {
  const Json product = reply ? member(*reply, "product") : Json();
  return text(member(product, "category")) + QStringLiteral(" · Réf. ") + text(member(product, "reference"));
}

std::vector<WindowsStockSalesState::Card> WindowsStockSalesState::cards() const {
  const Json summary = reply ? member(*reply, "summary") : Json();
  return {
      {QStringLiteral("Lignes de vente"), qty(member(summary, "records")), QStringLiteral("Toutes les périodes"), false},
      {QStringLiteral("Quantité vendue"), qty(member(summary, "quantity")) + QStringLiteral(" unités"),
       QStringLiteral("Quantité en unités"), false},
      {QStringLiteral("Total des ventes"), money(member(summary, "amount")) + " " + currency(),
       QStringLiteral("Montants des lignes de vente"), true},
      {QStringLiteral("Rabais accordés"), money(member(summary, "discount")) + " " + currency(),
       QStringLiteral("Cumul sur cet article"), false},
  };
}

// Each page starts three months after the one before, and its value is the index of its first
// month, which choosePage() takes as the offset. With five months the pages start at 0 and 3, and
// the second is labelled with months 3 and 4, since min(5, 4) is 4. A last page of one month has
// no dash.
std::vector<WindowsStockSalesState::Page> WindowsStockSalesState::pages() const {
  std::vector<Page> out;
  const Json& months = reply ? member(*reply, "months") : Json();
  if (!months.is_array()) return out;
  const std::size_t n = months.size();
  for (std::size_t i = 0; i < n; i += 3) {
    QString label = month(text(months[i]));
    if (i + 1 < n) label += QStringLiteral(" — ") + month(text(months[std::min(i + 2, n - 1)]));
    out.push_back({static_cast<int>(i), label});
  }
  return out;
}

Json WindowsStockSalesState::groups() const {
  const Json& g = reply ? member(*reply, "groups") : Json();
  return g.is_array() ? g : Json::array();
}

// The order of the cells is the order of the table's columns, so both must change together.
QStringList WindowsStockSalesState::cells(const Json& line) const {
  const QString cur = currency();
  // A dollar price of zero means the line was priced in the local currency. Otherwise the unit
  // price is shown in USD, while the total keeps the local currency.
  const bool local = numberOf(member(line, "dollar")) == 0;
  const QString price = local ? money(member(line, "prix")) + "\n" + cur : money(member(line, "dollar")) + "\nUSD";
  const QString agent = text(member(line, "agent_name"));
  const QString client = text(member(line, "client_name"));
  return {QStringLiteral("#") + text(member(line, "session")),
          qty(member(line, "qtmesure")),
          text(member(line, "unit_name")),
          qty(member(line, "quantite")),
          price,
          money(member(line, "total")) + "\n" + cur,
          money(member(line, "Rabais")),
          agent.isEmpty() ? QStringLiteral("—") : agent,
          client.isEmpty() ? QStringLiteral("Non renseigné") : client,
          text(member(line, "phone")),
          text(member(line, "date"))};
}

// Lines without a movement object are skipped, so the list can be shorter than the month's sales.
QStringList WindowsStockSalesState::stockLines(const Json& group) const {
  QStringList out;
  const Json& sales = member(group, "sales");
  if (!sales.is_array()) return out;
  for (const Json& line : sales) {
    const Json& m = member(line, "movement");
    if (!m.is_object()) continue;
    out << QStringLiteral("Fiche #") + text(member(line, "session")) + QStringLiteral("   ·   Stock avant : ") +
               qty(member(m, "avant")) + QStringLiteral("   →   Stock après : ") + qty(member(m, "apres"));
  }
  return out;
}

// The total is added up from the lines themselves, through numberOf(), so totals sent as text
// count too. A month without sales gives zero.
QString WindowsStockSalesState::monthTotal(const Json& group) const {
  double sum = 0;
  const Json& sales = member(group, "sales");
  if (sales.is_array())
    for (const Json& line : sales) sum += numberOf(member(line, "total"));
  return QStringLiteral("Total : ") + money(Json(sum)) + " " + currency();
}

QString WindowsStockSalesState::linesHeader(const Json& group) {
  const Json& sales = member(group, "sales");
  return QString::number(sales.is_array() ? sales.size() : 0) + QStringLiteral(" lignes de vente");
}

// The previous reply is not cleared while loading or after a failure; only a good answer replaces
// it.
QCoro::Task<void> WindowsStockSalesState::load(bool refresh) {
  loading = true;
  error.reset();
  emit changed();
  Json params = Json::object();
  params["product_id"] = member(product_, "id");
  if (refresh) params["refresh_local_history"] = true;
  params["detailed"] = true;
  params["month_offset"] = monthOffset;
  // This object may be destroyed while the call is awaited. The guard is taken before the wait and
  // tested before any member is touched again, and the call runs on a local copy of the api.
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await api.call("stock_sales", params);
    // An answer that does not say it is detailed is handled as a failure and never reaches reply.
    if (member(answer, "detailed") != Json(true))
      throw ApiFailure("Chargez le correctif serveur de l’historique des ventes.", 0);
  } catch (...) {
    // The exception is only kept here; its text is stored after the guard has been tested.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    error = QString::fromStdString(store_record::failureText(failure));
  } else {
    reply = answer;
    const Json& offset = member(answer, "month_offset");
    // The offset in the answer replaces the requested one, so the selected page matches the months
    // received.
    if (offset.is_number()) monthOffset = static_cast<int>(std::trunc(offset.get<double>()));
  }
  loading = false;
  emit changed();
}

// A choice made during a load is dropped, which keeps the offset in step with the request under
// way.
QCoro::Task<void> WindowsStockSalesState::choosePage(int value) {
  if (loading) co_return;
  monthOffset = value;
  co_await load(false);
}

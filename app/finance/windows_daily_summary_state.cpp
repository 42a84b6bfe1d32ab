/*
 * Holds the state behind the day summary and behind the dialog of one sheet: each asks the service
 * for a JSON reply, keeps it and emits changed(). Titles, panels and lines are not stored but
 * worked out from that reply at each call, so they follow it without being updated. The summary's
 * load() may overlap with another, and a counter lets just the latest one write its result.
 * Picking a date sets date_ and then goes through the same load(). Coroutines check a receiver
 * guard after waiting, before they touch the object again.
 */
#include "app/finance/windows_daily_summary_state.h"

#include "app/core/app_clock.h"
#include "app/core/receiver_guard.h"
#include "app/data/json_fields.h"
#include "app/finance/windows_finance_page_state.h"

using json_fields::isTrue;
using json_fields::member;

namespace windows_daily_summary {

namespace {
QString qtext(const Json& value) {
  if (value.is_null()) return {};
  return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}
// A count as the service sent it, 0 when absent.
QString sent(const Json& value) { return value.is_null() ? QStringLiteral("0") : qtext(value); }
QString two(const Json& value) { return QString::fromStdString(business_api::amount(value)); }
}  // namespace

QString money(const QString& currency, const Json& value) { return currency + ' ' + two(value); }

// The sign decides: a balance of 0 or 25 counts as paid in full, while -50 puts the sheet in the
// "partial" panel.
bool paidInFull(const Json& sheet) { return business_api::number(member(sheet, "balance")) >= 0; }

}  // namespace windows_daily_summary

using namespace windows_daily_summary;

WindowsDailySummaryState::WindowsDailySummaryState(BusinessApi api, QObject* parent)
    : QObject(parent), api_(std::move(api)) {}

QString WindowsDailySummaryState::currency() const {
  const Json& label = member(reply_, "currency");
  return label.is_null() ? QStringLiteral("GDES") : qtext(label);
}

// An entry that is not an object becomes an empty one instead of being dropped, so later field
// lookups work on an object and the number of entries stays the same.
std::vector<Json> WindowsDailySummaryState::agents() const {
  std::vector<Json> out;
  const Json& list = member(reply_, "agents");
  if (list.is_array())
    for (const Json& a : list) out.push_back(a.is_object() ? a : Json::object());
  return out;
}

std::vector<Json> WindowsDailySummaryState::sheets(const Json& agent) {
  std::vector<Json> out;
  const Json& list = member(agent, "sheets");
  if (list.is_array())
    for (const Json& s : list) out.push_back(s.is_object() ? s : Json::object());
  return out;
}

// The order of the panels is fixed, but "hide_discounts" leaves out both the discount and the
// partial panel, so a panel must be known by its name and not by its position. Totals in the
// titles come from the service's summary, whereas the counts on agent lines are taken from the
// sheets listed; nothing here reconciles the two. An empty reply, as after a failed load, gives no
// panels.
std::vector<Panel> WindowsDailySummaryState::panels() const {
  std::vector<Panel> out;
  if (reply_.empty()) return out;
  const bool hide = isTrue(reply_, "hide_discounts");
  const Json& summary = member(reply_, "summary");
  const std::vector<Json> all = agents();
  auto agentLine = [](const Json& agent, const char* kind, std::vector<Json> counted) {
    PanelLine line;
    line.kind = PanelLine::Kind::Agent;
    line.agent = agent;
    // The kind in front keeps the lines of one agent apart, so that expanding the discount line
    // leaves the receipts line closed.
    line.key = QString::fromLatin1(kind) + ':' + qtext(member(agent, "email"));
    line.text = qtext(member(agent, "name")) + QStringLiteral(" : ") + QString::number(counted.size());
    // The move comes last because the text above still needs counted.size().
    line.sheets = std::move(counted);
    return line;
  };

  // Agents are chosen by their receipts, not their revenue: one with receipts but a revenue of 0
  // still gets a line.
  Panel revenue{"revenue", QStringLiteral("Recette Tot ") + money(member(summary, "revenue")), 1, {}};
  for (const Json& agent : all)
    if (business_api::number(member(agent, "receipts")) > 0)
      revenue.lines.push_back({PanelLine::Kind::Text,
                               qtext(member(agent, "name")) + QStringLiteral(" : ") + money(member(agent, "revenue")),
                               Json(), QString(), {}});
  out.push_back(std::move(revenue));

  if (!hide) {
    Panel discount{"discount", QStringLiteral("Rabais Tot ") + money(member(summary, "discount")), 1, {}};
    for (const Json& agent : all) {
      if (!(business_api::number(member(agent, "discount")) > 0)) continue;
      // Sheets with a discount of their own are counted, so an agent with five sheets, two of them
      // discounted, shows 2 here and 5 in the receipts panel.
      std::vector<Json> counted;
      for (const Json& s : sheets(agent))
        if (business_api::number(member(s, "discount")) > 0) counted.push_back(s);
      discount.lines.push_back(agentLine(agent, "discount", std::move(counted)));
    }
    out.push_back(std::move(discount));
  }

  Panel receipts{"receipts", QStringLiteral("Quantité Fiche ") + sent(member(summary, "receipts")), 2, {}};
  for (const Json& agent : all)
    if (business_api::number(member(agent, "receipts")) > 0) receipts.lines.push_back(agentLine(agent, "receipts", sheets(agent)));
  out.push_back(std::move(receipts));

  if (!hide) {
    // One line per sheet rather than per agent: three underpaid sheets of one agent give three
    // lines with the same name.
    Panel partial{"partial", QStringLiteral("Qt paiement partiel ") + sent(member(summary, "partial")), 1, {}};
    for (const Json& agent : all)
      for (const Json& s : sheets(agent))
        if (!paidInFull(s))
          // The agent's record (all its sheets) belongs to agent lines only.
          partial.lines.push_back({PanelLine::Kind::Partial, qtext(member(agent, "name")), Json(), QString(), {s}});
    out.push_back(std::move(partial));
  }
  return out;
}

// Can be called again while a load is under way; the newer call takes over. Without a date the
// service chooses the day, and its answer fills date_ for the next refresh.
QCoro::Task<void> WindowsDailySummaryState::load() {
  auto guard = receiverGuard(this);
  const int number = ++loads_;
  busy_ = true;
  error_.reset();
  emit changed();
  // The copy lives in the coroutine's frame, so the call does not depend on this object while it
  // waits.
  BusinessApi api = api_;
  Json params = {{"kind", "daily"}, {"web_daily", true}};
  if (date_) params["date"] = date_->toStdString();
  std::exception_ptr failure;
  Json reply;
  try {
    reply = co_await api.call("tools_list", params);
  } catch (...) {
    failure = std::current_exception();
  }
  // If load 1 answers after load 2 has started, 1 differs from loads_ = 2 and its result or
  // failure is dropped. busy_ stays true then, because load 2 is still waiting.
  if (!guard || guard->loads_ != number) co_return;
  // Raised on failure too, since the panels then change to none.
  ++revision_;
  if (failure) {
    error_ = financeFailureText(failure);
    // Figures of an earlier load must not stand beside the error. date_ is kept, so a retry asks
    // for the same day.
    reply_ = Json::object();
  } else {
    reply_ = reply.is_object() ? reply : Json::object();
    date_ = qtext(member(reply_, "date"));
  }
  busy_ = false;
  emit changed();
}

QCoro::Task<void> WindowsDailySummaryState::pickDate() {
  // Copied so that the hook stays alive while its answer is awaited, even if this object goes away
  // meanwhile.
  auto pick = hooks.pickDay;
  if (!pick) co_return;
  auto guard = receiverGuard(this);
  // Ten characters are the date part: "2024-03-05T08:00:00" is read as "2024-03-05". Without a
  // usable date the picker opens on today.
  QDate current = date_ ? QDate::fromString(date_->left(10), Qt::ISODate) : QDate();
  if (!current.isValid()) current = app_clock::nowLocal().date();
  std::optional<QDate> chosen = co_await pick(current, QDate(2000, 1, 1), QDate(2100, 1, 1));
  // A cancelled choice leaves the date, the expanded lines and the reply untouched.
  if (!guard || !chosen || !chosen->isValid()) co_return;
  date_ = chosen->toString(Qt::ISODate).left(10);
  // Expanded lines belong to the day left behind; a plain load() keeps them. No signal is needed
  // here, as load() emits changed() before it waits.
  expanded_.clear();
  co_await load();
}

void WindowsDailySummaryState::toggle(const QString& key) {
  // erase() returns how many keys it removed: 1 means the line was open and is now closed, 0 means
  // it was closed and gets inserted.
  if (!expanded_.erase(key)) expanded_.insert(key);
  emit changed();
}

SummarySheetState::SummarySheetState(BusinessApi api, Json sheet, QString date, QObject* parent)
    : QObject(parent), api_(std::move(api)), sheet_(std::move(sheet)), date_(std::move(date)) {}

QString SummarySheetState::title() const { return QStringLiteral("Fiche #") + qtext(member(sheet_, "session")); }

QString SummarySheetState::client() const {
  const Json& header = reply_ ? member(*reply_, "header") : Json();
  return qtext(member(header, "prenom")) + ' ' + qtext(member(header, "nom"));
}

// Empty until a reply is there, with no "GDES" to fall back on as in the day summary.
QString SummarySheetState::currency() const { return reply_ ? qtext(member(*reply_, "currency")) : QString(); }

std::vector<SummarySheetState::Line> SummarySheetState::lines() const {
  std::vector<Line> out;
  const Json& list = reply_ ? member(*reply_, "lines") : Json();
  if (!list.is_array()) return out;
  for (const Json& line : list) {
    const Json& measured = member(line, "qtmesure");
    // The measured quantity wins whenever it is present, even if it is 0; just a null one gives
    // way to "quantite".
    const QString quantity = qtext(measured.is_null() ? member(line, "quantite") : measured);
    // A dollar price other than 0 takes precedence: 12 gives "12 USD", while 0 with a "prix" of
    // 500 gives "500" and the sheet's currency. The line total is labelled with that currency in
    // both cases.
    const QString price = business_api::number(member(line, "dollar")) != 0
                              ? qtext(member(line, "dollar")) + QStringLiteral(" USD")
                              : qtext(member(line, "prix")) + ' ' + currency();
    out.push_back({qtext(member(line, "product_name")),
                   quantity + QStringLiteral(" × ") + price + QStringLiteral(" · ") + qtext(member(line, "unit_name")),
                   two(member(line, "total")) + ' ' + currency()});
  }
  return out;
}

// The sheet's header decides the currency here, whatever prices its lines carry: "devicefiche"
// equal to 1 means USD, other values the reply's currency.
QString SummarySheetState::subtotal() const {
  const Json& header = reply_ ? member(*reply_, "header") : Json();
  const bool dollars = business_api::number(member(header, "devicefiche")) == 1;
  return QStringLiteral("Sous-total : ") + two(member(header, "couttotal")) + ' ' +
         (dollars ? QStringLiteral("USD") : currency());
}

// Each payment shows both of its amounts side by side, and the third text of the line stays empty.
std::vector<SummarySheetState::Line> SummarySheetState::payments() const {
  std::vector<Line> out;
  const Json& list = reply_ ? member(*reply_, "payments") : Json();
  if (!list.is_array()) return out;
  for (const Json& p : list)
    out.push_back({QStringLiteral("Règlement ") + qtext(member(p, "modepaiement")) + QStringLiteral(" · ") +
                       qtext(member(p, "datepaiement")),
                   two(member(p, "montantgourdes")) + ' ' + currency() + QStringLiteral(" / ") +
                       two(member(p, "montantdollar")) + QStringLiteral(" USD"),
                   QString()});
  return out;
}

QCoro::Task<void> SummarySheetState::load() {
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  // The session goes out as the JSON value it came in, so a number stays a number.
  Json params = {{"kind", "daily"}, {"web_daily", true}, {"session", member(sheet_, "session")},
                 {"date", date_.toStdString()}};
  std::exception_ptr failure;
  Json reply;
  try {
    reply = co_await api.call("tools_history", params);
  } catch (...) {
    failure = std::current_exception();
  }
  // The dialog may have been closed while the reply was on its way.
  if (!guard) co_return;
  if (failure)
    error_ = financeFailureText(failure);
  else
    reply_ = reply.is_object() ? reply : Json::object();
  emit changed();
}

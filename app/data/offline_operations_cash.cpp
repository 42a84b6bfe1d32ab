// The journal's local answers of the five cash actions: the register state,
// the registers of this PC, a local opening, and the register's cash report
// with its two-step closure.
#include <string>
#include <utility>

#include "app/core/app_clock.h"
#include "app/data/api_failure.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_answers.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"

using namespace offline_answers;

namespace {

// Thrown as ApiFailure text. The refusals about rights (the close right and the two history ones)
// go out with 403, the others here with 0.
const char* const kNoAccess = "Téléchargez l’état de votre caisse avant de travailler hors ligne.";
const char* const kHistoryList = "Liste des caisses réservée aux administrateurs.";
const char* const kDisabled = "La gestion des caisses est désactivée.";
const char* const kOldSales =
    "Synchronisez les anciennes ventes locales avant cette première fermeture avec le journal de caisse.";
const char* const kCloseRight = "Droit de fermeture requis.";
const char* const kHistory = "Historique réservé aux administrateurs.";
const char* const kUnfinished =
    "Des fiches serveur étaient ouvertes au dernier téléchargement. Terminez-les avant la fermeture.";
const char* const kNoOpening =
    "Le bilan initial de cette caisse n’a pas été téléchargé. Reconnectez-vous avant sa fermeture.";
const char* const kChanged = "Le bilan a changé. Vérifiez-le à nouveau.";

// The order is tied to the sums array in report(), which pairs label and amount by index. Three of
// the labels are also read back from the stored opening report, so changing a spelling would lose
// its opening amounts.
const char* const kTotals[] = {"Recette",        "Dépenses",   "Fond de caisse",
                               "Dépôts clients", "Cash avec fond", "En caisse"};

// The two currencies are kept apart and the operators never convert. Conversion happens only where
// a rate is at hand, in financeDelta and in the sale branch of report().
struct Money {
  double base = 0;
  double usd = 0;
  Money& operator+=(Money other) {
    base += other.base;
    usd += other.usd;
    return *this;
  }
  Money operator-(Money other) const { return {base - other.base, usd - other.usd}; }
  Money operator+(Money other) const { return {base + other.base, usd + other.usd}; }
};

Money moneyOf(const Json& row) { return {numberOf(row, "base"), numberOf(row, "usd")}; }

bool closed(const Json& reg) { return isTrue(reg, "closed"); }

// The payment entries of a report, one per mode, in their order.
class Payments {
 public:
  // Replaces the whole row when the mode is already there, so the last of two rows with one mode
  // wins but keeps the first one's place. Members besides the amounts survive, because the row
  // itself is stored.
  void take(const Json& row) {
    long long mode = modeOf(member(row, "modepaiement"));
    for (auto& entry : entries_) {
      if (entry.first == mode) {
        entry.second = row;
        return;
      }
    }
    entries_.emplace_back(mode, row);
  }
  // Adds one payment to its mode, creating the entry at zero if needed. An entry of mode 0 with
  // base 100 and count 2, given base 50, becomes base 150 and count 3.
  void add(long long mode, Money money) {
    Json* entry = nullptr;
    for (auto& e : entries_) {
      if (e.first == mode) entry = &e.second;
    }
    if (!entry) {
      entries_.emplace_back(mode, Json{{"modepaiement", mode}, {"base", 0.0}, {"usd", 0.0}, {"count", 0}});
      // Taken only after the insertion, since growing the vector may move its elements and would
      // leave an earlier pointer dangling.
      entry = &entries_.back().second;
    }
    Money sum = moneyOf(*entry);
    sum += money;
    (*entry)["base"] = sum.base;
    (*entry)["usd"] = sum.usd;
    (*entry)["count"] = modeOf(member(*entry, "count")) + 1;
  }
  Money total() const {
    Money sum;
    for (const auto& e : entries_) sum += moneyOf(e.second);
    return sum;
  }
  // A mode without an entry counts as zero, so report() can ask for mode 0 on a register that took
  // no such payment.
  Money of(long long mode) const {
    for (const auto& e : entries_) {
      if (e.first == mode) return moneyOf(e.second);
    }
    return {};
  }
  Json toJson() const {
    Json rows = Json::array();
    for (const auto& e : entries_) rows.push_back(e.second);
    return rows;
  }

 private:
  // A vector searched in order rather than a map, so that the report lists modes as first met.
  // Both take() and add() look for the mode before inserting, which keeps each mode unique.
  std::vector<std::pair<long long, Json>> entries_;
};

// The journal's events that a register's report counts: its own, less those
// the service had already seen when the register was learned.
std::vector<const Json*> countedEvents(const Json& record, const Json& reg) {
  // Holds pointers, not copies: the events must neither move nor change while the caller walks the
  // result.
  std::vector<const Json*> counted;
  const Json token = member(reg, "token");
  const Json seen = member(reg, "seen_events");
  for (const auto& event : listOf(record, "events")) {
    // The status plays no part: a synced event still counts until its key is in "seen_events".
    // Without that second test, an event already included in the downloaded report would be added
    // twice.
    if (member(event, "register") == token && !holds(seen, member(event, "key"))) counted.push_back(&event);
  }
  return counted;
}

// The money of a finance change: its new amounts less those of the row it
// replaced (deletion: no new amounts).
Money financeDelta(const Json& event, bool expense) {
  const Json body = member(event, "body");
  // A deletion starts from zero, so the result is the old amounts with their sign turned.
  Money fresh = member(body, "operation") == Json("delete") ? Money{} : moneyOf(body);
  const Json original = member(event, "original");
  Money old;
  // With no original the change is a new row and counts in full.
  if (!original.is_null()) {
    old.usd = numberOf(original, "dollar");
    // An expense's "montant" includes the dollars converted at "taux", so they are taken out to
    // get the base part. With montant 1000, dollar 5 and taux 100 the old row is base 500, usd 5;
    // new amounts of base 700, usd 5 then give a change of base 200, usd 0.
    old.base = expense ? numberOf(original, "montant") - old.usd * numberOf(original, "taux")
                       : numberOf(original, "gourdes");
  }
  return fresh - old;
}

}  // namespace

// Starts from the report stored in the register and adds the effect of each counted event, without
// changing the record. The same figures are thus rebuilt from scratch on each call.
Json OfflineOperations::report(const Json& record, const Json& reg, const BusinessApi& api) {
  const Json opening = member(reg, "report");
  Payments payments;
  for (const auto& row : listOf(opening, "payments")) payments.take(row);
  Money expenses, fund, deposits;
  for (const auto& row : listOf(opening, "totals")) {
    const Json label = member(row, "label");
    // Only these three totals are loaded. The other three are worked out again at the end from the
    // payments, since the stored ones would miss the local events.
    if (label == Json("Dépenses")) expenses = moneyOf(row);
    if (label == Json("Fond de caisse")) fund = moneyOf(row);
    if (label == Json("Dépôts clients")) deposits = moneyOf(row);
  }
  // A copy, because local sales are appended to it while the opening must stay as stored for the
  // fingerprint.
  Json lines = listOf(opening, "lines");

  // What the report counts, in order: the fingerprint is made of this alone,
  // so that a replay that only marks events sent does not change it.
  Json counted = Json::array();
  for (const Json* event : countedEvents(record, reg)) {
    const Json action = member(*event, "action");
    const Json body = member(*event, "body");
    Json fingerprinted = {{"key", member(*event, "key")},
                          {"action", action},
                          {"body", body},
                          {"register", member(*event, "register")},
                          {"created_at", member(*event, "created_at")}};
    if (action == Json("sale_checkout")) {
      const Json receipt = member(*event, "receipt");
      // The amounts below depend on the receipt too, so it joins the fingerprint, as "original"
      // does for finance changes.
      fingerprinted["receipt"] = receipt;
      double base = numberOf(body, "cash_base");
      double usd = numberOf(body, "cash_usd");
      double change = numberOf(receipt, "change");
      // The change is given back in the receipt's currency, so it leaves that side, which may go
      // below zero when the client paid in the other one.
      if (member(receipt, "currency") == Json("usd")) {
        usd -= change;
      } else {
        base -= change;
      }
      const double rate = numberOf(receipt, "rate");
      // A negative base amount is moved to dollars. With 20 usd paid, no base cash and change of
      // 500 at rate 100, base is -500, so usd becomes 15 and base 0. The rate test also prevents a
      // division by zero.
      if (base < 0 && rate > 0) {
        usd += base / rate;
        base = 0;
      }
      // Runs second on purpose of order: if the step above overdrew the dollars, the shortfall
      // returns to base. Base -500 with usd 3 at rate 100 gives usd -2, then base -200 and usd 0.
      if (usd < 0 && rate > 0) {
        base += usd * rate;
        usd = 0;
      }
      const long long mode = modeOf(member(receipt, "payment_mode"));
      lines.push_back({{"fiche", member(receipt, "session")},
                       {"date", member(receipt, "created_at")},
                       {"base", base},
                       {"usd", usd},
                       {"modepaiement", mode}});
      payments.add(mode, {base, usd});
    } else if (action == Json("finance_save")) {
      fingerprinted["original"] = member(*event, "original");
      const Json kind = member(body, "kind");
      if (kind == Json("expense")) {
        expenses += financeDelta(*event, true);
      } else if (kind == Json("fund")) {
        fund += financeDelta(*event, false);
      } else if (kind == Json("debt")) {
        // A debt payment is money received, so it joins the payments under its mode and thereby
        // the takings, rather than a total of its own.
        payments.add(modeOf(member(body, "payment_mode")), moneyOf(body));
      }
    }
    // Events that move no money, such as "cash_open", are recorded here as well, so they also
    // change the fingerprint.
    counted.push_back(std::move(fingerprinted));
  }

  const Money takings = payments.total();
  const Money cash = payments.of(0);
  // Same order as kTotals. With takings 1000, of which 600 in mode 0, expenses 100, fund 200 and
  // deposits 50, the fifth sum is 750 and the sixth 1150.
  const Money sums[] = {takings, expenses, fund, deposits, cash + fund + deposits - expenses,
                        takings + fund + deposits - expenses};
  Json totals = Json::array();
  for (std::size_t i = 0; i < std::size(kTotals); ++i)
    totals.push_back({{"label", kTotals[i]}, {"base", sums[i].base}, {"usd", sums[i].usd}});

  const std::string number = textOf(reg, "caisse");
  Json closure = Json::object();
  closure["scope"] = "Cet ordinateur · caisse " + number + " · bilan local";
  closure["register_number"] = member(reg, "caisse");
  closure["start"] = member(reg, "debut");
  // For an open register the end moves with each call. It stays out of the fingerprint, otherwise
  // no confirmation could match the report shown before it.
  closure["end"] = closed(reg) ? member(reg, "fin") : Json(OfflineOperations::now());
  closure["payments"] = payments.toJson();
  closure["lines"] = std::move(lines);
  closure["totals"] = std::move(totals);

  const Json currency = member(member(record, "access"), "currency");
  Json answer = Json::object();
  answer["company_name"] = api.company().name;
  answer["currency"] = currency.is_null() ? Json("GDES") : currency;
  answer["register"] = reg;
  answer["closed"] = closed(reg);
  answer["offline"] = true;
  // The full JSON text, not a hash. statusOrClose compares it with the one sent back on
  // confirmation.
  answer["fingerprint"] = Json{{"opening", opening}, {"events", std::move(counted)}}.dump();
  answer["report"] = std::move(closure);
  return answer;
}

namespace {

Json options() { return {{"register_mode", true}, {"can_filter", false}}; }

// Built on a copy of the access record, so its rights and settings travel with the answer.
Json openAnswer(const Json& access, const Json& reg, bool created) {
  Json answer = access;
  answer["open"] = true;
  answer["register"] = reg;
  answer["number"] = member(reg, "caisse");
  answer["created"] = created;
  answer["offline"] = true;
  return answer;
}

Json status(const Json& record, const Json& access) {
  const Json current = OfflineOperations::current(record);
  Json answer = access;
  answer["open"] = !current.is_null() && !closed(current);
  answer["register"] = current;
  Json number = member(current, "caisse");
  answer["number"] = number.is_null() ? Json(0) : number;
  Json message;
  long long waiting = 0;
  for (const auto& event : listOf(record, "events")) {
    if (member(event, "status") == Json("synced")) continue;
    ++waiting;
    // The first error text among the unsynced events, in journal order, is the one shown; the
    // count of waiting events is used only when none has one.
    if (message.is_null() && member(event, "error").is_string()) message = event["error"];
  }
  answer["sync_message"] = message.is_null() ? Json(std::to_string(waiting) + " opération(s) à synchroniser") : message;
  answer["offline"] = true;
  return answer;
}

QCoro::Task<Json> open(BusinessApi api, std::shared_ptr<OfflineRoad> road, Json access) {
  if (!isTrue(access, "enabled")) throw ApiFailure(kDisabled, 0);
  Json& record = road->record;
  const Json current = OfflineOperations::current(record);
  // Opening again while a register is open gives that register back with "created" false, and
  // neither a second register nor an event is written.
  if (!current.is_null() && !closed(current)) co_return openAnswer(access, current, false);

  const auto micros = app_clock::nowMicros();
  // The request key serves as register token, event key and value of "current", which ties the
  // three together in the record.
  const std::string token = textOf(road->params, "request_key");
  const std::string opened = OfflineOperations::now();
  Json reg = Json::object();
  // The negative sign sets a local id apart from positive ones; the clock's microseconds make both
  // the id and the "LOCAL-" number.
  reg["id"] = -micros;
  reg["caisse"] = "LOCAL-" + std::to_string(micros);
  reg["token"] = token;
  reg["debut"] = opened;
  reg["fin"] = "0000-00-00 00:00:00";
  reg["closed"] = false;
  reg["unfinished"] = Json::array();
  // An empty report rather than null: the register starts from zero, and statusOrClose refuses to
  // close one whose report is null.
  reg["report"] = {{"payments", Json::array()}};
  if (!record["registers"].is_object()) record["registers"] = Json::object();
  record["registers"][token] = reg;
  record["current"] = token;

  Json event = Json::object();
  event["key"] = token;
  // An opening the service was asked for is replayed exactly as attempted.
  if (road->attempted) event["sent"] = road->params;
  event["action"] = "cash_open";
  event["body"] = road->params;
  event["register"] = token;
  event["created_at"] = opened;
  event["status"] = "pending";
  record["events"].push_back(std::move(event));
  // The register, "current" and the event go out in a single write, so the stored record cannot
  // hold one without the others.
  co_await OfflineOperations::write(api, record);
  co_return openAnswer(access, reg, true);
}

// The register that a report or closure names, else the current one.
Json chosenRegister(const Json& record, const Json& params) {
  Json wanted = member(params, "register_id");
  if (wanted.is_null()) wanted = member(params, "report_register_id");
  if (wanted.is_null()) return OfflineOperations::current(record);
  // An id that matches no stored register gives null, not the current register, so a wrong id
  // cannot report on or close another one.
  const std::string id = catalog_cache::textOf(wanted);
  const Json registers = member(record, "registers");
  if (registers.is_object()) {
    for (const auto& reg : registers) {
      if (textOf(reg, "id") == id) return reg;
    }
  }
  return nullptr;
}

QCoro::Task<Json> statusOrClose(BusinessApi api, std::string action, std::shared_ptr<OfflineRoad> road,
                                Json access) {
  Json& record = road->record;
  const Json& params = road->params;
  const bool closing = action == "cash_close";
  if (closing) {
    // Unsynced sales without the "local_journal" mark have no event in the journal, so the report
    // would leave them out. This check applies to the preview as well as to the confirmation.
    Json queue = co_await OfflineSales::read(api);
    for (const auto& entry : queue) {
      if (member(entry, "status") != Json("synced") && !isTrue(member(entry, "request"), "local_journal"))
        throw ApiFailure(kOldSales, 0);
    }
  }
  if (!isTrue(access, "can_close")) throw ApiFailure(kCloseRight, 403);

  Json reg = chosenRegister(record, params);
  if (reg.is_null()) {
    co_return Json{{"options", options()}, {"open", Json::array()},    {"history", Json::array()},
                   {"registers", Json::array()}, {"agents", Json::array()}, {"report", nullptr},
                   {"offline", true}};
  }
  const bool history = isTrue(access, "can_view_history");
  // Without the history right only an open register can be viewed, so a user loses sight of the
  // report once the register is closed.
  if (closed(reg) && !history) throw ApiFailure(kHistory, 403);
  Json answer = OfflineOperations::report(record, reg, api);

  if (!closing) {
    answer["options"] = options();
    answer["open"] = closed(reg) ? Json::array() : Json::array({reg});
    Json past = Json::array();
    if (history && record["registers"].is_object()) {
      for (const auto& other : record["registers"]) {
        if (closed(other)) past.push_back(other);
      }
    }
    answer["history"] = std::move(past);
    answer["registers"] = Json::array();
    answer["agents"] = Json::array();
    co_return answer;
  }

  if (!listOf(reg, "unfinished").empty()) throw ApiFailure(kUnfinished, 0);
  if (member(reg, "report").is_null()) throw ApiFailure(kNoOpening, 0);
  // Closing takes two calls: the first returns the report and its fingerprint, the second sends
  // that back with "confirm". A register already closed skips this block, so a repeated
  // confirmation adds no second event.
  if (isTrue(params, "confirm") && !closed(reg)) {
    // A sale attached between the two calls adds an event, so the texts differ and the closure is
    // refused before anything changes.
    if (member(params, "fingerprint") != answer["fingerprint"]) throw ApiFailure(kChanged, 0);
    const std::string closedAt = OfflineOperations::now();
    const std::string token = textOf(reg, "token");
    reg["closed"] = true;
    reg["fin"] = closedAt;
    Json event = Json::object();
    event["key"] = business_api::requestKey("close");
    event["action"] = "cash_close";
    event["body"] = params;
    event["register"] = member(reg, "token");
    event["created_at"] = closedAt;
    event["status"] = "pending";
    record["events"].push_back(std::move(event));
    // reg is a copy, so it must be put back under its token. "current" still names it, but
    // status() then answers "open" false and open() may create a new one.
    record["registers"][token] = reg;
    co_await OfflineOperations::write(api, record);
  }
  // The answer was built before the closure, so its closed state is set again here.
  answer["closed"] = closed(reg);
  answer["closed_at"] = member(reg, "fin");
  answer["offline"] = true;
  co_return answer;
}

}  // namespace

namespace offline_operations {

// Every cash answer rests on the stored access record and is refused without it. Any action not
// matched below is treated as a status or closure request, so callers must pass only the five cash
// actions.
QCoro::Task<Json> answerCash(BusinessApi api, std::string action, std::shared_ptr<OfflineRoad> road) {
  const Json access = member(road->record, "access");
  if (!access.is_object()) throw ApiFailure(kNoAccess, 0);
  if (action == "cash_register_status") co_return status(road->record, access);
  if (action == "cash_register_history") {
    if (!isTrue(access, "can_view_history")) throw ApiFailure(kHistoryList, 403);
    Json registers = Json::array();
    const Json stored = member(road->record, "registers");
    if (stored.is_object()) {
      for (const auto& reg : stored) registers.push_back(reg);
    }
    co_return Json{{"registers", std::move(registers)}, {"offline", true}};
  }
  if (action == "cash_open") co_return co_await open(std::move(api), std::move(road), access);
  co_return co_await statusOrClose(std::move(api), std::move(action), std::move(road), access);
}

}  // namespace offline_operations

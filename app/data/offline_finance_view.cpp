// The finance lists as the journal shows them: a downloaded list with the
// journal's unsent work laid over it, and a list assembled from every
// downloaded page of a kind.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_answers.h"
#include "app/data/offline_operations.h"

using namespace offline_answers;

namespace {

// Builds the list row for a record that exists only as a journal event. Its id is the result's
// record_id, and the body's single date is written under all three date fields, so code reading
// any one of them finds it. The montant folds the dollars in at the event's own rate: 500 base and
// 10 usd at a rate of 130 give 1800.
Json localRow(const Json& event) {
  const Json body = member(event, "body");
  double base = numberOf(body, "base");
  double usd = numberOf(body, "usd");
  double rate = numberOf(event, "rate");
  Json date = member(body, "date");
  Json row = Json::object();
  row["id"] = member(member(event, "result"), "record_id");
  row["depense"] = member(body, "name");
  row["gourdes"] = base;
  row["dollar"] = usd;
  row["montant"] = base + usd * rate;
  row["taux"] = rate;
  row["note"] = member(body, "note");
  row["datedepense"] = date;
  row["datefond"] = date;
  row["datefin"] = date;
  row["can_edit"] = false;
  row["can_delete"] = false;
  row["offline"] = true;
  row["sync_error"] = member(event, "error");
  return row;
}

// True when a months list answered for the query counts the sheet: its
// client and search, as the downloaded lists are searched.
bool monthsCount(const Json& query, const Json& debt) {
  // A client_id that is not finite or is below 1 means no client filter, so only the search
  // decides.
  const double client = numberOf(query, "client_id");
  if (std::isfinite(client) && client >= 1 && std::trunc(numberOf(debt, "idclient")) != std::trunc(client))
    return false;
  const std::string search = catalog_cache::searchKey(textOf(query, "search"));
  const std::string who =
      catalog_cache::searchKey(textOf(debt, "prenom") + " " + textOf(debt, "nom") + " " + textOf(debt, "telephone"));
  // An empty search key is found at position 0 of any text, so a query without a search passes
  // here.
  return who.find(search) != std::string::npos;
}

// A local payment taken off the balance of its sheet's month ("base" for a
// sheet in the local currency, "usd" for a dollar sheet); a month left
// owing nothing leaves the list, as its last unpaid sheet does.
void payMonth(Json& months, const Json& event, const Json& list, const Json& query) {
  const Json& debt = member(event, "debt");
  const std::string ended = textOf(debt, "datefin");
  // The month is the first seven characters of datefin, so a shorter text names no month and the
  // payment is left out.
  if (!debt.is_object() || ended.size() < 7 || !monthsCount(query, debt)) return;
  const Json& body = member(event, "body");
  const double paid = inSheetCurrency(debt, list, numberOf(body, "base"), numberOf(body, "usd"));
  // A non-finite amount would spread into the month's total and make every later comparison on it
  // false.
  if (!std::isfinite(paid)) return;
  const char* column = numberOf(debt, "devicefiche") == 1 ? "usd" : "base";
  for (auto entry = months.begin(); entry != months.end(); ++entry) {
    if (!entry->is_object() || textOf(*entry, "month") != ended.substr(0, 7)) continue;
    (*entry)[column] = cents(numberOf(*entry, column) - paid);
    // Both columns must be down to zero or less: a month owing 1500 base and 0 usd goes after a
    // payment of 1500, but one that also owes 20 usd stays. The erase invalidates the loop's
    // iterator, so the return has to follow at once.
    if (cents(numberOf(*entry, "base")) <= 0 && cents(numberOf(*entry, "usd")) <= 0) months.erase(entry);
    return;
  }
}

}  // namespace

// Works in passes whose order matters: pick the events the copy has not seen, lay them over the
// rows, filter debts by status, then correct the summary and the count. The passes change copies
// of the rows and months, never the list passed in.
Json OfflineOperations::financeView(const Json& record, const Json& query, const Json& list) {
  const std::string kind = textOf(query, "kind");
  const Json seen = member(list, "_journal_seen");
  const Json& events = listOf(record, "events");
  std::vector<const Json*> considered;
  for (const auto& event : events) {
    // The copy already includes the events named in its _journal_seen list; applying them again
    // would count them twice. A synced event is still laid over a copy that has not seen it.
    if (member(event, "action") != Json("finance_save") || holds(seen, member(event, "key"))) continue;
    if (member(member(event, "body"), "kind") == Json(kind)) considered.push_back(&event);
  }

  Json rows = listOf(list, "rows");
  Json months = listOf(list, "months");
  Json localRows = Json::array();
  long long added = 0;
  long long removed = 0;
  const bool firstPage = numberOf(query, "offset") == 0;
  const bool allDates = isTrue(query, "all_dates");
  for (const Json* event : considered) {
    const Json body = member(*event, "body");
    Json original = member(*event, "original");
    // An event with an original changes or deletes an existing record; one without it is a debt
    // payment or a new record.
    if (!original.is_null()) {
      auto row = std::find_if(rows.begin(), rows.end(),
                              [&](const Json& r) { return sameText(member(r, "id"), member(body, "record_id")); });
      // The record may be on another page. There is then no row to change here, but the summary
      // pass below still counts the event.
      if (row == rows.end()) continue;
      if (isDeletion(body)) {
        rows.erase(row);
        ++removed;
        continue;
      }
      double base = numberOf(body, "base");
      double usd = numberOf(body, "usd");
      double rate = numberOf(*event, "rate");
      (*row)["depense"] = member(body, "name");
      (*row)["gourdes"] = base;
      (*row)["dollar"] = usd;
      (*row)["montant"] = base + usd * rate;
      (*row)["taux"] = rate;
      (*row)["note"] = member(body, "note");
      (*row)["can_edit"] = false;
      (*row)["can_delete"] = false;
      (*row)["offline"] = true;
    } else if (kind == "debt") {
      // A sheet is identified by id and source together, the same pair cachedFinance uses as its
      // merge key.
      for (auto& row : rows) {
        if (!sameText(member(row, "id"), member(body, "record_id")) || member(row, "source") != member(body, "source"))
          continue;
        // A row's balance is negative while money is owed, so a payment is added: -500 with 200
        // paid becomes -300. The months hold what is owed as a positive figure, which is why
        // payMonth subtracts.
        row["balance"] =
            cents(numberOf(row, "balance") + inSheetCurrency(row, list, numberOf(body, "base"), numberOf(body, "usd")));
        row["offline"] = true;
        row["last_payment"] = {{"datepaiement", member(*event, "created_at")},
                               {"montantgourdes", member(body, "base")},
                               {"montantdollar", member(body, "usd")},
                               {"modepaiement", member(body, "payment_mode")}};
      }
      // Runs once per payment, outside the row loop, because the month must drop even when the
      // sheet is not on this page.
      payMonth(months, *event, list, query);
    } else if (allDates || member(body, "date") == member(query, "date")) {
      Json local = localRow(*event);
      // A row the copy already holds under the same id is shown (and counted) once.
      const bool held = std::any_of(rows.begin(), rows.end(),
                                    [&](const Json& r) { return sameText(member(r, "id"), member(local, "id")); });
      // Skipping before the increment below keeps a record the copy already holds out of
      // total_count as well.
      if (held) continue;
      // Shown at the head of the first page, counted on every page.
      ++added;
      if (firstPage) localRows.push_back(std::move(local));
    }
  }

  if (kind == "debt") {
    const std::string status = textOf(query, "status");
    if (status != "all") {
      const bool paid = status == "paid";
      Json kept = Json::array();
      for (auto& row : rows) {
        // Filtering has to follow the payments: a sheet at -500 that received 500 locally now
        // stands at 0 and belongs to the paid list. Any status other than "all" or "paid" keeps
        // the sheets still owing.
        if ((cents(numberOf(row, "balance")) >= 0) == paid) kept.push_back(std::move(row));
      }
      rows = std::move(kept);
    }
  }

  Json summary = member(list, "summary").is_object() ? list["summary"] : Json::object();
  double base = numberOf(summary, "base");
  double usd = numberOf(summary, "usd");
  double equivalent = numberOf(summary, "equivalent");
  const std::string day = textOf(query, "date");
  for (const Json* event : considered) {
    Json original = member(*event, "original");
    if (original.is_null()) continue;
    // The summary covers only the queried day, so a change to a record dated outside it has
    // nothing to correct. The prefix test also accepts a stored date followed by a time.
    if (!allDates && !startsWith(textOf(original, dateField(kind)), day)) continue;
    const Json body = member(*event, "body");
    const bool deletion = isDeletion(body);
    // A deletion counts as a new amount of zero, so the same difference serves both cases: 1000
    // changed to 1200 adds 200, and 1000 deleted takes off 1000.
    double newBase = deletion ? 0.0 : numberOf(body, "base");
    double newUsd = deletion ? 0.0 : numberOf(body, "usd");
    double oldBase = localBase(original, kind);
    double oldUsd = numberOf(original, "dollar");
    base += newBase - oldBase;
    usd += newUsd - oldUsd;
    // Each side is converted at its own rate: 10 usd kept unchanged while the rate goes from 130
    // to 132 raises the equivalent by 20.
    equivalent += newBase + newUsd * numberOf(*event, "rate") - oldBase - oldUsd * numberOf(original, "taux");
  }
  // Must run before the downloaded rows are appended to localRows below, or amounts the summary
  // already holds would be added again.
  for (const auto& row : localRows) {
    base += numberOf(row, "gourdes");
    usd += numberOf(row, "dollar");
    equivalent += numberOf(row, "montant");
  }
  summary["base"] = base;
  summary["usd"] = usd;
  summary["equivalent"] = equivalent;

  Json errors = Json::array();
  long long waiting = 0;
  // Goes through the whole journal, not just this kind, so the pending count and errors cover
  // every action that is not synced.
  for (const auto& event : events) {
    if (member(event, "status") == Json("synced")) continue;
    ++waiting;
    Json error = member(event, "error");
    if (!error.is_null()) errors.push_back(error);
  }

  Json view = list.is_object() ? list : Json::object();
  // The count follows the rows laid over the copy: the new ones at its head
  // and the deleted ones; never fewer than the rows up to this page's end.
  for (auto& row : rows) localRows.push_back(std::move(row));
  if (kind != "debt" && !member(list, "total_count").is_null()) {
    const double counted = numberOf(list, "total_count");
    const double offset = numberOf(query, "offset");
    // Reads the size of localRows, so it must come before the move into the view. With offset 100
    // and 30 rows the page ends at 130; a copied count of 120 plus 1 added gives 121, and 130 is
    // reported.
    const long long shownEnd =
        (std::isfinite(offset) && offset > 0 ? static_cast<long long>(offset) : 0) + static_cast<long long>(localRows.size());
    const long long copied = std::isfinite(counted) && counted > 0 ? static_cast<long long>(counted) : 0;
    view["total_count"] = std::max(copied + added - removed, shownEnd);
  }
  view["rows"] = std::move(localRows);
  if (kind == "debt" && member(list, "months").is_array()) view["months"] = std::move(months);
  view["summary"] = std::move(summary);
  view["offline"] = true;
  view["sync_errors"] = std::move(errors);
  view["local_pending"] = waiting;
  return view;
}

// Answers a query from the downloaded pages alone: merge, filter, then cut out the page. A null
// answer means no list of this kind is held, which differs from an empty result.
Json OfflineOperations::cachedFinance(const Json& cache, const Json& query) {
  const std::string kind = textOf(query, "kind");
  std::vector<Json> lists = cachedLists(cache, kind);
  if (lists.empty()) return nullptr;

  // One row per source and id; a later page's copy replaces an earlier one.
  Json merged = Json::object();
  for (const auto& list : lists) {
    for (const auto& row : listOf(list, "rows")) merged[textOf(row, "source") + "|" + textOf(row, "id")] = row;
  }

  const std::string search = catalog_cache::searchKey(textOf(query, "search"));
  const bool debts = kind == "debt";
  const std::string month = textOf(query, "month");
  // Debts are filtered by month and the other kinds by day, both as a prefix of the row's date. An
  // empty month lifts the filter.
  const bool everyDate = debts ? month.empty() : isTrue(query, "all_dates");
  const std::string day = debts ? month : textOf(query, "date");
  std::vector<Json> kept;
  for (const auto& [key, row] : merged.items()) {
    std::string who = catalog_cache::searchKey(textOf(row, "prenom") + " " + textOf(row, "nom") + " " +
                                               textOf(row, "telephone"));
    if (who.find(search) == std::string::npos) continue;
    std::string date;
    for (const char* field : {"datedepense", "datefond", "datefin"}) {
      // The first date field that is not null decides. A row with none keeps an empty date and
      // fails any day or month filter.
      if (!member(row, field).is_null()) {
        date = textOf(row, field);
        break;
      }
    }
    if (everyDate || startsWith(date, day)) kept.push_back(row);
  }

  const long long total = static_cast<long long>(kept.size());
  double offsetValue = numberOf(query, "offset");
  long long offset = std::isfinite(offsetValue) && offsetValue > 0 ? static_cast<long long>(offsetValue) : 0;
  long long pageSize = 100;
  if (!member(query, "page_size").is_null()) {
    double size = numberOf(query, "page_size");
    // The inner clamp works on the double because converting a huge value to an integer is
    // undefined. A size of 0 becomes 1, 250 becomes 101 and then 100, and a non-finite one gives
    // 100.
    pageSize = std::isfinite(size) ? std::clamp(static_cast<long long>(std::clamp(size, -1.0, 101.0)), 1LL, 100LL) : 100;
  }

  Json rows = Json::array();
  Json months = Json::array();
  double base = 0, usd = 0;
  // Covers all the kept rows, not only the page, so the totals and month counts describe the full
  // result.
  for (long long i = 0; i < total; ++i) {
    const Json& row = kept[i];
    if (i >= offset && i < offset + pageSize) rows.push_back(row);
    base += localBase(row, kind);
    usd += numberOf(row, "dollar");
    std::string ended = textOf(row, "datefin");
    if (ended.size() < 7) continue;
    std::string prefix = ended.substr(0, 7);
    auto found = std::find_if(months.begin(), months.end(), [&](const Json& m) { return m["month"] == prefix; });
    if (found == months.end()) {
      months.push_back({{"month", prefix}, {"count", 1}});
    } else {
      (*found)["count"] = (*found)["count"].get<long long>() + 1;
    }
  }

  // Starts from the last list so that fields not rebuilt here are still present in the answer.
  Json answer = lists.back().is_object() ? lists.back() : Json::object();
  answer["rows"] = std::move(rows);
  // With 250 rows and pages of 100, offset 100 has more to come (200 < 250) and offset 200 does
  // not.
  answer["more"] = offset + pageSize < total;
  answer["total_count"] = total;
  answer["months"] = std::move(months);
  answer["own_declaration"] = nullptr;
  answer["cache_partial"] = true;
  answer["summary"] = {{"base", base}, {"usd", usd}};
  return answer;
}

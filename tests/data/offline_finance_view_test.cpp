// The finance lists laid over with the journal's unsent work, and the list
// assembled from every downloaded page of a kind.
#include <string>

#include <gtest/gtest.h>

#include "embedding/json.h"
#include "app/data/offline_operations.h"

namespace {

// Feeds hand-made journals, lists and caches to two functions, with no gateway or service in
// between. financeView gets a journal, a query and a list, and its rows and summary are compared
// with sums worked out from the event's amounts and rate. cachedFinance gets pages keyed by action
// and query, and is checked for filtering, paging and totals. The helpers build a plain event or
// page, which a test then bends into an edit, a deletion, a payment or a repeated row.
Json record(Json events, Json cache = Json::object()) {
  return {{"events", std::move(events)}, {"cache", std::move(cache)}, {"registers", Json::object()},
          {"current", nullptr}};
}

// The rate stands beside the body rather than in it, and the result carries the local id -17.
// Callers overwrite parts of the body to get other kinds of event.
Json newExpense(const std::string& key, const std::string& date, double base, double usd, double rate,
                const char* status = "pending") {
  return {{"key", key},
          {"action", "finance_save"},
          {"body",
           {{"request_key", key}, {"kind", "expense"}, {"record_id", 0}, {"base", base}, {"usd", usd},
            {"name", "Taxi"}, {"note", ""}, {"date", date}}},
          {"result", {{"saved", true}, {"record_id", -17}, {"offline", true}}},
          {"rate", rate},
          {"debt", nullptr},
          {"register", nullptr},
          {"created_at", date + " 10:00:00"},
          {"status", status}};
}

// The last field names the journal events this list already contains; finance:seen is one of them,
// so its amount must not be added again.
const char* const kExpenses = R"({
  "rows": [
    {"id": 7, "source": "depense", "revision": 3, "can_edit": true, "can_delete": true, "montant": 1300.0,
     "gourdes": 1000.0, "dollar": 2.0, "taux": 150.0, "depense": "Loyer", "note": "", "datedepense": "2026-12-19",
     "email": "anne@shop.test"},
    {"id": 8, "source": "depense", "revision": 1, "can_edit": true, "can_delete": true, "montant": 500.0,
     "gourdes": 500.0, "dollar": 0.0, "taux": 150.0, "depense": "Eau", "note": "", "datedepense": "2026-12-19",
     "email": "anne@shop.test"}
  ],
  "summary": {"base": 1500.0, "usd": 2.0, "equivalent": 1800.0},
  "rate": 150.0, "more": false, "_journal_seen": ["finance:seen"]
})";

TEST(FinanceView, NewRecordsComeFirstOnTheFirstPageOfTheirDay) {
  const Json list = Json::parse(kExpenses);
  const Json journal = record({newExpense("finance:a", "2026-12-19", 200, 1, 150),
                               newExpense("finance:b", "2026-12-18", 50, 0, 150),
                               newExpense("finance:seen", "2026-12-19", 999, 0, 150, "synced")});
  // A missing offset counts as the first page. With all_dates both unsent expenses show; at offset
  // 10, or for another kind, none does.
  const struct {
    Json query;
    std::size_t localRows;
  } cases[] = {
      {{{"kind", "expense"}, {"date", "2026-12-19"}, {"offset", 0}}, 1},
      {{{"kind", "expense"}, {"date", "2026-12-19"}}, 1},
      {{{"kind", "expense"}, {"date", "2026-12-19"}, {"offset", 10}}, 0},
      {{{"kind", "expense"}, {"all_dates", true}, {"offset", 0}}, 2},
      {{{"kind", "fund"}, {"date", "2026-12-19"}, {"offset", 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.dump());
    Json view = OfflineOperations::financeView(journal, c.query, list);
    ASSERT_EQ(view["rows"].size(), 2 + c.localRows);
    for (std::size_t i = 0; i < c.localRows; ++i) EXPECT_EQ(view["rows"][i]["offline"], true);
    EXPECT_EQ(view["rows"][c.localRows]["id"], 7);
  }

  Json view = OfflineOperations::financeView(journal, cases[0].query, list);
  const Json& local = view["rows"][0];
  EXPECT_EQ(local["id"], -17);
  EXPECT_EQ(local["depense"], "Taxi");
  EXPECT_DOUBLE_EQ(local["montant"].get<double>(), 350);
  EXPECT_EQ(local["datedepense"], "2026-12-19");
  EXPECT_EQ(local["can_edit"], false);
  EXPECT_EQ(local["can_delete"], false);
  // The summary takes in the expense of the 19th alone: base 1500 + 200, dollars 2 + 1, equivalent
  // 1800 + 350. The 50 of the 18th stays out.
  EXPECT_DOUBLE_EQ(view["summary"]["base"].get<double>(), 1700);
  EXPECT_DOUBLE_EQ(view["summary"]["usd"].get<double>(), 3);
  EXPECT_DOUBLE_EQ(view["summary"]["equivalent"].get<double>(), 2150);
  EXPECT_EQ(view["offline"], true);
  EXPECT_EQ(view["rate"], 150.0);
}

TEST(FinanceView, EditsAndDeletionsReplaceTheRowAndMoveTheSummary) {
  const Json list = Json::parse(kExpenses);
  Json edit = newExpense("finance:edit", "2026-12-19", 800, 1, 160);
  // An id other than 0 makes the event a change of that row. The original set below is needed
  // because the summary moves by the difference between old and new amounts.
  edit["body"]["record_id"] = 7;
  edit["body"]["name"] = "Loyer décembre";
  edit["original"] = list["rows"][0];
  Json removal = newExpense("finance:del", "2026-12-19", 0, 0, 150);
  // The id comes as text here and still has to match the numeric 8 in the list.
  removal["body"]["record_id"] = "8";
  removal["body"]["operation"] = "delete";
  removal["original"] = list["rows"][1];

  const Json query = {{"kind", "expense"}, {"date", "2026-12-19"}, {"offset", 0}};
  Json view = OfflineOperations::financeView(record({edit, removal}), query, list);
  ASSERT_EQ(view["rows"].size(), 1u);
  const Json& row = view["rows"][0];
  EXPECT_EQ(row["id"], 7);
  EXPECT_EQ(row["depense"], "Loyer décembre");
  EXPECT_DOUBLE_EQ(row["montant"].get<double>(), 960);
  EXPECT_DOUBLE_EQ(row["taux"].get<double>(), 160);
  EXPECT_EQ(row["can_edit"], false);
  EXPECT_EQ(row["offline"], true);
  // Edit: base 800 for 1000, usd 1 for 2, equivalent 960 for 1300.
  // Deletion: base 0 for 500, equivalent 0 for 500.
  EXPECT_DOUBLE_EQ(view["summary"]["base"].get<double>(), 1500 - 200 - 500);
  EXPECT_DOUBLE_EQ(view["summary"]["usd"].get<double>(), 2 - 1);
  EXPECT_DOUBLE_EQ(view["summary"]["equivalent"].get<double>(), 1800 - 340 - 500);

  // The summary of another day does not move.
  Json other = OfflineOperations::financeView(record({edit}), {{"kind", "expense"}, {"date", "2026-12-01"}}, list);
  EXPECT_DOUBLE_EQ(other["summary"]["base"].get<double>(), 1500);
}

// Two debts share id 4 and differ in source, so a match on the id alone would also pay the credit.
TEST(FinanceView, LocalDebtPaymentsMoveADebtBetweenTheOpenAndPaidLists) {
  const Json list = Json::parse(R"({
    "rows": [
      {"id": 4, "source": "fiche", "balance": -3.0, "devicefiche": 1, "tauxdollar": 150.0, "session": 91,
       "prenom": "Marc", "nom": "Joseph"},
      {"id": 4, "source": "credit", "balance": -500.0, "devicefiche": 0, "session": 92}
    ],
    "summary": {"base": 0, "usd": 0, "equivalent": 0}, "rate": 140.0})");
  // The 300 and 1 dollar make 300 / 150 + 1 = 3, the whole sheet; at the list's 140 they would be
  // about 3.14.
  Json payment = newExpense("finance:pay", "2026-12-19", 300, 1, 150);
  payment["body"] = {{"request_key", "finance:pay"}, {"kind", "debt"},  {"operation", "pay"}, {"record_id", "4"},
                     {"source", "fiche"},            {"base", 300.0}, {"usd", 1.0},         {"payment_mode", 0}};
  const Json journal = record({payment});

  Json paid = OfflineOperations::financeView(journal, {{"kind", "debt"}, {"status", "paid"}}, list);
  ASSERT_EQ(paid["rows"].size(), 1u);
  EXPECT_EQ(paid["rows"][0]["source"], "fiche");
  EXPECT_DOUBLE_EQ(paid["rows"][0]["balance"].get<double>(), 0);
  EXPECT_EQ(paid["rows"][0]["offline"], true);
  EXPECT_EQ(paid["rows"][0]["last_payment"]["datepaiement"], "2026-12-19 10:00:00");
  EXPECT_EQ(paid["rows"][0]["last_payment"]["montantgourdes"], 300.0);

  Json open = OfflineOperations::financeView(journal, {{"kind", "debt"}, {"status", "open"}}, list);
  ASSERT_EQ(open["rows"].size(), 1u);
  EXPECT_EQ(open["rows"][0]["source"], "credit");
  EXPECT_EQ(OfflineOperations::financeView(journal, {{"kind", "debt"}, {"status", "all"}}, list)["rows"].size(), 2u);
}

TEST(FinanceView, SyncErrorsAndPendingCountEveryActionOfTheJournal) {
  Json failed = newExpense("finance:a", "2026-12-19", 200, 0, 150);
  failed["error"] = "Refusé";
  const Json journal = record({
      {{"key", "open:1"}, {"action", "cash_open"}, {"status", "conflict"}, {"error", "Caisse déjà ouverte"}},
      {{"key", "s:1"}, {"action", "sale_checkout"}, {"status", "pending"}},
      {{"key", "s:2"}, {"action", "sale_checkout"}, {"status", "synced"}},
      failed,
  });
  // The query asks for funds while the journal holds register, sale and expense events: errors and
  // the count cover the journal as a whole.
  Json view = OfflineOperations::financeView(journal, {{"kind", "fund"}}, Json::parse(kExpenses));
  EXPECT_EQ(view["sync_errors"], Json::array({"Caisse déjà ouverte", "Refusé"}));
  // The conflict and the expense with an error still count as waiting, along with sale s:1; the
  // synced sale does not.
  EXPECT_EQ(view["local_pending"], 3);
}

// The base of 1.0 and the declaration belong to one page; an assembled list must not hand them on
// as its own.
Json page(Json rows, bool more = false) {
  return {{"rows", std::move(rows)}, {"summary", {{"base", 1.0}}}, {"rate", 150.0}, {"more", more},
          {"own_declaration", {{"datefin", "2026-12-19"}}}, {"_journal_seen", Json::array()}};
}

TEST(CachedFinance, AssemblesEveryDownloadedPageOfTheKind) {
  Json debts = Json::array();
  for (int i = 0; i < 150; ++i) {
    debts.push_back({{"id", i}, {"source", "fiche"}, {"balance", -1.0}, {"prenom", i == 3 ? "Élodie" : "Marc"},
                     {"nom", "Joseph"}, {"telephone", "509"}, {"datefin", i < 100 ? "2026-11-02" : "2026-12-01"}});
  }
  Json first = page(Json(debts.begin(), debts.begin() + 100), true);
  Json second = page(Json(debts.begin() + 100, debts.end()));
  // The second download of row 5 replaces the first one's copy.
  Json changed = debts[5];
  changed["balance"] = -9.0;
  second["rows"].push_back(changed);
  // Keys are the action, a bar and the dumped query. The expense page and the cash status are
  // there to be skipped.
  const Json cache = {
      {"finance_list|" + Json{{"kind", "debt"}, {"offset", 0}}.dump(), first},
      {"finance_list|" + Json{{"kind", "expense"}, {"offset", 0}}.dump(), page(Json::array({{{"id", 1}}}))},
      {"finance_list|" + Json{{"kind", "debt"}, {"offset", 100}}.dump(), second},
      {"cash_status|{}", Json::object()},
  };

  Json all = OfflineOperations::cachedFinance(cache, {{"kind", "debt"}, {"page_size", 500}});
  EXPECT_EQ(all["cache_partial"], true);
  EXPECT_TRUE(all["own_declaration"].is_null());
  // 100 + 51 rows less the repeated row 5. The page is cut to 100 although 500 were asked for.
  EXPECT_EQ(all["total_count"], 150);
  ASSERT_EQ(all["rows"].size(), 100u);
  EXPECT_EQ(all["more"], true);
  // The newer copy takes over the values but row 5 keeps its place.
  EXPECT_DOUBLE_EQ(all["rows"][5]["balance"].get<double>(), -9);
  // Months are counted over the whole set, beyond the 100 rows returned.
  EXPECT_EQ(all["months"], Json::parse(R"([{"month": "2026-11", "count": 100}, {"month": "2026-12", "count": 50}])"));

  Json rest = OfflineOperations::cachedFinance(cache, {{"kind", "debt"}, {"offset", 100}});
  EXPECT_EQ(rest["rows"].size(), 50u);
  EXPECT_EQ(rest["more"], false);
  EXPECT_EQ(rest["rows"][0]["id"], 100);

  EXPECT_EQ(OfflineOperations::cachedFinance(cache, {{"kind", "debt"}, {"month", "2026-12"}})["total_count"], 50);
  // Case and accents are ignored, and the text may run from the first name into the last one.
  Json found = OfflineOperations::cachedFinance(cache, {{"kind", "debt"}, {"search", "elodie jos"}});
  ASSERT_EQ(found["rows"].size(), 1u);
  EXPECT_EQ(found["rows"][0]["id"], 3);
  // A page size of 0 is raised to one row.
  EXPECT_EQ(OfflineOperations::cachedFinance(cache, {{"kind", "debt"}, {"page_size", 0}})["rows"].size(), 1u);
  // No page of the kind gives null, which a caller can tell from an empty list.
  EXPECT_TRUE(OfflineOperations::cachedFinance(cache, {{"kind", "fund"}}).is_null());
}

TEST(CachedFinance, FiltersByDayAndSumsLocalBaseAmounts) {
  // montant includes the dollars, so the base is what remains: 1300 - 2 × 150 = 1000. The second
  // amount is text and is read as a number.
  const Json rows = Json::parse(R"([
    {"id": 1, "source": "depense", "montant": 1300, "dollar": 2, "taux": 150, "datedepense": "2026-12-19"},
    {"id": 2, "source": "depense", "montant": "400", "dollar": 0, "taux": 150, "datedepense": "2026-12-18"}])");
  const Json cache = {{"finance_list|" + Json{{"kind", "expense"}, {"date", "2026-12-19"}}.dump(), page(rows)}};
  // The page was fetched for the 19th but also holds a row of the 18th, so rows are filtered by
  // their own date.
  Json day = OfflineOperations::cachedFinance(cache, {{"kind", "expense"}, {"date", "2026-12-19"}});
  ASSERT_EQ(day["rows"].size(), 1u);
  EXPECT_EQ(day["summary"], Json::parse(R"({"base": 1000.0, "usd": 2.0})"));
  Json every = OfflineOperations::cachedFinance(cache, {{"kind", "expense"}, {"all_dates", true}});
  EXPECT_EQ(every["summary"], Json::parse(R"({"base": 1400.0, "usd": 2.0})"));
}

}  // namespace

// The local cash report of a register: its opening balance and the journal's
// events of that register that the service had not seen.
#include <string>

#include <gtest/gtest.h>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/offline_operations.h"

namespace {

// Gives OfflineOperations::report journals built by hand and checks the cash report it returns for
// one register. The helpers shape sale and finance events, the register with its opening report,
// and the journal around them, tied together by the token "open:1". An event counts when it
// carries that token and its key is absent from the register's seen_events. The tests follow the
// money from payments and lines into the six totals, then check the fingerprint that tells whether
// the money changed, and the end time and currency of a closed register.
BusinessApi boutique() {
  Company company;
  company.id = "12";
  company.name = "Boutique";
  return BusinessApi(nullptr, company);
}

// The amount a sale leaves in the register needs both parts: the body holds the cash handed over,
// the receipt holds the change, its currency and the rate. The key is what the register's
// seen_events is compared with.
Json sale(const std::string& key, Json body, Json receipt) {
  return {{"key", key}, {"action", "sale_checkout"}, {"body", std::move(body)}, {"receipt", std::move(receipt)},
          {"register", "open:1"}, {"created_at", "2026-12-19 09:00:00"}, {"status", "pending"}};
}

// An original is the record as it stood before a change or a deletion, whose amounts the report
// takes back. Without one the key is left out of the event, not stored as null.
Json finance(const std::string& key, Json body, Json original = nullptr) {
  Json event = {{"key", key}, {"action", "finance_save"}, {"body", std::move(body)}, {"rate", 150.0},
                {"register", "open:1"}, {"created_at", "2026-12-19 09:30:00"}, {"status", "pending"}};
  if (!original.is_null()) event["original"] = std::move(original);
  return event;
}

// The report argument is the opening balance to which events are added. An event keyed "seen"
// counts as already included in it, so adding it again would count its money twice. The zero date
// in fin goes with closed being false; a closed register needs both changed.
Json localRegister(Json report = {{"payments", Json::array()}}) {
  return {{"id", -5}, {"caisse", "LOCAL-5"}, {"token", "open:1"}, {"debut", "2026-12-19 08:00:00"},
          {"fin", "0000-00-00 00:00:00"}, {"closed", false}, {"unfinished", Json::array()},
          {"report", std::move(report)}, {"seen_events", Json::array({"seen"})}};
}

Json journal(Json events) {
  return {{"events", std::move(events)}, {"cache", Json::object()}, {"registers", Json::object()},
          {"current", "open:1"}, {"access", {{"enabled", true}, {"currency", "HTG"}}}};
}

// {base, usd} of one total.
std::pair<double, double> total(const Json& answer, const std::string& label) {
  for (const auto& row : answer["report"]["totals"]) {
    if (row["label"] == label) return {row["base"].get<double>(), row["usd"].get<double>()};
  }
  // This failure does not stop the test: the caller goes on with a pair of zeros, so a missing
  // label is reported even where zeros were expected.
  ADD_FAILURE() << "no total " << label;
  return {};
}

TEST(CashReport, SalesCountWhatWasKeptAfterTheChangeInEachCurrency) {
  // Change is taken from the currency it was given in, and a part that falls below zero is moved
  // to the other currency at the receipt's rate. With 10 dollars in and 300 local back at 150,
  // local is -300, which is 2 dollars, leaving 0 and 8. With 450 local in and 1 dollar back, 150
  // comes off local, leaving 300. A rate of 0 allows no conversion, so -300 and 10 stay as they
  // are.
  const struct {
    const char* name;
    Json body;
    Json receipt;
    double base, usd;
  } cases[] = {
      {"local change off local cash", {{"cash_base", 1000}, {"cash_usd", 0}},
       {{"change", 200}, {"currency", "base"}, {"rate", 150}, {"payment_mode", 0}}, 800, 0},
      {"local change off dollars", {{"cash_base", 0}, {"cash_usd", 10}},
       {{"change", 300}, {"currency", "base"}, {"rate", 150}, {"payment_mode", 0}}, 0, 8},
      {"dollar change off local cash", {{"cash_base", "450"}, {"cash_usd", 0}},
       {{"change", 1}, {"currency", "usd"}, {"rate", 150}, {"payment_mode", 0}}, 300, 0},
      {"no rate leaves the negative part", {{"cash_base", 0}, {"cash_usd", 10}},
       {{"change", 300}, {"currency", "base"}, {"rate", 0}, {"payment_mode", 0}}, -300, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json receipt = c.receipt;
    // The receipt's session is what the report line shows as its fiche.
    receipt["session"] = "S-1";
    receipt["created_at"] = "2026-12-19 09:00:00";
    Json answer = OfflineOperations::report(journal({sale("s:1", c.body, receipt)}), localRegister(), boutique());
    const Json& payments = answer["report"]["payments"];
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0]["modepaiement"], 0);
    EXPECT_DOUBLE_EQ(payments[0]["base"].get<double>(), c.base);
    EXPECT_DOUBLE_EQ(payments[0]["usd"].get<double>(), c.usd);
    EXPECT_EQ(payments[0]["count"], 1);
    const Json& line = answer["report"]["lines"].back();
    EXPECT_EQ(line["fiche"], "S-1");
    EXPECT_DOUBLE_EQ(line["base"].get<double>(), c.base);
    // With no fund, expense or deposit in this journal, the receipts and the final cash are the
    // same amount.
    EXPECT_EQ(total(answer, "Recette"), std::make_pair(c.base, c.usd));
    EXPECT_EQ(total(answer, "En caisse"), std::make_pair(c.base, c.usd));
  }
}

TEST(CashReport, OpeningBalanceAndFinanceEventsMakeTheSixTotals) {
  // The opening already holds money in each group, so the totals below prove that events add to it
  // and do not replace it. One payment mode is the text "2", the other the number 0.
  const Json opening = Json::parse(R"({
    "payments": [{"modepaiement": 0, "label": "Espèces", "base": 1000, "usd": 1, "count": 2},
                 {"modepaiement": "2", "base": 500, "usd": 0, "count": 1}],
    "totals": [{"label": "Recette", "base": 1500, "usd": 1}, {"label": "Dépenses", "base": 100, "usd": 0},
               {"label": "Fond de caisse", "base": 2000, "usd": 0}, {"label": "Dépôts clients", "base": 50, "usd": 0}],
    "lines": [{"fiche": "F-1"}]})");
  const Json expense = Json::parse(R"({"id": 9, "montant": 500, "dollar": 2, "taux": 150, "gourdes": 200})");
  const Json events = Json::array({
      sale("s:1", {{"cash_base", 300}, {"cash_usd", 0}},
           {{"change", 0}, {"rate", 150}, {"payment_mode", 3}, {"session", "S-2"}}),
      sale("seen", {{"cash_base", 99999}, {"cash_usd", 0}}, {{"payment_mode", 0}}),
      finance("finance:del", {{"kind", "expense"}, {"operation", "delete"}, {"record_id", 9}}, expense),
      finance("finance:exp", {{"kind", "expense"}, {"base", 40}, {"usd", 0}}),
      finance("finance:fund", {{"kind", "fund"}, {"base", 1000}, {"usd", 1}}),
      finance("finance:end", {{"kind", "ending"}, {"base", 7777}, {"usd", 7}}),
      finance("finance:pay", {{"kind", "debt"}, {"base", 150}, {"usd", 0}, {"payment_mode", 0}}),
      {{"key", "close:1"}, {"action", "cash_close"}, {"body", {{"confirm", true}}}, {"register", "open:1"}},
  });
  // Same shape as a counted sale but attached to another register: its 5000 must appear in no
  // figure.
  Json other = sale("s:other", {{"cash_base", 5000}}, {{"payment_mode", 0}});
  other["register"] = "server:4";
  Json all = events;
  all.push_back(other);
  Json answer = OfflineOperations::report(journal(all), localRegister(opening), boutique());

  const Json& payments = answer["report"]["payments"];
  ASSERT_EQ(payments.size(), 3u);
  EXPECT_EQ(payments[0]["label"], "Espèces");
  // The opening's 1000 in mode 0 plus the debt payment of 150; the count goes from 2 to 3. The
  // sale marked as seen adds neither its 99999 nor a count.
  EXPECT_DOUBLE_EQ(payments[0]["base"].get<double>(), 1150);
  EXPECT_EQ(payments[0]["count"], 3);
  // Mode 3 was absent from the opening, so the sale creates its own row, which has no label.
  EXPECT_EQ(payments[2], Json::parse(R"({"modepaiement": 3, "base": 300.0, "usd": 0.0, "count": 1})"));
  // The opening line and the counted sale: the debt payment raises the receipts without adding a
  // line.
  EXPECT_EQ(answer["report"]["lines"].size(), 2u);

  // Expenses: 100 opening, 40 new, and the deleted one (500 - 2 × 150, 2 usd) taken off.
  EXPECT_EQ(total(answer, "Dépenses"), std::make_pair(100.0 + 40 - 200, -2.0));
  EXPECT_EQ(total(answer, "Fond de caisse"), std::make_pair(3000.0, 1.0));
  EXPECT_EQ(total(answer, "Dépôts clients"), std::make_pair(50.0, 0.0));
  EXPECT_EQ(total(answer, "Recette"), std::make_pair(1150.0 + 500 + 300, 1.0));
  // This total takes mode 0 alone: 1150, plus the fund of 3000 and the deposits of 50. Expenses
  // are subtracted, and as they stand at -60 they add 60, giving 4260.
  EXPECT_EQ(total(answer, "Cash avec fond"), std::make_pair(1150.0 + 3000 + 50 + 60, 1.0 + 1 + 2));
  // Same sum starting from the 1950 of all payment modes, which gives 5060.
  EXPECT_EQ(total(answer, "En caisse"), std::make_pair(1950.0 + 3000 + 50 + 60, 1.0 + 1 + 2));

  EXPECT_EQ(answer["report"]["scope"], "Cet ordinateur · caisse LOCAL-5 · bilan local");
  EXPECT_EQ(answer["report"]["register_number"], "LOCAL-5");
  EXPECT_EQ(answer["report"]["start"], "2026-12-19 08:00:00");
  EXPECT_EQ(answer["currency"], "HTG");
  EXPECT_EQ(answer["company_name"], "Boutique");
  EXPECT_EQ(answer["closed"], false);
  EXPECT_EQ(answer["offline"], true);

  // A cash-end declaration changes no total.
  Json without = events;
  // Index 5 is the "ending" event in the array above; inserting an event before it would make this
  // erase another one.
  without.erase(5);
  Json reference = OfflineOperations::report(journal(without), localRegister(opening), boutique());
  EXPECT_EQ(reference["report"]["totals"], answer["report"]["totals"]);
}

TEST(CashReport, FingerprintFollowsTheMoneyNotTheReplayState) {
  const Json base = journal({sale("s:1", {{"cash_base", 300}}, {{"payment_mode", 0}}),
                             finance("finance:exp", {{"kind", "expense"}, {"base", 40}})});
  const std::string before = OfflineOperations::report(base, localRegister(), boutique())["fingerprint"];

  // These are fields a replay writes on an event. If the fingerprint covered them, a
  // synchronization between preview and confirmation would look like changed money.
  Json replayed = base;
  for (auto& event : replayed["events"]) {
    event["status"] = "synced";
    event["sent"] = event["body"];
    event["error"] = "Délai dépassé";
    event["server_session"] = 77;
  }
  EXPECT_EQ(OfflineOperations::report(replayed, localRegister(), boutique())["fingerprint"], before);

  Json added = base;
  added["events"].push_back(finance("finance:more", {{"kind", "expense"}, {"base", 1}}));
  EXPECT_NE(OfflineOperations::report(added, localRegister(), boutique())["fingerprint"], before);
  // An event the opening already includes leaves the fingerprint alone, while a changed opening
  // alters it even with the same events.
  Json seenOnly = base;
  seenOnly["events"].push_back(sale("seen", {{"cash_base", 1}}, {{"payment_mode", 0}}));
  EXPECT_EQ(OfflineOperations::report(seenOnly, localRegister(), boutique())["fingerprint"], before);
  Json changedOpening = localRegister(Json::parse(R"({"payments": [{"modepaiement": 0, "base": 1}]})"));
  EXPECT_NE(OfflineOperations::report(base, changedOpening, boutique())["fingerprint"], before);
}

TEST(CashReport, ClosedRegisterEndsAtItsClosingTime) {
  Json reg = localRegister();
  reg["closed"] = true;
  reg["fin"] = "2026-12-19 18:00:00";
  Json record = journal(Json::array());
  // Without the access entry the report has no downloaded currency and falls back to "GDES".
  record.erase("access");
  Json answer = OfflineOperations::report(record, reg, boutique());
  EXPECT_EQ(answer["report"]["end"], "2026-12-19 18:00:00");
  EXPECT_EQ(answer["closed"], true);
  EXPECT_EQ(answer["currency"], "GDES");
  // The six totals are present even when the journal has no event.
  EXPECT_EQ(answer["report"]["totals"].size(), 6u);
}

}  // namespace

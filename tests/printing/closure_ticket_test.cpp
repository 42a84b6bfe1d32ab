/*
 * Checks the daily closing ticket from the report's JSON down to its placed cells. The rows are
 * first flattened to short strings and compared for a full, a sparse and a malformed report; the
 * layout built from the same full report is then compared by row index for papers 80 and 58. The
 * last test covers the rule that tells a daily closing from other documents.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/printing/closure_ticket.h"
#include "tests/printing/printing_fixtures.h"

namespace {

using Rows = std::vector<std::string>;

// "texts joined by |" and the flags: B bold, C centred, S small, A article.
Rows describeRows(const Json& rows) {
  Rows out;
  for (const Json& row : rows) {
    std::string line;
    // The bar goes in only once the line holds text: "Cash US" and "20.00" give "Cash US|20.00".
    for (const Json& text : row["texts"]) line += (line.empty() ? "" : "|") + text.get<std::string>();
    std::string flags;
    if (row["bold"].get<bool>()) flags += "B";
    if (row["center"].get<bool>()) flags += "C";
    if (row["small"].get<bool>()) flags += "S";
    // The article key is optional: "a" marks one that is present but false, so a key turning up on
    // the wrong row also fails the comparison.
    if (row.contains("article")) flags += row["article"].get<bool>() ? "A" : "a";
    out.push_back(flags.empty() ? line : line + " [" + flags + "]");
  }
  return out;
}

TEST(ClosureTicketRows, EveryRowInOrder) {
  // A sheet shows the currencies that have an amount: 102 only dollars, 104 both on two lines of
  // one cell, and 103, with neither, still 0.00 HTG. The sales figures equal their sums: 250 + 100
  // = 350.00 HTG and 12 + 5 = 17.00 US.
  EXPECT_EQ(describeRows(closure_ticket::closureTicketRows(printing_test::closure())),
            (Rows{
                "Boutique Azur [BC]",
                "FERMETURE DU JOUR [C]",
                "2024-05-01 → 2024-05-02 [BCS]",
                "Agent : Ana [CS]",
                "Caisse #0 [CS]",
                "Fond de caisse [BC]",
                "Cash US|20.00",
                "Cash HTG|1000.00",
                "Fiche [B]",
                "N° 101|Cash|250.00 HTG [S]",
                "Riz 2 sac [SA]",
                "N° 102|Cr card|US 12.00 [S]",
                "N° 103|Autre|0.00 HTG [S]",
                "N° 104|Moncash|100.00 HTG\nUS 5.00 [S]",
                "Recette [B]",
                "US|17.00 [S]",
                "HTG|350.00 [S]",
                "Sortie de caisse [B]",
                "US|0.00 [S]",
                "HTG|50.00 [S]",
                "Dépôt client|25.00 HTG\nUS 1.00 [B]",
                "Transaction [B]",
                "HTG|0.00 [S]",
                "US|3.00 [S]",
                "En caisse [B]",
                "US|38.00 [S]",
                "HTG|1325.00 [S]",
                "Cash|US 38.00|1325.00 HTG [B]",
                "Carte de crédit|US 12.00|0.00 HTG [B]",
                "Autre|US 0.00|7.50 HTG [B]",
                "Ana [BC]",
            }));
}

TEST(ClosureTicketRows, SparseReport) {
  // One day, no agent, details off, a local bilan, only the sales total and
  // an empty transactions total: "Transaction" still prints, alone.
  Json document = Json::parse(R"({
    "offline": true, "currency": "EUR", "details": false, "cashier": "",
    "report": {"start": "2024-05-02", "end": "2024-05-02", "scope": "Caisse 1", "agent": "",
               "register_number": null, "lines": [{"fiche": 1, "base": 5}],
               "payments": [{"modepaiement": 0, "base": 5, "usd": 0}],
               "totals": [{"label": "Recette", "base": "abc", "usd": 2},
                          {"label": "Transactions", "base": 0, "usd": "0"},
                          {"label": "Cash net", "base": 5, "usd": 0}]}
  })");
  // Without a company name the title falls back to TavrinoShop, equal start and end dates print
  // once, and the text "abc" counts as 0.00. The sheet is left out because details is false.
  EXPECT_EQ(describeRows(closure_ticket::closureTicketRows(document)),
            (Rows{
                "TavrinoShop [BC]",
                "BILAN LOCAL · À SYNCHRONISER [C]",
                "2024-05-02 [BCS]",
                "Recette [B]",
                "US|2.00 [S]",
                "EUR|0.00 [S]",
                "Transaction [B]",
                "Cash|US 0.00|5.00 EUR [B]",
            }));
}

TEST(ClosureTicketRows, DetailsAbsentKeepSheets) {
  // Here details is the text "no", not a real false, so the sheet stays. Its unknown payment mode
  // prints as Cash, and its zero base leaves only the dollars.
  Json document = Json::parse(R"({"details": "no", "report": {"totals": [],
                                  "lines": [{"fiche": "A1", "modepaiement": "x", "base": 0, "usd": 12}]}})");
  Rows rows = describeRows(closure_ticket::closureTicketRows(document));
  EXPECT_EQ(rows[3], "Fiche [B]");
  EXPECT_EQ(rows[4], "N° A1|Cash|US 12.00 [S]");
}

TEST(ClosureTicketRows, FailsWithoutReportOrTotals) {
  // A missing report and totals that are not an array both throw; the empty array of the test
  // above is accepted.
  EXPECT_THROW(closure_ticket::closureTicketRows(Json::object()), std::invalid_argument);
  EXPECT_THROW(closure_ticket::closureTicketRows(Json::parse(R"({"report": {"totals": {}}})")), std::invalid_argument);
}

TEST(ClosureTicketLayout, GeometryAndSizesByPaper) {
  Json layout80 = closure_ticket::closureTicketLayout(printing_test::closure(), 80);
  Json layout58 = closure_ticket::closureTicketLayout(printing_test::closure(), 58);
  // One entry per ticket row, so the indexes match the list in EveryRowInOrder: 6 is "Cash US", 9
  // is sheet 101.
  ASSERT_EQ(layout80.size(), 31u);
  EXPECT_EQ(printing_test::describe(layout80[0]), "3 | Boutique Azur @3+570 center 24 B");
  EXPECT_EQ(printing_test::describe(layout80[2]), "3 | 2024-05-01 → 2024-05-02 @3+570 center 21 B");
  // Cells read @left+width and fill 570 from 3: two take 260 + 310, three take 210 + 150 + 210.
  // The second of two starts at 3 + 260 = 263.
  EXPECT_EQ(printing_test::describe(layout80[6]), "3 | Cash US @3+260 left 24; 20.00 @263+310 right 24");
  EXPECT_EQ(printing_test::describe(layout80[9]),
            "3 | N° 101 @3+210 left 21; Cash @213+150 left 21; 250.00 HTG @363+210 right 21");
  EXPECT_EQ(printing_test::describe(layout80[10]), "3 | Riz 2 sac @3+570 left 21");
  // The row list flags this row as an article; the layout does not pass the key on.
  EXPECT_FALSE(layout80[10].contains("article"));
  EXPECT_EQ(layout80[0]["cells"][0]["italic"], false);
  // Paper 58 keeps the positions and raises the sizes by two: 24 to 26, and 21 to 23 for small
  // rows.
  EXPECT_EQ(printing_test::describe(layout58[0]), "3 | Boutique Azur @3+570 center 26 B");
  EXPECT_EQ(printing_test::describe(layout58[9]),
            "3 | N° 101 @3+210 left 23; Cash @213+150 left 23; 250.00 HTG @363+210 right 23");
}

TEST(ClosureTicket, TellsDailyClosures) {
  struct Case {
    const char* document;
    bool closure;
  };
  // The label must be exactly "Recette", at either position tried, inside a totals array, and a
  // document_title key rules the document out even when empty. Malformed documents give false
  // here, where closureTicketRows would throw.
  const std::vector<Case> cases = {
      {R"({"report": {"totals": [{"label": "Recette"}]}})", true},
      {R"({"report": {"totals": [{"label": "Dépenses"}, {"label": "Recette"}]}})", true},
      {R"({"document_title": "", "report": {"totals": [{"label": "Recette"}]}})", false},
      {R"({"report": {"totals": [{"label": "Recettes"}]}})", false},
      {R"({"report": {"totals": {"label": "Recette"}}})", false},
      {R"({"report": []})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closure_ticket::isDailyClosure(Json::parse(c.document)), c.closure) << c.document;
  }
}

}  // namespace

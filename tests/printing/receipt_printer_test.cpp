/*
 * Checks the receipt layout row by row, as text. describeAll turns a layout into strings, where a
 * cell reads as its text, @left+width, alignment, size and optional style letters, so a change in
 * wording, order or geometry shows up in the comparison. Fixture documents cover a sale, a
 * proforma and a closure; saleWith varies the sale, and cashReport feeds the plain cash lines and
 * the rows built from them. The last test checks that ReceiptPrinterPage hosts the content its
 * factory makes.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/printing/closure_ticket.h"
#include "app/printing/receipt_printer.h"
#include "tests/printing/printing_fixtures.h"

namespace {

using printing_test::describeAll;
using Rows = std::vector<std::string>;

// The column header at 80 mm, shared by the tests that expect it. Its last column ends at 446 +
// 118 = 564, the same right edge as the full-width cells, 12 + 552.
const std::string kHeader80 = "6 | Produits @12+310 left 22 B; Prix @330+108 right 22 B; Coût T. @446+118 right 22 B";

// The fixture's numbers agree with each other: 3 × 12.50 = 37.50 and 1.50 × 4.00 = 6.00 give
// 43.50, and 50.00 paid leaves 6.50 change. Cells run from 12 to 564, leaving 12 units on both
// sides of a 576 unit line.
TEST(ReceiptLayout, SaleOn80mm) {
  EXPECT_EQ(describeAll(receipt_printer::receiptLayout(printing_test::sale(), 80)),
            (Rows{
                "5 | Boutique Azur @12+552 center 29 B",
                "5 | 12 rue Capois @12+552 center 22",
                "5 | 509 3700 0000 @12+552 center 22",
                "10 | 2024-05-02 @12+330 left 19; 1042 @350+214 right 22 B",
                "10 | Client : Marie Joseph @12+552 left 22 B",
                kHeader80,
                "3 | Riz parfumé 5 kg @12+310 left 22; 12.50 @330+108 right 20; 37.50 @446+118 right 20",
                "6 | (3 × 12.50 sac) @12+552 left 18 I",
                "3 | Huile @12+310 left 22; 4.00 @330+108 right 20; 6.00 @446+118 right 20",
                "6 | (1.50 × 4.00 litre) @12+552 left 18 I",
                "rule m=-",
                "4 | Total @22+270 left 22 B; 43.50 HTG @300+264 right 22 B",
                "rule m=-",
                "4 | S. Total @22+270 left 22 B; 43.50 HTG @300+264 right 22 B",
                "4 | Versement @22+270 left 22 B; 50.00 HTG @300+264 right 22 B",
                "4 | Balance @22+270 left 22 B; 0.00 HTG @300+264 right 22 B",
                "4 | Monnaie @22+270 left 22 B; 6.50 HTG @300+264 right 22 B",
                "5 | Règlement : Espèces @12+552 center 19",
                "5 | Merci de nous avoir choisi ! @12+552 center 22 I",
                "6 | Caissier(e) : Ana @12+552 left 19",
            }));
}

// The 58 mm rows are the 80 mm rows stretched from 12+552 to 3+570. A position x becomes (x - 12)
// × 570 / 552 + 3, so 350 gives 352.0217, and a width of 330 gives 340.7609. Sizes are multiplied
// by 1.12 instead, so 22 becomes 24.64 and 29 becomes 32.48. A change to the 80 mm geometry
// therefore has to be carried over to these numbers too.
TEST(ReceiptLayout, SaleOn58mmIsRescaledOntoTheWholeLine) {
  Rows rows = describeAll(receipt_printer::receiptLayout(printing_test::sale(), 58));
  EXPECT_EQ(rows, (Rows{
                      "5 | Boutique Azur @3+570 center 32.48 B",
                      "5 | 12 rue Capois @3+570 center 24.64",
                      "5 | 509 3700 0000 @3+570 center 24.64",
                      "10 | 2024-05-02 @3+340.7609 left 21.28; 1042 @352.0217+220.9783 right 24.64 B",
                      "10 | Client : Marie Joseph @3+570 left 24.64 B",
                      "6 | Produits @3+320.1087 left 24.64 B; Prix @331.3696+111.5217 right 24.64 B; "
                      "Coût T. @451.1522+121.8478 right 24.64 B",
                      "3 | Riz parfumé 5 kg @3+320.1087 left 24.64; 12.50 @331.3696+111.5217 right 22.4; "
                      "37.50 @451.1522+121.8478 right 22.4",
                      "6 | (3 × 12.50 sac) @3+570 left 20.16 I",
                      "3 | Huile @3+320.1087 left 24.64; 4.00 @331.3696+111.5217 right 22.4; "
                      "6.00 @451.1522+121.8478 right 22.4",
                      "6 | (1.50 × 4.00 litre) @3+570 left 20.16 I",
                      "rule m=3",
                      "4 | Total @13.3261+278.8043 left 24.64 B; 43.50 HTG @300.3913+272.6087 right 24.64 B",
                      "rule m=3",
                      "4 | S. Total @13.3261+278.8043 left 24.64 B; 43.50 HTG @300.3913+272.6087 right 24.64 B",
                      "4 | Versement @13.3261+278.8043 left 24.64 B; 50.00 HTG @300.3913+272.6087 right 24.64 B",
                      "4 | Balance @13.3261+278.8043 left 24.64 B; 0.00 HTG @300.3913+272.6087 right 24.64 B",
                      "4 | Monnaie @13.3261+278.8043 left 24.64 B; 6.50 HTG @300.3913+272.6087 right 24.64 B",
                      "5 | Règlement : Espèces @3+570 center 21.28",
                      "5 | Merci de nous avoir choisi ! @3+570 center 24.64 I",
                      "6 | Caissier(e) : Ana @3+570 left 21.28",
                  }));
}

// Compared with the sale, the proforma has no payment, balance or cashier rows, and a "PROFORMA —
// DEVIS" row stands above the thanks. The discount row sits between Total and the second rule and
// is printed here even though it reads 0.00. The date is printed exactly as it stands, with its T
// and milliseconds.
TEST(ReceiptLayout, ProformaOn80And58mm) {
  EXPECT_EQ(describeAll(receipt_printer::receiptLayout(printing_test::proforma(), 80)),
            (Rows{
                "5 | Boutique Azur @12+552 center 29 B",
                "10 | 2024-05-02T10:11:12.000 @12+330 left 19; PF-12 @350+214 right 22 B",
                "10 | Client : Client comptoir @12+552 left 22 B",
                kHeader80,
                "3 | Savon @12+310 left 22; 1.25 @330+108 right 20; 2.50 @446+118 right 20",
                "6 | (2 × 1.25 pièce) @12+552 left 18 I",
                "rule m=-",
                "4 | Total @22+270 left 22 B; 2.50 USD @300+264 right 22 B",
                "4 | Rabais @22+270 left 22 B; 0.00 USD @300+264 right 22 B",
                "rule m=-",
                "4 | S. Total @22+270 left 22 B; 2.50 USD @300+264 right 22 B",
                "5 | PROFORMA — DEVIS @12+552 center 22 B",
                "5 | Merci de nous avoir choisi ! @12+552 center 22 I",
            }));
  // The same rows at 58 mm, with the stretch and the 1.12 size factor of the sale; the texts and
  // their order do not depend on the paper.
  EXPECT_EQ(describeAll(receipt_printer::receiptLayout(printing_test::proforma(), 58)),
            (Rows{
                "5 | Boutique Azur @3+570 center 32.48 B",
                "10 | 2024-05-02T10:11:12.000 @3+340.7609 left 21.28; PF-12 @352.0217+220.9783 right 24.64 B",
                "10 | Client : Client comptoir @3+570 left 24.64 B",
                "6 | Produits @3+320.1087 left 24.64 B; Prix @331.3696+111.5217 right 24.64 B; "
                "Coût T. @451.1522+121.8478 right 24.64 B",
                "3 | Savon @3+320.1087 left 24.64; 1.25 @331.3696+111.5217 right 22.4; "
                "2.50 @451.1522+121.8478 right 22.4",
                "6 | (2 × 1.25 pièce) @3+570 left 20.16 I",
                "rule m=3",
                "4 | Total @13.3261+278.8043 left 24.64 B; 2.50 USD @300.3913+272.6087 right 24.64 B",
                "4 | Rabais @13.3261+278.8043 left 24.64 B; 0.00 USD @300.3913+272.6087 right 24.64 B",
                "rule m=3",
                "4 | S. Total @13.3261+278.8043 left 24.64 B; 2.50 USD @300.3913+272.6087 right 24.64 B",
                "5 | PROFORMA — DEVIS @3+570 center 24.64 B",
                "5 | Merci de nous avoir choisi ! @3+570 center 24.64 I",
            }));
}

// Rows of a receipt built from the sale with a few keys changed.
Rows saleWith(const Json& changes) {
  // A null in the changes means that the key is absent. update() stores the null as a value first,
  // so the loop then erases those keys. The update works on top-level keys: a given "lines" array
  // replaces the old one as a whole.
  Json document = printing_test::sale();
  document.update(changes);
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (it->is_null()) document.erase(it.key());
  }
  return describeAll(receipt_printer::receiptLayout(document, 80));
}

TEST(ReceiptLayout, OptionalRowsFollowTheirKeys) {
  using testing::Contains;
  using testing::Not;
  // Discount and change of 0 add no row; the smallest non-zero amount does.
  Rows plain = saleWith(Json::parse(R"({"change": 0, "payment_label": null, "cashier": "  "})"));
  // No row may mention the word at all, which is stricter than ruling out one exact row.
  EXPECT_THAT(plain, Not(Contains(testing::HasSubstr("Rabais"))));
  EXPECT_THAT(plain, Not(Contains(testing::HasSubstr("Monnaie"))));
  EXPECT_THAT(plain, Not(Contains(testing::HasSubstr("Règlement"))));
  // A cashier of blanks keeps its row; the note of blanks in the fixture adds none.
  EXPECT_EQ(plain.back(), "6 | Caissier(e) :    @12+552 left 19");
  // The full sale has 20 rows; the change and payment label rows are gone, which leaves 18.
  EXPECT_EQ(plain.size(), 18u);
  // The row depends on the value and not on its rounded text: 0.001 prints as 0.00 and still gets
  // its row.
  EXPECT_THAT(saleWith(Json::parse(R"({"discount": 0.001})")),
              Contains("4 | Rabais @22+270 left 22 B; 0.00 HTG @300+264 right 22 B"));

  // Four changes are checked through the order of rows: the offline banner comes before the
  // company, a missing company name falls back to "TavrinoShop", the note keeps its surrounding
  // blanks, and without a cashier the thanks line is last.
  Rows banner = saleWith(Json::parse(R"({"offline": true, "receipt_note": " Merci ", "cashier": null,
                                          "company_name": null})"));
  EXPECT_EQ(banner[0], "5 | VENTE LOCALE - À SYNCHRONISER @12+552 center 20 B");
  EXPECT_EQ(banner[1], "5 | TavrinoShop @12+552 center 29 B");
  EXPECT_EQ(banner[banner.size() - 2], "5 |  Merci  @12+552 center 20");
  EXPECT_EQ(banner.back(), "5 | Merci de nous avoir choisi ! @12+552 center 22 I");
}

TEST(ReceiptLayout, ReadsValuesLoosely) {
  // Numbers may arrive as text and text as numbers. Quantity "2.0" prints as 2, price "abc" counts
  // as 0.00, and the missing unit leaves a blank before the bracket. Nothing is recomputed: the
  // line total stays 7.50 although 2 × 0.00 is 0, and Total shows 0.00 because the subtotal is
  // missing, not the sum of the lines.
  Rows rows = saleWith(Json::parse(R"({"lines": [{"name": 42, "quantity": "2.0", "price": "abc", "total": "7.5"}],
                                        "subtotal": null, "session": "S-9", "created_at": null})"));
  EXPECT_EQ(rows[3], "10 |  @12+330 left 19; S-9 @350+214 right 22 B");
  EXPECT_EQ(rows[6], "3 | 42 @12+310 left 22; 0.00 @330+108 right 20; 7.50 @446+118 right 20");
  EXPECT_EQ(rows[7], "6 | (2 × 0.00 ) @12+552 left 18 I");
  EXPECT_EQ(rows[9], "4 | Total @22+270 left 22 B; 0.00 HTG @300+264 right 22 B");
}

// Without items the header row stays and the totals follow it directly, so rows 5 and 6 are
// neighbours.
TEST(ReceiptLayout, EmptyLinesPutTheRuleUnderTheHeader) {
  Rows rows = saleWith(Json::parse(R"({"lines": []})"));
  EXPECT_EQ(rows[5], kHeader80);
  EXPECT_EQ(rows[6], "rule m=-");
}

// A missing "lines" key and one that is no array are both refused, unlike an empty array, which is
// a valid receipt. A cash report without its "report" object fails with the same exception type.
TEST(ReceiptLayout, FailsWithoutLinesOrReport) {
  Json noLines = printing_test::sale();
  noLines.erase("lines");
  EXPECT_THROW(receipt_printer::receiptLayout(noLines, 80), std::invalid_argument);
  noLines["lines"] = "none";
  EXPECT_THROW(receipt_printer::receiptLayout(noLines, 58), std::invalid_argument);
  Json report = Json::parse(R"({"document_type": "cash_report", "document_title": "Dépenses"})");
  EXPECT_THROW(receipt_printer::receiptLayout(report, 80), std::invalid_argument);
}

TEST(ReceiptLayout, UsesTheGivenAmountFormat) {
  // The callback receives the raw Json value, so 12.5 arrives without its second decimal. The
  // quantity does not pass through it: the 3 in the detail row has no brackets.
  Rows rows = describeAll(receipt_printer::receiptLayout(
      printing_test::sale(), 80, [](const Json& value) { return "<" + value.dump() + ">"; }));
  EXPECT_EQ(rows[6], "3 | Riz parfumé 5 kg @12+310 left 22; <12.5> @330+108 right 20; <37.5> @446+118 right 20");
  EXPECT_EQ(rows[7], "6 | (3 × <12.5> sac) @12+552 left 18 I");
}

// The report mixes value types on purpose for the checks below: payment modes as text, as a number
// and as "2.5", a base amount "x" that is no number, and a second total without an equivalent.
Json cashReport() {
  return Json::parse(R"({
    "document_type": "cash_report", "document_title": "Cash final du jour", "company_name": "Boutique Azur",
    "company_address": "12 rue Capois", "currency": "EUR", "reconstructed": true, "details": true,
    "cashier": "Ana",
    "report": {
      "start": "2024-05-01", "end": "2024-05-02", "scope": "Toutes les caisses",
      "payments": [{"modepaiement": "3", "count": 2, "base": 10, "usd": 1.5},
                   {"modepaiement": 7, "count": 1, "base": "x", "usd": 0},
                   {"modepaiement": "2.5", "count": 1, "base": 1, "usd": 0}],
      "totals": [{"label": "Recette", "base": 10, "usd": 1.5, "equivalent": 160.25},
                 {"label": "Cash final", "base": 4, "usd": 0}],
      "lines": [{"fiche": 5, "date": "2024-05-02", "modepaiement": 6, "base": 10, "usd": 1.5}]
    }
  })");
}

// Modes "3", 7 and "2.5" come out as MonCash, Autre and Espèces, and the base "x" counts as 0.00.
// The equivalent line appears only under Recette, the one total that has that key. Amounts pair
// the document's currency with USD.
TEST(CashPrintLines, ReportWithDetails) {
  EXPECT_EQ(receipt_printer::cashPrintLines(cashReport()),
            (Rows{
                "Boutique Azur",
                "12 rue Capois",
                "Cash final du jour",
                "2024-05-01 → 2024-05-02",
                "Toutes les caisses",
                "Bilan reconstitué à partir des règlements",
                std::string(32, '-'),
                "MonCash · 2 règlement(s)",
                "10.00 EUR / 1.50 USD",
                "Autre · 1 règlement(s)",
                "0.00 EUR / 0.00 USD",
                "Espèces · 1 règlement(s)",
                "1.00 EUR / 0.00 USD",
                std::string(32, '-'),
                "Recette",
                "10.00 EUR / 1.50 USD",
                "Équivalent : 160.25 EUR",
                "Cash final",
                "4.00 EUR / 0.00 USD",
                "DÉTAIL DES FICHES",
                "#5 · 2024-05-02 · Compte client",
                "10.00 EUR / 1.50 USD",
                "Édité par : Ana",
            }));
}

// With details false the item in "lines" is ignored. A missing scope still takes up an empty line,
// while missing payments add nothing, so the two dashed lines end up next to each other.
TEST(CashPrintLines, DefaultsAndNoDetails) {
  Json report = Json::parse(R"({"document_type": "cash_report", "details": false,
                                "report": {"start": "2024-05-01", "end": "2024-05-01", "totals": [],
                                           "lines": [{"fiche": 1}]}})");
  EXPECT_EQ(receipt_printer::cashPrintLines(report),
            (Rows{"TavrinoShop", "BILAN DE FERMETURE", "2024-05-01 → 2024-05-01", "", std::string(32, '-'),
                  std::string(32, '-')}));
}

// Cash lines become one row each, in the same order, 23 in both lists. They use 3+570 on both
// papers, so here the paper changes only the size, 26 against 23. The title and the "Cash final"
// label carry the B, but the amount below that label does not.
TEST(ReceiptLayout, CashReportRowsKeepTheirGeometryOn58mm) {
  Rows rows58 = describeAll(receipt_printer::receiptLayout(cashReport(), 58));
  Rows rows80 = describeAll(receipt_printer::receiptLayout(cashReport(), 80));
  ASSERT_EQ(rows58.size(), 23u);
  EXPECT_EQ(rows58[0], "4 | Boutique Azur @3+570 left 26");
  EXPECT_EQ(rows58[2], "4 | Cash final du jour @3+570 left 26 B");
  EXPECT_EQ(rows80[17], "4 | Cash final @3+570 left 23 B");
  EXPECT_EQ(rows80[18], "4 | 4.00 EUR / 0.00 USD @3+570 left 23");
  Json untitled = cashReport();
  // The default title has to be styled like a given one, so the B cannot depend on the key being
  // present.
  untitled.erase("document_title");
  untitled["report"]["totals"][0]["label"] = "Ventes";
  EXPECT_EQ(describeAll(receipt_printer::receiptLayout(untitled, 80))[2], "4 | BILAN DE FERMETURE @3+570 left 23 B");
}

TEST(ReceiptLayout, DailyClosurePrintsTheClosureTicket) {
  const Json closure = printing_test::closure();
  for (int paper : {58, 80}) {
    // Compares whole layouts, so the closure must pass through unchanged, without the 58 mm
    // stretch that sale rows get.
    EXPECT_EQ(receipt_printer::receiptLayout(closure, paper), closure_ticket::closureTicketLayout(closure, paper));
  }
  Rows lines = receipt_printer::cashPrintLines(closure);
  EXPECT_EQ(lines[0], "Boutique Azur");
  EXPECT_EQ(lines[6], "Cash US · 20.00");
  EXPECT_EQ(lines[9], "N° 101 · Cash · 250.00 HTG");
  // With a title the same report is printed as cash lines.
  Json titled = closure;
  titled["document_title"] = "Détail";
  EXPECT_EQ(receipt_printer::cashPrintLines(titled)[1], "Détail");
}

}  // namespace

namespace {

// The factory is static and shared by pages built later, so this test has to put it back. A page
// calls it while it is being built, with itself as the parent, so the content is found among its
// children and is deleted with it.
TEST(ReceiptPrinterPage, ShowsThePreviewMadeForItsDocument) {
  Json seen;
  ReceiptPrinterPage::setContentFactory([&seen](const Json& document, QWidget* parent) {
    seen = document;
    auto* content = new QWidget(parent);
    content->setObjectName("previewContent");
    return content;
  });
  ReceiptPrinterPage page(printing_test::sale());
  // Cleared before seen goes out of scope, since the lambda holds a reference to it. The page
  // built above keeps its content; the one built below gets none.
  ReceiptPrinterPage::setContentFactory({});
  EXPECT_EQ(seen, printing_test::sale());
  EXPECT_EQ(page.document(), printing_test::sale());
  EXPECT_NE(page.findChild<QWidget*>("previewContent"), nullptr);
  ReceiptPrinterPage bare(printing_test::proforma());
  EXPECT_EQ(bare.findChild<QWidget*>("previewContent"), nullptr);
}

}  // namespace

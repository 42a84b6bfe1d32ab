/*
 * Checks the rows of a ticket before anything is drawn. windowsThermalLayout turns a document and
 * a paper width into JSON rows of cells, and describeAll writes each row as one string with its
 * text, position + width, alignment, size and style, so a whole sale compares as text. Other tests
 * change a few fields of the sample sale and read a cell by a fixed row index, which depends on
 * the number of rows above it. Cash reports must equal the general receipt layout instead.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/printing/receipt_printer.h"
#include "app/printing/windows_thermal_layout.h"
#include "tests/printing/printing_fixtures.h"

namespace {

using printing_test::describeAll;
using Rows = std::vector<std::string>;

// The rows other than the products are spread the same way on both papers
// (58 mm starts from the rescaled rows); only the least size differs.
Rows spreadRows(const std::string& c, const std::string& company) {
  const std::string both = " @2+284.9446 left " + c + " B 1; ";
  // Two-cell rows end at the same right margin as the others: 295.3875 + 278.6125 = 574, like 2 +
  // 572.
  const std::string right = " @295.3875+278.6125 right " + c + " B 1";
  return {
      "2 | Boutique Azur @2+572 center " + company + " B 1",
      "2 | 12 rue Capois @2+572 center " + c + " 1",
      "2 | 509 3700 0000 @2+572 center " + c + " 1",
      "2 | 2024-05-02 @2+341.9565 left " + c + " 1; 1042 @352.2464+221.7536 right " + c + " B 1",
      "2 | Client : Marie Joseph @2+572 left " + c + " B 1",
      "rule m=2",
      "2 | Total" + both + "43.5 HTG" + right,
      "rule m=2",
      "2 | S. Total" + both + "43.5 HTG" + right,
      "2 | Versement" + both + "50.0 HTG" + right,
      "2 | Balance" + both + "0.0 HTG" + right,
      "2 | Monnaie" + both + "6.5 HTG" + right,
      "2 | Règlement : Espèces @2+572 center " + c + " 1",
      "2 | Merci de nous avoir choisi ! @2+572 center " + c + " I 1",
      "2 | Caissier(e) : Ana @2+572 left " + c + " 1",
  };
}

TEST(ThermalLayout, SaleOn80And58mm) {
  struct Case {
    int paper;
    std::string c, company;
    Rows products;
  };
  const std::vector<Case> cases = {
      {80, "24.5722", "31.5722",
       {
           "H 2 | Article @2+236 left 24.5722 B 1; Qté @240+50 right 24.5722 B 1; "
           "Prix @298+130 right 24.5722 B 1; Total @436+138 right 24.5722 B 1",
           "A 2 | Riz parfumé ... @2+236 left 24.5722 1; 3 @240+50 right 24.5722 1; "
           "12.5 @298+130 right 24.5722 1; 37.5 @436+138 right 24.5722 1",
           "A 2 | Huile @2+236 left 24.5722 1; 1.50 @240+50 right 19.6721 1; "
           "4.0 @298+130 right 24.5722 1; 6.0 @436+138 right 24.5722 1",
       }},
      {58, "29.5649", "36.0449",
       {
           "H 2 | Article @2+236 left 29.5649 B 1; Qté @240+50 right 26.2295 B 1; "
           "Prix @298+130 right 29.5649 B 1; Total @436+138 right 29.5649 B 1",
           "A 2 | Riz parfu... @2+236 left 29.5649 1; 3 @240+50 right 29.5649 1; "
           "12.5 @298+130 right 29.5649 1; 37.5 @436+138 right 29.5649 1",
           "A 2 | Huile @2+236 left 29.5649 1; 1.50 @240+50 right 19.6721 1; "
           "4.0 @298+130 right 29.5649 1; 6.0 @436+138 right 29.5649 1",
       }},
  };
  for (const Case& c : cases) {
    Rows expected = spreadRows(c.c, c.company);
    // The five heading rows come first, so the product rows go in at index 5, in front of the
    // first rule.
    expected.insert(expected.begin() + 5, c.products.begin(), c.products.end());
    EXPECT_EQ(describeAll(windows_thermal_layout::windowsThermalLayout(printing_test::sale(), c.paper)), expected)
        << c.paper;
  }
}

// The name and quantity cells of the one product of a receipt.
std::pair<std::string, double> product(const Json& line, int paper, int cell = 0) {
  Json document = printing_test::sale();
  document["lines"] = Json::array({line});
  Json rows = windows_thermal_layout::windowsThermalLayout(document, paper);
  // Rows 0 to 4 are the heading and row 5 the column titles, so the single product is row 6.
  const Json& c = rows[6]["cells"][cell];
  return {c["text"].get<std::string>(), c["size"].get<double>()};
}

// A name may take 12 code points at 58 mm and 15 at 80 mm. A longer one keeps the limit less 3 and
// gets "...": 13 letters become 9 + 3. The apple is four UTF-8 bytes yet counts as one, and runs
// of white space shrink to one space before the length is judged.
TEST(ThermalLayout, CutsNamesByCodePoints) {
  struct Case {
    std::string name;
    int paper;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {"Abcdefghijkl", 58, "Abcdefghijkl"},
      {"Abcdefghijklm", 58, "Abcdefghi..."},
      {"🍎bcdefghijkl", 58, "🍎bcdefghijkl"},
      {"🍎bcdefghijklm", 58, "🍎bcdefghi..."},
      {"Éèêëàâäôöûüç", 58, "Éèêëàâäôöûüç"},
      {"Abcdefghijklmno", 80, "Abcdefghijklmno"},
      {"Abcdefghijklmnop", 80, "Abcdefghijkl..."},
      {"  Pain \n\t de   mie ", 80, "Pain de mie"},
  };
  for (const Case& c : cases) {
    Json line = {{"name", c.name}, {"quantity", 1}, {"price", 1}, {"total", 1}};
    EXPECT_EQ(product(line, c.paper).first, c.printed) << c.name;
  }
}

// The expected size is the smaller of the paper's usual size and (50 - 2) / (0.61 * length), 50
// being the cell width. Three characters give 26.2295, below 29.5649 on 58 mm but above 24.5722 on
// 80 mm, where nothing changes; four give 19.6721 on both.
TEST(ThermalLayout, QuantitySizeShrinksWithItsLength) {
  struct Case {
    Json quantity;
    int paper;
    std::string printed;
    double size;
  };
  const std::vector<Case> cases = {
      {12, 58, "12", 29.5649}, {100, 58, "100", 26.2295}, {100, 80, "100", 24.5722},
      {1000, 58, "1000", 19.6721}, {1000, 80, "1000", 19.6721}, {"2.50", 80, "2.50", 19.6721},
  };
  for (const Case& c : cases) {
    Json line = {{"name", "Riz"}, {"quantity", c.quantity}, {"price", 1}, {"total", 1}};
    auto [text, size] = product(line, c.paper, 1);
    EXPECT_EQ(text, c.printed);
    EXPECT_NEAR(size, c.size, 1e-4) << c.printed << " on " << c.paper;
  }
}

TEST(ThermalLayout, AmountsHaveOneDecimalOnlyWhereItIsExact) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {7, "7.0"},        {12.5, "12.5"},     {"3", "3.0"},         {302.5, "302.5"},          {0.1, "0.1"},
      {0.25, "0.25"},    {-1.25, "-1.25"},   {"abc", "0.0"},       {Json(), "0.0"},           {2126.75, "2126.75"},
      {198.25, "198.25"}, {"0.05", "0.05"},  {1234567.86, "1234567.86"},
  };
  for (const auto& [value, printed] : cases) EXPECT_EQ(windows_thermal_layout::windowsReceiptAmount(value), printed);
}

TEST(ThermalLayout, ATicketPrintsTheCentsItWasPaid) {
  Json document = printing_test::sale();
  document["total"] = 2126.75;
  document["paid"] = 2325.0;
  document["change"] = 198.25;
  document["lines"] = Json::array({Json{{"name", "Riz"}, {"quantity", 1}, {"price", 2126.75}, {"total", 2126.75}}});
  const std::string rows = windows_thermal_layout::windowsThermalLayout(document, 80).dump();
  EXPECT_NE(rows.find("2126.75"), std::string::npos) << rows;
  EXPECT_NE(rows.find("198.25"), std::string::npos) << rows;
  // Rounded to one decimal, the amounts would read 2126.8 and 198.3, so those forms must appear
  // nowhere in the rows.
  EXPECT_EQ(rows.find("2126.8"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("198.3"), std::string::npos) << rows;
}

TEST(ThermalLayout, LongTextLowersTheSpreadSize) {
  Json document = printing_test::sale();
  document["company_name"] = std::string(60, 'W');
  Json rows = windows_thermal_layout::windowsThermalLayout(document, 80);
  // 60 characters at 0.61 of the size each must fit 572 - 2 = 570, which gives 15.57 instead of
  // the usual 31.5722.
  EXPECT_NEAR(rows[0]["cells"][0]["size"].get<double>(), 570 / (0.61 * 60), 1e-9);
}

TEST(ThermalLayout, CashReportsPassThrough) {
  Json closure = printing_test::closure();
  for (int paper : {58, 80}) {
    // Cash reports keep the general rows on both papers but with the Windows amounts, which is why
    // that formatter is passed in.
    EXPECT_EQ(windows_thermal_layout::windowsThermalLayout(closure, paper),
              receipt_printer::receiptLayout(closure, paper, windows_thermal_layout::windowsReceiptAmount));
  }
}

TEST(ThermalLayout, CountsCodePoints) {
  // 7 bytes of UTF-8 (1 + 4 + 2) count as 3.
  EXPECT_EQ(windows_thermal_layout::codePoints("a🍎é"), 3u);
  EXPECT_EQ(windows_thermal_layout::codePoints("\xED\xA0\x80x"), 2u);  // an encoded lone surrogate
}

}  // namespace

// Every figure that adds quantities reads as the cashier would write it by
// hand: weighed lines of 1.1 and 2.2 kg make 3.3, not the binary error.
#include <cmath>

#include <gtest/gtest.h>

#include <QLabel>

#include "app/data/quantity_sum.h"
#include "app/printing/windows_sale_receipt.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/sale_rules.h"
#include "app/sale/classic/windows_classic_sale.h"
#include "app/sale/image/windows_image_sale.h"
#include "tests/sale/sale_fixture.h"

using namespace sale_test;

namespace {

struct Case {
  std::vector<double> quantities;
  const char* text;
};

const Case cases[] = {{{1.1, 2.2}, "3.3"}, {{0.1, 0.2}, "0.3"}, {{0.5, 0.5, 2}, "3"}, {{0.001, 0.002}, "0.003"}};

TEST(RoundedQuantity, KeepsThousandthsAndLeavesOtherValues) {
  EXPECT_EQ(quantity_sum::rounded(1.1 + 2.2), 3.3);
  EXPECT_EQ(quantity_sum::rounded(0.1 + 0.2), 0.3);
  EXPECT_EQ(quantity_sum::rounded(-(0.1 + 0.2)), -0.3);
  EXPECT_EQ(quantity_sum::rounded(7), 7);
  EXPECT_EQ(quantity_sum::rounded(1e13 + 0.5), 1e13 + 0.5);
  EXPECT_TRUE(std::isnan(quantity_sum::rounded(std::nan(""))));
}

class QuantitySums : public SaleTest {};

TEST_F(QuantitySums, BasketCatalogueBadgeImageLayoutAndReceiptAgree) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<BasketLine> lines;
    Json receiptLines = Json::array();
    // Each quantity in a unit of its own: the badge adds every unit of the product.
    int unitId = 1;
    for (double q : c.quantities) {
      lines.push_back(line(unit(unitId++, 10), q));
      receiptLines.push_back(Json{{"name", "Riz"}, {"unit", "kg"}, {"quantity", q}, {"price", 10}, {"total", q * 10}});
    }
    Json settings = Json::object();
    CartArgs args{api, &lines, &settings};
    CartPageState basket(args);
    EXPECT_EQ(sale_page::wholeOrShortest(basket.articles()), c.text);

    EXPECT_EQ(windows_classic_sale::cartBadge(lines, Json(1)), c.text);

    EXPECT_EQ(business_api::quantity(Json(windows_image_sale::totalQuantity(lines))), c.text);

    WindowsSaleReceipt panel(std::nullopt, Json{{"session", 1}, {"lines", receiptLines}});
    EXPECT_EQ(panel.findChild<QLabel*>("receiptTotal-ARTICLES")->text(), c.text);
  }
}

}  // namespace

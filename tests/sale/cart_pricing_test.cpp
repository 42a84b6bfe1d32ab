// The basket's pricing, rebate fields and currency flip, and the rebate and
// quantity entry rules.
#include <gtest/gtest.h>

#include "app/sale/basket/cart_page_state.h"
#include "app/sale/sale_rules.h"
#include "tests/sale/sale_fixture.h"

using namespace sale_test;

namespace {

// Checks the basket's arithmetic and the text rules of the rebate and quantity entries, without
// showing a widget. The fixture owns the lines and settings and hands their addresses to a
// CartPageState, so a test can replace them once the state is built and the next call works on the
// new values. Dialogs are replaced by coroutines that answer at once. The last two tests need no
// basket and call the entry rules directly.
class Basket : public SaleTest {
 protected:
  std::unique_ptr<CartPageState> cart(std::string converted = "base", int session = 0) {
    CartArgs a{api, &lines, &settings};
    a.convertedCurrency = converted;
    a.convertedSession = session;
    return std::make_unique<CartPageState>(a);
  }
  std::string amount(double v) { return business_api::amount(Json(v)); }
  std::vector<BasketLine> lines;
  Json settings = Json::object();
};

TEST_F(Basket, PricesWithoutRoundingAndTheRateFallsBackToOne) {
  settings = {{"rate", 130}};
  lines = {line(unit(1, 0, 5))};
  auto c = cart();
  EXPECT_EQ(c->currency(), "base");
  // The unit has no local price, only 5 dollars, so the price goes through the rate: 5 × 130 =
  // 650.
  EXPECT_EQ(amount(c->unitPrice(lines[0])), "650.00");

  // A converted receipt in dollars keeps its currency whatever the lines.
  lines = {line(unit(2, 260, 0))};
  auto converted = cart("usd", 4);
  EXPECT_EQ(converted->currency(), "usd");
  EXPECT_EQ(converted->label(), "USD");
  EXPECT_EQ(amount(converted->unitPrice(lines[0])), "2.00");

  for (Json rate : {Json(), Json(0), Json(-3), Json("x")}) {
    settings = Json::object();
    if (!rate.is_null()) settings["rate"] = rate;
    EXPECT_EQ(cart()->rate(), 1) << rate.dump();
  }
  // Thirds are kept whole until shown.
  settings = Json::object();
  lines = {line(unit(3, 1.0 / 3), 3)};
  // The comparison is exact: rounding the unit price to 0.33 first would give 0.99 instead of 1.
  EXPECT_EQ(cart()->subtotal(), 3 * (1.0 / 3));
}

TEST_F(Basket, RemovingTheLastLocalLineFlipsToDollarsAndConvertsRebates) {
  settings = {{"rate", 130}, {"usd_enabled", true}};
  // The first line has only a dollar price; the second has only a local price and holds the basket
  // in local currency.
  lines = {line(unit(1, 0, 10), 1, 130), line(unit(2, 500, 0))};
  auto c = cart();
  c->discountValue = "260";
  EXPECT_EQ(c->currency(), "base");
  EXPECT_EQ(c->label(), "HTG");
  c->removeDesktopLine(1);
  EXPECT_EQ(c->currency(), "usd");
  // The rebates are divided by the rate: 130 / 130 = 1 on the line, 260 / 130 = 2.00 on the
  // basket. Left alone, they would be read as 130 and 260 dollars.
  EXPECT_EQ(lines[0].discount, 1.0);
  EXPECT_EQ(c->discountValue, "2.00");
}

TEST_F(Basket, RebateFieldsKeepInStep) {
  lines = {line(unit(1, 1000), 1, 100)};
  auto c = cart();
  c->typePercent("10");
  // The percentage applies after the line rebates: 1000 − 100 = 900, 10 % of it is 90, and 810 is
  // left to pay.
  EXPECT_EQ(c->basketRebate(), 90);
  EXPECT_EQ(c->discountAmountField, "90.00");
  EXPECT_EQ(c->toPay(), 810);

  lines = {line(unit(1, 200))};
  c->typePercent("12,5");
  EXPECT_EQ(c->discountAmountField, "25.00");
  EXPECT_EQ(c->basketRebate(), 25);
  c->typeAmount("50");
  EXPECT_EQ(c->discountPercentField, "25");
  c->typeAmount("100");
  EXPECT_EQ(c->discountPercentField, "50");

  lines = {line(unit(1, 200), 1, 200)};
  // The line's own rebate takes the whole 200, so there is no subtotal to divide by and the
  // percentage shows 0.
  c->typeAmount("5");
  EXPECT_EQ(c->discountPercentField, "0");

  // The arrows stay within 0 and 100.
  struct Step { QString from; int direction; QString to; };
  for (const Step& s : {Step{"100", 1, "100"}, Step{"0", -1, "0"}, Step{"12.5", 1, "13.5"}}) {
    // The field is set directly, without typePercent, so stepPercent has to read its text and
    // bring the type and value along.
    c->discountPercentField = s.from;
    c->stepPercent(s.direction);
    EXPECT_EQ(c->discountPercentField, s.to);
    EXPECT_EQ(c->discountType, "percent");
    EXPECT_EQ(c->discountValue, s.to);
  }
}

TEST_F(Basket, PercentLineShownAsAmountAfterTheDialog) {
  lines = {line(unit(1, 100), 2, 10, "percent")};
  auto c = cart();
  EXPECT_EQ(amount(c->lineTotal(0)), "180.00");
  c->dialogs.rebate = [](BasketLine, std::string, QString, double, double) -> QCoro::Task<std::optional<double>> {
    co_return 30.0;
  };
  // The dialog's 30 is an amount: the type must change with the number, or 30 would be taken as 30
  // %.
  await(c->editRebate(0));
  EXPECT_EQ(lines[0].discountType, "amount");
  EXPECT_EQ(lines[0].discount, 30);
}

TEST_F(Basket, EmptyingKeepsClientAndClientZeroIsTheCounter) {
  lines = {line(unit(1, 100))};
  auto c = cart();
  c->dialogs.client = [](BusinessApi) -> QCoro::Task<std::optional<Json>> {
    co_return Json{{"id", 7}, {"prenom", "Rose"}, {"nom", "Pierre"}};
  };
  await(c->chooseClient());
  EXPECT_EQ(c->clientName(), "Rose Pierre");
  c->receiptNote = "n";
  c->discountValue = "5";
  c->dialogs.confirmClear = []() -> QCoro::Task<bool> { co_return true; };
  await(c->clearDesktopDraft());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(c->discountValue, "0");
  EXPECT_TRUE(c->receiptNote.isEmpty());
  ASSERT_TRUE(c->client);

  c->dialogs.client = [](BusinessApi) -> QCoro::Task<std::optional<Json>> { co_return Json{{"id", 0}}; };
  await(c->chooseClient());
  EXPECT_FALSE(c->client);
}

TEST_F(Basket, InvalidQuantityFollowsItsLine) {
  lines = {line(unit(1, 100)), line(unit(2, 50)), line(unit(3, 10))};
  auto c = cart();
  c->setQuantity(2, std::nullopt);
  c->removeDesktopLine(0);
  EXPECT_EQ(c->invalidQuantities, std::set<std::size_t>{1});
  c->setQuantity(1, 4);
  EXPECT_TRUE(c->invalidQuantities.empty());
  EXPECT_EQ(lines[1].quantity, 4);
}

TEST_F(Basket, TenderBalanceAndSuggestions) {
  settings = {{"rate", 130}};
  lines = {line(unit(1, 2000))};
  auto c = cart();
  c->tenderBase = "1000";
  c->tenderUsd = "10";
  EXPECT_EQ(c->tenderCaption(2000), "Monnaie à rendre");
  // 1000 HTG plus 10 × 130 makes 2300 against 2000 due, so 300 is given back; without the dollars
  // 1000 is missing.
  EXPECT_EQ(c->tenderAmount(2000), "HTG 300.00");
  c->tenderUsd = "0";
  EXPECT_EQ(c->tenderCaption(2000), "Balance due");
  EXPECT_EQ(c->tenderAmount(2000), "HTG 1000.00");
  EXPECT_EQ(c->tenderButtons(123.40), (std::vector<double>{125, 130, 150, 200, 250, 500, 1000}));
  c->pressTender(125);
  EXPECT_EQ(c->tenderBase, "125.00");
  EXPECT_EQ(c->tenderUsd, "0.00");
}

TEST(ArticleRebate, EntryRules) {
  sale_page::ArticleRebateEntry e(300, 0, 10);
  EXPECT_EQ(e.percentField(), "0.00");
  EXPECT_EQ(e.amountField(), "0.00");
  EXPECT_EQ(e.message(), "Maximum autorisé : 10 %");
  e.typePercent("10");
  EXPECT_EQ(e.amountField(), "30.00");
  EXPECT_EQ(e.computed("HTG"), "− 30.00 HTG");
  EXPECT_EQ(e.after("HTG"), "270.00 HTG");
  EXPECT_EQ(*e.value(), 30);
  e.typePercent("10,5");
  EXPECT_FALSE(e.valid());
  EXPECT_EQ(e.computed("HTG"), "—");
  EXPECT_EQ(e.after("HTG"), "—");
  EXPECT_EQ(e.message(), "Rabais invalide ou supérieur à votre autorisation.");
  e.typeAmount("301");
  EXPECT_FALSE(e.valid());
  e.typeAmount("abc");
  EXPECT_FALSE(e.valid());

  sale_page::ArticleRebateEntry none(300, 0, 0);
  EXPECT_TRUE(none.valid());
  none.typeAmount("1");
  EXPECT_FALSE(none.valid());

  // With a zero price no percentage can be worked out, so the field stays at 0.00; 5 is refused
  // despite the 50 % limit, while 0 passes.
  sale_page::ArticleRebateEntry zero(0, 0, 50);
  zero.typeAmount("5");
  EXPECT_EQ(zero.percentField(), "0.00");
  EXPECT_FALSE(zero.valid());
  zero.typeAmount("0");
  EXPECT_TRUE(zero.valid());
}

TEST(QuantityField, AcceptsTheRange) {
  struct Case { QString text; double minimum; std::optional<double> accepted; };
  // The upper end is included: 1000000 passes and 1000001 does not. The minimum is the caller's,
  // so a half passes from 0.001 and fails from 1.
  for (const Case& c : {Case{"0,5", 0.001, 0.5}, Case{"0", 0.001, std::nullopt}, Case{"1000001", 0.001, std::nullopt},
                        Case{"1000000", 0.001, 1000000.0}, Case{" 3 ", 1, 3.0}, Case{"", 1, std::nullopt},
                        Case{"abc", 1, std::nullopt}, Case{"0.5", 1, std::nullopt}}) {
    EXPECT_EQ(sale_page::quantity_field::accept(c.text, c.minimum), c.accepted) << c.text.toStdString();
  }
  EXPECT_EQ(sale_page::quantity_field::tooltip(false, 0.001), "Quantité entre 0.001 et 1 000 000");
  EXPECT_EQ(sale_page::quantity_field::tooltip(false, 1), "Quantité entre 1.0 et 1 000 000");
  EXPECT_EQ(sale_page::quantity_field::tooltip(true, 1), "Saisir la quantité");
}

}  // namespace

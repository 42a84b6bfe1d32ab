/*
 * Checks the exact results of the business_api number, amount, quantity, key and basket functions,
 * the price and rebate arithmetic of BasketLine, and how WindowsFinanceStore behaves with and
 * without an identity. The conversion tests walk tables of JSON inputs and print the failing
 * input, so a new case is just one more row. The basket tests build their lines through one helper
 * and vary only the fields under test. The request key test pins the shared app clock and has to
 * release it again. The finance store test works on the real local_store, so its awaited writes
 * must finish before the reads that follow.
 */
#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/business_api.h"
#include "tests/support/await.h"
#include "tests/support/test_messenger.h"

namespace {

struct NumberCase {
  Json value;
  double expected;
};

TEST(BusinessNumber, ReadsNumbersAndDecimalTexts) {
  // The whole text has to be a number once outer blanks are trimmed: "12abc" gives 0, not 12.
  // Values of other JSON types give 0 as well, even true and an array holding one number.
  const std::vector<NumberCase> cases = {
      {12, 12.0},
      {-3, -3.0},
      {2.5, 2.5},
      {" 7.5 ", 7.5},
      {"\t7.5\n", 7.5},
      {"1e3", 1000.0},
      {"+4.", 4.0},
      {".5", 0.5},
      {"-1.5E-2", -0.015},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"-1e400", -std::numeric_limits<double>::infinity()},
      {"1e-400", 0.0},
      {"Infinity", std::numeric_limits<double>::infinity()},
      {"-Infinity", -std::numeric_limits<double>::infinity()},
      {"7,5", 0.0},
      {"1 000", 0.0},
      {"", 0.0},
      {".", 0.0},
      {"1e", 0.0},
      {"0x10", 0.0},
      {"inf", 0.0},
      {"12abc", 0.0},
      {nullptr, 0.0},
      {true, 0.0},
      {Json::array({5}), 0.0},
      {Json::object(), 0.0},
  };
  for (const auto& c : cases) {
    // The comparison is exact, which also works for infinities. NaN equals nothing, itself
    // included, so those inputs are checked outside the table.
    EXPECT_EQ(business_api::number(c.value), c.expected) << c.value.dump();
  }
  EXPECT_TRUE(std::isnan(business_api::number("NaN")));
  EXPECT_TRUE(std::isnan(business_api::number(" -NaN ")));
}

struct TextCase {
  Json value;
  std::string expected;
};

// 0.125 is held exactly, so it is a real tie and shows the direction: away from zero gives 0.13,
// where rounding to even would give 0.12. From 1e21 on the text switches to exponent form, while
// 9.99e20 is still written out with two decimals. 999999999999999999999.0 has no double of its own
// and becomes 1e21, hence its exponent text.
TEST(BusinessAmount, RoundsTheExactValueTiesAwayFromZero) {
  const std::vector<TextCase> cases = {
      {0.125, "0.13"},
      {-0.125, "-0.13"},
      {2.675, "2.67"},  // held just below
      {1.005, "1.00"},  // held just below
      {0.375, "0.38"},
      {1.0, "1.00"},
      {12, "12.00"},
      {"3.456", "3.46"},
      {"abc", "0.00"},
      {nullptr, "0.00"},
      {0.0, "0.00"},
      {-0.001, "0.00"},  // a minus only on a figure written non-zero
      {-1e-14, "0.00"},
      {-0.005, "-0.01"},
      {-0.0, "0.00"},
      {"-0", "0.00"},
      {"-0.0e5", "0.00"},
      {-5e-324, "0.00"},
      {0.004999, "0.00"},
      {0.005, "0.01"},  // held just above
      {123456789.999, "123456790.00"},
      {999999999999999999999.0, "1e+21"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e22, "1.5e+22"},
      {123456789012345678901234.0, "1.2345678901234569e+23"},
      {9.99e20, "999000000000000000000.00"},
      {"NaN", "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {"-Infinity", "-Infinity"},
      {5e-324, "0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(business_api::amount(c.value), c.expected) << c.value.dump();
  }
}

// A whole value loses its decimals, so the text "3.0" becomes "3", but a fractional text keeps its
// own spelling and "2.50" is not shortened. Unlike an amount, a whole quantity of 1e21 is still
// written in full digits.
TEST(BusinessQuantity, WholeValuesAsIntegersElseTheValuesOwnText) {
  const std::vector<TextCase> cases = {
      {3.0, "3"},
      {3, "3"},
      {"3.0", "3"},
      {"4", "4"},
      {" 4 ", "4"},
      {-2.0, "-2"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1e-7 + 0.0, "1e-7"},
      {"2.50", "2.50"},
      {"2,5", "0"},
      {nullptr, "0"},
      {true, "0"},
      {"NaN", "NaN"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {"Infinity", "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {1e20, "100000000000000000000"},
      {1e21, "1000000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(business_api::quantity(c.value), c.expected) << c.value.dump();
  }
}

TEST(BusinessRequestKey, PrefixMicrosecondsAndRandom) {
  app_clock::set(std::int64_t{1'700'000'000'123'456});
  // The last group refuses leading zeros, so the random part must be printed as a plain, unpadded
  // integer.
  const std::regex shape("sale:1700000000123456:(0|[1-9][0-9]*)");
  std::string first = business_api::requestKey("sale");
  std::string second = business_api::requestKey("sale");
  // Released before the first ASSERT, which leaves the test on failure and would otherwise keep
  // the clock pinned for later tests.
  app_clock::reset();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first, match, shape)) << first;
  EXPECT_LT(std::stoull(match[1].str()), 4294967296ULL);
  // Both keys were made at the same pinned microsecond with the same prefix, so only the last part
  // can tell them apart.
  EXPECT_NE(first, second);
}

BasketLine line(Json unit, double quantity = 1, double discount = 0, std::string type = "amount") {
  BasketLine out;
  out.product = {{"id", 7}};
  out.unit = std::move(unit);
  out.quantity = quantity;
  out.discount = discount;
  out.discountType = std::move(type);
  return out;
}

// A price above zero in the asked currency wins; otherwise the other one is converted: 1000 / 130
// for dollars, 2 * 130 = 260 for base. With neither, as for a null unit, the price is 0.
TEST(BasketLinePrice, FallsBackThroughTheRate) {
  EXPECT_DOUBLE_EQ(line({{"price", 1000}, {"usd", 0}}).price("usd", 130), 1000.0 / 130);
  EXPECT_DOUBLE_EQ(line({{"price", 0}, {"usd", 2}}).price("base", 130), 260);
  EXPECT_DOUBLE_EQ(line({{"price", "1500"}, {"usd", "12.5"}}).price("usd", 130), 12.5);
  EXPECT_DOUBLE_EQ(line({{"price", "1500"}, {"usd", "12.5"}}).price("cdf", 130), 1500);
  // A NaN price counts as not above zero.
  EXPECT_DOUBLE_EQ(line({{"price", "NaN"}, {"usd", 2}}).price("base", 130), 260);
  EXPECT_DOUBLE_EQ(line(nullptr).price("base", 130), 0);
}

// The percentage applies to the whole line, 200 * 3 * 10 / 100 = 60, whereas an amount is taken
// once and not per unit.
TEST(BasketLineRebate, PercentOfTheLineOrTheAmountItself) {
  EXPECT_DOUBLE_EQ(line({{"price", 200}}, 3, 10, "percent").rebate("base", 1), 60);
  EXPECT_DOUBLE_EQ(line({{"price", 200}}, 3, 10, "amount").rebate("base", 1), 10);
}

TEST(BasketLineJson, WireFormKeepsOrderAndReals) {
  BasketLine l = line({{"id", "u1"}, {"price", 5}}, 2, 0);
  // Comparing the dumped text rather than the JSON values pins the key order and the "2.0" form,
  // which a numeric comparison would treat as equal to 2.
  EXPECT_EQ(l.toJson().dump(),
            R"({"product_id":7,"unit_id":"u1","quantity":2.0,"discount":0.0,"discount_type":"amount"})");
  BasketLine bare;
  EXPECT_EQ(bare.toJson().dump(),
            R"({"product_id":null,"unit_id":null,"quantity":1.0,"discount":0.0,"discount_type":"amount"})");
}

// An empty basket stays in base although no line lacks a dollar price, and the setting must be the
// boolean true: the number 1 does not enable dollars.
TEST(BasketCurrency, DollarsOnlyWhenEnabledAndEveryLineHasADollarPrice) {
  const Json on = {{"usd_enabled", true}};
  EXPECT_EQ(business_api::basketCurrency({}, on), "base");
  EXPECT_EQ(business_api::basketCurrency({line({{"usd", 2}}), line({{"usd", "1.5"}})}, on), "usd");
  EXPECT_EQ(business_api::basketCurrency({line({{"usd", 2}}), line({{"usd", 0}})}, on), "base");
  EXPECT_EQ(business_api::basketCurrency({line({{"usd", 2}})}, {{"usd_enabled", false}}), "base");
  EXPECT_EQ(business_api::basketCurrency({line({{"usd", 2}})}, {{"usd_enabled", 1}}), "base");
  EXPECT_EQ(business_api::basketCurrency({line({{"usd", 2}})}, Json::object()), "base");
}

TEST(BasketRebates, ConvertsAmountDiscountsRoundedToCents) {
  std::vector<BasketLine> lines = {line({}, 1, 100, "amount"), line({}, 1, 10, "percent")};
  business_api::convertBasketRebates(lines, "base", "usd", 130);
  EXPECT_DOUBLE_EQ(lines[0].discount, 0.77);
  EXPECT_DOUBLE_EQ(lines[1].discount, 10);
  // The lines are changed in place, so this starts from the rounded 0.77 (100 / 130) and gives
  // 0.77 * 130 = 100.1. A round trip does not restore the original 100.
  business_api::convertBasketRebates(lines, "usd", "base", 130);
  EXPECT_DOUBLE_EQ(lines[0].discount, 100.1);

  // Same currency, no rate, or a rate that is not a number: nothing changes.
  for (double rate : {130.0, 0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
    std::vector<BasketLine> same = {line({}, 1, 100, "amount")};
    // Only the usable rate, 130, is paired with equal currencies; the other rates are tried on a
    // real base to usd conversion, so each row has one reason to change nothing.
    business_api::convertBasketRebates(same, rate == 130.0 ? "usd" : "base", "usd", rate);
    EXPECT_DOUBLE_EQ(same[0].discount, 100) << rate;
  }

  // Beyond the plain range the value is kept as computed.
  std::vector<BasketLine> huge = {line({}, 1, 1e30, "amount")};
  business_api::convertBasketRebates(huge, "usd", "base", 3);
  EXPECT_DOUBLE_EQ(huge[0].discount, 3e30);
}

TEST(WindowsFinanceStoreSignedOut, ReadsAndWritesNothing) {
  test_support::TestMessenger messenger;
  Company company;
  company.id = "42";
  auto session = WorkspaceApi::create();
  BusinessApi api(session, company);
  // A map left under the signed-out key (by an older build, say) is not read.
  const std::string key = WindowsFinanceStore::key(api, "fund");
  EXPECT_EQ(key, "finance-windows-v1||42|fund");
  // Written straight through local_store, past the finance store, so that the read below has
  // something to find if it ignored the missing identity.
  test_support::await(local_store::write(key, R"({"amount":"12.50"})"));
  EXPECT_EQ(test_support::await(WindowsFinanceStore::read(api, "fund")), Json::object());

  Json state = {{"amount", "3.00"}};
  test_support::await(WindowsFinanceStore::write(api, "other", state));
  EXPECT_FALSE(test_support::await(local_store::read(WindowsFinanceStore::key(api, "other"))));
  EXPECT_EQ(*test_support::await(local_store::read(key)), R"({"amount":"12.50"})");

  // Signed in, the same calls reach the store.
  session->setIdentity("https://shop.test|anne@shop.test");
  // The api object was built before the identity was set and is reused here, so the store must
  // look at the session at the time of the call.
  test_support::await(WindowsFinanceStore::write(api, "other", state));
  EXPECT_EQ(test_support::await(WindowsFinanceStore::read(api, "other")), state);
}

}  // namespace

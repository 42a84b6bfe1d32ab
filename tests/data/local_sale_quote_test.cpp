// The local sale quote and the offline payment check: plain computations.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data/api_failure.h"
#include "app/data/offline_sales.h"

namespace {

BasketLine line(double quantity, Json product = Json::object(), Json unit = Json::object()) {
  BasketLine l;
  l.product = {{"id", 5}, {"name", "Savon"}, {"tracked", false}, {"quantity", 100}};
  if (product.is_object()) l.product.update(product);
  l.unit = {{"id", 1}, {"name", "Pièce"}, {"price", 10}, {"usd", 0}, {"factor", 1}};
  if (unit.is_object()) l.unit.update(unit);
  l.quantity = quantity;
  return l;
}

const Json kSettings = {{"rate", 130},
                        {"currency", "HTG"},
                        {"line_discount_allowed", true},
                        {"line_discount_max", 100},
                        {"discount_allowed", true},
                        {"payment_modes_enabled", true},
                        {"receipt_footer", "Merci"}};

struct Outcome {
  std::optional<std::string> message;
  long status = 0;
};

template <typename Step>
Outcome outcome(Step step) {
  try {
    step();
  } catch (const ApiFailure& failure) {
    return {failure.message, static_cast<long>(failure.status)};
  }
  return {};
}

// The named members of a map, in that order.
Json pick(const Json& map, std::initializer_list<const char*> keys) {
  Json picked = Json::object();
  for (const char* key : keys) picked[key] = map.value(key, Json());
  return picked;
}

Json quote(const std::vector<BasketLine>& lines, Json settings = kSettings, Json request = Json::object()) {
  return offline_sales::localSaleQuote(lines, settings, request, "Boutique", true);
}

TEST(LocalSaleQuote, RefusesWhatTheServiceWouldRefuse) {
  auto with = [](Json extra) {
    Json s = kSettings;
    s.update(extra);
    return s;
  };
  BasketLine percentLine = line(2);
  percentLine.discountType = "percent";
  percentLine.discount = 100;
  BasketLine overPercent = percentLine;
  overPercent.discount = 100.5;
  BasketLine negative = line(1);
  negative.discount = -1;
  BasketLine amountLine = line(1);
  amountLine.discount = 5;
  const std::vector<BasketLine> many(101, line(1));
  const BasketLine tracked = line(3, {{"tracked", true}, {"quantity", 5}});

  struct Case {
    const char* name;
    std::vector<BasketLine> lines;
    Json settings;
    Json request;
    std::optional<std::string> message;  // nothing: the quote is given
    long status;
  };
  const std::string invalid = "Quantité, prix ou rabais invalide.";
  const std::vector<Case> cases = {
      {"no line", {}, kSettings, {}, "Ajoutez entre 1 et 100 lignes au panier.", 422},
      {"101 lines", many, kSettings, {}, "Ajoutez entre 1 et 100 lignes au panier.", 422},
      {"100 lines", std::vector<BasketLine>(100, line(1)), kSettings, {}, std::nullopt, 0},
      {"quantity 0.0005", {line(0.0005, {{"service", true}})}, kSettings, {}, invalid, 0},
      {"quantity 1,000,000", {line(1000000)}, kSettings, {}, std::nullopt, 0},
      {"quantity 1,000,001", {line(1000001)}, kSettings, {}, invalid, 0},
      {"no price", {line(1, {}, {{"price", 0}})}, kSettings, {}, invalid, 0},
      {"negative discount", {negative}, kSettings, {}, invalid, 0},
      {"percent above 100", {overPercent}, kSettings, {}, invalid, 0},
      {"100 % line rebate, max 100", {percentLine}, kSettings, {}, std::nullopt, 0},
      {"line rebates not allowed", {amountLine}, with({{"line_discount_allowed", false}}), {}, invalid, 0},
      {"line rebate above max", {amountLine}, with({{"line_discount_max", 49}}), {}, invalid, 0},
      {"line rebate at max", {amountLine}, with({{"line_discount_max", 50}}), {}, std::nullopt, 0},
      {"factor 0", {line(1, {}, {{"factor", 0}})}, kSettings, {}, "Unité de stock invalide.", 422},
      {"1.5 of a whole unit", {line(1.5)}, kSettings, {}, "Quantité de stock non entière.", 0},
      {"1.5 of a service", {line(1.5, {{"service", true}})}, kSettings, {}, std::nullopt, 0},
      {"1.5 of a half unit", {line(1.5, {}, {{"factor", 2}})}, kSettings, {}, std::nullopt, 0},
      {"two lines over stock", {tracked, tracked}, kSettings, {}, "Stock local insuffisant : Savon", 0},
      {"one line within stock", {tracked}, kSettings, {}, std::nullopt, 0},
      {"two lines over stock, sell_zero", {tracked, tracked}, with({{"sell_zero", true}}), {}, std::nullopt, 0},
      {"global 100.5 %", {line(1)}, kSettings, {{"discount", "100.5"}, {"discount_type", "percent"}},
       "Pourcentage invalide.", 0},
      {"global 100 %", {line(1)}, kSettings, {{"discount", "100"}, {"discount_type", "percent"}}, std::nullopt, 0},
      {"global rebate refused", {line(1)}, with({{"discount_allowed", false}}), {{"discount", "1"}},
       "Rabais non autorisé.", 0},
      {"negative global rebate", {line(1)}, kSettings, {{"discount", "-1"}}, "Rabais non autorisé.", 0},
      {"global rebate above net", {line(1)}, kSettings, {{"discount", "10.01"}}, "Rabais supérieur au montant.", 0},
  };
  for (const auto& c : cases) {
    Outcome got = outcome([&] { quote(c.lines, c.settings, c.request); });
    EXPECT_EQ(got.message, c.message) << c.name;
    if (c.message) {
      EXPECT_EQ(got.status, c.status) << c.name;
    }
  }
}

TEST(LocalSaleQuote, PricesTheBasketAndKeepsTheSettings) {
  BasketLine first = line(3, {}, {{"price", 10.006}});
  first.discountType = "percent";
  first.discount = 10;
  BasketLine second = line(2, {{"id", "8"}, {"name", "Riz"}}, {{"id", 4}, {"name", "Sac"}, {"price", 25}, {"factor", 5}});
  second.discount = 1.5;
  Json request = {{"client_id", 0}, {"discount", "10"}, {"discount_type", "percent"}};
  Json q = quote({first, second}, kSettings, request);

  EXPECT_EQ(q["offline"], true);
  EXPECT_EQ(q["receipt_footer"], "Merci");
  ASSERT_EQ(q["lines"].size(), 2u);
  // 10.006 rounds to 10.01; 3 × 10.01 = 30.03; 10 % = 3.00.
  EXPECT_EQ(q["lines"][0], (Json{{"product_id", 5}, {"unit_id", 1}, {"name", "Savon"}, {"unit", "Pièce"},
                                 {"quantity", 3.0}, {"stock_quantity", 3.0}, {"price", 10.01}, {"total", 30.03},
                                 {"discount", 3.0}}));
  EXPECT_EQ(q["lines"][1]["product_id"], 8);
  EXPECT_EQ(q["lines"][1]["stock_quantity"], 10.0);
  EXPECT_EQ(q["lines"][1]["total"], 50.0);
  // Net 80.03 - 4.50 = 75.53; 10 % = 7.553 → 7.55; discount 7.55 + 4.50.
  EXPECT_EQ(pick(q, {"subtotal", "discount", "total", "currency", "currency_label", "rate", "client_id",
                     "client_name", "company_name", "payment_modes_enabled"}),
            (Json{{"subtotal", 80.03}, {"discount", 12.05}, {"total", 67.98}, {"currency", "base"},
                  {"currency_label", "HTG"}, {"rate", 130.0}, {"client_id", 0}, {"client_name", "Client comptoir"},
                  {"company_name", "Boutique"}, {"payment_modes_enabled", true}}));

  // Dollars when every unit has a dollar price; labels and flags from the arguments.
  Json settings = kSettings;
  settings["usd_enabled"] = true;
  settings["company_name"] = "Ma boutique";
  settings.erase("rate");
  Json usd = offline_sales::localSaleQuote({line(1, {}, {{"usd", 2}})}, settings, {{"client_name", "Ana"}},
                                           "Boutique", false);
  EXPECT_EQ(pick(usd, {"currency", "currency_label", "rate", "total", "client_name", "company_name",
                       "payment_modes_enabled"}),
            (Json{{"currency", "usd"}, {"currency_label", "USD"}, {"rate", 1.0}, {"total", 2.0},
                  {"client_name", "Ana"}, {"company_name", "Ma boutique"}, {"payment_modes_enabled", false}}));
}

TEST(OfflinePayment, TakesOnlyAFullPaymentAlreadyReceived) {
  const Json quoteOn = {{"total", 100.0}, {"payment_modes_enabled", true}};
  const Json quoteOff = {{"total", 100.0}, {"payment_modes_enabled", false}};
  auto pay = [](int mode, Json cash, Json extra = Json::object()) {
    Json r = {{"payment_mode", mode}, {"cash", cash}, {"payment_reference", "REF-1"},
              {"bank", 0}, {"insurance", 0}, {"card", 0}};
    r.update(extra);
    return r;
  };
  const std::string offline =
      "Hors ligne : saisissez un règlement intégral déjà reçu. Le compte client nécessite Internet.";
  struct Case {
    const char* name;
    Json request;
    Json quote;
    bool nonCash;
    bool allowCredit;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {"cash in full", pay(0, "120"), quoteOn, true, false, std::nullopt},
      {"cash short", pay(0, 99.99), quoteOn, true, false, offline},
      {"cash short, credit allowed", pay(0, 50), quoteOn, true, true, std::nullopt},
      {"cash short, credit without non-cash", pay(0, 50), quoteOn, false, true, offline},
      {"negative amount", pay(0, -1), quoteOn, true, true, offline},
      {"client account", pay(6, 100), quoteOn, true, false, offline},
      {"card without non-cash", pay(2, 100, {{"card", 1}}), quoteOn, false, false, offline},
      {"card 0.004 over", pay(2, 100.004, {{"card", 1}}), quoteOn, true, false, std::nullopt},
      {"card 0.006 over", pay(2, 100.006, {{"card", 1}}), quoteOn, true, false,
       "Un règlement non espèces ne peut pas dépasser le total."},
      {"modes off", pay(2, 100, {{"card", 1}}), quoteOff, true, false, "Ces modes de règlement ne sont pas activés."},
      {"blank reference", pay(3, 100, {{"payment_reference", "  "}}), quoteOn, true, false,
       "Indiquez la référence du règlement reçu."},
      {"MonCash", pay(3, 100), quoteOn, true, false, std::nullopt},
      {"insurance without bank", pay(1, 100, {{"insurance", 2}}), quoteOn, true, false, "Sélectionnez la banque."},
      {"insurance without insurer", pay(1, 100, {{"bank", 2}}), quoteOn, true, false, "Sélectionnez l’assurance."},
      {"insurance", pay(1, 100, {{"bank", 2}, {"insurance", 3}}), quoteOn, true, false, std::nullopt},
      {"cheque without bank", pay(4, 100), quoteOn, true, false, "Sélectionnez la banque."},
      {"transfer", pay(5, 100, {{"bank", "7"}}), quoteOn, true, false, std::nullopt},
      {"card without type", pay(2, 100), quoteOn, true, false, "Sélectionnez le type de carte."},
  };
  for (const auto& c : cases) {
    Outcome got = outcome([&] {
      offline_sales::validateLocalReceivedPayment(c.request, c.quote, c.nonCash, c.allowCredit);
    });
    EXPECT_EQ(got.message, c.message) << c.name;
    if (c.message) {
      EXPECT_EQ(got.status, 0) << c.name;
    }
  }
}

}  // namespace

// The demo service's cash journal, as the finance journal screen reads it.
#include <gtest/gtest.h>

#include "tests/demo/demo_call.h"
#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

using demo_test::call;

// Reads a page of cash fund declarations, then saves an expense twice under one request key and
// counts it in that day's list. The first read also supplies the date for the save and for the
// expense list, so it has to come first. Both sends use the same unchanged JSON object, which is
// what makes the second one a repeat.
TEST(DemoFinanceTest, DeclarationsAndExpensesPageAndASaveIsRecordedOnce) {
  demo::Service service{demo::Settings{}};
  std::string cookie, csrf;
  call(service, cookie, csrf, "bootstrap", Json::object());
  call(service, cookie, csrf, "login", Json{{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}});
  ASSERT_TRUE(call(service, cookie, csrf, "select", Json{{"id", "shop-logo"}}).body.contains("company"));

  Json fund = {{"id", "shop-logo"}, {"kind", "fund"}, {"date", "2000-01-01"}, {"all_dates", true},
               {"offset", 0},       {"page_size", 3}};
  demo::Response page = call(service, cookie, csrf, "finance_list", fund);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body["rows"].size(), 3u);
  // A full page of 3 with "more" set means that at least a fourth declaration exists.
  EXPECT_TRUE(page.body["more"].get<bool>());
  EXPECT_EQ(page.body["currency"], "HTG");

  // The day is taken from the first listed row, cut to its ten date characters, and not from the
  // clock.
  const std::string today = page.body["rows"][0]["datefond"].get<std::string>().substr(0, 10);
  Json save = {{"id", "shop-logo"}, {"kind", "expense"}, {"operation", "save"}, {"date", today},
               {"record_id", 0},    {"source", nullptr},  {"revision", nullptr},  {"base", 80.0},
               {"usd", 0.0},        {"rate", 132.5},      {"name", "Taxi"},       {"note", ""},
               {"request_key", "finance:1:1"}};
  demo::Response saved = call(service, cookie, csrf, "finance_save", save);
  ASSERT_EQ(saved.status, 200);
  // The whole body is compared, so a repeat must return the first answer and not merely succeed.
  EXPECT_EQ(call(service, cookie, csrf, "finance_save", save).body, saved.body);
  Json expenses = {{"id", "shop-logo"}, {"kind", "expense"}, {"date", today}, {"all_dates", false},
                   {"offset", 0},       {"page_size", 100}};
  const Json rows = call(service, cookie, csrf, "finance_list", expenses).body["rows"];
  // Counting tells the cases apart: 0 would mean the expense was not recorded, 2 that the repeat
  // was recorded as well. It also relies on the demo data holding no other "Taxi" expense on that
  // day.
  int taxis = 0;
  for (const Json& row : rows) taxis += row["depense"] == "Taxi" ? 1 : 0;
  EXPECT_EQ(taxis, 1);
}

}  // namespace

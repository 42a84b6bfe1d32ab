// The demo service's petty cash, safes and expiries, as the financial tools
// read them: a movement recorded once per key, the top-up to the ceiling, a
// deposit into a safe tied to a register, and the three expiry groups.
#include <set>

#include <QDate>

#include <gtest/gtest.h>

#include "tests/demo/demo_call.h"
#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

// Holds a signed-in session with the shop open and runs the petty cash, safe and expiry tests on
// it. Each test builds its own Session, and with it its own service, cookie and token, then sends
// its requests through the member call, which adds the company id. The first two tests share a
// pattern: read a list, send the same save twice under one key, read again and compare the
// difference. They compare with what was read before, so they don't depend on the demo amounts.
struct Session {
  demo::Service service{demo::Settings{}};
  std::string cookie, csrf;
  // The three calls must keep this order, since each builds on the session left by the one before.
  // Their answers aren't checked here, so a failed sign-in shows up at a test's first check.
  Session() {
    call("bootstrap", Json::object());
    call("login", Json{{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}});
    call("select", Json{{"id", "shop-logo"}});
  }
  // Takes params by value, so adding the id leaves the caller's constant objects unchanged and
  // they can be sent again as they are.
  demo::Response call(const std::string& action, Json params) {
    params["id"] = "shop-logo";
    return demo_test::call(service, cookie, csrf, action, params);
  }
};

TEST(DemoFinancialTools, PettyCashRecordsAMovementOnceAndTopsUpToTheCeiling) {
  Session s;
  // The movement is saved and listed under this same date, so it falls within the list that is
  // read back.
  const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
  const Json list = {{"kind", "petty"}, {"search", ""}, {"offset", 0}, {"date", today}, {"page_size", 10}};
  const demo::Response first = s.call("tools_list", list);
  ASSERT_EQ(first.status, 200);
  EXPECT_FALSE(first.body["rows"].empty());
  EXPECT_TRUE(first.body["can_write"].get<bool>());
  EXPECT_FALSE(first.body["expense_labels"].empty());
  const double balance = first.body["balance"];
  const Json save = {{"kind", "petty"}, {"operation", "save"}, {"record_id", 0}, {"revision", nullptr},
                     {"name", "Taxi"},  {"base", 100.0},       {"usd", 0.0},     {"rate", 132.5},
                     {"note", ""},      {"date", today},       {"request_key", "tool:1:1"}};
  ASSERT_EQ(s.call("tools_save", save).status, 200);
  ASSERT_EQ(s.call("tools_save", save).status, 200);
  // Two sends of 100 under one key lower the balance by 100; if both had counted it would be 200
  // lower.
  EXPECT_EQ(s.call("tools_list", list).body["balance"].get<double>(), balance - 100);
  Json fill = save;
  fill["operation"] = "replenish";
  // The top-up is a request of its own, so it needs a key different from the expense's, although
  // the other fields are copied from it.
  fill["request_key"] = "tool:1:2";
  ASSERT_EQ(s.call("tools_save", fill).status, 200);
  const Json after = s.call("tools_list", list).body;
  // Both values come from the same answer, so the ceiling's amount needn't be known here.
  EXPECT_EQ(after["balance"], after["target"]);
}

TEST(DemoFinancialTools, ADepositIntoASafeTiedToARegisterShowsInItsHistory) {
  Session s;
  const Json safes = s.call("finance_list", {{"kind", "vault"}, {"search", ""}, {"offset", 0}}).body;
  ASSERT_GE(safes["rows"].size(), 2u);
  const Json history = {{"kind", "vault"}, {"record_id", 1}, {"offset", 0}, {"page_size", 5}};
  const Json before = s.call("finance_vault_history", history).body;
  EXPECT_EQ(before["rows"].size(), 5u);
  // Five rows and "more" mean the safe already had at least six movements, so the page stays full
  // after the deposit.
  EXPECT_TRUE(before["more"].get<bool>());
  ASSERT_FALSE(before["cash_registers"].empty());
  const Json deposit = {{"kind", "vault"},      {"record_id", 1},   {"date", "2026-12-19"}, {"operation", "deposit"},
                        {"base", 500.0},        {"usd", 0.0},       {"note", "Recette"},    {"cash_transfer", true},
                        {"cash_register_id", 7}, {"payment_mode", 0}, {"bank", 0},          {"insurance", 0},
                        {"card", 0},            {"payment_reference", ""}, {"request_key", "finance:1:3"}};
  ASSERT_EQ(s.call("finance_save", deposit).status, 200);
  ASSERT_EQ(s.call("finance_save", deposit).status, 200);
  const Json after = s.call("finance_vault_history", history).body;
  // Compares total_count because the number of rows is held at the page size of 5 and couldn't
  // show the addition.
  EXPECT_EQ(after["total_count"].get<int>(), before["total_count"].get<int>() + 1);
  // The deposit is expected at the top of the history, and the register sent as id 7 comes back by
  // name.
  EXPECT_EQ(after["rows"][0]["cash_register_name"], "Caisse 2");
  EXPECT_EQ(after["vault"]["montantgdes"].get<double>(), before["vault"]["montantgdes"].get<double>() + 500);
}

TEST(DemoFinancialTools, ExpiriesComeInThreeGroupsWithTheirCounts) {
  Session s;
  const Json reply = s.call("tools_list", {{"kind", "expiry"}, {"search", ""}, {"offset", 0}, {"web_expiry", true}}).body;
  std::set<std::string> groups;
  for (const Json& row : reply["rows"]) groups.insert(row["group"].get<std::string>());
  // Comparing whole sets fails on a missing group and on an unexpected one alike; repeated rows of
  // a group collapse into one entry.
  EXPECT_EQ(groups, (std::set<std::string>{"product", "material", "lifespan"}));
  EXPECT_EQ(reply["counts"].size(), 3u);
  EXPECT_FALSE(reply["logistics_only"].get<bool>());
}

}  // namespace

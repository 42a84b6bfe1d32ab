// The demo service's cycles and payments reports and the agenda's saves, as
// the report screen and the record editor use them.
#include <gtest/gtest.h>

#include "tests/demo/demo_call.h"
#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

// Every request but the sign-in's names the open company.
demo::Response call(demo::Service& service, std::string& cookie, std::string& csrf, const std::string& action,
                    Json params) {
  // The params are taken by value, so adding the id leaves the caller's const Json untouched and
  // the same request can be sent again. A select keeps the id its caller gave.
  if (action != "bootstrap" && action != "login" && action != "select") params["id"] = "shop-logo";
  return demo_test::call(service, cookie, csrf, action, params);
}

// The test counts the cycles of one month, adds one, deletes another and counts again after each
// step. It then saves a task, reads one day of payments and looks up clients and products, all in
// the same signed-in session.
TEST(DemoReportsTest, AMonthOfCyclesChangesOnceAndADayOfPayments) {
  demo::Service service{demo::Settings{}};
  std::string cookie, csrf;
  call(service, cookie, csrf, "bootstrap", Json::object());
  call(service, cookie, csrf, "login", Json{{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}});
  ASSERT_TRUE(call(service, cookie, csrf, "select", Json{{"id", "shop-logo"}}).body.contains("company"));

  // The cycle created below is dated 2026-12-28, inside this range, so it must show in the list.
  // The counts are row counts of one page, so the month has to fit in the 100 rows asked for.
  const Json month = {{"kind", "cycles"}, {"web_cycles", true}, {"date", ""}, {"from", "2026-12-01"},
                      {"until", "2027-01-01"}, {"offset", 0}, {"page_size", 100}};
  demo::Response list = call(service, cookie, csrf, "tools_list", month);
  ASSERT_EQ(list.status, 200);
  const std::size_t before = list.body["rows"].size();
  ASSERT_GT(before, 0u);
  EXPECT_TRUE(list.body.contains("server_now"));
  // The first row is copied before the new cycle exists, so the later delete is aimed at a cycle
  // that was already there, wherever the new one is sorted.
  const Json first = list.body["rows"][0];

  const Json create = {{"kind", "cycles"}, {"operation", "web_cycle_save"}, {"client_id", 1}, {"product_id", 202},
                       {"days", 30}, {"date", "2026-12-28"}, {"note", ""}, {"request_key", "tool:1:1"}};
  ASSERT_EQ(call(service, cookie, csrf, "tools_save", create).status, 200);
  ASSERT_EQ(call(service, cookie, csrf, "tools_save", create).status, 200);  // the same key: one cycle
  EXPECT_EQ(call(service, cookie, csrf, "tools_list", month).body["rows"].size(), before + 1);
  // Only the day was sent when the cycle was saved; the service gives it back with the time 09:00
  // added.
  Json last = {{"kind", "cycles"}, {"web_cycles", true}, {"client_id", 1}, {"page_size", 1}};
  EXPECT_EQ(call(service, cookie, csrf, "tools_list", last).body["cycle_last_date"], "2026-12-28 09:00");

  // The delete needs both the id and the revision of the row as it was listed.
  const Json remove = {{"kind", "cycles"}, {"operation", "delete"}, {"record_id", first["id"]},
                       {"revision", first["revision"]}, {"request_key", "tool:1:2"}};
  ASSERT_EQ(call(service, cookie, csrf, "tools_save", remove).status, 200);
  // One cycle added and one removed brings the month back to its first count: before + 1 - 1.
  EXPECT_EQ(call(service, cookie, csrf, "tools_list", month).body["rows"].size(), before);
  // With a new key the delete is not answered as a repeat. The cycle is already gone, so the
  // service reports a conflict.
  Json again = remove;
  again["request_key"] = "tool:1:3";
  EXPECT_EQ(call(service, cookie, csrf, "tools_save", again).status, 409);

  const Json task = {{"kind", "tasks"}, {"web_tasks", true}, {"operation", "save"}, {"record_id", 0},
                     {"request_key", "tool:1:4"}};
  EXPECT_EQ(call(service, cookie, csrf, "tools_save", task).status, 200);

  // The report comes as groups, each holding its own interventions and payments, beside a summary
  // for the whole reply.
  demo::Response day = call(service, cookie, csrf, "tools_list",
                            Json{{"kind", "payments"}, {"web_payments", true}, {"date", "2026-12-19"}, {"offset", 0}, {"page_size", 100}});
  ASSERT_EQ(day.status, 200);
  ASSERT_FALSE(day.body["groups"].empty());
  EXPECT_FALSE(day.body["groups"][0]["interventions"].empty());
  // Only the first ten characters are compared, which are the day; a time after them does not
  // matter.
  EXPECT_EQ(day.body["groups"][0]["payments"][0]["datepaiement"].get<std::string>().substr(0, 10), "2026-12-19");
  EXPECT_GT(day.body["summary"]["total"].get<double>(), 0.0);

  // An empty search must still offer rows to choose from, for both kinds of record.
  for (const char* entity : {"client", "product"}) {
    demo::Response found = call(service, cookie, csrf, "tools_lookup",
                                Json{{"kind", "cycles"}, {"entity", entity}, {"search", ""}, {"offset", 0}});
    EXPECT_FALSE(found.body["rows"].empty()) << entity;
  }
}

}  // namespace

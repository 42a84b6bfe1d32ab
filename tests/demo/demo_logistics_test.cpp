// The demo service's equipment and inventory, as the equipment page and the
// inventory report read them.
#include <gtest/gtest.h>

#include "tests/demo/demo_call.h"
#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

// Every request but the sign-in's names the open company.
demo::Response call(demo::Service& service, std::string& cookie, std::string& csrf, const std::string& action,
                    Json params) {
  // Bootstrap and login come before a company is chosen, so they go out without an id. The
  // parameters are a copy, so the constant requests below stay unchanged between sends.
  if (action != "bootstrap" && action != "login") params["id"] = "shop-logo";
  return demo_test::call(service, cookie, csrf, action, params);
}

// Adds one piece of equipment with a repeated save, pages through the usage of another, then
// compares today's inventory with a past day's. Each part only needs the session opened at the
// start, but the equipment count must be read before the save.
TEST(DemoLogisticsTest, EquipmentSavesOncePerKeyAndInventoryOfTodayAndAPastDay) {
  demo::Service service{demo::Settings{}};
  std::string cookie, csrf;
  call(service, cookie, csrf, "bootstrap", Json::object());
  call(service, cookie, csrf, "login", Json{{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}});
  ASSERT_TRUE(call(service, cookie, csrf, "select", Json{{"id", "shop-logo"}}).body.contains("company"));

  const Json list = {{"kind", "logistics"}, {"web_logistics", true}, {"search", ""}, {"offset", 0}, {"page_size", 100}};
  demo::Response page = call(service, cookie, csrf, "tools_list", list);
  ASSERT_EQ(page.status, 200);
  // Kept as the starting point, so the check after the save needs no fixed total; the page size of
  // 100 leaves room for the added row.
  const std::size_t before = page.body["rows"].size();
  EXPECT_GE(before, 5u);
  EXPECT_EQ(page.body["can_add"], true);

  const Json save = {{"operation", "save"}, {"record_id", 0}, {"name", "Escabeau"}, {"kind", "logistics"},
                     {"request_key", "tool:1:1"}};
  EXPECT_EQ(call(service, cookie, csrf, "tools_save", save).status, 200);
  // Same object and same key as the line above: it must succeed, yet the list below grows by one
  // and not by two.
  EXPECT_EQ(call(service, cookie, csrf, "tools_save", save).status, 200);
  EXPECT_EQ(call(service, cookie, csrf, "tools_list", list).body["rows"].size(), before + 1);

  const Json history = {{"kind", "logistics"}, {"record_id", 2}, {"offset", 0}, {"page_size", 6}};
  demo::Response usage = call(service, cookie, csrf, "tools_history", history);
  // A full page of 6 together with "more" means that this equipment has at least seven uses.
  EXPECT_EQ(usage.body["rows"].size(), 6u);
  EXPECT_EQ(usage.body["more"], true);
  EXPECT_TRUE(usage.body["record"].is_object());

  // Sends no date, and the service takes that as today.
  demo::Response today = call(service, cookie, csrf, "tools_list", Json{{"kind", "movements"}, {"search", ""}});
  EXPECT_EQ(today.body["is_today"], true);
  // The "ecart" field belongs to today's report only; the past day checked below comes without it.
  EXPECT_TRUE(today.body["rows"][0].contains("ecart"));
  demo::Response past =
      call(service, cookie, csrf, "tools_list", Json{{"kind", "movements"}, {"date", "2026-03-15"}, {"search", ""}});
  EXPECT_EQ(past.body["is_today"], false);
  // The answer repeats the requested day, so the reader can tell which day the rows stand for.
  EXPECT_EQ(past.body["date"], "2026-03-15");
  EXPECT_FALSE(past.body["rows"][0].contains("ecart"));
}

}  // namespace

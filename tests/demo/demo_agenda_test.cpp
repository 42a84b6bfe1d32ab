// The demo service's agenda, as the reschedule dialog and the planning read it.
#include <gtest/gtest.h>

#include "tests/demo/demo_call.h"
#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

using demo_test::call;

// Signs in, then reads one responsible's day, a whole month page by page and a name lookup, all
// from one in-process service. The calls share the cookie and csrf strings, which demo_test::call
// rewrites from the answers, so bootstrap, login and select must run in that order. The day's
// parameters are kept in one object, changed a field at a time between requests.
TEST(DemoAgendaTest, AResponsiblesDayTheMonthAndTheResponsibles) {
  demo::Service service{demo::Settings{}};
  std::string cookie, csrf;
  call(service, cookie, csrf, "bootstrap", Json::object());
  call(service, cookie, csrf, "login", Json{{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}});
  const Json day = {{"kind", "tasks"}, {"date", "2026-12-16"}, {"responsible_id", 7}, {"offset", 0}, {"page_size", 100}};
  Json params = day;
  params["id"] = "shop-demo";
  // Must run before the select below: the session is signed in but has chosen nothing, which is
  // the state this 403 stands for.
  EXPECT_EQ(call(service, cookie, csrf, "tools_list", params).status, 403) << "no company open";

  ASSERT_TRUE(call(service, cookie, csrf, "select", Json{{"id", "shop-logo"}}).body.contains("company"));
  params["id"] = "shop-logo";
  demo::Response page = call(service, cookie, csrf, "tools_list", params);
  ASSERT_EQ(page.status, 200);
  // Without this check an empty page would let the loop below pass having compared nothing.
  ASSERT_FALSE(page.body["rows"].empty());
  for (const Json& row : page.body["rows"]) {
    EXPECT_EQ(row["values"]["idDocteur"], 7);
    EXPECT_EQ(row["values"]["date_heure"].get<std::string>().substr(0, 10), "2026-12-16");
  }
  EXPECT_FALSE(page.body["more"].get<bool>());
  // A null responsible gives an empty list, not the tasks of everybody.
  params["responsible_id"] = nullptr;
  EXPECT_TRUE(call(service, cookie, csrf, "tools_list", params).body["rows"].empty());

  // The planning's month, in pages, with an early and a late visit every open day.
  Json month = {{"id", "shop-logo"}, {"kind", "tasks"}, {"web_tasks", true}, {"from", "2026-12-01"},
                {"until", "2027-01-01"}, {"offset", 0}};
  // Counts rows, not pages, and doubles as the next offset: after a first page of 100 rows the
  // second request starts at offset 100.
  std::size_t rows = 0;
  bool more = true;
  while (more) {
    demo::Response reply = call(service, cookie, csrf, "tools_list", month);
    ASSERT_EQ(reply.status, 200);
    // An empty page would leave the offset where it was, so with "more" still true the loop would
    // ask for the same page forever; the assertion ends the test instead.
    ASSERT_FALSE(reply.body["rows"].empty());
    rows += reply.body["rows"].size();
    more = reply.body["more"].get<bool>();
    month["offset"] = rows;
    EXPECT_EQ(reply.body["can_write"], true);
  }
  EXPECT_GT(rows, 150u);

  demo::Response found = call(service, cookie, csrf, "tools_lookup",
                              Json{{"id", "shop-logo"}, {"kind", "events"}, {"entity", "responsible"},
                                   {"search", "anne"}, {"offset", 0}});
  ASSERT_EQ(found.status, 200);
  ASSERT_EQ(found.body["rows"].size(), 1u);
  EXPECT_EQ(found.body["rows"][0]["name"], "Dr Anne Pierre");
  EXPECT_FALSE(found.body["more"].get<bool>());
}

}  // namespace

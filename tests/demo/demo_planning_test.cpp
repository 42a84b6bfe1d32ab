// The demo service's events report and agenda changes, as the planning and
// the events report read them.
#include <gtest/gtest.h>

#include "tools/demo_service/demo_planning.h"

namespace {

using demo::Json;

// Drives the planning part of the demo service directly, without session, cookie or token.
// Requests go through two functions: handles says whether this part takes an action with the given
// parameters, and answer produces the reply, so the test asserts the first before relying on the
// second. An event read from the day's report is moved by a save, then looked for in the month's
// task list, which shows that both views draw on the same records.
TEST(DemoPlanningTest, EventsOfADaySavesShownInTheAgendaAndLookups) {
  Json list = {{"kind", "events"}, {"web_events", true}, {"date", "2026-12-16"}, {"product_ids", Json::array()},
               {"client_id", 0},   {"offset", 0},        {"page_size", 100}};
  ASSERT_TRUE(demo::planning::handles("tools_list", list));
  const Json day = demo::planning::answer("tools_list", list).body;
  ASSERT_FALSE(day["rows"].empty());
  EXPECT_TRUE(day.contains("server_now"));
  // Holds because the whole day fits in one page of 100; on a longer day the total would exceed
  // the rows returned.
  EXPECT_EQ(day["total_count"], day["rows"].size());
  const Json first = day["rows"][0];
  EXPECT_EQ(first["actions"], Json::array({"web_status"}));
  EXPECT_EQ(first["values"]["date_heure"].get<std::string>().substr(0, 10), "2026-12-16");

  // A move saved as a cycle shows in the agenda's own month list.
  const Json move = {{"kind", "cycles"}, {"operation", "web_reschedule"}, {"record_id", first["id"]},
                     {"revision", "r1"},  {"start", "2026-12-16 15:00"},   {"end", "2026-12-16 15:30"},
                     {"responsible_id", 7}, {"request_key", "tool:1:2"}};
  // The id comes from the "events" list, is saved under "cycles" and is searched for under
  // "tasks", so it must name the same visit in all three.
  ASSERT_TRUE(demo::planning::handles("tools_save", move));
  EXPECT_EQ(demo::planning::answer("tools_save", move).body["saved"], true);
  Json month = {{"kind", "tasks"}, {"web_tasks", true}, {"from", "2026-12-01"}, {"until", "2027-01-01"}, {"offset", 0}};
  ASSERT_TRUE(demo::planning::handles("tools_list", month));
  bool moved = false;
  // Reads on to the last page even after a match; moved keeps its value once it is true.
  for (bool more = true; more;) {
    const Json page = demo::planning::answer("tools_list", month).body;
    for (const Json& row : page["rows"])
      moved = moved || (row["id"] == first["id"] && row["values"]["date_heure"] == "2026-12-16 15:00");
    more = page["more"] == true;
    // Advances by the rows received, so pages neither overlap nor leave gaps whatever their size.
    month["offset"] = month["offset"].get<int>() + static_cast<int>(page["rows"].size());
  }
  EXPECT_TRUE(moved);

  const Json clients = {{"kind", "events"}, {"entity", "client"}, {"search", "mar"}, {"offset", 0}};
  ASSERT_TRUE(demo::planning::handles("tools_lookup", clients));
  const Json found = demo::planning::answer("tools_lookup", clients).body["rows"];
  ASSERT_EQ(found.size(), 2u);
  // The kind alone doesn't decide: the same lookup for a responsible is declined here, although
  // the full service does answer it.
  EXPECT_FALSE(demo::planning::handles("tools_lookup", Json{{"kind", "events"}, {"entity", "responsible"}}));
}

}  // namespace

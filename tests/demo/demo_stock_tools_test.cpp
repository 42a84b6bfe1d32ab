// The demo service's stock tools, as the stock tools page reads them.
#include <gtest/gtest.h>

#include "tests/demo/demo_call.h"
#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

// Keeps the service, the cookie and the token together for one test, so that each call goes on
// with the session the earlier ones set up. Nothing is signed in yet: the test does that itself.
struct Client {
  demo::Service service{demo::Settings{}};
  std::string cookie, csrf;
  demo::Response call(const std::string& action, Json params) {
    return demo_test::call(service, cookie, csrf, action, params);
  }
};

// Builds the params of a tools_list request. The extra fields are merged last, so they win over
// the defaults: a page_size of 100 replaces the 10, while a new field such as status is simply
// added.
Json list(const char* kind, Json extra = Json::object()) {
  Json params = {{"id", "shop-demo"}, {"kind", kind}, {"search", ""}, {"date", ""}, {"offset", 0}, {"page_size", 10}};
  params.update(extra);
  return params;
}

// After signing in, the test reads two lists, then takes one loss from draft to confirmed. The
// product and the unit come from lookups, and each later step uses the id and revision that the
// service returned.
TEST(DemoStockToolsTest, ListsLooksUpAndRecordsEachChangeOnce) {
  Client c;
  c.call("bootstrap", Json::object());
  c.call("login", Json{{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}});
  c.call("select", Json{{"id", "shop-demo"}, {"password", "boutique2026"}});

  const Json low = c.call("tools_list", list("low", {{"page_size", 100}, {"web_low", true}})).body;
  ASSERT_TRUE(low["rows"].is_array());
  EXPECT_FALSE(low["rows"].empty());
  EXPECT_TRUE(low["can_write"].get<bool>());
  const Json cash = c.call("tools_list", list("cashloss", {{"web_cashloss", true}})).body;
  EXPECT_TRUE(cash["summary"].is_object());
  // The total equals the rows of this reply, so the cash losses are expected to fit on one page of
  // 10.
  EXPECT_EQ(cash["total_count"], cash["rows"].size());
  EXPECT_TRUE(cash["rows"][0]["actions"].is_array());

  const Json products = c.call("tools_lookup", Json{{"id", "shop-demo"}, {"kind", "loss"}, {"entity", "product"},
                                                    {"search", "Riz"}, {"offset", 0}})
                            .body;
  ASSERT_FALSE(products["rows"].empty());
  const Json product = products["rows"][0];
  // The units are asked for by product, so the product lookup has to come first.
  const Json units = c.call("tools_lookup", Json{{"id", "shop-demo"}, {"kind", "loss"}, {"entity", "unit"},
                                                 {"product_id", product["id"]}})
                         .body["rows"];
  ASSERT_FALSE(units.empty());

  // The drafts are counted before the save; the list is paged, so this count is never above 10.
  const std::size_t drafts = c.call("tools_list", list("loss", {{"status", "draft"}})).body["rows"].size();
  Json save = {{"id", "shop-demo"}, {"kind", "loss"}, {"operation", "draft"}, {"product_id", product["id"]},
               {"unit_id", units[0]["id"]}, {"quantity", 2.0}, {"direction", "loss"}, {"note", "casse"},
               {"request_key", "tool:1:1"}};
  const demo::Response saved = c.call("tools_save", save);
  ASSERT_EQ(saved.status, 200) << saved.body.dump();
  EXPECT_EQ(c.call("tools_save", save).body, saved.body) << "the same key is answered the same way";
  const Json after = c.call("tools_list", list("loss", {{"status", "draft"}})).body["rows"];
  // The page limit caps the count. With 3 drafts before, 4 are expected; with a full page of 10,
  // it stays 10 and not 11.
  EXPECT_EQ(after.size(), std::min<std::size_t>(drafts + 1, 10));
  // The new draft is expected at the top of the list. The confirmation below relies on that, as it
  // takes its id and revision from row 0.
  EXPECT_EQ(after[0]["title"], product["name"]);
  EXPECT_EQ(after[0]["values"]["raison"], "casse");

  // Confirming moves the draft to the history, where it can be reopened.
  Json confirm = {{"id", "shop-demo"}, {"kind", "loss"}, {"operation", "confirm"}, {"record_id", after[0]["id"]},
                  {"revision", after[0]["revision"]}, {"unit_id", 0}, {"quantity", 0.0}, {"direction", "loss"},
                  {"note", "casse"}, {"request_key", "tool:1:2"}};
  // The draft is named by its id and revision. The unit and quantity are sent as 0 here, and the
  // confirmation must still be accepted.
  ASSERT_EQ(c.call("tools_save", confirm).status, 200);
  const Json history = c.call("tools_list", list("loss", {{"status", "confirmed"}})).body["rows"];
  ASSERT_FALSE(history.empty());
  // The id is unchanged, so the draft itself moved to the history and was not copied there.
  EXPECT_EQ(history[0]["id"], after[0]["id"]);
  EXPECT_EQ(history[0]["actions"], Json::array({"reopen"}));
  // A stale revision is refused.
  confirm["request_key"] = "tool:1:3";
  // The key is new, so this is not answered as a repeat. The revision is the one from before the
  // confirmation, which is why it conflicts.
  EXPECT_EQ(c.call("tools_save", confirm).status, 409);
}

}  // namespace

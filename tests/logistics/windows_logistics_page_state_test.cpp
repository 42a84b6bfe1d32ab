/*
 * Drives the state of the equipment page without its widgets: restoring, searching, paging, and
 * saving through a stored request. send() completes the form's fields and keeps them in the store
 * record until the service accepts or definitively refuses them; while a request is kept, the page
 * is locked. A page must be restored before use, since that is when it reads the kept request and
 * loads its first list. The row helpers are static and are tested on plain Json without a service.
 */
#include "app/stock_tools/windows_logistics_page_state.h"

#include <chrono>

#include <gtest/gtest.h>

#include "tests/logistics/logistics_fixture.h"

namespace {

using namespace std::chrono_literals;
using test_support::await;
using test_support::FakeReply;
using test_support::until;

class LogisticsPageTest : public logistics_test::LogisticsTest {
 protected:
  // Set before each test body, because open() already asks for a list. Tests that need other rows
  // or a failure replace it later.
  void SetUp() override { answer("tools_list", Json{{"rows", Json::array()}, {"can_add", true}}); }
  // A restored page with its first list.
  void open(WindowsLogisticsPageState& page) {
    // Restoring sends one tools_list of its own, so request counts include it unless the log is
    // cleared afterwards.
    await(page.restore());
    ASSERT_TRUE(page.restored());
  }
};

// Each keystroke starts the pause anew: 449 ms after the first letter nothing has been sent,
// because only 249 ms have passed since the last. One more millisecond sends a single request with
// the full text.
TEST_F(LogisticsPageTest, SearchWaitsForThePauseAndScanForEnter) {
  WindowsLogisticsPageState page(api);
  open(page);
  await(page.next());  // no "more": stays at 0
  service.clearRequests();
  page.setSearch("a");
  app_timer::advance(100ms);
  page.setSearch("ab");
  app_timer::advance(100ms);
  page.setSearch("abc");
  app_timer::advance(249ms);
  EXPECT_EQ(sent("tools_list"), 0u);
  app_timer::advance(1ms);
  ASSERT_TRUE(until([&] { return !page.busy() && sent("tools_list") == 1; }));
  const Json body = lastBody("tools_list");
  EXPECT_EQ(body["search"], "abc");
  EXPECT_EQ(body["offset"], 0);
  EXPECT_EQ(body["page_size"], 100);
  EXPECT_EQ(body["material_type"], 1);
  EXPECT_EQ(body["scan"], false);

  // In scan mode typing starts no pause, so even a full second sends nothing and submit() alone
  // starts the load.
  page.setScan(true);
  page.setSearch("4006");
  EXPECT_FALSE(page.pausing());
  app_timer::advance(1s);
  EXPECT_EQ(sent("tools_list"), 1u);
  await(page.submit());
  EXPECT_EQ(sent("tools_list"), 2u);
  EXPECT_EQ(lastBody("tools_list")["scan"], true);
  EXPECT_EQ(lastBody("tools_list")["search"], "4006");
}

// The older load gets the held answer and the newer one is answered first. When the old rows come
// in at last, they must neither replace the new ones nor touch busy.
TEST_F(LogisticsPageTest, OnlyTheLatestLoadChangesRowsAndBusy) {
  WindowsLogisticsPageState page(api);
  open(page);
  service.reply("tools_list", FakeReply::json(Json{{"rows", Json::array({Json{{"title", "Vieux"}}})}}).hold());
  service.reply("tools_list", FakeReply::json(Json{{"rows", Json::array({Json{{"title", "Neuf"}}})}}));
  page.load();
  // Counts the list from open() as well. Waiting here makes sure the held answer belongs to the
  // older load.
  ASSERT_TRUE(service.waitForRequests(2));
  page.load();
  ASSERT_TRUE(until([&] { return !page.busy(); }));
  ASSERT_EQ(page.rows().size(), 1u);
  service.release();
  ASSERT_TRUE(until([&] { return service.answered() >= 3; }));
  // The answer has left the service but may not be handled yet, so the event loop runs a few turns
  // before the check.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(WindowsLogisticsPageState::name(page.rows()[0]), "Neuf");
  EXPECT_FALSE(page.busy());
}

// Groups keep the order in which their category first appears, and hold row indexes. Rows 0 and 2
// share "B" although "A" stands between them. The category may come from the values or from the
// row itself.
TEST(LogisticsRows, GroupsByFirstOccurrenceOfTheCategory) {
  const Json rows = Json::array({Json{{"values", {{"categoriemateriel", "B"}, {"materiel", "b1"}}}},
                                 Json{{"category", "A"}, {"title", "a1"}},
                                 Json{{"values", {{"categoriemateriel", "B"}, {"materiel", "b2"}}}},
                                 Json{{"values", Json::object()}}});
  const auto groups = WindowsLogisticsPageState::groups(rows);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].heading, "B");
  EXPECT_EQ(groups[0].rows, (std::vector<int>{0, 2}));
  EXPECT_EQ(groups[1].heading, "A");
  EXPECT_EQ(groups[2].heading, "Aucune catégorie");
}

TEST(LogisticsRows, NameLocationAndLifespanLines) {
  // A row without "values" stands for its own values.
  const Json bare = {{"materiel", "Chaise"}, {"localisationmateriel", "Salle 2"}};
  EXPECT_EQ(WindowsLogisticsPageState::name(bare), "Chaise");
  EXPECT_EQ(WindowsLogisticsPageState::location(bare), "Salle 2");
  EXPECT_EQ(WindowsLogisticsPageState::name(Json{{"title", "Gants"}, {"values", Json::object()}}), "Gants");
  // The row's own last_location goes before the one among its values.
  EXPECT_EQ(WindowsLogisticsPageState::location(Json{{"last_location", "Cour"}, {"values", {{"last_location", "X"}}}}),
            "Cour");

  struct Case {
    Json days;
    const char* expiry;
    const char* shown;
  };
  // A positive number of days wins over the expiry date, also when it comes as text. Zero, a word
  // or no days at all fall back to the date, and the dates 1970-01-01 and 0000-00-00 count as
  // none.
  const Case cases[] = {
      {30, "2027-05-01", "30 Jour(s)"},     {"12", "", "12 Jour(s)"},        {0, "2027-05-01", "2027-05-01"},
      {"bientôt", "2027-05-01", "2027-05-01"}, {nullptr, "2027-05-01", "2027-05-01"}, {nullptr, "1970-01-01", ""},
      {nullptr, "0000-00-00", ""},          {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    Json values = {{"expirationmateriel", c.expiry}};
    // Null days stand for a row without the field, so the key is left out instead of being set to
    // null.
    if (!c.days.is_null()) values["dureedeviemateriel"] = c.days;
    EXPECT_EQ(WindowsLogisticsPageState::lifespan(Json{{"values", values}}), QString::fromUtf8(c.shown)) << c.days.dump();
  }
}

// "save" allows editing too, while "use" alone does not. A row without actions cannot be edited.
TEST(LogisticsRows, ActionsDecideEditAndUse) {
  const Json useOnly = {{"actions", {"use"}}};
  EXPECT_FALSE(WindowsLogisticsPageState::canEdit(useOnly));
  EXPECT_TRUE(WindowsLogisticsPageState::mayUse(useOnly));
  EXPECT_TRUE(WindowsLogisticsPageState::canEdit(Json{{"actions", {"save"}}}));
  EXPECT_FALSE(WindowsLogisticsPageState::canEdit(Json::object()));
}

// A 503 leaves open whether the save took effect, so the request stays stored with its key and
// locks the page, also for a page opened later.
TEST_F(LogisticsPageTest, AKeptFailureStaysPendingAndResumesWithTheSameKey) {
  Json key;
  {
    WindowsLogisticsPageState page(api);
    open(page);
    EXPECT_TRUE(page.canAdd());
    service.reply("tools_save", FakeReply::json(Json{{"error", "Panne"}}, 503));
    // send() passes the failure on to its caller, but only after the request has been kept.
    EXPECT_ANY_THROW(await(page.send(Json{{"operation", "save"}, {"name", "Table"}})));
    const Json stored = record();
    ASSERT_TRUE(stored["pending"].is_object());
    key = stored["pending"]["request_key"];
    EXPECT_EQ(key.get<std::string>().rfind("tool:", 0), 0u);
    // The form gave only the operation and the name; send() added the kind, the web flag and the
    // key before storing.
    EXPECT_EQ(stored["pending"]["kind"], "logistics");
    EXPECT_EQ(stored["pending"]["web_logistics"], true);
    EXPECT_TRUE(page.locked());
    EXPECT_TRUE(page.error().has_value());
  }
  // Reopened: locked, nothing sent in the background, "Reprendre" sends it once.
  service.clearRequests();
  WindowsLogisticsPageState page(api);
  open(page);
  EXPECT_TRUE(page.pending().has_value());
  EXPECT_TRUE(page.locked());
  EXPECT_FALSE(page.canAdd());
  EXPECT_FALSE(page.canNext());
  EXPECT_TRUE(page.canResume());
  EXPECT_EQ(sent("tools_save"), 0u);
  // A new form while one waits sends the waiting request instead.
  answer("tools_save", Json{{"ok", true}});
  // The form named "Autre" is not sent: the waiting "Table" goes out under its old key, and its
  // success empties the record and lifts the lock.
  await(page.send(Json{{"operation", "save"}, {"name", "Autre"}}));
  ASSERT_EQ(sent("tools_save"), 1u);
  EXPECT_EQ(lastBody("tools_save")["request_key"], key);
  EXPECT_EQ(lastBody("tools_save")["name"], "Table");
  EXPECT_EQ(record(), Json::object());
  EXPECT_FALSE(page.locked());
  EXPECT_EQ(sent("tools_list"), 2u);  // the reload after the success
}

// The request is put into the store by hand, so its key is known exactly and must come back
// unchanged.
TEST_F(LogisticsPageTest, ResumeSendsThePendingRequestOnce) {
  store(Json{{"pending", {{"operation", "use"}, {"request_key", "tool:1:2"}}}});
  WindowsLogisticsPageState page(api);
  open(page);
  answer("tools_save", Json{{"ok", true}});
  await(page.resume());
  EXPECT_EQ(sent("tools_save"), 1u);
  EXPECT_EQ(lastBody("tools_save")["request_key"], "tool:1:2");
  EXPECT_FALSE(page.pending().has_value());
  EXPECT_FALSE(page.busy());
}

// With these statuses the service has given its final answer, so nothing is kept and the page
// unlocks. The emptied record also lets the next turn of the loop open a fresh, unlocked page.
TEST_F(LogisticsPageTest, DefinitiveRefusalsEmptyTheRecord) {
  for (int status : {400, 401, 403, 409, 422}) {
    WindowsLogisticsPageState page(api);
    open(page);
    answer("tools_save", Json{{"error", "Refusé"}}, status);
    EXPECT_ANY_THROW(await(page.send(Json{{"operation", "save"}})));
    EXPECT_EQ(record(), Json::object()) << status;
    EXPECT_FALSE(page.locked()) << status;
    EXPECT_TRUE(page.error().value_or("").startsWith("Refusé")) << status;
  }
}

// From 99900 one page of 100 leads to 100000, the last offset allowed. The service still reports
// more rows there, yet canNext() is false, and going back returns to 99900.
TEST_F(LogisticsPageTest, PagingStopsAtTheCeiling) {
  answer("tools_list", Json{{"rows", Json::array()}, {"more", true}});
  WindowsLogisticsPageState page(api);
  open(page);
  EXPECT_FALSE(page.canPrevious());
  page.setOffset(99900);
  await(page.next());
  EXPECT_EQ(lastBody("tools_list")["offset"], 100000);
  EXPECT_TRUE(page.more());
  EXPECT_FALSE(page.canNext());
  await(page.previous());
  EXPECT_EQ(lastBody("tools_list")["offset"], 99900);
}

TEST_F(LogisticsPageTest, AFailedLoadHidesTheAddButton) {
  WindowsLogisticsPageState page(api);
  open(page);
  EXPECT_TRUE(page.showsAdd());
  answer("tools_list", Json{{"error", "Service en panne"}}, 500);
  // Unlike send(), load() does not throw on a failure: it empties the rows and leaves the message
  // in error().
  await(page.load());
  EXPECT_FALSE(page.showsAdd());
  EXPECT_TRUE(page.rows().empty());
  EXPECT_TRUE(page.error().value_or("").startsWith("Service en panne"));
}

}  // namespace

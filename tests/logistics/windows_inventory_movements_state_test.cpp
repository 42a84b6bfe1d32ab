/*
 * Drives the state of the inventory page without its widgets, against queued or fixed answers of
 * the fake service. A load sends the chosen date and search, and its answer feeds the date line,
 * the columns, the cell texts and the totals. The tests cover which date wins, how numbers turn
 * into text, and what the page shows when the list is empty or fails. The search pause runs on
 * manual timers, so a test must advance them before a typed search is sent.
 */
#include "app/stock_tools/windows_inventory_movements_state.h"

#include <chrono>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "tests/logistics/logistics_fixture.h"

namespace {

using namespace std::chrono_literals;
using test_support::await;
using test_support::FakeReply;
using test_support::until;
using State = WindowsInventoryMovementsState;

class InventoryTest : public logistics_test::LogisticsTest {
 protected:
  // Fixes today at 20 April 2026, the day the picker starts from while no other date is known.
  InventoryTest() { app_clock::set(QDateTime(QDate(2026, 4, 20), QTime(10, 0))); }
};

// The second answer names another date on purpose: 15 March must stay both in the request and in
// the date line.
TEST_F(InventoryTest, TheFirstAnswersDateIsAdoptedAndSentNext) {
  answer("tools_list", Json{{"date", "2026-03-15"}, {"rows", Json::array()}});
  State state(api);
  await(state.load());
  Json first = lastBody("tools_list");
  EXPECT_FALSE(first.contains("date"));
  EXPECT_EQ(first["kind"], "movements");
  EXPECT_EQ(first["web_movements"], true);
  EXPECT_EQ(state.dateLine(), "Inventaire du 15 mars 2026");
  EXPECT_EQ(state.dateButton(), "03/15/2026");
  answer("tools_list", Json{{"date", "2026-01-02"}, {"rows", Json::array()}});
  await(state.load());
  EXPECT_EQ(lastBody("tools_list")["date"], "2026-03-15");
  EXPECT_EQ(state.dateLine(), "Inventaire du 15 mars 2026");  // read from the first answer only
}

// The first answer is held back until the picked date has loaded, so it arrives last and must not
// replace 1 February.
TEST_F(InventoryTest, ADatePickedDuringTheFirstLoadWins) {
  service.reply("tools_list", FakeReply::json(Json{{"date", "2026-03-15"}}).hold());
  service.reply("tools_list", FakeReply::json(Json{{"rows", Json::array()}}));
  State state(api);
  state.pickDate = [](QDate start) -> QCoro::Task<std::optional<QDate>> {
    EXPECT_EQ(start, QDate(2026, 4, 20));
    co_return QDate(2026, 2, 1);
  };
  state.load();
  // The first load must have reached the service before pick() sends its own, or the held answer
  // could go to the wrong request.
  ASSERT_TRUE(service.waitForRequests(1));
  await(state.pick());
  EXPECT_EQ(lastBody("tools_list")["date"], "2026-02-01");
  service.release();
  ASSERT_TRUE(until([&] { return service.answered() >= 2; }));
  // Gives the late answer several turns of the event loop in which it could still change the
  // state.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(state.dateLine(), "Inventaire du 1 février 2026");
  EXPECT_EQ(sent("tools_list"), 2u);
  EXPECT_FALSE(state.busy());
}

// The row mixes numbers, a number as text, a negative loss and tiny values. Entries of 4 become
// "+4", sales of "2" become "-2" and a loss of -1 becomes a dash. A difference of 0.0004 reads "0"
// but is still tinted, while 0.00005 counts as "OK" and is not.
TEST_F(InventoryTest, TodaysColumnsBadgeAndTintsFollowIsToday) {
  const Json row = {{"name", "Savon"}, {"product_id", 8}, {"depart", 12.5}, {"entrees", 4}, {"ventes", "2"},
                    {"pertes", -1}, {"actuel", 3}, {"attendu", 0.0004}, {"ecart", 0.0004}};
  Json reply = {{"is_today", true}, {"rows", Json::array({row, Json{{"ecart", 0.00005}}})},
                {"summary", {{"articles", 2}, {"depart", 12.5}, {"attendu", 3}, {"ecarts", 1}}}};
  answer("tools_list", reply);
  State state(api);
  await(state.load());
  EXPECT_EQ(state.columns(), (QStringList{"Produit", "Départ", "Entrées", "Ventes", "Pertes", "Stock actuel",
                                          "Stock attendu", "Écart"}));
  EXPECT_EQ(state.rowCells(state.rows()[0]), (QStringList{"12.5", "+4", "-2", "—", "3", "0", "0"}));
  EXPECT_TRUE(state.tinted(state.rows()[0]));
  EXPECT_EQ(State::difference(Json(0.00005)), "OK");
  EXPECT_FALSE(state.tinted(state.rows()[1]));
  // Figures absent from the summary become dashes, while the current stock and the difference have
  // no total and stay blank.
  EXPECT_EQ(state.totalCells(), (QStringList{"12.5", "—", "—", "—", "", "3", ""}));
  EXPECT_EQ(state.articles(), "2");
  EXPECT_EQ(state.differences(), "1");
  EXPECT_EQ(State::reference(row), "Réf. 8");

  // Without is_today the answer counts as a past day: two columns and the tint go, and the number
  // of differences is a dash although the summary still holds 1.
  reply.erase("is_today");
  answer("tools_list", reply);
  await(state.load());
  EXPECT_FALSE(state.isToday());
  EXPECT_EQ(state.columns().size(), 6);
  EXPECT_EQ(state.rowCells(state.rows()[0]).size(), 5);
  EXPECT_FALSE(state.tinted(state.rows()[0]));
  EXPECT_EQ(state.differences(), "—");
}

// Null means no figure and gives a dash, while text that is not a number gives 0. A tiny negative
// such as -0.0001 must read "0" and not "-0".
TEST(InventoryTexts, QuantitiesAndMovements) {
  const std::pair<Json, const char*> cases[] = {{12.5, "12.5"}, {3, "3"},   {0.0004, "0"}, {"7.25", "7.25"},
                                                {-0.0001, "0"}, {-2, "-2"}, {nullptr, "—"}, {"abc", "0"}};
  for (const auto& [value, shown] : cases) EXPECT_EQ(State::qty(value), QString::fromUtf8(shown)) << value.dump();
  EXPECT_EQ(State::movement(Json(0), '-'), "—");
  EXPECT_EQ(State::difference(Json(-2.5)), "-2.5");
}

// An empty list has two texts, one for a date without stock and one for a search without a match.
TEST_F(InventoryTest, EmptyAndFailureStates) {
  answer("tools_list", Json{{"rows", Json::array()}});
  State state(api);
  await(state.load());
  EXPECT_EQ(state.content(), State::Content::Empty);
  EXPECT_EQ(state.emptyText(), "Aucune photographie de stock n’existe pour cette date.");
  state.setSearch("abc");
  // The search goes out once 250 ms have passed on the manual timer; until() then waits for the
  // answer.
  app_timer::advance(250ms);
  ASSERT_TRUE(until([&] { return sent("tools_list") == 2 && !state.busy(); }));
  EXPECT_EQ(lastBody("tools_list")["search"], "abc");
  EXPECT_EQ(state.emptyText(), "Aucun produit ne correspond à votre recherche.");

  answer("tools_list", Json{{"error", "Panne"}}, 500);
  // clearSearch() loads again by itself, and this load meets the failure.
  await(state.clearSearch());
  EXPECT_EQ(state.content(), State::Content::Unavailable);
  EXPECT_EQ(state.articles(), "—");
  EXPECT_TRUE(state.error().value_or("").startsWith("Panne"));
}

}  // namespace

// The hub's decisions without a window: which tiles the rights show, where
// each tile leads, and the client picker's two endings.
#include <gtest/gtest.h>

#include <QStringList>

#include "app/services/services_page_state.h"
#include "tests/support/await.h"

using services_page::Route;
using services_page::Screen;

namespace {

// The tiles that "services" alone shows. They stand in grid order, since the lists are compared
// with their order.
const QStringList kBase = {"Vente",          "Proforma",      "Sorties", "Fond de caisse", "Fin de caisse",
                           "Petite caisse", "Coffres",       "Versements", "Clients"};

// The client is taken by value and so lives in the coroutine's own frame: the task can still
// deliver it after the closure that made the task is destroyed.
QCoro::Task<std::optional<Json>> pickedLater(std::optional<Json> client) { co_return client; }

QStringList shown(Json rights) { return ServicesPageState(std::move(rights), {}).shownLabels(); }

// The base tiles with others put back at their grid places.
QStringList with(const QStringList& extra) {
  QStringList out;
  // Walking the grid puts an extra tile at its own place instead of at the end. A label the grid
  // does not have is dropped silently, so a misspelt one leaves just the base tiles.
  for (const auto& tile : services_page::tiles()) {
    const QString label = QString::fromUtf8(tile.label);
    if (kBase.contains(label) || extra.contains(label)) out << label;
  }
  return out;
}

TEST(ServicesRights, TilesFollowTheRightsGivenAsTrueOnly) {
  struct Case {
    Json rights;
    QStringList tiles;
  };
  const QStringList stock = {"Expirations", "Stocks faibles", "Pertes et surplus", "Mouvement de stock", "Logistique"};
  const QStringList calendar = {"Événements", "Cycles", "Tâches"};
  // "parametre" stands in for "credit" and "fermeture" as well as showing the daily summary, so it
  // adds three tiles. Rights that are not an object count as no rights.
  const std::vector<Case> cases = {
      {Json{{"services", true}}, kBase},
      {Json{{"services", true}, {"credit", true}}, with({"Dettes"})},
      {Json{{"services", true}, {"fermeture", true}}, with({"Fermeture"})},
      {Json{{"services", true}, {"parametre", true}}, with({"Dettes", "Fermeture", "Bilan de la journée"})},
      {Json{{"services", true}, {"stock", true}}, with(stock)},
      {Json{{"services", true}, {"voircalendrier", true}}, with(calendar)},
      // 1, "1" and false count for nothing.
      {Json{{"services", true}, {"credit", 1}, {"fermeture", "1"}, {"parametre", false}, {"stock", "true"}}, kBase},
      // Without "services" no tile shows, whatever else is granted.
      {Json{{"services", 1}, {"stock", true}, {"parametre", true}}, {}},
      {Json{{"stock", true}}, {}},
      {Json::array(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.rights), c.tiles) << c.rights.dump();

  Json all = {{"services", true}, {"stock", true}, {"voircalendrier", true}, {"parametre", true}};
  // 9 base tiles, 5 for stock, 3 for the calendar and 3 for "parametre" make 20; "credit" and
  // "fermeture" would add nothing more.
  EXPECT_EQ(shown(all).size(), 20);
}

TEST(ServicesRights, AllowedIsTheExtraTestOfThreeTiles) {
  // With no rights at all, a tile without an extra test still passes here, even "Logistique",
  // which the filter shows only with "stock".
  ServicesPageState none(Json::object(), {});
  EXPECT_TRUE(none.allowed("Vente"));  // the filter, not `allowed`, asks for "services"
  EXPECT_TRUE(none.allowed("Logistique"));
  EXPECT_FALSE(none.allowed("Bilan de la journée"));
  EXPECT_FALSE(none.allowed("Fermeture"));
  ServicesPageState credit(Json{{"credit", true}}, {});
  EXPECT_FALSE(credit.allowed("Dettes"));  // "Dettes" needs "services" as well
  ServicesPageState debts(Json{{"services", true}, {"credit", true}}, {});
  EXPECT_TRUE(debts.allowed("Dettes"));
  // "credit" opens the debts but not the daily summary, which asks for "parametre".
  EXPECT_FALSE(debts.allowed("Bilan de la journée"));
}

TEST(ServicesRouter, EachTileLeadsToItsScreen) {
  struct Case {
    const char* label;
    Route route;
  };
  // The last member is true for the tiles that open in the full-window dialog. "Clients" is left
  // out because it asks the client picker before anything opens.
  const std::vector<Case> cases = {
      {"Vente", {Screen::Sale, "", "", false}},
      {"Proforma", {Screen::Proforma, "", "", false}},
      {"Fermeture", {Screen::Cash, "", "", true}},
      {"Sorties", {Screen::Finance, "expense", "Sorties", false}},
      {"Fond de caisse", {Screen::Finance, "fund", "Fond de caisse", false}},
      {"Fin de caisse", {Screen::Finance, "ending", "Fin de caisse", false}},
      {"Coffres", {Screen::Finance, "vault", "Coffres", true}},
      {"Dettes", {Screen::Finance, "debt", "Dettes", true}},
      {"Petite caisse", {Screen::ServiceTools, "petty", "Petite caisse", true}},
      {"Expirations", {Screen::ServiceTools, "expiry", "Expirations", true}},
      {"Stocks faibles", {Screen::ServiceTools, "low", "Stocks faibles", true}},
      {"Pertes et surplus", {Screen::ServiceTools, "cashloss", "Pertes et surplus", true}},
      {"Événements", {Screen::ServiceTools, "events", "Événements", true}},
      {"Cycles", {Screen::ServiceTools, "cycles", "Cycles", true}},
      {"Versements", {Screen::ServiceTools, "payments", "Versements", true}},
      {"Mouvement de stock", {Screen::ServiceTools, "movements", "Mouvement de stock", true}},
      {"Logistique", {Screen::ServiceTools, "logistics", "Logistique", true}},
      {"Tâches", {Screen::Calendar, "tasks", "Tâches", false}},
      {"Bilan de la journée", {Screen::DailySummary, "", "", false}},
  };
  Json all = {{"services", true}, {"stock", true}, {"voircalendrier", true}, {"parametre", true}};
  ServicesPageState state(all, {});
  std::vector<std::pair<Route, std::optional<Json>>> opened;
  // The hook only records, so one entry for each label proves that the tile opened once and where
  // it led.
  state.hooks.open = [&](Route r, std::optional<Json> client) { opened.emplace_back(r, client); };
  for (const Case& c : cases) {
    opened.clear();
    test_support::await(state.pending(QString::fromUtf8(c.label)));
    // Stops here if nothing opened, since the next lines read the first entry.
    ASSERT_EQ(opened.size(), 1u) << c.label;
    EXPECT_EQ(opened[0].first, c.route) << c.label;
    EXPECT_FALSE(opened[0].second.has_value()) << c.label;
  }
  // Every tile of the grid has a route, and only those.
  for (const auto& tile : services_page::tiles()) EXPECT_TRUE(services_page::route(QString::fromUtf8(tile.label)));
  // Labels must match whole: this one merely begins like the tile "Sorties".
  EXPECT_FALSE(services_page::route("Sorties de caisse"));
}

TEST(ServicesRouter, ATileTheRightsHideOpensNothing) {
  // 1 and "1" are not true, so "Fermeture" and "Logistique" stay hidden although their rights are
  // present.
  ServicesPageState state(Json{{"services", true}, {"fermeture", 1}, {"stock", "1"}}, {});
  int opened = 0, picked = 0;
  state.hooks.open = [&](Route, std::optional<Json>) { ++opened; };
  state.hooks.pickClient = [&]() -> QCoro::Task<std::optional<Json>> {
    ++picked;
    co_return std::nullopt;
  };
  // The other labels lack their right altogether, and the last one is no tile at all.
  for (const char* label : {"Fermeture", "Dettes", "Bilan de la journée", "Logistique", "Tâches", "Nulle part"}) {
    test_support::await(state.pending(QString::fromUtf8(label)));
  }
  EXPECT_EQ(opened, 0);
  ServicesPageState none(Json{{"parametre", true}}, {});
  // The copied hooks still refer to the same two counters, so the checks below cover both states.
  none.hooks = state.hooks;
  // Without "services" the picker must not even be asked, which is why picked is checked as well
  // as opened.
  test_support::await(none.pending("Clients"));
  test_support::await(none.pending("Vente"));
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(picked, 0);
}

TEST(ServicesRouter, ClientsPicksThenOpensTheSaleWithThatClientAndACancelOpensNothing) {
  ServicesPageState state(Json{{"services", true}}, {});
  std::vector<std::pair<Route, std::optional<Json>>> opened;
  // Empty stands for a cancelled picker; it is filled in later for the second round.
  std::optional<Json> answer;
  int picked = 0;
  state.hooks.open = [&](Route r, std::optional<Json> client) { opened.emplace_back(r, client); };
  state.hooks.pickClient = [&]() -> QCoro::Task<std::optional<Json>> {
    ++picked;
    co_return std::optional<Json>(answer);  // a copy: the closure keeps it
  };
  test_support::await(state.pending("Clients"));
  EXPECT_EQ(picked, 1);
  EXPECT_TRUE(opened.empty());

  answer = Json{{"id", 12}, {"name", "Marie Joseph"}};
  test_support::await(state.pending("Clients"));
  ASSERT_EQ(opened.size(), 1u);
  // The same route as "Vente": only the client passed along differs.
  EXPECT_EQ(opened[0].first, (Route{Screen::Sale, "", "", false}));
  EXPECT_EQ(opened[0].second, answer);

  // The hub gone while the picker is open: nothing follows.
  auto* gone = new ServicesPageState(Json{{"services", true}}, {});
  gone->hooks.open = state.hooks.open;
  // A plain lambda that returns a task, not a coroutine: it deletes the state that owns it, so it
  // may not be resumed afterwards. It holds copies of the pointer and the answer.
  gone->hooks.pickClient = [gone, answer]() {
    // The task must be made before the delete, while the captured answer still exists; the return
    // then uses only a local.
    QCoro::Task<std::optional<Json>> task = pickedLater(answer);
    delete gone;  // its hooks with it: nothing of this closure is touched after
    return task;
  };
  // The picker does answer with a client here, so the silence comes from the state being gone and
  // not from a cancel.
  test_support::await(gone->pending("Clients"));
  // Still the one entry from the round before.
  EXPECT_EQ(opened.size(), 1u);
}

TEST(ServicesRouter, TheLogoutIsHeldNotCalled) {
  int logouts = 0;
  ServicesPageState state(Json{{"services", true}}, [&] { ++logouts; });
  state.hooks.open = [](Route, std::optional<Json>) {};
  for (const QString& label : state.shownLabels()) {
    // "Clients" is skipped because this state has no pickClient hook.
    if (label != "Clients") test_support::await(state.pending(label));
  }
  EXPECT_EQ(logouts, 0);
  ASSERT_TRUE(state.logout());
  // The first call hands back the held callback, the second runs it.
  state.logout()();
  EXPECT_EQ(logouts, 1);
}

}  // namespace

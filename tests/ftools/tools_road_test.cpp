// From the services hub's tiles through the whole program on the fake
// service: petty cash records, corrects and tops up (one "tools_save" each,
// each with its own key), then a new safe and a deposit tied to a register
// (one "finance_save" each), the list and the history reloaded at the same
// offset.
#include <set>

#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/finance/windows_financial_tools.h"
#include "app/shell/main.h"
#include "tests/ftools/tools_fixture.h"
#include "tests/support/program_road.h"

namespace {

using namespace tools_test;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

class ToolsRoad : public test_support::ProgramRoad {
 protected:
  // The sign-in and register status replies are in place before a test builds the program, which
  // asks for them as it runs.
  ToolsRoad() {
    serveSignIn();
    quietBackground();
    answer("cash_register_status", FakeReply::json(Json{{"enabled", false}}));
  }
  // Returns the bodies in the order received, so an index below stands for a step of the scenario.
  std::vector<Json> bodies(const std::string& action) const {
    std::vector<Json> out;
    for (const auto& r : service.requestsFor(action)) out.push_back(r.json());
    return out;
  }
};

TEST_F(ToolsRoad, PettyCashThenTheSafesFromTheHubsTiles) {
  // The service's petty cash: one movement once recorded, full once topped up.
  Json rows = Json::array();
  // Starts below the target of 5000 in pettyReply, which leaves something to top up.
  double balance = 3200;
  // The reply is built afresh on each call from the captured rows and balance, so a reload after a
  // save shows its effect.
  service.handle("tools_list", [&](const RecordedRequest&) {
    return FakeReply::json(pettyReply({rows.begin(), rows.end()}, {{"balance", balance}}));
  });
  service.handle("tools_save", [&](const RecordedRequest& r) {
    const Json body = r.json();
    // Tested before the record id, so that a top-up is never taken for a new or corrected
    // movement. After that, id 0 means a new row and any other id a correction.
    if (body["operation"] == "replenish") {
      balance = 5000;
    } else if (body["record_id"] == 0) {
      // The id 31 given here is the one the later correction must send back.
      rows.push_back(pettyRow(31, {{"depense", body["name"]}, {"montant", body["base"]}, {"dollar", 0}, {"taux", 130},
                                   {"datedepense", "2026-12-19 10:00:00"}}));
    } else {
      rows[0]["values"]["montant"] = body["base"];
    }
    return FakeReply::json({{"saved", true}});
  });
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  // A fatal assertion inside signIn only leaves that helper. This wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  click("desktop-nav-Services");
  click("service-Petite caisse");
  auto* petty = find<WindowsFinancialTools>("financialTools");
  ASSERT_NE(petty, nullptr);
  // Both conditions are needed: a screen that hasn't yet read its record may not be busy either,
  // and would look idle too early.
  auto idle = [](WindowsFinancialTools* screen) {
    return until([screen] { return screen->state().restored() && !screen->state().busy(); });
  };
  ASSERT_TRUE(idle(petty));
  EXPECT_EQ(petty->state().kind(), "petty");
  type("toolsCategory", "Taxi");
  type("toolsBase", "250");
  click("pettySave");
  ASSERT_TRUE(until([&] { return petty->state().rows().size() == 1 && !petty->state().busy(); }));
  click("pettyEdit");
  type("toolsBaseInline", "300");
  click("pettyEditSave");
  // The row count stays at 1 through a correction, so the wait is on the edited record being
  // closed.
  ASSERT_TRUE(until([&] { return !petty->state().record() && !petty->state().busy(); }));
  click("pettyTopUp");
  click("confirmAccept");
  ASSERT_TRUE(until([&] { return balance == 5000 && !petty->state().busy(); }));
  EXPECT_FALSE(petty->state().error()) << petty->state().error()->toStdString();
  const auto saves = bodies("tools_save");
  ASSERT_EQ(saves.size(), 3u);
  EXPECT_EQ(saves[0]["operation"], "save");
  EXPECT_EQ(saves[0]["base"], 250.0);
  EXPECT_EQ(saves[1]["record_id"], 31);
  EXPECT_EQ(saves[1]["base"], 300.0);
  EXPECT_EQ(saves[2]["operation"], "replenish");
  // A set drops duplicates, so three entries prove that the three saves had three different keys.
  std::set<std::string> keys;
  for (const Json& s : saves) {
    keys.insert(s["request_key"].get<std::string>());
    EXPECT_EQ(s["request_key"].get<std::string>().rfind("tool:", 0), 0u);
  }
  EXPECT_EQ(keys.size(), 3u);
  // The balance now equals the target, 5000 of 5000, so the button must be disabled.
  EXPECT_FALSE(find<QPushButton>("pettyTopUp")->isEnabled());

  // The safes: a new one, then a deposit into it tied to register 7.
  int safes = 1;
  service.handle("finance_list", [&](const RecordedRequest&) { return FakeReply::json(safesReply(safes)); });
  // Serves a history of seven movements in pages of five: five rows at offset 0, then two at
  // offset 5. The safe returned is the one asked for, so the selection keeps its id.
  service.handle("finance_vault_history", [&](const RecordedRequest& r) {
    const int offset = r.json()["offset"];
    Json moves = Json::array();
    for (int i = 0; i < (offset == 0 ? 5 : 2); ++i)
      moves.push_back({{"montantgdes", 100.0}, {"montantus", 0.0}, {"transaction", 1}, {"agent_name", "Ana"}});
    return FakeReply::json({{"rows", moves},
                            {"total_count", 7},
                            {"more", offset == 0},
                            {"vault", safe(r.json()["record_id"])},
                            {"cash_registers", Json::array({{{"id", "7"}, {"name", "Caisse 7"}}})}});
  });
  service.handle("finance_save", [&](const RecordedRequest& r) {
    // A new safe raises the count, so the next list has two rows. A deposit leaves it unchanged.
    if (r.json()["operation"] == "save") ++safes;
    return FakeReply::json({{"saved", true}});
  });
  click("desktop-nav-Services");
  click("service-Coffres");
  // Looked up again because the petty cash screen has the same object name, and the earlier
  // pointer must not be used for this one.
  auto* vault = find<WindowsFinancialTools>("financialTools");
  ASSERT_NE(vault, nullptr);
  ASSERT_TRUE(idle(vault));
  EXPECT_EQ(vault->state().kind(), "vault");
  click("vaultNew");
  click("confirmAccept");
  ASSERT_TRUE(until([&] { return vault->state().rows().size() == 2 && !vault->state().busy(); }));
  const auto created = bodies("finance_save");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["name"], "Coffre");
  EXPECT_EQ(created[0]["request_key"].get<std::string>().rfind("finance:", 0), 0u);
  // Index 1 is the second tile, safe 2, which is the record id the deposit must carry.
  vault->findChildren<QPushButton*>("vaultTile").at(1)->click();
  ASSERT_TRUE(until([&] { return vault->state().selected().has_value() && !vault->state().busy(); }));
  click("pagerNext");
  ASSERT_TRUE(until([&] { return vault->state().historyOffset() == 5 && !vault->state().busy(); }));
  click("vaultAdd");
  type("transactionBase", "500");
  auto* registers = find<QComboBox>("transactionRegister");
  ASSERT_NE(registers, nullptr);
  // Picks "Caisse 7". The service names it with the text "7", while the deposit must send the
  // number 7 and set the transfer flag.
  registers->setCurrentIndex(1);
  // Without this, the wait after the save would end at once on the history requests already made
  // by selecting and paging.
  service.clearRequests();
  click("transactionSave");
  // The history is the last of the reloads, so waiting for it and for the busy flag covers the
  // whole save.
  ASSERT_TRUE(until([&] { return !service.requestsFor("finance_vault_history").empty() && !vault->state().busy(); }));
  EXPECT_FALSE(vault->state().error()) << vault->state().error()->toStdString();
  const auto deposit = bodies("finance_save");
  ASSERT_EQ(deposit.size(), 1u);
  EXPECT_EQ(deposit[0]["operation"], "deposit");
  EXPECT_EQ(deposit[0]["record_id"], 2);
  EXPECT_EQ(deposit[0]["base"], 500.0);
  EXPECT_EQ(deposit[0]["cash_register_id"], 7);
  EXPECT_EQ(deposit[0]["cash_transfer"], true);
  EXPECT_EQ(deposit[0]["request_key"].get<std::string>().rfind("finance:", 0), 0u);
  EXPECT_EQ(bodies("finance_list").size(), 1u);
  // The movement was added from the second page, and the reload must ask for that page again
  // instead of going back to the first.
  EXPECT_EQ(bodies("finance_vault_history").at(0)["offset"], 5);
}

}  // namespace

// The safes on the fake service and the real store: the selection and its
// history pages, a movement tied to a register reloading the list then the
// history at the same offset, the new-safe request, and the tiles the view
// offers.
#include <QDate>
#include <QDateTime>
#include <QPushButton>
#include <QTime>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/finance/windows_financial_tools.h"
#include "tests/ftools/tools_fixture.h"
#include "tests/support/screen_kit.h"

namespace {

using namespace tools_test;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

// Builds a history page whose amounts run 100, 200, 300 and whose transaction codes alternate 1,
// 2, 1. The total and the "more" flag are passed apart from the row count, so three rows can claim
// a total of 8.
Json historyReply(int vault, int count, int total, bool more, bool withVault = true) {
  Json rows = Json::array();
  for (int i = 0; i < count; ++i)
    rows.push_back({{"montantgdes", 100.0 * (i + 1)}, {"montantus", 0.0}, {"transaction", i % 2 ? 2 : 1},
                    {"agent", "Anne"}, {"datemodi", "2026-12-19 09:00:00"}});
  Json reply = {{"rows", rows},
                {"total_count", total},
                {"more", more},
                {"cash_registers", Json::array({{{"id", "7"}, {"name", "Caisse 7"}}})}};
  // These amounts differ from the 1000 and 10 that safe() gives a list row, so a test can tell
  // which copy is held. Without the key, the tapped row has to stand.
  if (withVault) reply["vault"] = safe(vault, 2500, 20);
  return reply;
}

class Safes : public test_support::SignedInCompany {
 protected:
  // Fixes the day before a screen is built, so the date sent with a save can be compared with
  // kDay.
  Safes() { app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0))); }
  // Keeps the order in which the service received the requests, which lets a test check the
  // sequence and not just the counts.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) out.push_back(r.action());
    return out;
  }
};

TEST_F(Safes, ATapSelectsTheSafeAndAFailedHistoryKeepsTheEarlierOne) {
  answer("finance_list", safesReply(3));
  answer("finance_vault_history", historyReply(1, 3, 8, true));
  Screen screen(api, "vault");
  ASSERT_TRUE(screen.settled());
  await(screen.state->tapSafe(screen.state->rows()[0]));
  ASSERT_TRUE(screen.state->selected());
  // The reply's "vault" replaces the tapped row.
  EXPECT_EQ((*screen.state->selected())["montantgdes"], 2500.0);
  const Json asked = service.requestsFor("finance_vault_history").back().json();
  EXPECT_EQ(asked["record_id"], 1);
  EXPECT_EQ(asked["offset"], 0);
  EXPECT_EQ(asked["page_size"], 5);
  // The next page starts at offset 5. The canned reply again holds three rows, so the label runs
  // from 5 + 1 to 5 + 3.
  await(screen.state->historyNext());
  EXPECT_EQ(screen.state->historyOffset(), 5);
  EXPECT_EQ(screen.state->historyLabel(), "6–8 sur 8");

  // The second safe's history fails while the first safe is selected at offset 5. Safe 1 and its
  // three rows must stay, and the offset is back at 0.
  answer("finance_vault_history", FakeReply::json({{"error", "Coffre introuvable."}}, 404));
  await(screen.state->tapSafe(screen.state->rows()[1]));
  EXPECT_FALSE(screen.error().empty());
  EXPECT_EQ((*screen.state->selected())["id"], 1);
  EXPECT_EQ(screen.state->historyRows().size(), 3u);
  EXPECT_EQ(screen.state->historyOffset(), 0);

  // With no "vault" in the reply, the selection is the list's own row, equal to safe(3). An empty
  // history must read 0–0, not 1–0.
  answer("finance_vault_history", historyReply(0, 0, 0, false, false));
  await(screen.state->tapSafe(screen.state->rows()[2]));
  EXPECT_EQ(*screen.state->selected(), safe(3));
  EXPECT_EQ(screen.state->historyLabel(), "0–0 sur 0");
}

TEST_F(Safes, AMovementTiedToARegisterReloadsTheListThenTheHistoryAtTheSameOffset) {
  answer("finance_list", safesReply(2));
  // "more" is false here, yet the total of 8 exceeds one page of 5. The offset checked at the end
  // shows that historyNext still advanced.
  answer("finance_vault_history", historyReply(2, 3, 8, false));
  answer("finance_save", {{"saved", true}});
  Screen screen(api, "vault");
  ASSERT_TRUE(screen.settled());
  await(screen.state->tapSafe(screen.state->rows()[1]));
  await(screen.state->historyNext());
  Json registers;
  QString title;
  // Stands in for the transaction dialog. It captures the title and the register list by
  // reference, so both are declared outside it and can be checked once the coroutine has finished.
  screen.state->hooks.transaction = [&](QString currency, QString name, Json list) -> QCoro::Task<std::optional<Json>> {
    EXPECT_EQ(currency, "HTG");
    title = name;
    registers = list;
    co_return Json{{"operation", "deposit"},     {"base", 500.0},       {"usd", 0.0},     {"note", "dépôt du soir"},
                   {"cash_transfer", true},      {"cash_register_id", 7}, {"payment_mode", 0}, {"bank", 0},
                   {"insurance", 0},             {"card", 0},           {"payment_reference", ""}};
  };
  // Drops the requests made by opening, tapping and paging, so that the sequence below holds the
  // transaction's own calls.
  service.clearRequests();
  ASSERT_TRUE(await(screen.state->transaction()));
  EXPECT_EQ(title, "Nouvelle transaction · Coffre #2");
  EXPECT_EQ(registers, Json::array({{{"id", "7"}, {"name", "Caisse 7"}}}));
  // The save has to come first, so that both reloads read data that already include the movement.
  EXPECT_EQ(actions(), (std::vector<std::string>{"finance_save", "finance_list", "finance_vault_history"}));
  const Json body = service.requestsFor("finance_save")[0].json();
  EXPECT_EQ(body["kind"], "vault");
  EXPECT_EQ(body["record_id"], 2);
  EXPECT_EQ(body["date"], kDay);
  EXPECT_EQ(body["operation"], "deposit");
  EXPECT_EQ(body["cash_register_id"], 7);
  EXPECT_EQ(body["cash_transfer"], true);
  // rfind with position 0 can match only at the start, so a result of 0 means the key begins with
  // "finance:".
  EXPECT_EQ(body["request_key"].get<std::string>().rfind("finance:", 0), 0u);
  EXPECT_EQ(service.requestsFor("finance_vault_history")[0].json()["offset"], 5);
  EXPECT_FALSE(screen.state->busy());
  // A dialog closed without a result sends nothing.
  screen.state->hooks.transaction = [](QString, QString, Json) -> QCoro::Task<std::optional<Json>> {
    co_return std::nullopt;
  };
  // The count stays at 1, the save made since the requests were cleared.
  EXPECT_FALSE(await(screen.state->transaction()));
  EXPECT_EQ(sent("finance_save"), 1u);
}

TEST_F(Safes, ANewSafeIsConfirmedAndNotSelected) {
  answer("finance_list", safesReply(1));
  answer("finance_save", {{"saved", true}});
  Screen screen(api, "vault");
  ASSERT_TRUE(screen.settled());
  // The answer is set before newSafe() runs, because that call asks for the confirmation while it
  // is being awaited.
  screen.host->answerConfirm(true);
  ASSERT_TRUE(await(screen.state->newSafe()));
  EXPECT_EQ(screen.host->asked.at(0).title, "Créer un coffre ?");
  EXPECT_EQ(screen.host->asked.at(0).text, "Un nouveau coffre sera ajouté à cette entreprise.");
  Json body = service.requestsFor("finance_save")[0].json();
  // The id and the key are taken out so that the remaining fields can be compared as a whole,
  // which also catches an unexpected extra field.
  body.erase("id");
  body.erase("request_key");
  EXPECT_EQ(body, (Json{{"kind", "vault"}, {"operation", "save"}, {"date", kDay}, {"name", "Coffre"}, {"base", 0.0},
                        {"usd", 0.0}}));
  EXPECT_FALSE(screen.state->selected());
  // The safes are listed without a page size, unlike their history, which is asked for five rows
  // at a time.
  const Json list = service.requestsFor("finance_list").back().json();
  EXPECT_FALSE(list.contains("page_size"));
}

TEST_F(Safes, TheNewSafeTileShowsUnderTenSafes) {
  // The two counts sit on either side of the limit: 9 safes still offer the new-safe tile, 10 do
  // not.
  for (int count : {9, 10}) {
    SCOPED_TRACE(count);
    answer("finance_list", safesReply(count));
    WindowsFinancialTools screen(api, "vault", "Coffres");
    screen.resize(1280, 720);
    screen.show();
    ASSERT_TRUE(test_support::until([&] { return !screen.state().busy(); }));
    // Waits for the tiles themselves as well as the busy flag, so the check below looks at a view
    // that has drawn this reply.
    ASSERT_TRUE(test_support::until([&] { return screen.findChildren<QPushButton*>("vaultTile").size() == count; }));
    EXPECT_EQ(screen.findChildren<QPushButton*>("vaultNew").size(), count < 10 ? 1 : 0);
  }
}

}  // namespace

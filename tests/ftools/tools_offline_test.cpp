// The pending request of the financial tools when the network fails: petty
// cash kept while the service is away and sent once on "Reprendre", and a
// safe's deposit refused by the gateway's journal while offline, kept with
// its text and sent once, with the same key, after resuming online.
#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/data/offline_operations.h"
#include "tests/ftools/tools_fixture.h"
#include "tests/support/screen_kit.h"

namespace {

using namespace tools_test;
using Field = WindowsFinancialToolsState::Field;
using test_support::await;

class ToolsOffline : public test_support::SignedInCompany {
 protected:
  ToolsOffline() { app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0))); }
  Json stored(const std::string& kind) { return await(WindowsFinanceStore::read(api, "aux-" + kind)); }
};

TEST_F(ToolsOffline, PettyCashRefusedByTheNetworkWaitsAndIsSentOnceWhenTheServiceIsBack) {
  answer("tools_list", pettyReply({}));
  answer("tools_save", {{"saved", true}});
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  service.stop();
  screen.state->type(Field::Category, "Taxi");
  screen.state->type(Field::Base, "80");
  EXPECT_FALSE(await(screen.state->savePetty()));
  EXPECT_FALSE(screen.error().empty());
  ASSERT_TRUE(screen.state->pending());
  EXPECT_TRUE(screen.state->locked());
  const std::string key = stored("petty")["pending"]["payload"]["request_key"];
  // Refused again while the service stays away: still the same request.
  EXPECT_FALSE(await(screen.state->resume()));
  EXPECT_EQ(stored("petty")["pending"]["payload"]["request_key"], key);

  service.start();
  EXPECT_TRUE(await(screen.state->resume()));
  const auto sends = service.requestsFor("tools_save");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].json()["request_key"], key);
  EXPECT_EQ(sends[0].json()["base"], 80.0);
  EXPECT_FALSE(screen.state->pending());
  EXPECT_FALSE(stored("petty").contains("pending"));
  EXPECT_FALSE(await(screen.state->resume()));
  EXPECT_EQ(sent("tools_save"), 1u);
}

TEST_F(ToolsOffline, ASafesDepositWaitsWithTheJournalsTextAndIsSentOnceOnline) {
  installCaches();
  answer("finance_list", safesReply(1));
  answer("finance_vault_history",
         {{"rows", Json::array()}, {"total_count", 0}, {"more", false}, {"vault", safe(1)}, {"cash_registers", Json::array()}});
  answer("finance_save", {{"saved", true}});
  Screen screen(api, "vault");
  ASSERT_TRUE(screen.settled());
  await(screen.state->tapSafe(screen.state->rows()[0]));
  screen.state->hooks.transaction = [](QString, QString, Json) -> QCoro::Task<std::optional<Json>> {
    co_return Json{{"operation", "deposit"}, {"base", 250.0}, {"usd", 0.0}, {"note", ""}, {"cash_transfer", false},
                   {"cash_register_id", 0}, {"payment_mode", 0}, {"bank", 0}, {"insurance", 0}, {"card", 0},
                   {"payment_reference", ""}};
  };
  api.connection()->setValue(-1);
  EXPECT_FALSE(await(screen.state->transaction()));
  EXPECT_EQ(screen.error(),
            "Cette modification nécessite Internet. Les nouvelles dépenses et les versements reçus peuvent être "
            "enregistrés localement.");
  ASSERT_TRUE(screen.state->pending());
  EXPECT_TRUE(screen.state->locked());
  EXPECT_EQ(sent("finance_save"), 0u);
  const std::string key = stored("vault")["pending"]["payload"]["request_key"];
  EXPECT_EQ(key.rfind("finance:", 0), 0u);

  api.connection()->setValue(1);
  EXPECT_TRUE(await(screen.state->resume()));
  const auto sends = service.requestsFor("finance_save");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].json()["request_key"], key);
  EXPECT_EQ(sends[0].json()["record_id"], 1);
  EXPECT_FALSE(screen.state->pending());
  EXPECT_FALSE(screen.state->locked());
  // The journal kept nothing of it for the background synchronisation.
  await(OfflineOperations::sync(api));
  EXPECT_EQ(sent("finance_save"), 1u);
}

}  // namespace

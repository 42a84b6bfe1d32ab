// The closure page without the service: the journal's local report on the
// screen, a closure whose service drops between the page's load and the
// closure, and a mail sent while offline.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "app/cash/cash_page.h"
#include "app/cash/windows_closure_mail_state.h"
#include "app/core/app_clock.h"
#include "app/data/offline_operations.h"
#include "tests/data/offline_answers_fixture.h"
#include "tests/support/recording_screen_host.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::spinUntil;

const Json kOpenRow = {{"id", 9}, {"caisse", 3}, {"debut", "2026-12-19 08:00:00"}, {"fin", "0000-00-00 00:00:00"}};

class CashOffline : public journal_test::LocalAnswersTest {
 protected:
  void SetUp() override {
    LocalAnswersTest::SetUp();
    app_clock::set(QDateTime(QDate(2026, 12, 19), QTime(10, 0)));
    downloadOpenRegister({{"can_close", true}, {"can_view_history", true}, {"currency", "HTG"}});
    service.clearRequests();
  }
  // The confirmed closures the service received.
  std::size_t confirmedClosures() const {
    std::size_t n = 0;
    for (const Json& body : bodiesOf("cash_close")) n += body.value("confirm", false) ? 1 : 0;
    return n;
  }
  bool pendingClose() {
    const Json record = journal();
    for (const Json& event : record["events"]) {
      if (event["action"] == "cash_close" && event.value("status", std::string()) != "synced") return true;
    }
    return false;
  }
};

TEST_F(CashOffline, TheJournalsReportShowsItsLineAndOffersNoClosure) {
  offline();
  CashPage page(api);
  page.resize(1280, 900);
  page.show();
  ASSERT_TRUE(spinUntil([&] { return page.state().lastReply() != nullptr && !page.state().loading(); }));
  EXPECT_FALSE(page.state().errorText()) << page.state().errorText()->toStdString();
  EXPECT_EQ(page.state().lastReply()->value("offline", false), true);
  auto* line = page.findChild<QLabel*>("cashOffline");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->isVisible());
  EXPECT_EQ(line->text(), "Bilan local de cet ordinateur · en attente de rapprochement avec le serveur.");
  // The journal lists no registers: nothing to close from here.
  EXPECT_EQ(page.findChild<QAbstractButton*>("closureClose"), nullptr);
  EXPECT_TRUE(service.requestsFor("cash_status").empty());
}

TEST_F(CashOffline, AClosureBegunOnlineIsKeptThenSentOnceWhenTheServiceIsBack) {
  // The page is loaded while the service answers, then the service drops.
  bool down = false;
  Json status = {{"currency", "HTG"},
                 {"options", {{"register_mode", true}}},
                 {"registers", Json::array({kOpenRow})},
                 {"open", Json::array({{{"id", 9}}})},
                 {"report", {{"totals", Json::array()}}}};
  unreachable("cash_status", &down, status);
  // The service's two steps: a preview with its fingerprint, then the confirmation.
  service.handle("cash_close", [&down](const test_support::RecordedRequest& request) {
    if (down) return FakeReply::hangUpNow();
    if (request.json().value("confirm", false)) return FakeReply::json({{"closed", true}});
    return FakeReply::json({{"closed", false}, {"fingerprint", "fp-9"}, {"closure_token", "tok-9"}});
  });
  unreachable("sale_checkout", &down, {{"message", "Indisponible"}});
  CashPageState page(api);
  std::vector<cash_page::Confirmation> confirmations;
  page.hooks.confirm = [&](cash_page::Confirmation c) -> QCoro::Task<std::optional<bool>> {
    confirmations.push_back(c);
    co_return true;
  };
  auto host = std::make_shared<test_support::RecordingScreenHost>();
  page.host = host;
  await(page.load());
  ASSERT_TRUE(page.lastReply());
  EXPECT_FALSE(page.lastReply()->value("offline", false));

  down = true;
  await(page.close(kOpenRow));
  EXPECT_FALSE(page.errorText()) << page.errorText()->toStdString();
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(host->said, std::vector<std::string>{"Caisse fermée."});
  EXPECT_EQ(confirmedClosures(), 0u);
  EXPECT_TRUE(pendingClose()) << journal().dump();
  // The page now shows the journal's report.
  ASSERT_TRUE(page.lastReply());
  EXPECT_EQ(page.lastReply()->value("offline", false), true);

  // The background synchronisation sends it once the service is back, and once only.
  down = false;
  service.clearRequests();
  await(OfflineOperations::sync(api));
  await(OfflineOperations::sync(api));
  EXPECT_EQ(confirmedClosures(), 1u) << journal().dump();
  const std::vector<Json> sent = bodiesOf("cash_close");
  ASSERT_EQ(sent.size(), 2u);  // its preview, then its confirmation
  EXPECT_FALSE(sent[0].value("confirm", false));
  EXPECT_EQ(sent[1]["register_id"], 9);
  EXPECT_EQ(sent[1]["fingerprint"], "fp-9");
  EXPECT_EQ(sent[1]["closure_token"], "tok-9");
  EXPECT_FALSE(pendingClose());
}

TEST_F(CashOffline, AMailWithoutTheServiceStaysLockedAndTheSameRequestLeavesOnItsReturn) {
  const Json selection = {{"web_closure", true}, {"agent", ""}, {"date", "2026-12-19"}, {"date_end", "2026-12-19"}};
  bool down = true;
  unreachable("cash_mail", &down, {{"accepted", true}, {"message", "Fermeture envoyée."}});
  WindowsClosureMailState mail(api, selection);
  mail.recipient = "anne@shop.fr";
  await(mail.send());
  ASSERT_TRUE(mail.message());
  EXPECT_TRUE(mail.message()->contains("Internet indisponible")) << mail.message()->toStdString();
  EXPECT_TRUE(mail.locked());
  EXPECT_FALSE(mail.accepted());
  EXPECT_FALSE(mail.busy());
  // Still offline: the second try fails the same way.
  await(mail.send());
  EXPECT_TRUE(mail.locked());

  down = false;
  service.clearRequests();
  await(mail.send());
  EXPECT_TRUE(mail.accepted());
  const auto sent = bodiesOf("cash_mail");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["request_key"], mail.requestKey().toStdString());
  EXPECT_EQ(sent[0]["recipient"], "anne@shop.fr");
}

}  // namespace

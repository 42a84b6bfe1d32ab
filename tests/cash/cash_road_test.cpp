// A manager's day end through the whole program on the fake service: sign
// in, open the shop, "Fermeture" from the home, pick the register, close it
// and mail the report.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSet>
#include <QTableWidget>
#include <QTest>

#include "app/cash/cash_page.h"
#include "app/data/cache_handoffs.h"
#include "app/shell/main.h"
#include "app/shell/windows_home.h"
#include "app/shell/workspace_flow.h"
#include "app/shell/workspace_pages.h"
#include "tests/sale/sale_road_service.h"
#include "tests/support/program_road.h"

using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

// Plays the day end through real widgets, from sign-in to the mailed report, with the fake service
// answering each action. Both tests reach the closure page by a different door, the home link or
// the sale screen's register bar, then share closeAndMail. That helper waits on the number of cash
// requests received before each further click, so the counts double as the script's order. The
// register id 9 returned by the status has to come back in the later report request and in the
// mail.
const Json kRegister = {{"id", 9}, {"debut", "2026-12-19 08:00:00"}, {"fin", "0000-00-00 00:00:00"},
                        {"caisse", 3}, {"agentouverture", "ana@example.com"}, {"agentfin", ""}};

// The same status serves the first load, without a report, and the register chosen afterwards,
// with one. The preview of a closure is built from the fuller form too.
Json statusReply(bool withReport) {
  Json reply = {{"company_name", "Boutique"},
                {"currency", "HTG"},
                {"options", {{"register_mode", true}, {"can_filter", true}}},
                {"registers", Json::array({kRegister})},
                {"open", Json::array({{{"id", 9}}})},
                {"agents", Json::array()},
                {"unfinished", 0}};
  if (withReport) {
    reply["selected_register"] = {{"id", 9}};
    reply["report"] = {{"start", "2026-12-19 08:00:00"},
                       {"end", "2026-12-19 18:00:00"},
                       {"scope", "Caisse 3"},
                       {"totals", Json::array({{{"label", "Recette"}, {"base", 1500.0}, {"usd", 0.0}},
                                               {{"label", "Fond de caisse"}, {"base", 500.0}, {"usd", 0.0}}})},
                       {"payments", Json::array({{{"modepaiement", 0}, {"count", 2}, {"base", 1500.0}, {"usd", 0.0}}})},
                       {"lines", Json::array()}};
  }
  return reply;
}

// Sets up the service's answers for the whole road; the tests differ only in how they reach the
// closure page.
class CashRoad : public test_support::ProgramRoad {
 protected:
  // The answers are in place before any test creates the program, so its first requests already
  // find them.
  CashRoad() {
    Json select = test_support::opened("7", true);
    // The services permission goes with the sale road and fermeture with the closure, so one
    // account can take both.
    select["permissions"] = Json{{"services", true}, {"fermeture", true}};
    serveSignIn(select);
    quietBackground();
    answer("cash_register_status", FakeReply::json(Json{{"enabled", true}, {"open", false}, {"register", nullptr}}));
    // The report depends on the request itself: a body without report_register_id gets the bare
    // list of registers.
    service.handle("cash_status", [](const RecordedRequest& request) {
      return FakeReply::json(statusReply(request.json().contains("report_register_id")));
    });
    // One action plays both steps. Without confirm it returns a preview to be repeated; with it,
    // the register counts as closed.
    service.handle("cash_close", [](const RecordedRequest& request) {
      if (request.json().value("confirm", false)) return FakeReply::json({{"closed", true}});
      Json preview = statusReply(true);
      preview["closed"] = false;
      preview["fingerprint"] = "fp-9";
      preview["closure_token"] = "tok-9";
      return FakeReply::json(preview);
    });
    answer("cash_mail", FakeReply::json({{"accepted", true}, {"message", "Fermeture envoyée."}}));
  }

  // Keeps the closure's own traffic in order of arrival, with each action copied into its body for
  // the checks. The register status is left out, since the sale screen's requests for it would
  // upset the counts.
  std::vector<Json> cashRequests() const {
    std::vector<Json> out;
    for (const auto& r : service.requests()) {
      if (r.action().rfind("cash_", 0) == 0 && r.action() != "cash_register_status") {
        Json body = r.json();
        body["action"] = r.action();
        out.push_back(body);
      }
    }
    return out;
  }
  // Waits for at least this many, so an extra request doesn't end the wait in failure; the exact
  // count is checked once at the end.
  bool arrived(std::size_t count) {
    return until([&] { return cashRequests().size() >= count; });
  }

  // From the opened closure page: pick the register, close it, mail the
  // report; the service receives each step once, in order.
  void closeAndMail() {
    ASSERT_TRUE(arrived(1));
    auto* page = find<CashPage>("cashPage");
    ASSERT_NE(page, nullptr);
    // A request's arrival doesn't mean its reply has been handled, so the page must also have
    // finished loading before the table is used.
    ASSERT_TRUE(until([&] { return !page->state().loading(); }));

    // Pick the register, then close it.
    auto* table = find<QTableWidget>("closureRegisters");
    ASSERT_NE(table, nullptr);
    // The cell's rectangle is in viewport coordinates, so the click has to go to the viewport and
    // not to the table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 0)).center());
    ASSERT_TRUE(arrived(2));
    ASSERT_TRUE(until([&] { return page->state().lastReply() != nullptr && !page->state().loading(); }));
    click("closureClose");
    click("closureConfirm");
    // Two status requests came before; the preview, the confirmation and the reload bring the
    // total to 5.
    ASSERT_TRUE(arrived(5));
    ASSERT_TRUE(until([&] { return !page->state().loading(); }));
    EXPECT_FALSE(page->state().errorText()) << page->state().errorText()->toStdString();

    click("closureMail");
    auto* recipient = find<QLineEdit>("closureMailRecipient");
    ASSERT_NE(recipient, nullptr);
    recipient->setFocus();
    QTest::keyClicks(recipient, "gerant@boutique.ht");
    click("closureMailSend");
    ASSERT_TRUE(arrived(6));

    const std::vector<Json> sent = cashRequests();
    ASSERT_EQ(sent.size(), 6u) << Json(sent).dump();
    EXPECT_EQ(sent[0]["action"], "cash_status");
    // No register is chosen at first, so the opening request must not name one.
    EXPECT_FALSE(sent[0].contains("report_register_id"));
    EXPECT_EQ(sent[1]["action"], "cash_status");
    EXPECT_EQ(sent[1]["report_register_id"], 9);
    EXPECT_EQ(sent[2]["action"], "cash_close");
    // The preview must not carry confirm at all, or the fake service would close the register
    // before the dialog was answered.
    EXPECT_FALSE(sent[2].contains("confirm"));
    EXPECT_EQ(sent[3]["action"], "cash_close");
    EXPECT_EQ(sent[3]["fingerprint"], "fp-9");
    EXPECT_EQ(sent[3]["closure_token"], "tok-9");
    EXPECT_EQ(sent[3]["confirm"], true);
    EXPECT_EQ(sent[4]["action"], "cash_status");
    EXPECT_EQ(sent[5]["action"], "cash_mail");
    EXPECT_EQ(sent[5]["recipient"], "gerant@boutique.ht");
    // The mail still names register 9, so the selection survived the reload that followed the
    // closure.
    EXPECT_EQ(sent[5]["report_register_id"], 9);
    // Only the prefix is fixed; the rest of the key isn't checked.
    EXPECT_TRUE(sent[5]["request_key"].get<std::string>().rfind("closuremail_", 0) == 0);
    auto* mail = find<QWidget>("closureMailDialog");
    ASSERT_NE(mail, nullptr);
    // Once the mail is accepted the dialog stays open with its button disabled, so the same report
    // can't be sent again by a second click.
    EXPECT_FALSE(find<QAbstractButton>("closureMailSend")->isEnabled());
  }
};

TEST_F(CashRoad, HomeClosureClosesTheRegisterAndMailsTheReport) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  // A failed assertion inside signIn only leaves signIn; this wrapper stops the test there too.
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  auto* home = find<WindowsHome>("windowsHome");
  ASSERT_NE(home, nullptr);
  QTest::mouseClick(home->findChild<QWidget*>("homeLink-Fermeture"), Qt::LeftButton);
  closeAndMail();
}

// Replaces the constructor's closed register before the program starts; with can_close set, the
// sale screen can offer its closing button.
TEST_F(CashRoad, TheSaleRegisterBarClosesTheRegisterAndMailsTheReport) {
  // The shop's register is open and this agent may close it.
  answer("cash_register_status", FakeReply::json(Json{{"enabled", true},
                                                      {"open", true},
                                                      {"number", 3},
                                                      {"can_close", true},
                                                      {"register", {{"id", 9}, {"caisse", 3}, {"debut", "2026-12-19 08:00:00"}}}}));
  auto shop = std::make_shared<sale_road::Shop>();
  sale_road::serve(service, shop);
  answer("sale_history", FakeReply::json(Json{{"sales", Json::array()}}));
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));
  click("desktop-nav-Services");
  click("service-Vente");
  click("cashRegisterClose");
  closeAndMail();
}

}  // namespace

// The day's summary on the fake service: its panels per agent, the picked
// day, the lines expanded, a load overtaken by a later one, and one sheet.
#include <gtest/gtest.h>

#include "app/finance/windows_daily_summary_state.h"
#include "tests/support/await.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using windows_daily_summary::Panel;
using windows_daily_summary::PanelLine;

// The agents' figures disagree with the summary on purpose of the checks below: their discounts
// add up to 30.5 + 2 + 0 = 32.5 against 30.5, and two sheets owe money (12 and 21) against a
// partial count of 1. A title built by summing the agents would therefore show.
Json day() {
  return Json::parse(R"({
    "date": "2026-12-19", "currency": "HTG",
    "summary": {"revenue": 1500, "discount": 30.5, "receipts": 4, "partial": 1},
    "agents": [
      {"name": "Anne", "email": "anne@shop.test", "revenue": 1000, "discount": 30.5, "receipts": 3,
       "sheets": [{"session": 11, "balance": 0, "discount": 30.5}, {"session": 12, "balance": -0.01, "discount": 0},
                  {"session": 13, "balance": 5, "discount": 0}]},
      {"name": "Paul", "email": "paul@shop.test", "revenue": 500, "discount": 2, "receipts": 0,
       "sheets": [{"session": 21, "balance": -40, "discount": 0}]},
      {"name": "Zoé", "email": "zoe@shop.test", "revenue": 0, "discount": 0, "receipts": 1,
       "sheets": [{"session": 31, "balance": 0, "discount": 5}]}]})");
}

// Keeps the panel's order, so comparing the result checks which agents are listed, how many and in
// what sequence.
std::vector<std::string> texts(const Panel& panel) {
  std::vector<std::string> out;
  for (const PanelLine& line : panel.lines) out.push_back(line.text.toStdString());
  return out;
}

class DailySummaryTest : public test_support::SignedInCompany {
 protected:
  // GoogleTest builds a new fixture for each test, so no picked day or expanded line carries over
  // from one to the next.
  WindowsDailySummaryState state{api};
};

TEST_F(DailySummaryTest, PanelsPerAgent) {
  answer("tools_list", day());
  await(state.load());
  // The first load names no day: the service chooses it, and the state takes its date from the
  // reply.
  EXPECT_FALSE(service.requestsFor("tools_list")[0].json().contains("date"));
  EXPECT_EQ(state.date().value_or("").toStdString(), "2026-12-19");
  const std::vector<Panel> panels = state.panels();
  // Must stop the test on failure, since the lines below index the panels directly.
  ASSERT_EQ(panels.size(), 4u);
  EXPECT_EQ(panels[0].title.toStdString(), "Recette Tot HTG 1500.00");
  // Paul sold no sheet: out of the revenue and sheet panels, whatever his revenue.
  EXPECT_EQ(texts(panels[0]), (std::vector<std::string>{"Anne : HTG 1000.00", "Zoé : HTG 0.00"}));
  // The title is the summary's 30.5, not the agents' 32.5.
  EXPECT_EQ(panels[1].title.toStdString(), "Rabais Tot HTG 30.50");
  // Paul gave a discount on none of his sheets; Zoé's sheet discount without her own does not count.
  EXPECT_EQ(texts(panels[1]), (std::vector<std::string>{"Anne : 1", "Paul : 0"}));
  EXPECT_EQ(panels[2].title.toStdString(), "Quantité Fiche 4");
  EXPECT_EQ(panels[2].shares, 2);
  EXPECT_EQ(texts(panels[2]), (std::vector<std::string>{"Anne : 3", "Zoé : 1"}));
  // The key joins the panel's prefix and the agent's email; toggling and expansion use this same
  // string.
  EXPECT_EQ(panels[2].lines[0].key.toStdString(), "receipts:anne@shop.test");
  EXPECT_EQ(panels[3].title.toStdString(), "Qt paiement partiel 1");
  // -0.01 is unpaid, 0 is paid in full.
  ASSERT_EQ(panels[3].lines.size(), 2u);
  // Anne's sheet 11, with balance 0, is filtered out, so her first listed sheet is 12. The title
  // still shows the summary's count of 1 although two agents have lines.
  EXPECT_EQ(panels[3].lines[0].sheets[0]["session"], 12);
  EXPECT_EQ(panels[3].lines[1].text.toStdString(), "Paul");
  EXPECT_TRUE(windows_daily_summary::paidInFull(Json{{"balance", 0}}));
  EXPECT_FALSE(windows_daily_summary::paidInFull(Json{{"balance", -0.01}}));
}

TEST_F(DailySummaryTest, HiddenDiscountsAndAbsentFigures) {
  // Without summary, agents or currency, the figures fall back to zero and the currency to GDES.
  // Only the revenue and sheet-count panels remain, so the latter moves from index 2 to 1.
  answer("tools_list", Json{{"date", "2026-12-18"}, {"hide_discounts", true}});
  await(state.load());
  const std::vector<Panel> panels = state.panels();
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0].title.toStdString(), "Recette Tot GDES 0.00");
  EXPECT_EQ(panels[0].shares, 1);
  EXPECT_EQ(panels[1].title.toStdString(), "Quantité Fiche 0");
  EXPECT_EQ(panels[1].shares, 2);

  answer("tools_list", Json{{"message", "Service indisponible"}}, 500);
  await(state.load());
  // A failed load clears the panels of the previous reply but not its date, which the failed
  // request itself carried.
  EXPECT_TRUE(state.panels().empty());
  EXPECT_FALSE(state.error().value_or("").isEmpty());
  // The refresh asks the same day again.
  EXPECT_EQ(service.requestsFor("tools_list").back().json()["date"], "2026-12-18");
}

TEST_F(DailySummaryTest, OnlyTheLatestLoadIsApplied) {
  // The held reply is queued first so that the first load takes it and stays in flight while the
  // second completes.
  service.reply("tools_list", FakeReply::json(Json{{"date", "2026-12-01"}}).hold());
  service.reply("tools_list", FakeReply::json(day()));
  auto first = state.load();
  // The first request has to arrive before the second load starts, or the two could take each
  // other's replies.
  ASSERT_TRUE(service.waitForRequests(1));
  await(state.load());
  EXPECT_EQ(state.date().value_or("").toStdString(), "2026-12-19");
  // The overtaken load is still waiting here, yet no longer counts as busy.
  EXPECT_FALSE(state.busy());
  service.release();
  // Awaiting the first load lets its late reply for 2026-12-01 be handled before the date is
  // checked again.
  await(std::move(first));
  EXPECT_EQ(state.date().value_or("").toStdString(), "2026-12-19");
}

TEST_F(DailySummaryTest, ADayChangeCollapsesTheLinesARefreshKeepsThem) {
  answer("tools_list", day());
  await(state.load());
  state.toggle("receipts:anne@shop.test");
  await(state.load());
  EXPECT_TRUE(state.expanded("receipts:anne@shop.test"));

  std::vector<std::pair<QDate, QDate>> bounds;
  // The hook captures the bounds by reference, so they are declared in the test's scope and
  // outlive the awaited call.
  state.hooks.pickDay = [&](QDate current, QDate first, QDate last) -> QCoro::Task<std::optional<QDate>> {
    EXPECT_EQ(current, QDate(2026, 12, 19));
    bounds.emplace_back(first, last);
    co_return QDate(2026, 12, 2);
  };
  await(state.pickDate());
  EXPECT_FALSE(state.expanded("receipts:anne@shop.test"));
  ASSERT_EQ(bounds.size(), 1u);
  EXPECT_EQ(bounds[0].first, QDate(2000, 1, 1));
  EXPECT_EQ(bounds[0].second, QDate(2100, 1, 1));
  EXPECT_EQ(service.requestsFor("tools_list").back().json()["date"], "2026-12-02");
}

TEST_F(DailySummaryTest, ASheetsLinesSubtotalAndPayments) {
  // The first product has both quantities and shows 2, so the measured one wins over 9; the second
  // has only the plain one. A dollar price of 0 selects the local price, while 6.25 is shown in
  // USD despite the local 800.
  answer("tools_history", Json::parse(R"({"currency": "HTG",
    "header": {"prenom": "Anne", "nom": "Joseph", "couttotal": 12.5, "devicefiche": 1},
    "lines": [{"product_name": "Savon", "qtmesure": 2, "quantite": 9, "dollar": 0, "prix": "150", "unit_name": "pièce", "total": 300},
              {"product_name": "Huile", "quantite": 1, "dollar": 6.25, "prix": 800, "total": 6.25}],
    "payments": [{"modepaiement": "Espèces", "datepaiement": "2026-12-19", "montantgourdes": 300, "montantdollar": 0}]})"));
  SummarySheetState sheet(api, Json{{"session", 11}}, "2026-12-19");
  // The sheet reports loading from construction, before any request is made.
  EXPECT_TRUE(sheet.loading());
  await(sheet.load());
  const Json asked = service.requestsFor("tools_history")[0].json();
  EXPECT_EQ(asked["session"], 11);
  EXPECT_EQ(asked["date"], "2026-12-19");
  EXPECT_EQ(asked["web_daily"], true);
  EXPECT_EQ(sheet.title().toStdString(), "Fiche #11");
  EXPECT_EQ(sheet.client().toStdString(), "Anne Joseph");
  const auto lines = sheet.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].detail.toStdString(), "2 × 150 HTG · pièce");
  EXPECT_EQ(lines[0].total.toStdString(), "300.00 HTG");
  // With no unit name the separator stays at the end of the text.
  EXPECT_EQ(lines[1].detail.toStdString(), "1 × 6.25 USD · ");
  // The amount is the header's 12.5, not the lines' 300 + 6.25, and a devicefiche of 1 makes it
  // USD even though the reply's currency is HTG.
  EXPECT_EQ(sheet.subtotal().toStdString(), "Sous-total : 12.50 USD");
  ASSERT_EQ(sheet.payments().size(), 1u);
  EXPECT_EQ(sheet.payments()[0].title.toStdString(), "Règlement Espèces · 2026-12-19");
  EXPECT_EQ(sheet.payments()[0].detail.toStdString(), "300.00 HTG / 0.00 USD");
}

}  // namespace

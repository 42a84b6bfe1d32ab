// The expiry view: its three sections from one page, the badges, the
// numbering from the list offset and the counts, and its list request.
#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QTime>

#include <gtest/gtest.h>

#include "app/finance/windows_financial_tools.h"
#include "tests/ftools/tools_fixture.h"
#include "tests/support/screen_kit.h"

namespace {

using namespace tools_test;
using financial_tools::expirySections;
using test_support::await;

// The three rows differ on purpose: a complete product, a material named by "title" instead of
// "name", and a material whose days are a string and whose dates are missing. Counts are given for
// materials alone.
Json expiryReply(bool logisticsOnly) {
  return {{"rows", Json::array({{{"group", "product"}, {"name", "Sérum"}, {"acquired", "2026-01-02"},
                                 {"expires", "2026-12-31"}, {"remaining_days", 12}},
                                {{"group", "material"}, {"title", "Gants"}, {"acquired", "2025-05-01"},
                                 {"expires", "2026-12-19"}, {"remaining_days", 0}},
                                {{"group", "material"}, {"name", "Masques"}, {"remaining_days", "-3"}}})},
          {"counts", Json::array({{{"kind", "material"}, {"expired", 2}, {"warning", 5}}})},
          {"logistics_only", logisticsOnly},
          {"more", true}};
}

// Calls the sectioning directly with offset 100, as for a second page.
TEST(ExpirySections, ThreeSectionsWithBadgesNumberingAndCounts) {
  const auto sections = expirySections(expiryReply(false), 100);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].heading, "Produit(s) bientôt expiré(s)");
  ASSERT_EQ(sections[0].lines.size(), 1u);
  // A position is the offset plus the place within the section, 100 + 1 = 101, so the materials
  // below start at 101 again.
  EXPECT_EQ(sections[0].lines[0].position, "101");
  EXPECT_EQ(sections[0].lines[0].fourth, "2026-12-31");
  EXPECT_EQ(sections[0].lines[0].badge, "12 Jour(s)");
  EXPECT_TRUE(sections[0].lines[0].good);
  // The reply has no counts entry for products, which reads as zeroes.
  EXPECT_EQ(sections[0].counts, "0 expiré(s) · 0 en alerte");

  const auto& material = sections[1];
  ASSERT_EQ(material.lines.size(), 2u);
  EXPECT_EQ(material.lines[0].position, "101");
  EXPECT_EQ(material.lines[1].position, "102");
  EXPECT_EQ(material.lines[0].name, "Gants");
  // Zero days left already counts as bad, while 12 days is good.
  EXPECT_FALSE(material.lines[0].good);
  // The string "-3" is read as a number of days, so it gets a badge and is judged like the others.
  EXPECT_EQ(material.lines[1].badge, "-3 Jour(s)");
  EXPECT_FALSE(material.lines[1].good);
  EXPECT_EQ(material.lines[1].acquired, "");
  EXPECT_EQ(material.counts, "2 expiré(s) · 5 en alerte");

  EXPECT_EQ(sections[2].heading, "Matériel(s) bientôt en fin de vie");
  EXPECT_EQ(sections[2].fourth, "Durée de vie (jours)");
  EXPECT_EQ(sections[2].fifth, "Fin de vie dans");
  // A section without rows is kept, so that the screen can say it is empty.
  EXPECT_TRUE(sections[2].lines.empty());
}

TEST(ExpirySections, LogisticsOnlyLeavesTheProductsOut) {
  const auto sections = expirySections(expiryReply(true), 0);
  // The product section goes away although the reply still holds a product row; the other two keep
  // their order.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].key, "material");
  EXPECT_EQ(sections[1].key, "lifespan");
}

class ExpiryScreen : public test_support::SignedInCompany {};

TEST_F(ExpiryScreen, TheListAsksForExpiriesAndAnEmptySectionSaysSo) {
  answer("tools_list", expiryReply(false));
  WindowsFinancialTools screen(api, "expiry", "Expirations");
  screen.resize(1280, 720);
  screen.show();
  ASSERT_TRUE(test_support::until([&] { return !screen.state().busy(); }));
  const Json query = service.requestsFor("tools_list").at(0).json();
  EXPECT_EQ(query["kind"], "expiry");
  EXPECT_EQ(query["web_expiry"], true);
  EXPECT_EQ(query["search"], "");
  // This view leaves the page size to the service, although its offsets move by 100.
  EXPECT_FALSE(query.contains("page_size"));
  // Of the three sections only the lifespan one has no rows, so the sentence must appear exactly
  // once. The one product and two materials make the three badges.
  int empty = 0;
  for (QLabel* l : screen.findChildren<QLabel*>())
    if (l->text() == "Aucun élément en alerte sur cette page.") ++empty;
  EXPECT_EQ(empty, 1);
  EXPECT_EQ(screen.findChildren<QLabel*>("expiryBadge").size(), 3);
  // Paging by 100, never below 0.
  await(screen.state().nextPage());
  await(screen.state().previousPage());
  await(screen.state().previousPage());
  std::vector<int> offsets;
  for (const auto& r : service.requestsFor("tools_list")) offsets.push_back(r.json()["offset"]);
  // From offset 100 one step back gives 0, and a second step asks for 0 again instead of -100.
  EXPECT_EQ(offsets, (std::vector<int>{0, 100, 0, 0}));
}

}  // namespace

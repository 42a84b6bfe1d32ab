// The quantity history and the sales of a product through the gateway and
// its history cache on the real store: pages, refresh, the formats, and the
// copy kept on this PC when the service cannot answer.
#include <gtest/gtest.h>

#include "app/stock/windows_stock_history_state.h"
#include "app/stock/windows_stock_sales_state.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

// Drives the history and sales states with scripted service replies, then checks their rows, their
// formatted text and the requests they sent. Each load goes from the state through api to the fake
// service, whose recorded requests show the offsets asked for. Tests of the local copy first need
// a successful load for the same product, then a hang-up, then a new state. The formatting checks
// call static functions and need no reply.
Json items(int from, int count) {
  Json out = Json::array();
  for (int i = from; i < from + count; ++i)
    out.push_back({{"id", i}, {"origin", "sale"}, {"type", "Sortie"}, {"quantity", 1}, {"date", "2026-03-01"}});
  return out;
}

class ReadersTest : public test_support::SignedInCompany {
 protected:
  // The tests that expect local_copy depend on this call, made before any state loads.
  ReadersTest() { installCaches(); }
  Json product = {{"id", 41}, {"name", "Riz"}};
};

TEST_F(ReadersTest, HistoryPagesRefreshesAndNamesTheProduct) {
  // Every page holds 50 rows, but only the first says there are more and carries a name. Offset 0
  // gives ids 0 to 49, offset 50 gives ids 50 to 99.
  service.handle("stock_movements", [](const RecordedRequest& r) {
    const int offset = r.json()["offset"].get<int>();
    Json reply = {{"items", items(offset, 50)}, {"more", offset == 0}};
    if (offset == 0) reply["name"] = "Riz parfumé";
    return FakeReply::json(reply);
  });
  WindowsStockHistoryState history(api, {{"id", 41}, {"produit", "Riz (ancien)"}});
  // Before any reply the name comes from the product given, here under the key "produit"; the
  // service's name replaces it after the first load.
  EXPECT_EQ(history.productName.toStdString(), "Riz (ancien)");
  await(history.load());
  EXPECT_EQ(history.rows.size(), 50u);
  EXPECT_EQ(history.productName.toStdString(), "Riz parfumé");
  EXPECT_TRUE(history.showsMore());
  // The first argument asks for the next page: the offset is 50, the number of rows already held,
  // and the new rows are appended, giving 100.
  await(history.load(true));
  EXPECT_EQ(history.rows.size(), 100u);
  EXPECT_FALSE(history.more);
  // The second argument asks for a refresh: it starts again at offset 0 and replaces the 100 rows
  // with 50 instead of adding to them.
  await(history.load(false, true));
  EXPECT_EQ(history.rows.size(), 50u);
  const auto asked = service.requestsFor("stock_movements");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1].json()["offset"], 50);
  EXPECT_EQ(asked[2].json()["offset"], 0);
  // The refresh flag is the cache's: the service never sees it.
  for (const auto& r : asked) EXPECT_FALSE(r.json().contains("refresh_local_history"));
  EXPECT_EQ(asked[0].json()["product_id"], 41);
  EXPECT_FALSE(asked[0].json().contains("limit"));
}

TEST_F(ReadersTest, HistoryEmptyAnswerFailureAndRetry) {
  // These replies are used up in order: a good page, a refusal, then a last page of three rows
  // without "more".
  service.reply("stock_movements", FakeReply::json({{"items", items(0, 50)}, {"more", true}}));
  service.reply("stock_movements", FakeReply::json({{"error", "Refusé"}}, 400));
  service.reply("stock_movements", FakeReply::json({{"items", items(50, 3)}}));
  WindowsStockHistoryState history(api, product);
  await(history.load());
  await(history.load(true));
  // A failed next page keeps the rows already shown, and the error hides the button for more.
  EXPECT_EQ(history.rows.size(), 50u);
  EXPECT_TRUE(history.error);
  EXPECT_FALSE(history.showsMore());
  // retry() repeats the load that failed, not the first page: it asks for offset 50 again and 50 +
  // 3 rows make 53.
  await(history.retry());
  EXPECT_EQ(service.requestsFor("stock_movements").back().json()["offset"], 50);
  EXPECT_EQ(history.rows.size(), 53u);

  // A reply without "items" counts as an empty history, whereas "items" of the wrong type, below,
  // is an error. Both states use their own product id, apart from the rows loaded for 41.
  answer("stock_movements", Json{{"more", false}});
  WindowsStockHistoryState none(api, {{"id", 7}});
  await(none.load());
  EXPECT_TRUE(none.showsEmpty());
  answer("stock_movements", Json{{"items", "oops"}});
  WindowsStockHistoryState odd(api, {{"id", 8}});
  await(odd.load());
  EXPECT_TRUE(odd.error);
}

TEST_F(ReadersTest, MovementRows) {
  using S = WindowsStockHistoryState;
  // The source is trimmed before it is joined to the comment, and the identity is built from
  // origin and id.
  const auto entry = S::movement({{"type", "Entrée"}, {"quantity", 2.5}, {"source", " Achat "}, {"comment", "lot 4"},
                                  {"date", "2026-03-01"}, {"origin", "receipt"}, {"id", 9}});
  EXPECT_EQ(entry.headline.toStdString(), "Entrée · 2.5");
  EXPECT_TRUE(entry.entry);
  EXPECT_EQ(entry.note.toStdString(), "Achat · lot 4");
  EXPECT_EQ(entry.dateLine.toStdString(), "2026-03-01");
  EXPECT_EQ(entry.identity.toStdString(), "movement-receipt-9");
  // Only the exact type "Entrée" counts as an entry. A blank source without a comment gives "Sans
  // note", and an agent is added to the date line. Missing origin and id are written as "null", so
  // two such rows would share one identity.
  const auto other = S::movement({{"type", "Entrée stock"}, {"source", "  "}, {"date", "d"}, {"agent", "Anne"}});
  EXPECT_FALSE(other.entry);
  EXPECT_EQ(other.note.toStdString(), "Sans note");
  EXPECT_EQ(other.dateLine.toStdString(), "d · Anne");
  EXPECT_EQ(other.identity.toStdString(), "movement-null-null");
}

TEST_F(ReadersTest, HistoryAnswersFromTheCopyWhenTheServiceIsDown) {
  answer("stock_movements", Json{{"items", items(0, 2)}});
  WindowsStockHistoryState first(api, product);
  // This load leaves the copy that the second state reads below; local_copy tells the two sources
  // apart.
  await(first.load());
  ASSERT_TRUE(first.last);
  EXPECT_EQ((*first.last)["local_copy"], false);
  answer("stock_movements", FakeReply::hangUpNow());
  WindowsStockHistoryState again(api, product);
  // Even a refresh falls back to the copy when the connection drops, and that is not reported as
  // an error.
  await(again.load(false, true));
  EXPECT_FALSE(again.error);
  EXPECT_EQ(again.rows.size(), 2u);
  EXPECT_EQ((*again.last)["local_copy"], true);
  // The copy belongs to one product: id 99 was never loaded, so the same outage becomes an error.
  WindowsStockHistoryState unknown(api, {{"id", 99}});
  await(unknown.load());
  EXPECT_TRUE(unknown.error.value_or("").startsWith("Cet historique ou cette période n’a pas encore été téléchargé"))
      << unknown.error.value_or("").toStdString();
}

TEST_F(ReadersTest, SalesFormats) {
  using S = WindowsStockSalesState;
  // A JSON input and the text expected for it; the quantity table below uses it too.
  struct Money {
    Json value;
    const char* text;
  };
  // Amounts always have two decimals and group their thousands: 1500.256 rounds to 1 500,26. Null
  // and non-numeric text count as zero, while numeric text such as "12.5" is parsed.
  for (const Money& m : {Money{1500.256, "1 500,26"}, Money{-2500.5, "-2 500,50"}, Money{Json(), "0,00"},
                         Money{"abc", "0,00"}, Money{1234567, "1 234 567,00"}, Money{"12.5", "12,50"}})
    EXPECT_EQ(S::money(m.value).toStdString(), m.text) << m.value.dump();
  // Quantities keep at most three decimals, drop trailing zeros and do not group thousands: 1.0004
  // rounds to 1,000 and is shown as 1.
  for (const Money& q : {Money{2.5, "2,5"}, Money{3, "3"}, Money{0.125, "0,125"}, Money{1.0004, "1"}, Money{0, "0"},
                         Money{1500.256, "1500,256"}, Money{"x", "0"}})
    EXPECT_EQ(S::qty(q.value).toStdString(), q.text) << q.value.dump();
  EXPECT_EQ(S::month("2025-03").toStdString(), "Mars 2025");
  EXPECT_EQ(S::month("2025-08").toStdString(), "Août 2025");
  // Text that is not a year and month comes back unchanged.
  EXPECT_EQ(S::month("divers").toStdString(), "divers");
  // A narrow window still gets 1150, so the table can be wider than its window, and a very wide
  // one stops at 1800; 1400 falls between the two.
  EXPECT_EQ(S::tableWidth(1000), 1150);
  EXPECT_EQ(S::tableWidth(1400), 1288);
  EXPECT_EQ(S::tableWidth(2560), 1800);
}

// Builds a detailed reply with one group of two sales. The first has blank names, a zero dollar
// price and a stock movement; the second has numbers given as text and no movement. Keys in
// `extra` replace whole top-level entries, so passing "groups" discards both sales.
Json salesReply(int offset, int monthCount, Json extra = Json::object()) {
  Json months = Json::array();
  // Months run backwards from December: i = 0, 1, 2 give 12, 11, 10, then i = 3 gives 09. The
  // scheme holds for at most 12 months, since i = 12 would give month 00.
  for (int i = 0; i < monthCount; ++i) months.push_back("2025-" + std::string(i < 3 ? "1" : "0") + std::to_string(i < 3 ? 2 - i : 12 - i));
  Json reply = {{"detailed", true},
                {"product", {{"name", "Riz long"}, {"category", "Riz"}, {"reference", "RZ"}}},
                {"summary", {{"records", 3}, {"quantity", 7.5}, {"amount", 1500.256}, {"discount", 10}}},
                {"months", months},
                {"month_offset", offset},
                {"groups",
                 {{{"month", "2025-12"},
                   {"sales",
                    {{{"session", 12}, {"qtmesure", 1}, {"unit_name", "Sac"}, {"quantite", 10}, {"dollar", 0},
                      {"prix", 250}, {"total", 250}, {"Rabais", 0}, {"agent_name", ""}, {"client_name", ""},
                      {"phone", "3712"}, {"date", "2025-12-02"}, {"movement", {{"avant", 20}, {"apres", 10}}}},
                     {{"session", 13}, {"qtmesure", 2}, {"dollar", " 2.5 "}, {"prix", 300}, {"total", "1000.5"},
                      {"agent_name", "Anne"}, {"client_name", "Paul"}}}}}}}};
  reply.update(extra);
  return reply;
}

TEST_F(ReadersTest, SalesCardsPagesAndTables) {
  service.handle("stock_sales", [](const RecordedRequest& r) {
    // The offset asked for is echoed back, as a service that serves the chosen page would do.
    return FakeReply::json(salesReply(r.json()["month_offset"].get<int>(), 5));
  });
  WindowsStockSalesState sales(api, product);
  await(sales.load());
  ASSERT_TRUE(sales.reply);
  EXPECT_EQ(sales.productName().toStdString(), "Riz long");
  EXPECT_EQ(sales.productLine().toStdString(), "Riz · Réf. RZ");
  // The cards come in a fixed order: records, quantity, amount, discount. The reply names no
  // currency, so amounts show GDES.
  const auto cards = sales.cards();
  EXPECT_EQ(cards[0].value.toStdString(), "3");
  EXPECT_EQ(cards[1].value.toStdString(), "7,5 unités");
  EXPECT_EQ(cards[2].value.toStdString(), "1 500,26 GDES");
  EXPECT_TRUE(cards[2].accent);
  EXPECT_EQ(cards[3].value.toStdString(), "10,00 GDES");
  // Pages hold three months, so five months make 3 + 2. A page's value is the offset of its first
  // month, hence 3 for the second, and is what choosePage() takes.
  const auto pages = sales.pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].label.toStdString(), "Décembre 2025 — Octobre 2025");
  EXPECT_EQ(pages[1].value, 3);
  EXPECT_EQ(pages[1].label.toStdString(), "Septembre 2025 — Août 2025");

  const Json group = sales.groups()[0];
  EXPECT_EQ(WindowsStockSalesState::linesHeader(group).toStdString(), "2 lignes de vente");
  // With a dollar price of 0 the unit price comes from "prix". A blank agent and a blank client
  // have different placeholders.
  const QStringList local = sales.cells(group["sales"][0]);
  ASSERT_EQ(local.size(), 11);
  EXPECT_EQ(local[0].toStdString(), "#12");
  EXPECT_EQ(local[4].toStdString(), "250,00\nGDES");
  EXPECT_EQ(local[5].toStdString(), "250,00\nGDES");
  EXPECT_EQ(local[7].toStdString(), "—");
  EXPECT_EQ(local[8].toStdString(), "Non renseigné");
  // " 2.5 " is parsed despite its spaces. Being above zero, it replaces the "prix" of 300 as the
  // unit price, in USD, while the total stays in GDES.
  const QStringList dollars = sales.cells(group["sales"][1]);
  EXPECT_EQ(dollars[4].toStdString(), "2,50\nUSD");
  EXPECT_EQ(dollars[5].toStdString(), "1 000,50\nGDES");
  EXPECT_EQ(dollars[7].toStdString(), "Anne");
  // Only a sale with a "movement" gives a line, so two sales yield one.
  EXPECT_EQ(sales.stockLines(group),
            QStringList{QStringLiteral("Fiche #12   ·   Stock avant : 20   →   Stock après : 10")});
  // The total adds the sales of the group, including the one given as text: 250 + 1000.5 =
  // 1250.50.
  EXPECT_EQ(sales.monthTotal(group).toStdString(), "Total : 1 250,50 GDES");

  await(sales.choosePage(3));
  // Unlike the history's load(), the argument here does not ask for a next page: the same month
  // offset, 3, is sent again.
  await(sales.load(true));
  const auto asked = service.requestsFor("stock_sales");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].json()["month_offset"], 0);
  EXPECT_EQ(asked[0].json()["detailed"], true);
  EXPECT_EQ(asked[1].json()["month_offset"], 3);
  EXPECT_EQ(asked[2].json()["month_offset"], 3);
  EXPECT_EQ(sales.monthOffset, 3);
}

TEST_F(ReadersTest, SalesPagesOfFourMonthsAndNone) {
  // Four months leave a second page of one, labelled with that month alone instead of a range. The
  // currency in the reply replaces GDES.
  answer("stock_sales", salesReply(0, 4, {{"currency", "HTG"}}));
  WindowsStockSalesState four(api, product);
  await(four.load());
  const auto pages = four.pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].label.toStdString(), "Septembre 2025");
  EXPECT_EQ(four.cards()[2].value.toStdString(), "1 500,26 HTG");
  // Without months there are no pages, but the cards still read the summary, so the count remains
  // 3.
  answer("stock_sales", salesReply(0, 0, {{"groups", Json::array()}}));
  WindowsStockSalesState none(api, {{"id", 2}});
  await(none.load());
  EXPECT_TRUE(none.pages().empty());
  EXPECT_EQ(none.cards()[0].value.toStdString(), "3");
}

TEST_F(ReadersTest, SalesRefusesTheShortFormAndAnswersFromTheCopy) {
  // A reply without "detailed" is refused with a message instead of being shown half empty.
  answer("stock_sales", Json{{"months", Json::array()}});
  WindowsStockSalesState old(api, product);
  await(old.load());
  EXPECT_EQ(old.error.value_or("").toStdString(), "Chargez le correctif serveur de l’historique des ventes.");
  answer("stock_sales", salesReply(0, 2));
  // The same state recovers on a plain load, so the refused reply is not served again. This load
  // also provides the copy for product 41 used after the hang-up.
  await(old.load());
  EXPECT_FALSE(old.error);
  answer("stock_sales", FakeReply::hangUpNow());
  WindowsStockSalesState copy(api, product);
  await(copy.load(true));
  ASSERT_TRUE(copy.reply);
  EXPECT_EQ((*copy.reply)["local_copy"], true);
  // Product 77 has no copy, so the outage gives the sales' own message, worded differently from
  // the history's.
  WindowsStockSalesState unknown(api, {{"id", 77}});
  await(unknown.load(true));
  EXPECT_EQ(unknown.error.value_or("").toStdString(),
            "Historique indisponible en ligne et aucune copie téléchargée sur cet ordinateur.");
}

}  // namespace

/*
 * Checks the logic behind the classic sale screen: stored search options, the receipts list, print
 * keys, badges, values taken over from a converted document, and the dollar rates dialog. Plain
 * functions are tested with literal JSON. The tests on the fixture go through local storage or the
 * fake service, and replace a scripted reply midway to move from failure to success. The dialog
 * tests keep the task pending, work the fields, and await the result last.
 */
#include "app/sale/classic/windows_classic_sale.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/core/local_store.h"
#include "app/data/offline_sales.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/sale/sale_widget_helpers.h"
#include "tests/support/await.h"

namespace {

using namespace windows_classic_sale;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

// A field that is missing, of the wrong type or unknown falls back alone: "yes" is no boolean and
// gives false, "grid" is no known mode and gives "simple", null categories give true. Text that is
// not a JSON object gives no record at all, which is different from the defaults that {} gives.
TEST(SearchPreferencesRecord, ReadsWithItsDefaults) {
  struct Case {
    const char* stored;
    std::optional<SearchPreferences> read;
  };
  const Case cases[] = {
      {R"({"visible":true,"mode":"advanced","categories":false})", SearchPreferences{true, "advanced", false}},
      {R"({"visible":"yes","mode":"grid","categories":null})", SearchPreferences{false, "simple", true}},
      {R"({"mode":"scanner"})", SearchPreferences{false, "scanner", true}},
      {R"({})", SearchPreferences{}},
      {"not json", std::nullopt},
      {"[1,2]", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decodePreferences(c.stored), c.read) << c.stored;
  // The company's id ends the key, which keeps the companies' records apart.
  EXPECT_EQ(searchPreferencesKey("12"), "windows.sale.search.v1:12");
}

class ClassicSaleTest : public sale_test::ClassicGatewayTest {
 protected:
  // Writes the entries under the journal's lock and waits for the end, so that a load started
  // afterwards finds them.
  void journal(Json entries) {
    await(OfflineSales::locked(api, [this, entries]() -> QCoro::Task<void> { co_await OfflineSales::write(api, entries); }));
  }
  // The session is Json because it may be a text such as "LOCAL-1" or a number. The total is fixed
  // at 10.0, so a different total in a merged list shows that the service's copy was taken.
  static Json entry(Json session) { return Json{{"receipt", {{"session", session}, {"total", 10.0}}}, {"status", "pending"}}; }
};

TEST_F(ClassicSaleTest, PreferencesAreKeptPerCompany) {
  EXPECT_EQ(await(readSearchPreferences("12")), std::nullopt);
  await(saveSearchPreferences("12", SearchPreferences{true, "scanner", false}));
  EXPECT_EQ(await(readSearchPreferences("12")), (SearchPreferences{true, "scanner", false}));
  EXPECT_EQ(await(readSearchPreferences("13")), std::nullopt);
  // Reads the raw text back, which pins the key, the field names and their order; changing them
  // would lose options already stored.
  EXPECT_EQ(await(local_store::read("windows.sale.search.v1:12")),
            std::optional<std::string>(R"({"visible":true,"mode":"scanner","categories":false})"));
}

// Three journal entries and two history rows give four receipts, because session 501 is in both.
// The journal's own order is kept for those that remain, followed by the history as it came.
TEST(ReceiptsMerge, LocalReceiptsTheHistoryLacksComeFirstOldestFirst) {
  const Json journal = Json::array({{{"receipt", {{"session", "LOCAL-1"}}}},
                                    {{"receipt", {{"session", 501}}}},
                                    {{"receipt", {{"session", "LOCAL-2"}}}}});
  const Json history = Json::array({{{"session", 501}, {"total", 40.0}}, {{"session", 500}}});
  const Json merged = mergeReceipts(journal, history);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0]["session"], "LOCAL-1");
  EXPECT_EQ(merged[1]["session"], "LOCAL-2");
  // The duplicate session is listed once, as the service's copy.
  EXPECT_EQ(merged[2], history[0]);
  EXPECT_EQ(merged[3]["session"], 500);
  EXPECT_EQ(mergeReceipts(Json::array(), Json::array()), Json::array());
}

// The same failed request has two outcomes: with an empty journal the error reaches the caller,
// with entries the local receipts are returned in its place.
TEST_F(ClassicSaleTest, HistoryFailureDependsOnTheJournal) {
  answer("sale_history", Json{{"error", "Panne."}}, 500);
  try {
    await(loadDesktopSales(api));
    ADD_FAILURE() << "an empty journal lets the failure through";
  } catch (const ApiFailure& failure) {
    EXPECT_EQ(failure.status, 500);
  }
  journal(Json::array({entry("LOCAL-1"), entry("LOCAL-2")}));
  // The service still answers 500 here. The result holds the receipts themselves, taken out of
  // their journal entries.
  const Json local = await(loadDesktopSales(api));
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0]["session"], "LOCAL-1");

  // LOCAL-2 is now in both lists, so the merge has three receipts: LOCAL-1, then the service's
  // two. Its total is 12.0 from the service, not the journal's 10.0.
  answer("sale_history", Json{{"sales", Json::array({{{"session", "LOCAL-2"}, {"total", 12.0}}, {{"session", 9}}})}});
  const Json merged = await(loadDesktopSales(api));
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0]["session"], "LOCAL-1");
  EXPECT_EQ(merged[1]["total"], 12.0);
}

// takePrintKey both asks and records: the first call for a key adds it to the set and returns
// true, later ones return false.
TEST(PrintAfterPayment, OncePerKey) {
  std::set<std::string> printed;
  const Json sale = {{"request_key", "sale-abc"}, {"session", 41}};
  EXPECT_TRUE(takePrintKey(printed, sale));
  // Shown again from the tabs, or completed again under the same key.
  EXPECT_FALSE(takePrintKey(printed, sale));
  // The session changed from 41 to 42, but the request key decides.
  EXPECT_FALSE(takePrintKey(printed, Json{{"request_key", "sale-abc"}, {"session", 42}}));
  // Without a request key the session stands in.
  EXPECT_TRUE(takePrintKey(printed, Json{{"session", 43}}));
  EXPECT_FALSE(takePrintKey(printed, Json{{"session", 43}}));
  EXPECT_EQ(printKey(Json{{"session", 43}}), "43");
}

// An untracked product shows ∞ whatever its quantity, and a missing "tracked" counts as tracked.
// Whole quantities print without decimals.
TEST(CatalogueRows, Badges) {
  EXPECT_EQ(stockBadge(Json{{"tracked", false}, {"quantity", 12}}), "∞");
  EXPECT_EQ(stockBadge(Json{{"tracked", true}, {"quantity", 2.5}}), "2.5");
  EXPECT_EQ(stockBadge(Json{{"quantity", 3}}), "3");
  BasketLine box, piece, other;
  box.product = Json{{"id", 7}};
  box.quantity = 2;
  piece.product = Json{{"id", 7}};
  piece.quantity = 0.5;
  other.product = Json{{"id", 8}};
  other.quantity = 4;
  // Sums every line of product 7 across units, 2 + 0.5 = 2.5, and leaves out the 4 of product 8.
  EXPECT_EQ(cartBadge({box, piece, other}, Json(7)), "2.5");
  EXPECT_EQ(cartBadge({}, Json(7)), "0");
}

// With 0 as first argument the preset client is taken even though a converted document is there;
// with 1 the preset is ignored and the document's client is used. Its single name goes into
// "prenom" with "nom" empty, and a client id of 0 means no client.
TEST(Conversion, InitialClientAndDiscount) {
  const Json preset = {{"id", 3}, {"prenom", "Lise"}};
  const Json converted = {{"client_id", 9}, {"client_name", "Paul"}, {"discount", 30.0}};
  EXPECT_EQ(initialClient(0, preset, converted), preset);
  EXPECT_EQ(initialClient(1, preset, converted), (Json{{"id", 9}, {"prenom", "Paul"}, {"nom", ""}}));
  EXPECT_EQ(initialClient(1, preset, Json{{"client_id", 0}}), std::nullopt);
  EXPECT_EQ(initialClient(0, std::nullopt, std::nullopt), std::nullopt);
  BasketLine line;
  line.discount = 12;
  // The lines' own discounts are taken off the document's: 30 - 12 = 18. With 45 on the line the
  // result would be negative and is held at 0.
  EXPECT_EQ(initialDiscount(converted, {line}), 18);
  line.discount = 45;
  EXPECT_EQ(initialDiscount(converted, {line}), 0);
  EXPECT_EQ(initialDiscount(std::nullopt, {}), 0);
}

// A decimal comma is accepted. Both rates must be finite numbers above zero; one bad field rejects
// the pair.
TEST(DollarRates, TypedRates) {
  EXPECT_EQ(parseRates("132,5", "135"), std::make_optional(std::make_pair(132.5, 135.0)));
  for (auto [buy, sell] : {std::pair{"0", "135"}, std::pair{"132", ""}, std::pair{"abc", "1"},
                           std::pair{"-1", "2"}, std::pair{"inf", "2"}})
    EXPECT_EQ(parseRates(buy, sell), std::nullopt) << buy << " " << sell;
}

// Tries a refused entry first, then a valid one in the same dialog, so an earlier error must not
// block the save.
TEST_F(ClassicSaleTest, RatesDialogSendsNumbersAndUpdatesTheSettings) {
  answer("settings_get", Json{{"revision", 17}, {"values", {{"tauxachatdollar", 130}, {"tauxventedollar", 133}}}});
  QWidget page;
  auto task = editDesktopRates(&page, api, Json{{"currency", "HTG"}, {"rate", 133.0}});
  QDialog* dialog = sale_test::openDialog("saleRatesDialog");
  ASSERT_NE(dialog, nullptr);
  auto* buy = dialog->findChild<QLineEdit*>("saleRateBuy");
  auto* sell = dialog->findChild<QLineEdit*>("saleRateSell");
  EXPECT_EQ(buy->text(), "130");
  EXPECT_EQ(sell->text(), "133");

  buy->setText("0");
  sale_test::press(dialog, "saleRatesSave");
  EXPECT_EQ(dialog->findChild<QLabel*>("saleRatesError")->text(), "Saisissez deux taux supérieurs à zéro.");
  // The zero is caught in the dialog itself, before anything is sent.
  EXPECT_TRUE(service.requestsFor("settings_save").empty());

  answer("settings_save", Json{{"ok", true}});
  buy->setText("132,5");
  sell->setText("135");
  sale_test::press(dialog, "saleRatesSave");
  const std::optional<Json> settings = await(std::move(task));
  ASSERT_EQ(service.requestsFor("settings_save").size(), 1u);
  const Json sent = service.requestsFor("settings_save")[0].json();
  EXPECT_EQ(sent["section"], "operation");
  // The revision read with the settings goes back unchanged with the save.
  EXPECT_EQ(sent["revision"], 17);
  EXPECT_EQ(sent["values"]["tauxachatdollar"], 132.5);
  // The rate must travel as a JSON number, not as the text typed in the field.
  EXPECT_TRUE(sent["values"]["tauxventedollar"].is_number());
  EXPECT_EQ(sent["values"]["tauxventedollar"], 135.0);
  ASSERT_TRUE(settings.has_value());
  // The buying rate is added as "rate_buy", the selling rate replaces the old "rate" of 133.0, and
  // the currency passes through untouched.
  EXPECT_EQ((*settings)["rate_buy"], 132.5);
  EXPECT_EQ((*settings)["rate"], 135.0);
  EXPECT_EQ((*settings)["currency"], "HTG");
}

TEST_F(ClassicSaleTest, ARefusedRateSaveKeepsTheDialogOpen) {
  answer("settings_get", Json{{"revision", 1}, {"values", Json::object()}});
  answer("settings_save", Json{{"error", "Droits insuffisants."}}, 403);
  QWidget page;
  auto task = editDesktopRates(&page, api, Json::object());
  QDialog* dialog = sale_test::openDialog("saleRatesDialog");
  ASSERT_NE(dialog, nullptr);
  // A rate the service does not have leaves its field empty rather than showing 0.
  EXPECT_EQ(dialog->findChild<QLineEdit*>("saleRateBuy")->text(), "");
  dialog->findChild<QLineEdit*>("saleRateBuy")->setText("130");
  dialog->findChild<QLineEdit*>("saleRateSell")->setText("131");
  sale_test::press(dialog, "saleRatesSave");
  auto* error = dialog->findChild<QLabel*>("saleRatesError");
  // This error comes with the service's reply, so it has to be waited for, unlike the check on
  // typed values.
  test_support::until([&] { return !error->text().isEmpty(); });
  EXPECT_TRUE(error->text().startsWith("Droits insuffisants."));
  EXPECT_TRUE(dialog->isVisible());
  // The button must be usable again after the refusal, so that the user can retry. Cancelling then
  // ends the task with no settings.
  EXPECT_TRUE(dialog->findChild<QPushButton*>("saleRatesSave")->isEnabled());
  sale_test::press(dialog, "saleRatesCancel");
  EXPECT_EQ(await(std::move(task)), std::nullopt);
}

}  // namespace

// The product editor and the movement form through the fake service: what
// each request carries, the fields' rules, and the frozen request that a
// retry sends unchanged until a 422 releases it.
#include <gtest/gtest.h>

#include "app/stock/product_editor_state.h"
#include "app/stock/stock_movement_page_state.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::FakeReply;

// A product with more than the editor keeps: seven extra codes for five fields, and a unit of id 0
// beside the real unit Sac. Its numbers are JSON numbers, which lets the tests tell values sent as
// typed text from members passed through unchanged.
Json record() {
  return {{"id", 41},
          {"revision", "r7"},
          {"name", "Riz 5 kg"},
          {"code", "RZ5"},
          {"category", "Riz"},
          {"price", 250},
          {"usd", 1.5},
          {"purchase_price", 100},
          {"quantity", 12.5},
          {"limit", 3},
          {"alert_days", 15},
          {"codes", {"c2", "c3", "c4", "c5", "c6", "c7", "c8"}},
          {"units",
           {{{"id", 0}, {"name", "base"}, {"factor", 1}},
            {{"id", 5}, {"name", "Sac"}, {"factor", 10}, {"price", 2400.0}, {"usd", 0}, {"limit", 1},
             {"default", true}, {"barcode", "X1"}}}}};
}

// Each test builds its editor directly, without a window, sets the public fields as typing would
// and reads the request that the fake service recorded.
class ProductEditorTest : public test_support::SignedInCompany {
 protected:
  ProductEditorTest() { installCaches(); }
  // Takes the latest stock_save, so at least one must have been sent: back() on an empty list is
  // undefined.
  Json lastSave() const { return service.requestsFor("stock_save").back().json(); }
  std::shared_ptr<const Json> catalogue = std::make_shared<const Json>(Json::array());
};

TEST_F(ProductEditorTest, ANewEntryHasItsDefaultsAndSendsFiveEmptyCodes) {
  // The clock is fixed before the editor is built because the added date is filled in from it: 4
  // March 2026 gives "2026-03-04".
  app_clock::set(QDateTime(QDate(2026, 3, 4), QTime(9, 30)));
  ProductEditorState editor(api, std::nullopt, "HTG", false, catalogue);
  EXPECT_EQ(editor.title().toStdString(), "Ajouter un produit");
  EXPECT_EQ(editor.price.toStdString(), "0.00");
  EXPECT_EQ(editor.limit.toStdString(), "0");
  EXPECT_EQ(editor.alertDays.toStdString(), "30");
  EXPECT_EQ(editor.addedDate.toStdString(), "2026-03-04");
  EXPECT_EQ(editor.baseLine().toStdString(), "Quantité de base : 0");
  answer("stock_save", Json{{"ok", true}});
  std::optional<Json> closed;
  editor.close = [&](Json v) { closed = v; };
  editor.name = "Huile";
  await(editor.save());
  const Json body = lastSave();
  // A product that doesn't exist yet goes with id 0 and an empty revision, where an existing one
  // sends its own id and revision.
  EXPECT_EQ(body["product_id"], 0);
  EXPECT_EQ(body["revision"], "");
  EXPECT_EQ(body["codes"], Json({"", "", "", "", ""}));
  EXPECT_EQ(body["units"], Json::array());
  EXPECT_EQ(body["service"], false);
  EXPECT_EQ(closed, Json(true));
  // The keys in the order the service reads them.
  std::vector<std::string> keys;
  // Iteration gives the members in the order of the body, so moving one in the editor's request
  // makes this test fail.
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"product_id", "revision", "name",       "code",       "category",
                                             "price",      "usd",      "limit",      "service",    "location",
                                             "expiration", "alert_days", "details", "added_date", "metadata",
                                             "codes",      "units",    "request_key"};
  // Members after request_key are cut off and so allowed, but one inserted earlier shifts the rest
  // and fails. The min() keeps a body with too few members from being padded with empty names.
  keys.resize(std::min(keys.size(), expected.size()));
  EXPECT_EQ(keys, expected);
}

TEST_F(ProductEditorTest, AnExistingProductSendsItsOwnValuesAsTyped) {
  ProductEditorState editor(api, record(), "HTG", false, catalogue);
  EXPECT_EQ(editor.title().toStdString(), "Modifier un produit");
  EXPECT_EQ(editor.price.toStdString(), "250.00");
  EXPECT_EQ(editor.usd.toStdString(), "1.50");
  EXPECT_EQ(editor.alertDays.toStdString(), "15");
  // The record has c2 to c8 and the editor keeps the first five, so the last field holds c6, and
  // c7 and c8 are not sent.
  EXPECT_EQ(editor.codes[4].toStdString(), "c6");
  EXPECT_EQ(editor.baseLine().toStdString(), "Quantité de base : 12.5");
  EXPECT_EQ(editor.purchaseLine().toStdString(), "Dernier achat : 100.00 HTG");
  // The unit of id 0 is neither shown nor sent; an added one goes with -1.
  ASSERT_EQ(editor.shownUnits(), std::vector<std::size_t>{1});
  // shownUnits() gives positions in units, not ids. Sac is at position 1 behind the hidden base
  // unit, so the added unit lands at position 2, the index used in the next calls.
  editor.addUnit();
  // The decimal comma becomes a point in prices only: "3,75" is sent as "3.75", while the comma in
  // the unit's name just below has to survive.
  editor.setUnitValue(2, "price", "3,75");
  editor.setUnitValue(2, "name", "Demi, sac");
  editor.price = "12,5";
  editor.usd = "1,25";
  // The limit is not converted like price and usd, so "2,5" reaches the service with its comma.
  editor.limit = "2,5";
  // The surrounding spaces are sent as typed. Only a name made of nothing but spaces is refused.
  editor.name = " Riz ";
  answer("stock_save", Json{{"ok", true}});
  await(editor.save());
  const Json body = lastSave();
  EXPECT_EQ(body["product_id"], 41);
  EXPECT_EQ(body["revision"], "r7");
  EXPECT_EQ(body["name"], " Riz ");
  EXPECT_EQ(body["price"], "12.5");
  EXPECT_EQ(body["usd"], "1.25");
  EXPECT_EQ(body["limit"], "2,5");
  EXPECT_EQ(body["alert_days"], "15");
  EXPECT_EQ(body["codes"], Json({"c2", "c3", "c4", "c5", "c6"}));
  ASSERT_EQ(body["units"].size(), 2u);
  // The record's unit keeps its own forms and members.
  EXPECT_EQ(body["units"][0], record()["units"][1]);
  EXPECT_EQ(body["units"][1]["id"], -1);
  EXPECT_EQ(body["units"][1]["price"], "3.75");
  EXPECT_EQ(body["units"][1]["name"], "Demi, sac");
  EXPECT_EQ(body["units"][1]["factor"], 1);
  // rfind() with position 0 can only match at the very start, so this checks that the key begins
  // with "product:".
  EXPECT_EQ(body["request_key"].get<std::string>().rfind("product:", 0), 0u);
}

TEST_F(ProductEditorTest, AServiceStillSendsItsStockFields) {
  // Marking the product as a service changes the title, the name label and the stock line, but the
  // limit, location, expiration and alert days must still be in the body, so that saving a service
  // doesn't drop them.
  Json service = record();
  service["service"] = true;
  service["location"] = "B2";
  service["expiration"] = "2027-01-01";
  ProductEditorState editor(api, service, "HTG", false, catalogue);
  EXPECT_EQ(editor.title().toStdString(), "Modifier un service");
  EXPECT_EQ(editor.nameLabel().toStdString(), "Nom du service *");
  EXPECT_EQ(editor.baseLine().toStdString(), "Service sans suivi de stock");
  answer("stock_save", Json{{"ok", true}});
  await(editor.save());
  const Json body = lastSave();
  EXPECT_EQ(body["service"], true);
  EXPECT_EQ(body["limit"], "3");
  EXPECT_EQ(body["location"], "B2");
  EXPECT_EQ(body["expiration"], "2027-01-01");
  EXPECT_EQ(body["alert_days"], "15");
}

TEST_F(ProductEditorTest, MarginSimilarSearchAndDefaultUnit) {
  // Twenty matching products are more than the search returns, which makes the limit of eight
  // visible. Each has a base unit and a default unit, to show what copyUnits() leaves out and what
  // it resets.
  Json list = Json::array();
  for (int i = 0; i < 20; ++i)
    list.push_back({{"id", 100 + i}, {"name", "Savon " + std::to_string(i)}, {"price", 10},
                    {"units", {{{"id", 0}, {"name", "x"}}, {{"id", 9}, {"name", "Carton"}, {"default", true}}}}});
  ProductEditorState editor(api, record(), "HTG", false, std::make_shared<const Json>(list));
  // The margin applies to the purchase price of 100: 25 % gives 125.00 and 12,5 % gives 112.50,
  // with a comma accepted. Text that isn't a number leaves the last price in place.
  editor.setMargin("25");
  EXPECT_EQ(editor.price.toStdString(), "125.00");
  editor.setMargin("12,5");
  EXPECT_EQ(editor.price.toStdString(), "112.50");
  editor.setMargin("abc");
  EXPECT_EQ(editor.price.toStdString(), "112.50");

  // One letter is too short to search. " sa " is trimmed and compared without regard to case, so
  // it finds the Savon products.
  editor.setSimilarText("s");
  EXPECT_TRUE(editor.similar().empty());
  editor.setSimilarText(" sa ");
  const Json found = editor.similar();
  ASSERT_EQ(found.size(), 8u);
  // The source's unit of id 0 is skipped and Carton is appended at position 2. It gets id -1 like
  // any added unit and loses its default flag, since Sac is already the default here. Copying also
  // clears the search text.
  editor.copyUnits(found[0]);
  EXPECT_TRUE(editor.similarText.isEmpty());
  ASSERT_EQ(editor.units.size(), 3u);
  EXPECT_EQ(editor.units[2]["id"], -1);
  EXPECT_EQ(editor.units[2]["default"], false);
  EXPECT_EQ(editor.units[2]["name"], "Carton");

  // One default at most.
  editor.setDefault(2, true);
  EXPECT_EQ(editor.units[1]["default"], false);
  EXPECT_EQ(editor.units[2]["default"], true);
  editor.setDefault(2, false);
  EXPECT_EQ(editor.units[2]["default"], false);
  editor.removeUnit(2);
  EXPECT_EQ(editor.units.size(), 2u);
}

TEST_F(ProductEditorTest, AnEmptyNameSendsNothing) {
  ProductEditorState editor(api, std::nullopt, "HTG", false, catalogue);
  // The name is checked before anything is sent, and spaces alone count as empty.
  editor.name = "   ";
  await(editor.save());
  EXPECT_EQ(editor.error.value_or("").toStdString(), "Le nom est obligatoire.");
  EXPECT_EQ(sent("stock_save"), 0u);
}

TEST_F(ProductEditorTest, ARefusedSaveStaysFrozenUntilA422) {
  ProductEditorState editor(api, record(), "HTG", false, catalogue);
  bool closed = false;
  editor.close = [&](Json) { closed = true; };
  // The replies are used in order, one per save: the 409 freezes the request, the 422 releases it
  // and the last one accepts it. The prices sent are therefore 300, 300 and 999.
  service.reply("stock_save", FakeReply::json({{"error", "Conflit de révision."}}, 409));
  service.reply("stock_save", FakeReply::json({{"error", "Prix invalide."}}, 422));
  service.reply("stock_save", FakeReply::json({{"ok", true}}));
  editor.price = "300";
  await(editor.save());
  // Locked and busy are separate: the request is frozen, but the editor is idle again so that the
  // main button can send the retry.
  EXPECT_TRUE(editor.locked());
  EXPECT_FALSE(editor.busy);
  EXPECT_EQ(editor.mainButton().toStdString(), "Réessayer");
  EXPECT_TRUE(editor.error);
  // A change made meanwhile does not reach the retry.
  editor.price = "999";
  // addUnit() does nothing while the request is frozen, so the two units of the record remain. The
  // price field does take the new value, but it waits for the next body.
  editor.addUnit();
  EXPECT_EQ(editor.units.size(), 2u);
  await(editor.save());
  auto saves = service.requestsFor("stock_save");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0].json(), saves[1].json());
  EXPECT_EQ(saves[1].json()["price"], "300");
  // The 422 released it: the next body comes from the fields, same key.
  EXPECT_FALSE(editor.locked());
  EXPECT_TRUE(editor.error.value_or("").startsWith("Prix invalide."));
  // The body is rebuilt from the fields, so 999 is sent at last. The key stays the same because no
  // save has succeeded yet.
  await(editor.save());
  saves = service.requestsFor("stock_save");
  ASSERT_EQ(saves.size(), 3u);
  EXPECT_EQ(saves[2].json()["price"], "999");
  EXPECT_EQ(saves[2].json()["request_key"], saves[0].json()["request_key"]);
  EXPECT_TRUE(closed);
}

class MovementTest : public test_support::SignedInCompany {
 protected:
  MovementTest() { installCaches(); }
};

TEST_F(MovementTest, TheQuantityReadsWithAPointAndTheReasonIsRequired) {
  struct Case {
    const char* quantity;
    const char* reason;
    bool sent;
  };
  // The movement's quantity must use a point: "1,5" is refused here although the product editor
  // accepts a comma in a price. A reason of spaces counts as missing. The valid case has to stay
  // last, because the body checked after the loop is the one it sent.
  for (const Case c : {Case{"1,5", "Casse", false}, Case{"abc", "Casse", false}, Case{"", "Casse", false},
                       Case{"1.5", "  ", false}, Case{"1.5", "Casse", true}}) {
    // Forgetting the earlier requests makes the count below concern this case alone.
    service.clearRequests();
    answer("stock_move", Json{{"ok", true}});
    StockMovementPageState form(api, record(), "out");
    form.quantity = c.quantity;
    form.reason = c.reason;
    await(form.save());
    EXPECT_EQ(sent("stock_move"), c.sent ? 1u : 0u) << c.quantity << "/" << c.reason;
    if (!c.sent) {
      EXPECT_EQ(form.error.value_or("").toStdString(), "Renseignez la quantité et le motif.");
    }
  }
  const Json body = service.requestsFor("stock_move").back().json();
  EXPECT_EQ(body["product_id"], 41);
  EXPECT_EQ(body["revision"], "r7");
  EXPECT_EQ(body["movement"], "out");
  EXPECT_EQ(body["quantity"], "1.5");
  EXPECT_EQ(body["reason"], "Casse");
  EXPECT_EQ(body["request_key"].get<std::string>().rfind("move:", 0), 0u);
}

TEST_F(MovementTest, ARetrySendsTheFrozenMovementAndA422ReleasesIt) {
  StockMovementPageState form(api, record(), "out");
  std::optional<Json> closed;
  form.close = [&](Json v) { closed = v; };
  // As in the product editor, any failure other than a 422 freezes the request. The three saves
  // send the quantities 4, 4 and 9, all under one key.
  service.reply("stock_move", FakeReply::json({{"error", "Indisponible."}}, 503));
  service.reply("stock_move", FakeReply::json({{"error", "Stock insuffisant."}}, 422));
  service.reply("stock_move", FakeReply::json({{"ok", true}}));
  form.kind = "in";
  form.quantity = "4";
  form.reason = "Livraison";
  await(form.save());
  EXPECT_TRUE(form.locked());
  EXPECT_EQ(form.mainButton().toStdString(), "Réessayer");
  form.quantity = "9";
  await(form.save());
  auto moves = service.requestsFor("stock_move");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].json(), moves[1].json());
  EXPECT_FALSE(form.locked());
  EXPECT_TRUE(form.error.value_or("").startsWith("Stock insuffisant."));
  await(form.save());
  moves = service.requestsFor("stock_move");
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[2].json()["quantity"], "9");
  EXPECT_EQ(moves[2].json()["request_key"], moves[0].json()["request_key"]);
  // The form closes with true only after the accepted save; the test would also fail if close were
  // never called.
  EXPECT_EQ(closed, Json(true));
}

}  // namespace

namespace {

class OfflineForms : public test_support::SignedInCompany {
 protected:
  OfflineForms() { installCaches(); }
};

TEST_F(OfflineForms, AFormKeepsItsRequestWhileTheServiceIsAwayAndResendsItOnce) {
  ProductEditorState editor(api, record(), "HTG", false, std::make_shared<const Json>(Json::array()));
  StockMovementPageState form(api, record(), "out");
  form.quantity = "1";
  form.reason = "Casse";
  // With the service stopped there is no HTTP status at all, and both forms must treat that like a
  // refusal: keep the request, lock and show an error.
  service.stop();
  await(editor.save());
  await(form.save());
  EXPECT_TRUE(editor.locked());
  EXPECT_TRUE(form.locked());
  EXPECT_TRUE(editor.error);
  EXPECT_TRUE(form.error);
  service.start();
  answer("stock_save", Json{{"ok", true}});
  answer("stock_move", Json{{"ok", true}});
  // Typed while the request is frozen, so the resend must still carry the old name, "Riz 5 kg".
  editor.name = "changé";
  await(editor.save());
  await(form.save());
  // The attempts made while the service was stopped were not recorded, so one request each means
  // that the retry went out a single time.
  ASSERT_EQ(sent("stock_save"), 1u);
  ASSERT_EQ(sent("stock_move"), 1u);
  EXPECT_EQ(service.requestsFor("stock_save")[0].json()["request_key"], editor.requestKey());
  EXPECT_EQ(service.requestsFor("stock_save")[0].json()["name"], "Riz 5 kg");
  EXPECT_EQ(service.requestsFor("stock_move")[0].json()["request_key"], form.requestKey());
}

}  // namespace

// The demo service's goods receipts, as the receipts window reads them.
#include <gtest/gtest.h>

#include "tests/demo/demo_call.h"
#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

using demo_test::call;

// One receipt is followed from draft to validation. The same cookie and csrf strings pass through
// each call, so bootstrap, login and select must come first and in this order. Each write is then
// sent twice with one request key to show that the repeat changes nothing.
TEST(DemoReceiptsTest, DraftsAreNumberedSavedOncePerKeyAndAValidationRaisesTheStock) {
  demo::Service service{demo::Settings{}};
  std::string cookie, csrf;
  call(service, cookie, csrf, "bootstrap", Json::object());
  call(service, cookie, csrf, "login", Json{{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}});
  ASSERT_TRUE(call(service, cookie, csrf, "select", Json{{"id", "shop-logo"}}).body.contains("company"));

  const Json list = call(service, cookie, csrf, "stock_receipts", Json{{"id", "shop-logo"}, {"offset", 0}, {"search", ""}}).body;
  // This stops the test when the count is off, since the next lines index both rows.
  ASSERT_EQ(list["receipts"].size(), 2u);
  EXPECT_EQ(list["receipts"][0]["numero"], "BR-0002");
  EXPECT_EQ(list["receipts"][1]["statut"], 1);
  EXPECT_EQ(call(service, cookie, csrf, "stock_receipts", Json{{"id", "shop-logo"}, {"offset", 0}, {"search", "moulin"}})
                .body["receipts"].size(),
            1u);

  const Json page = call(service, cookie, csrf, "stock_list", Json{{"id", "shop-logo"}, {"offset", 0}, {"limit", 250}}).body;
  const Json product = page["products"][0];
  // The stock is read before the receipt and again at the end, both times from index 0 of the same
  // listing. The test therefore relies on the product keeping its place in the list.
  const double before = product["quantity"].get<double>();
  Json save = {{"id", "shop-logo"}, {"fournisseur", "Moulin"}, {"lot", ""}, {"order", ""}, {"location", ""},
               {"date", "2026-03-04"}, {"comment", ""},
               {"lines", Json::array({{{"product_id", product["id"]}, {"revision", product["revision"]},
                                       {"unit_id", product["units"][0]["id"]}, {"unit_factor", 1},
                                       {"quantity", 2.0}, {"buy_price", 10.0}, {"buy_usd", 0.0}}})},
               {"request_key", "stock:1:1"}};
  // One line of quantity 2.0 with a unit factor of 1 should add 2 to the stock, but only once the
  // receipt is validated.
  const demo::Response saved = call(service, cookie, csrf, "stock_receipt_save", save);
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(saved.body["number"], "BR-0003");
  // The same body under the same key gets the first answer back, still BR-0003, and not a new
  // draft with the next number.
  EXPECT_EQ(call(service, cookie, csrf, "stock_receipt_save", save).body, saved.body);
  // The validation names the draft by the record id and revision that the save returned.
  Json validate = {{"id", "shop-logo"}, {"record_id", saved.body["record_id"]}, {"revision", saved.body["revision"]},
                   {"request_key", "stock:1:2"}};
  const demo::Response validated = call(service, cookie, csrf, "stock_receipt_validate", validate);
  ASSERT_EQ(validated.status, 200);
  EXPECT_EQ(validated.body["status"], 1);
  // This repeat finds the receipt already validated and still gets 200, because its key is known.
  // The stock check below expects before + 2, so a repeat applied again would show as before + 4.
  EXPECT_EQ(call(service, cookie, csrf, "stock_receipt_validate", validate).status, 200);
  const Json after = call(service, cookie, csrf, "stock_list", Json{{"id", "shop-logo"}, {"offset", 0}, {"limit", 250}}).body;
  EXPECT_EQ(after["products"][0]["quantity"].get<double>(), before + 2);
  // A fresh key makes this a new request. It still carries the draft's revision for a receipt
  // already validated, so it conflicts.
  validate["request_key"] = "stock:1:3";
  EXPECT_EQ(call(service, cookie, csrf, "stock_receipt_validate", validate).status, 409);
}

}  // namespace

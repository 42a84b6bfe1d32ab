// The demo service's answers to the stock windows: a save, a movement, a
// restore and a picture each recorded once per request key, and the readers
// in the shapes the dialogs read.
#include <memory>

#include <gtest/gtest.h>

#include "tools/demo_service/demo_service.h"

namespace {

using demo::Json;

// A client that is signed in with shop-logo open as soon as it is built. Tests use call and
// products, while send carries the cookie and token from one request to the next.
class StockWindowsClient {
 public:
  // The order matters: the bootstrap gives the token that the login sends, the login gives the
  // token used from then on, and the company can be opened only by a signed-in client.
  StockWindowsClient() : service_(std::make_unique<demo::Service>(demo::Settings{})) {
    csrf_ = send("GET", "bootstrap", Json::object()).body.at("csrf").get<std::string>();
    Json login = {{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}};
    csrf_ = send("POST", "login", login).body.at("csrf").get<std::string>();
    Json select = {{"id", "shop-logo"}};
    EXPECT_TRUE(send("POST", "select", select).body.contains("company"));
  }
  // Adds the company's id to a copy of the params, so tests can leave it out and send the same
  // Json twice.
  demo::Response call(const std::string& action, Json params) {
    params["id"] = "shop-logo";
    return send("POST", action, params);
  }
  // Asks for the catalogue's index alone. The tests use its size to see whether a product was
  // added or removed.
  Json products() {
    Json params = {{"index_only", true}};
    return call("stock_list", params).body["catalog_index"];
  }

 private:
  demo::Response send(const std::string& method, const std::string& action, const Json& params) {
    demo::Request request;
    request.method = method;
    request.path = "/mobile_workspace.php";
    request.query["action"] = action;
    if (!cookie_.empty()) request.cookies["TSSESSID"] = cookie_;
    if (!csrf_.empty()) request.headers["x-ts-csrf"] = csrf_;
    if (method == "POST") request.body = params.dump();
    demo::Response response = service_->handle(request);
    // The name and its equals sign are 9 characters, so the value starts there and ends before the
    // first semicolon. Other cookies are ignored.
    for (const std::string& set : response.setCookies)
      if (set.rfind("TSSESSID=", 0) == 0) cookie_ = set.substr(9, set.find(';') - 9);
    return response;
  }
  std::unique_ptr<demo::Service> service_;
  std::string cookie_;
  std::string csrf_;
};

// One product is created, moved, deleted and restored, then a picture is added to another. The
// writes to be checked for repeats are sent again with the same key, and the lists are read back
// to see the effect.
TEST(DemoStockWindows, ChangesAreRecordedOncePerKey) {
  StockWindowsClient client;
  const std::size_t before = client.products().size();
  ASSERT_GT(before, 0u);
  // A product_id of 0 asks for a new product, and the unit's id of -1 marks a unit that does not
  // exist yet. The price and the factor are sent as text.
  Json created = {{"product_id", 0}, {"revision", ""}, {"name", "Savon neuf"}, {"price", "12.5"},
                  {"units", {{{"id", -1}, {"name", "lot"}, {"factor", "3"}}}}, {"request_key", "product:demo:1"}};
  const demo::Response first = client.call("stock_save", created);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(client.call("stock_save", created).body, first.body);
  // The product was sent twice under one key, so the index has grown by one and not by two.
  EXPECT_EQ(client.products().size(), before + 1);

  Json move = {{"product_id", first.body["product_id"]}, {"movement", "in"}, {"quantity", "4"},
               {"reason", "Livraison"}, {"request_key", "move:demo:1"}};
  ASSERT_EQ(client.call("stock_move", move).status, 200);
  client.call("stock_move", move);
  const Json history = client.call("stock_movements", {{"product_id", first.body["product_id"]}, {"offset", 0}}).body;
  ASSERT_TRUE(history["items"].is_array());
  EXPECT_EQ(history["items"][0]["type"], "Entrée");
  // The quantity was sent as the text "4" and is listed as a number.
  EXPECT_EQ(history["items"][0]["quantity"], 4.0);
  EXPECT_EQ(history["more"], true);
  // A new key is needed, or the answer to the first movement would come back. The quantity then
  // fails because of its decimal comma.
  Json bad = move;
  bad["request_key"] = "move:demo:2";
  bad["quantity"] = "1,5";
  EXPECT_EQ(client.call("stock_move", bad).status, 422);

  Json remove = {{"product_id", first.body["product_id"]}, {"request_key", "delete:demo:1"}};
  ASSERT_EQ(client.call("stock_delete", remove).status, 200);
  // The lower-case search must find "Savon neuf", so the case of the letters is ignored. A deleted
  // product stays in the trash, which is what allows the restore below.
  const Json trash = client.call("stock_trash", {{"product_id", nullptr}, {"search", "savon"}, {"offset", 0}}).body;
  ASSERT_EQ(trash["products"].size(), 1u);
  Json restore = {{"product_id", first.body["product_id"]}, {"request_key", "stock:demo:1"}};
  ASSERT_EQ(client.call("stock_restore", restore).status, 200);
  EXPECT_EQ(client.call("stock_restore", restore).status, 200);
  // The product is back in the index once, although the restore was sent twice.
  EXPECT_EQ(client.products().size(), before + 1);

  Json image = {{"product_id", 1001}, {"data", "iVBORw0KGgo="}, {"name", "a.png"}, {"request_key", "stock:demo:2"}};
  ASSERT_EQ(client.call("stock_image_save", image).status, 200);
  client.call("stock_image_save", image);
  const Json images = client.call("stock_images", {{"product_id", 1001}}).body["images"];
  // Recording the repeated upload as well would give 3 pictures. The next line also needs the
  // second one to exist.
  ASSERT_EQ(images.size(), 2u);  // the drawn picture and the new one
  Json primary = {{"product_id", 1001}, {"image_id", images[1]["id"]}, {"request_key", "stock:demo:3"}};
  ASSERT_EQ(client.call("stock_image_primary", primary).status, 200);
  // The picture made primary is still at index 1, so the choice sets its flag and does not move it
  // to the front.
  EXPECT_EQ(client.call("stock_images", {{"product_id", 1001}}).body["images"][1]["primary"], true);
}

// Product 1001's sales are asked for by month. The reply lists the months, says which one it
// covers and groups the sales under it.
TEST(DemoStockWindows, SalesComeInTheDetailedForm) {
  StockWindowsClient client;
  const Json reply = client.call("stock_sales", {{"product_id", 1001}, {"detailed", true}, {"month_offset", 3}}).body;
  EXPECT_EQ(reply["detailed"], true);
  ASSERT_TRUE(reply["months"].is_array());
  ASSERT_GT(reply["groups"].size(), 0u);
  // The index is the reply's own month_offset, not the 3 that was sent, so the group's month is
  // checked against the month the service says it used.
  EXPECT_EQ(reply["groups"][0]["month"], reply["months"][reply["month_offset"].get<int>()]);
  EXPECT_TRUE(reply["groups"][0]["sales"][0].contains("Rabais"));
  EXPECT_TRUE(reply["summary"].contains("amount"));
}

}  // namespace

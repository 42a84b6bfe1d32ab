// The demo service as the program meets it: the companies that ask a
// password, and the answers of the preparation's image warm-up.
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "tools/demo_service/demo_service.h"
#include "tools/demo_service/demo_tls.h"

namespace {

using demo::Json;

// One signed-in client of the demo service.
class DemoClient {
 public:
  // The bootstrap is a GET sent before any token is held. Its csrf goes out with the login, and
  // the login's own csrf then replaces it for the calls that follow. A reply without a csrf makes
  // at() throw, so the test fails here and not later.
  DemoClient() : service_(std::make_unique<demo::Service>(demo::Settings{})) {
    demo::Response boot = send("GET", "bootstrap", Json::object());
    csrf_ = boot.body.at("csrf").get<std::string>();
    Json login = {{"email", "demo@tavrinoshop.test"}, {"password", "TavrinoDemo2026"}};
    demo::Response reply = send("POST", "login", login);
    EXPECT_EQ(reply.status, 200);
    csrf_ = reply.body.at("csrf").get<std::string>();
  }

  const std::string& cookie() const { return cookie_; }
  // The kept state is given as Json so that a test can search what would be stored.
  Json kept() const { return service_->state(); }
  // The service stopped and started again from what it kept.
  void restart() {
    // The state is taken before the old service is replaced, which would destroy it. Going through
    // dump and parse means only what survives as JSON text is restored. The client's cookie and
    // token are left alone, so the next call shows whether the new service still knows them.
    const Json kept = service_->state();
    service_ = std::make_unique<demo::Service>(demo::Settings{});
    service_->restore(Json::parse(kept.dump()));
  }

  // The action goes in the query, and the params are sent as a JSON body for a POST only; a GET
  // drops them. The cookie and token are added once they are held, and a session cookie in the
  // reply replaces the one kept.
  demo::Response send(const std::string& method, const std::string& action, const Json& params) {
    demo::Request request;
    request.method = method;
    request.path = "/mobile_workspace.php";
    request.query["action"] = action;
    if (!cookie_.empty()) request.cookies["TSSESSID"] = cookie_;
    if (!csrf_.empty()) request.headers["x-ts-csrf"] = csrf_;
    if (method == "POST") request.body = params.dump();
    demo::Response response = service_->handle(request);
    for (const std::string& set : response.setCookies) {
      const std::string prefix = "TSSESSID=";
      // The value runs from the end of the prefix to the first semicolon. For "TSSESSID=abc;
      // Path=/" the prefix is 9 long and the semicolon is at 12, so 3 characters are taken: "abc".
      // Without a semicolon the count is huge and substr stops at the end of the text.
      if (set.rfind(prefix, 0) == 0) cookie_ = set.substr(prefix.size(), set.find(';') - prefix.size());
    }
    return response;
  }

 private:
  std::unique_ptr<demo::Service> service_;
  std::string cookie_;
  std::string csrf_;
};

// Each company is selected without a password. One that wants a password still answers 200, but
// sets password_required and leaves out the company; the others open at once.
TEST(DemoServiceTest, OnlyTheDemoShopAsksForACompanyPassword) {
  DemoClient client;
  struct Case {
    const char* id;
    bool password;
  };
  for (const Case& c : {Case{"shop-demo", true}, Case{"shop-logo", false}, Case{"shop-norights", false}}) {
    SCOPED_TRACE(c.id);
    Json select = {{"id", c.id}};
    demo::Response reply = client.send("POST", "select", select);
    ASSERT_EQ(reply.status, 200);
    // A reply without the field counts as false, so companies that ask for nothing need not send
    // it.
    EXPECT_EQ(reply.body.value("password_required", false), c.password);
    EXPECT_EQ(reply.body.contains("company"), !c.password);
  }
  // The same client tries again with the password, which shows that the first answer did not block
  // the selection.
  Json withPassword = {{"id", "shop-demo"}, {"password", "boutique2026"}};
  EXPECT_TRUE(client.send("POST", "select", withPassword).body.contains("company"));
}

// Both image actions must follow the same rules, so one loop runs each through four requests: a
// numeric id, the id as text, an unknown product and a company that is not open.
TEST(DemoServiceTest, ImageActionsAnswerAnImageListForTheOpenCompany) {
  DemoClient client;
  Json select = {{"id", "shop-logo"}};
  ASSERT_TRUE(client.send("POST", "select", select).body.contains("company"));
  for (const char* action : {"sale_product_images", "stock_images"}) {
    SCOPED_TRACE(action);
    // The warm-up sends the catalogue's integer id with its revision.
    Json params = {{"id", "shop-logo"}, {"product_id", 1001}, {"revision", "r1-1001"}};
    demo::Response reply = client.send("POST", action, params);
    EXPECT_EQ(reply.status, 200);
    ASSERT_TRUE(reply.body.contains("images"));
    EXPECT_TRUE(reply.body["images"].is_array());
    // The id is accepted as text too, and the revision may be left out.
    Json asText = {{"id", "shop-logo"}, {"product_id", "1001"}};
    EXPECT_EQ(client.send("POST", action, asText).status, 200);

    // A product the company does not have is refused as bad input, with 422.
    Json unknown = {{"id", "shop-logo"}, {"product_id", 99}};
    EXPECT_EQ(client.send("POST", action, unknown).status, 422);
    // The product id is one that worked above, so the 403 comes from the company: shop-logo is the
    // open one, not shop-demo.
    Json otherCompany = {{"id", "shop-demo"}, {"product_id", 1001}};
    EXPECT_EQ(client.send("POST", action, otherCompany).status, 403);
  }
}

}  // namespace

namespace {

// A basket is quoted, then paid with the quoted total, then sent again under the same key. The
// receipt must repeat the quote's figures, and the history must hold a single sale.
TEST(DemoServiceTest, SellsAQuotedBasketOncePerRequestKey) {
  DemoClient client;
  Json select = {{"id", "shop-logo"}};
  ASSERT_TRUE(client.send("POST", "select", select).body.contains("company"));
  Json page = {{"id", "shop-logo"}, {"offset", 0}, {"limit", 2}};
  Json products = client.send("POST", "sale_catalog", page).body["products"];
  ASSERT_EQ(products.size(), 2u);
  // The second unit of the first product is a carton of 12, so the sale is priced by the carton
  // and not by the piece.
  const Json unit = products[0]["units"][1];
  EXPECT_EQ(unit["factor"], 12);
  Json basket = {{"id", "shop-logo"},
                 {"lines", Json::array({{{"product_id", products[0]["id"]}, {"unit_id", unit["id"]}, {"quantity", 2.0},
                                         {"discount", 10.0}, {"discount_type", "amount"}}})},
                 {"currency", "base"}, {"discount", "5"}, {"discount_type", "amount"}};
  Json quote = client.send("POST", "sale_quote", basket).body;
  // The line discount of 10 is taken once for the line, not per carton, and the basket discount of
  // 5 comes off after it. A carton at 100 would give 2 * 100 - 10 - 5 = 185.
  const double expected = 2 * unit["price"].get<double>() - 15;
  EXPECT_NEAR(quote["total"].get<double>(), expected, 0.005);
  Json checkout = basket;
  // Paying exactly the quoted total is what makes the change 0.0 further down.
  checkout["cash"] = quote["total"];
  checkout["request_key"] = "sale:1:2";
  Json first = client.send("POST", "sale_checkout", checkout).body["receipt"];
  Json again = client.send("POST", "sale_checkout", checkout).body["receipt"];
  // One session number for both answers means the second checkout was treated as the first one.
  EXPECT_EQ(first["session"], again["session"]);
  // The receipt is a whole document: the priced lines, the totals and the payment.
  ASSERT_EQ(first["lines"].size(), 1u);
  EXPECT_EQ(first["lines"][0]["unit"], "carton de 12");
  EXPECT_NEAR(first["total"].get<double>(), expected, 0.005);
  EXPECT_EQ(first["change"], 0.0);
  EXPECT_EQ(first["payment_label"], "Espèces");
  EXPECT_TRUE(first["created_at"].is_string());
  Json history = {{"id", "shop-logo"}};
  // The history is the proof that the repeat was not recorded beside the first sale.
  EXPECT_EQ(client.send("POST", "sale_history", history).body["sales"].size(), 1u);
}

// Opens shop-logo and gives a basket of one undiscounted unit of its first product. The caller has
// to add the cash and the request key before a checkout. The check is an EXPECT because an ASSERT
// cannot be used in a function that returns a value.
Json shopBasket(DemoClient& client) {
  Json select = {{"id", "shop-logo"}};
  EXPECT_TRUE(client.send("POST", "select", select).body.contains("company"));
  Json page = {{"id", "shop-logo"}, {"offset", 0}, {"limit", 1}};
  Json products = client.send("POST", "sale_catalog", page).body["products"];
  return {{"id", "shop-logo"},
          {"lines", Json::array({{{"product_id", products[0]["id"]}, {"unit_id", products[0]["units"][0]["id"]},
                                  {"quantity", 1.0}, {"discount", 0.0}, {"discount_type", "amount"}}})},
          {"currency", "base"}, {"discount", "0"}, {"discount_type", "amount"}, {"client_id", 0}};
}

// A sale made offline is sent with the journal's own marks: the receipt the
// service records is its own, never one marked as waiting.
TEST(DemoServiceTest, TheReceiptOfASaleSentFromTheJournalKeepsNoneOfItsOfflineMarks) {
  DemoClient client;
  Json checkout = shopBasket(client);
  // The amount is large enough to cover the basket, so no quote is needed first.
  checkout["cash"] = 1000000.0;
  checkout["request_key"] = "sale:offline:1";
  checkout["offline"] = true;
  checkout["offline_received"] = true;
  checkout["offline_expected"] = Json{{"total", 1.0}};
  checkout["offline_register_id"] = 3;
  checkout["_journal_sale_sync"] = true;
  const Json receipt = client.send("POST", "sale_checkout", checkout).body["receipt"];
  ASSERT_TRUE(receipt.contains("session"));
  // Each mark sent above must be absent from the receipt, not merely false.
  for (const char* mark : {"offline", "offline_received", "offline_expected", "offline_register_id",
                           "_journal_sale_sync"}) {
    EXPECT_FALSE(receipt.contains(mark)) << mark;
  }
  Json history = {{"id", "shop-logo"}};
  const Json listed = client.send("POST", "sale_history", history).body["sales"][0];
  EXPECT_FALSE(listed.contains("offline"));
  // The request key is no such mark: it stays on the recorded sale, so the sale can be matched to
  // its request.
  EXPECT_EQ(listed["request_key"], "sale:offline:1");
}

// One sale is made before the restart and repeated after it, then a second sale is made. This
// shows that the session, the known request keys and the receipt counter are all restored.
TEST(DemoServiceTest, ARestartKeepsTheSessionsAndTheReceiptNumbers) {
  DemoClient client;
  Json checkout = shopBasket(client);
  checkout["cash"] = client.send("POST", "sale_quote", checkout).body["total"];
  checkout["request_key"] = "sale:1:1";
  const Json first = client.send("POST", "sale_checkout", checkout).body["receipt"];
  client.restart();
  // The same cookie and token still work; the same key is the same sale.
  const demo::Response again = client.send("POST", "sale_checkout", checkout);
  // The body is printed on failure, since a 200 here depends on both the session and the token
  // having been restored.
  ASSERT_EQ(again.status, 200) << again.body.dump();
  EXPECT_EQ(again.body["receipt"]["session"], first["session"]);
  checkout["request_key"] = "sale:1:2";
  const Json second = client.send("POST", "sale_checkout", checkout).body["receipt"];
  // The next number is exactly one more. The counter was not reset by the restart, and the
  // repeated sale used up no number: if the first is 41, the second must be 42.
  EXPECT_EQ(second["session"].get<int>(), first["session"].get<int>() + 1);
  // No cookie is kept, only its digest.
  ASSERT_FALSE(client.cookie().empty());
  EXPECT_EQ(client.kept().dump().find(client.cookie()), std::string::npos);
}

// The same sale is tried twice, first one unit of money short and then with the full total.
TEST(DemoServiceTest, AShortPaymentWithoutCreditIsRefused) {
  DemoClient client;
  Json checkout = shopBasket(client);
  const double total = client.send("POST", "sale_quote", checkout).body["total"].get<double>();
  checkout["cash"] = total - 1;
  checkout["request_key"] = "sale:1:3";
  const demo::Response refused = client.send("POST", "sale_checkout", checkout);
  EXPECT_EQ(refused.status, 422);
  EXPECT_TRUE(refused.body["error"].is_string());
  // The key is the one just refused. The full payment must pass under it, so a refusal must not be
  // remembered as that key's answer.
  checkout["cash"] = total;
  EXPECT_EQ(client.send("POST", "sale_checkout", checkout).status, 200);
}

// The first call finds no tls folder and has to create it with new credentials; the second must
// read them back. Equal PEM texts show that nothing was generated again.
TEST(DemoServiceTest, TheAuthorityIsKeptInItsFolder) {
  QTemporaryDir temporary;
  ASSERT_TRUE(temporary.isValid());
  const std::filesystem::path dir = std::filesystem::path(temporary.path().toStdString()) / "tls";
  const demo_tls::Credentials made = demo_tls::keptOrNew(dir.string());
  const demo_tls::Credentials kept = demo_tls::keptOrNew(dir.string());
  EXPECT_EQ(kept.caPem, made.caPem);
  EXPECT_EQ(kept.serverKeyPem, made.serverKeyPem);
  const auto perms = std::filesystem::status(dir / "server-key.pem").permissions();
  // The mask keeps only the bits of the group and of others. A mode of 0600 leaves none and
  // passes, while 0640 leaves the group's read bit and fails.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none);
}

// No call opens the register first: the demo company starts with register number 1 already open.
// Asking to open it again must report that nothing was created, and the history must still list
// one.
TEST(DemoServiceTest, TheRegisterIsOpenAndListed) {
  DemoClient client;
  Json select = {{"id", "shop-logo"}};
  ASSERT_TRUE(client.send("POST", "select", select).body.contains("company"));
  Json company = {{"id", "shop-logo"}};
  Json status = client.send("POST", "cash_register_status", company).body;
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["open"], true);
  EXPECT_EQ(status["number"], 1);
  Json opened = client.send("POST", "cash_open", company).body;
  EXPECT_EQ(opened["created"], false);  // already open
  Json registers = client.send("POST", "cash_register_history", company).body["registers"];
  ASSERT_EQ(registers.size(), 1u);
  // A register that is still open is listed with the zero date as its end.
  EXPECT_EQ(registers[0]["fin"], "0000-00-00 00:00:00");
}

// The first cash_close only previews and returns a fingerprint and a token. The second sends them
// back with confirm set, and only then is the register closed. The mail is asked for after the
// closure.
TEST(DemoServiceTest, TheDayIsClosedInTwoStepsAndMailed) {
  DemoClient client;
  Json select = {{"id", "shop-logo"}};
  ASSERT_TRUE(client.send("POST", "select", select).body.contains("company"));
  Json company = {{"id", "shop-logo"}, {"web_closure", true}, {"agent", ""}};
  Json status = client.send("POST", "cash_status", company).body;
  // The register's id is taken from this row below, so the test stops if there is not exactly one.
  ASSERT_EQ(status["open"].size(), 1u);
  EXPECT_TRUE(status["report"]["totals"].is_array());
  EXPECT_TRUE(status["report"]["details"]["transactions"].is_array());
  Json preview = {{"id", "shop-logo"}, {"register_id", status["open"][0]["id"]}};
  Json first = client.send("POST", "cash_close", preview).body;
  EXPECT_EQ(first["closed"], false);
  // Confirming with a fingerprint that does not match the preview is a conflict. It must also
  // leave the register open, since the proper confirmation that follows still has to close it.
  Json wrong = preview;
  wrong["fingerprint"] = "other";
  wrong["confirm"] = true;
  EXPECT_EQ(client.send("POST", "cash_close", wrong).status, 409);
  Json confirm = preview;
  confirm["fingerprint"] = first["fingerprint"];
  confirm["closure_token"] = first["closure_token"];
  confirm["confirm"] = true;
  EXPECT_EQ(client.send("POST", "cash_close", confirm).body["closed"], true);
  // The status is read again to see that the closure took effect, beyond what the reply to it
  // says.
  EXPECT_TRUE(client.send("POST", "cash_status", company).body["open"].empty());
  Json mail = company;
  mail["recipient"] = "gerant@demo.ht";
  EXPECT_EQ(client.send("POST", "cash_mail", mail).body["accepted"], true);
}

// The rights come with the reply that opens the company, so selecting shop-demo with its password
// is enough to read them. at() throws if the reply holds no permissions.
TEST(DemoServiceTest, TheDemoShopGrantsEveryRightOfTheServicesHub) {
  DemoClient client;
  Json select = {{"id", "shop-demo"}, {"password", "boutique2026"}};
  const Json rights = client.send("POST", "select", select).body.at("permissions");
  // Exactly true, so that the hub shows all of its 20 tiles.
  for (const char* right : {"services", "stock", "voircalendrier", "parametre", "credit", "fermeture"}) {
    // A missing right falls back to a null Json, which differs from true. The number 1 differs
    // from it as well, so only a real boolean passes.
    EXPECT_EQ(rights.value(right, Json()), Json(true)) << right;
  }
}

}  // namespace

// The detail lists hold the rows the closure's detail dialog reads; with
// TAVRINO_DEMO_REPLY set, the reply is written there for the screenshots.
TEST(DemoServiceTest, TheReportHoldsTheDetailRowsTheDialogReads) {
  // The status reply is checked in three steps: the fields of its detail rows, the sums of those
  // rows against the report's totals, and last the optional copy to a file.
  DemoClient client;
  Json select = {{"id", "shop-logo"}};
  ASSERT_TRUE(client.send("POST", "select", select).body.contains("company"));
  Json company = {{"id", "shop-logo"}, {"web_closure", true}, {"agent", ""}};
  Json status = client.send("POST", "cash_status", company).body;
  // This is a reference into status, so status must stay alive and unchanged while the lists are
  // read.
  const Json& details = status["report"]["details"];
  ASSERT_GE(details["transactions"].size(), 2u);
  for (const char* field : {"idproduit", "product", "session", "unit", "client", "base", "usd", "agent", "date"})
    EXPECT_TRUE(details["transactions"][0].contains(field)) << field;
  ASSERT_FALSE(details["deposits"].empty());
  EXPECT_TRUE(details["deposits"][0].contains("payment_mode"));
  ASSERT_FALSE(details["expenses"].empty());
  // The lists add up to the report's totals.
  double deposits = 0, expenses = 0;
  for (const Json& d : details["deposits"]) deposits += d["base"].get<double>();
  // An expense can hold both currencies, and its dollars are converted at the row's own rate. A
  // base of 100 with 2 dollars at a rate of 130 counts as 100 + 2 * 130 = 360. Deposits are summed
  // from their base amount alone.
  for (const Json& e : details["expenses"]) expenses += e["base"].get<double>() + e["usd"].get<double>() * e["rate"].get<double>();
  // The totals are found by label, so their order in the report does not matter and those with
  // other labels are passed over.
  for (const Json& total : status["report"]["totals"]) {
    if (total["label"] == "Dépôts clients") {
      EXPECT_DOUBLE_EQ(total["base"].get<double>(), deposits);
    }
    if (total["label"] == "Dépenses") {
      EXPECT_DOUBLE_EQ(total["base"].get<double>(), expenses);
    }
  }
  const QString out = qEnvironmentVariable("TAVRINO_DEMO_REPLY");
  // An unset variable reads as an empty string, so an ordinary run writes no file.
  if (!out.isEmpty()) {
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(status.dump()));
  }
}

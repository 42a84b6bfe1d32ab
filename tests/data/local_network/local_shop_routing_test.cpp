// Business actions routed to a pinned shop server: a real TLS server on
// 127.0.0.1 (the fake shop server) and the real encrypted store.
#include <chrono>
#include <string>
#include <vector>

#include <QSslConfiguration>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "app/core/local_store.h"
#include "app/data/business_api.h"
#include "app/data/local_network/local_shop_client.h"
#include "app/data/local_network/local_shop_routing.h"
#include "tests/data/local_network/shop_fixture.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/fake_shop_server.h"
#include "tests/support/test_messenger.h"
#include "tests/support/test_tls.h"

using namespace test_support;
using namespace std::chrono_literals;

namespace {

// The three texts tell where a call stopped: this one when the exchange with the shop server
// fails.
const char kUnreachable[] =
    "Serveur local inaccessible. La vente ne sera pas enregistree sur ce poste. Reessayez avec la meme requete.";
// Expected when the record is JSON but is not an object, or when its version, account, company or
// mode is not accepted.
const char kInvalid[] = "Configuration du magasin partage invalide.";
// Expected when the record is not JSON, or when its endpoint, digest or token has the wrong form.
const char kInaccessible[] = "Le magasin partage est inaccessible. Verifiez le serveur local.";

// Sets up a signed-in account for company 42, a fake online service and a fake shop server. Until
// a route record is stored, calls go to the service; afterwards they must go to the shop server or
// fail. The members are built in the order they are declared, so the service exists before use_
// refers to it.
class Routing : public ::testing::Test {
 protected:
  Routing() : use_(service), session(WorkspaceApi::create()), api(session, shopCompany()) {
    session->setIdentity(identity);
    // Emptied before install() so that handoffs left by an earlier test cannot take part in this
    // one.
    business_api::handoffs() = {};
    LocalShopRouting::install();
    // Answers actions that have no reply of their own, so a call that went past the routing shows
    // itself by this content.
    service.setFallback([](const RecordedRequest&) { return FakeReply::json(Json{{"from", "service"}}); });
  }
  ~Routing() override {
    // Clients, handoffs and limits outlive the fixture and would reach the next test. This body
    // runs before the members are destroyed, so the fake server still exists when the clients are
    // dropped.
    LocalShopRouting::forget();
    business_api::handoffs() = {};
    LocalShopClient::setLimits({});
  }

  std::string key() const { return LocalShopRouting::key(identity, "42"); }
  // The text overload stores content as it is, which allows damaged records and other formatting.
  // A bare string literal would fit both overloads and not compile, hence the explicit std::string
  // where a text is passed.
  void storeRoute(const std::string& text) { await(local_store::write(key(), text)); }
  void storeRoute(const Json& record) { storeRoute(record.dump()); }

  Json call(std::string action, Json params = Json::object()) {
    return await(api.call(std::move(action), std::move(params)));
  }
  ApiFailure failure(std::string action, Json params = Json::object()) {
    return awaitFailure(api.call(std::move(action), std::move(params)), ApiFailure(""));
  }

  const std::string identity = WorkspaceApi::origin() + "|caisse@example.com";
  TestMessenger messenger;
  FakeService service;
  UseFakeService use_;
  FakeShopServer server;
  std::shared_ptr<WorkspaceApi> session;
  BusinessApi api;
};

TEST_F(Routing, PinnedServerAnswersEveryActionWithTheProtocolAndTheServiceHearsNothing) {
  // The route holds the account, the company, the endpoint, the certificate digest and the token;
  // both requests below must follow it.
  storeRoute(server.route(identity, "42"));
  Json rows = {{"rows", Json::array()}};
  server.reply("stock_list", FakeReply::json(rows));

  Json answer = call("stock_list", Json{{"offset", 0}});
  EXPECT_EQ(answer, rows);
  Json keyed = call("stock_list", Json{{"request_key", "stock:1:2"}});
  EXPECT_EQ(keyed, rows);

  ASSERT_EQ(server.http().requests().size(), 2u);
  const RecordedRequest& first = server.http().requests()[0];
  EXPECT_EQ(first.header("authorization"), "Bearer jeton-du-poste");
  EXPECT_EQ(first.header("content-type"), "application/json; charset=utf-8");
  Json body = first.json();
  // Collects the names in the order they were written, because the order of the members in the
  // request is checked too, not just their presence.
  std::vector<std::string> members;
  for (auto it = body.begin(); it != body.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"company_id", "action", "request_id", "data"}));
  EXPECT_EQ(body["company_id"], "42");
  EXPECT_EQ(body["data"], (Json{{"offset", 0}}));
  // Without a request key: the action's name, the time and a random number.
  EXPECT_EQ(body["request_id"].get<std::string>().rfind("stock_list:", 0), 0u);
  // A request key given by the caller is used unchanged as the request id, so a repeated call can
  // be recognised as the same operation.
  EXPECT_EQ(server.bodies()[1]["request_id"], "stock:1:2");
  EXPECT_TRUE(service.requests().empty());
  // The routed answer leaves the connection state alone.
  EXPECT_EQ(api.connection()->value(), 0);
}

TEST_F(Routing, ActionIdsWithoutRequestKeyDifferAtEveryCall) {
  storeRoute(server.route(identity, "42"));
  server.reply("stock_list", FakeReply::json(Json::object()));
  call("stock_list");
  call("stock_list");
  // Two identical calls without a key are two separate operations, so a server that recognises
  // repeats by id must not take the second for the first.
  EXPECT_NE(server.bodies()[0]["request_id"], server.bodies()[1]["request_id"]);
}

TEST_F(Routing, OnlyThePinnedCertificateOnTheEndpointsHostAndPortIsAccepted) {
  // Another server (CA-signed) whose certificate the system has been told to
  // trust: the pin still refuses it, before any request is sent.
  const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = before;
  trusting.setCaCertificates(trusting.caCertificates() << testPki().ca);
  QSslConfiguration::setDefaultConfiguration(trusting);
  FakeShopServer trusted(FakeService::Certificate::Trusted);
  // The endpoint is that of the CA-signed server and the digest that of the self-signed one, so
  // the pin is the one thing left that can refuse the connection.
  Json record = trusted.route(identity, "42");
  record["certificate_sha256"] = server.pin();
  storeRoute(record);
  ApiFailure refused = failure("stock_list");
  // The default configuration is process-wide. It is restored right after the call, before the
  // checks, so the later connections do not run with the extra CA.
  QSslConfiguration::setDefaultConfiguration(before);
  EXPECT_EQ(refused.message, kUnreachable);
  EXPECT_EQ(refused.status, 503);
  EXPECT_FALSE(refused.reference.has_value());
  // No request may have arrived, because the token travels in a header and must not reach a server
  // with the wrong certificate.
  EXPECT_TRUE(trusted.http().requests().empty());

  // A wrong pin for the self-signed server.
  record = server.route(identity, "42");
  // The opposite mix: the self-signed server with the digest of the other certificate.
  record["certificate_sha256"] = trusted.pin();
  storeRoute(record);
  EXPECT_EQ(failure("stock_list").message, kUnreachable);
  EXPECT_TRUE(server.http().requests().empty());

  // The right pin, but another port (where that server is not).
  record = server.route(identity, "42");
  QUrl elsewhere = trusted.endpoint();
  // The digest still belongs to the self-signed server, but the address now leads to the CA-signed
  // one, whose certificate does not match.
  record["endpoint"] = elsewhere.toString().toStdString();
  storeRoute(record);
  EXPECT_EQ(failure("stock_list").message, kUnreachable);
  EXPECT_TRUE(trusted.http().requests().empty());

  // The rule itself: host, port and digest must all match.
  const QSslCertificate certificate = testPki().selfSigned.certificate;
  LocalShopClient client(server.pin(), "42", server.endpoint(), "t");
  const int port = server.endpoint().port();
  EXPECT_TRUE(client.accepts(certificate, "127.0.0.1", port));
  // The host is compared as written in the endpoint, so localhost is refused even though it
  // usually names the same machine.
  EXPECT_FALSE(client.accepts(certificate, "localhost", port));
  EXPECT_FALSE(client.accepts(certificate, "127.0.0.1", port + 1));
  EXPECT_FALSE(client.accepts(testPki().server.certificate, "127.0.0.1", port));
}

TEST_F(Routing, RouteRecordValidation) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    const char* message;
  };
  // One field is changed at a time in a record that is otherwise valid. Company 42 as a number is
  // refused because the type must match as well as the value. The endpoint must be https, without
  // user information, query or final slash.
  const std::vector<Case> cases = {
      {"version 2", [](Json& r) { r["version"] = 2; }, kInvalid},
      {"another account", [](Json& r) { r["account"] = "https://x|autre@example.com"; }, kInvalid},
      {"another company", [](Json& r) { r["company"] = "43"; }, kInvalid},
      {"company as a number", [](Json& r) { r["company"] = 42; }, kInvalid},
      {"mode x", [](Json& r) { r["mode"] = "x"; }, kInvalid},
      {"path with a final slash",
       [](Json& r) { r["endpoint"] = r["endpoint"].get<std::string>() + "/"; }, kInaccessible},
      {"a query", [](Json& r) { r["endpoint"] = r["endpoint"].get<std::string>() + "?a=1"; }, kInaccessible},
      {"user information",
       [](Json& r) {
         std::string e = r["endpoint"];
         r["endpoint"] = "https://u:p@" + e.substr(8);
       },
       kInaccessible},
      {"plain http",
       [](Json& r) {
         std::string e = r["endpoint"];
         r["endpoint"] = "http://" + e.substr(8);
       },
       kInaccessible},
      {"upper-case digest",
       [](Json& r) { r["certificate_sha256"] = QString::fromStdString(r["certificate_sha256"]).toUpper().toStdString(); },
       kInaccessible},
      {"token not text", [](Json& r) { r["token"] = 5; }, kInaccessible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json record = server.route(identity, "42");
    c.change(record);
    storeRoute(record);
    ApiFailure refused = failure("stock_list");
    EXPECT_EQ(refused.message, c.message);
    // Every bad record gives the same status 503; the message alone tells the two groups apart.
    EXPECT_EQ(refused.status, 503);
  }
  // Text that cannot be parsed and JSON of the wrong type end in different messages, so both are
  // tried.
  storeRoute(std::string("not json"));
  EXPECT_EQ(failure("stock_list").message, kInaccessible);
  storeRoute(std::string("[1]"));
  EXPECT_EQ(failure("stock_list").message, kInvalid);
  // No failure falls back to the service.
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(server.http().requests().empty());
}

// A client is kept as long as the stored text is identical, character for character. Any
// difference builds a new one, so a changed token, pin or endpoint cannot go on being used through
// an old client.
TEST_F(Routing, ClientsFollowTheExactRecordTextAndGoWithTheRecord) {
  server.reply("stock_list", FakeReply::json(Json::object()));
  const Json record = server.route(identity, "42");
  storeRoute(record.dump());
  call("stock_list");
  auto first = LocalShopRouting::clients().at(key()).client;
  call("stock_list");
  EXPECT_EQ(LocalShopRouting::clients().at(key()).client, first);
  storeRoute(record.dump(2));  // same record, other formatting
  call("stock_list");
  EXPECT_NE(LocalShopRouting::clients().at(key()).client, first);

  // Removing the record ends the routing at the next call, which goes to the service and also
  // drops the client.
  await(local_store::clear(key()));
  EXPECT_EQ(call("stock_list"), (Json{{"from", "service"}}));
  EXPECT_EQ(LocalShopRouting::clients().count(key()), 0u);
  // Signed out: nothing is routed, nothing is read.
  session->setIdentity("");
  // The record is stored again under the former account, so the answer from the service is due to
  // the empty identity and not to a missing record.
  storeRoute(record);
  EXPECT_EQ(call("stock_list"), (Json{{"from", "service"}}));
}

TEST_F(Routing, QuoteGoesThroughTheSharedDraftAndCheckoutNamesIt) {
  storeRoute(server.route(identity, "42"));
  Json sale = {{"lines", Json::array({Json{{"product_id", 7}, {"quantity", 1.0}}})}};
  // The first quote finds no current draft, so the bridge asks for one, creates it and saves the
  // basket into it. The save carries the quote.
  Json quote = call("sale_quote", sale);
  EXPECT_EQ(server.actions(), (std::vector<std::string>{"sale_draft_current", "sale_draft_create", "sale_draft_save"}));
  EXPECT_EQ(server.bodies()[1]["request_id"].get<std::string>().rfind("draft:", 0), 0u);
  EXPECT_EQ(server.bodies()[2]["request_id"].get<std::string>().rfind("save:", 0), 0u);
  EXPECT_EQ(server.bodies()[2]["data"]["payload"], sale);
  // The draft's id and version are added to the quote so that the checkout can name the exact
  // state that was priced.
  EXPECT_EQ(quote["_local_draft_id"], "draft-1");
  EXPECT_EQ(quote["_local_draft_version"], 2);
  EXPECT_EQ(quote["total"], 100.0);

  // A second quote saves into the current draft.
  quote = call("sale_quote", sale);
  // Three actions from the first quote and two from this one, which skips the creation. Saving
  // again raises the version from 2 to 3.
  EXPECT_EQ(server.actions().size(), 5u);
  EXPECT_EQ(quote["_local_draft_version"], 3);

  Json checkout = {{"request_key", "sale:1:2"},
                   {"_local_draft_id", quote["_local_draft_id"]},
                   {"_local_draft_version", quote["_local_draft_version"]},
                   {"cash", 100.0},
                   {"payment_mode", "cash"}};
  Json receipt = call("sale_checkout", checkout);
  EXPECT_EQ(receipt["request_id"], "sale:1:2");
  EXPECT_EQ(receipt["draft_id"], "draft-1");
  Json last = server.bodies().back();
  EXPECT_EQ(last["request_id"], "sale:1:2");
  // The two _local_ fields arrive under their plain names. The request key has moved to the
  // request id and is gone from the data.
  EXPECT_EQ(last["data"], (Json{{"draft_id", "draft-1"}, {"draft_version", 3}, {"cash", 100.0}, {"payment_mode", "cash"}}));
}

TEST_F(Routing, SaleRefusalsOfTheBridge) {
  // The three refusals come from different points: before sending, after a save without a quote,
  // and after an answer of the wrong shape.
  storeRoute(server.route(identity, "42"));
  // A checkout whose draft version came back as text: refused before sending.
  Json checkout = {{"request_key", "sale:1:2"}, {"_local_draft_id", "draft-1"}, {"_local_draft_version", "3"}};
  ApiFailure refused = failure("sale_checkout", checkout);
  EXPECT_EQ(refused.message, "Actualisez la fiche partagee avant de payer.");
  EXPECT_EQ(refused.status, 409);
  // Checked before the next call, because the quote below does reach the server.
  EXPECT_TRUE(server.http().requests().empty());

  // A save answered without a quote (an empty basket).
  refused = failure("sale_quote", Json{{"lines", Json::array()}});
  EXPECT_EQ(refused.message, "Ajoutez des articles avant de payer.");
  EXPECT_EQ(refused.status, 422);

  // An answer without the object the bridge reads.
  server.reply("sale_checkout", FakeReply::json(Json{{"ok", true}}));
  // A numeric version gets the checkout past the first check, so the refusal now comes from the
  // answer.
  checkout["_local_draft_version"] = 3;
  refused = failure("sale_checkout", checkout);
  EXPECT_EQ(refused.message, "Serveur local inaccessible. Reconnectez ce poste au magasin.");
  EXPECT_EQ(refused.status, 503);
}

TEST_F(Routing, JournalReplaysAreRefusedWithoutReachingTheServer) {
  storeRoute(server.route(identity, "42"));
  // Any one of the three markers is enough for the refusal, whatever else the checkout contains.
  // Sending it to neither side leaves the operation for the caller to synchronise.
  for (const char* marker : {"_journal_sale_sync", "_sync_operations", "_sync_proforma"}) {
    SCOPED_TRACE(marker);
    ApiFailure refused = failure("sale_checkout", Json{{marker, true}});
    EXPECT_EQ(refused.message, "Synchronisez les operations individuelles avant de rejoindre un magasin partage.");
    EXPECT_EQ(refused.status, 409);
  }
  EXPECT_TRUE(server.http().requests().empty());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(Routing, ServerRefusalsKeepTheirStatus) {
  storeRoute(server.route(identity, "42"));
  // Replies are used in the order they are added, one per call. An error text counts as a refusal
  // even with status 201, and an error that is not text is replaced by a general message while the
  // status is kept.
  server.reply("stock_save", FakeReply::json(Json{{"error", "Stock verrouillé."}}, 201));
  server.reply("stock_save", FakeReply::json(Json{{"error", 12}}, 409));
  server.reply("stock_save", FakeReply::raw(200, "[1, 2]", "application/json"));
  ApiFailure refused = failure("stock_save");
  EXPECT_EQ(refused.status, 201);
  EXPECT_EQ(refused.message, "Stock verrouillé.");
  refused = failure("stock_save");
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.message, "Requete locale refusee.");
  refused = failure("stock_save");  // not an object
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.message, kUnreachable);

  // Without a token nothing is sent.
  Json record = server.route(identity, "42");
  // An empty token is still text, so the record is accepted and the client itself refuses with
  // 401. A token that is not text already fails when the record is read.
  record["token"] = "";
  storeRoute(record);
  refused = failure("stock_save");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.message, "Connectez votre compte local.");
  // The three requests are those answered above; the call without a token added none.
  EXPECT_EQ(server.http().requests().size(), 3u);
}

TEST_F(Routing, ReplyBodiesUpToEightMebibytesAreRead) {
  storeRoute(server.route(identity, "42"));
  // Builds a JSON object of exactly the given size: 8 bytes of opening, 2 of closing and x in
  // between. The text is therefore 10 shorter than the body, as the check on kMaxBody expects.
  auto body = [](qsizetype size) {
    QByteArray bytes = "{\"pad\":\"";
    bytes += QByteArray(size - bytes.size() - 2, 'x');
    bytes += "\"}";
    return bytes;
  };
  server.reply("stock_export", FakeReply::raw(200, body(LocalShopClient::kMaxBody), "application/json"));
  // One byte over the limit must be refused, which together with the reply before it fixes the
  // limit exactly.
  server.reply("stock_export", FakeReply::raw(200, body(LocalShopClient::kMaxBody + 1), "application/json"));
  EXPECT_EQ(call("stock_export")["pad"].get<std::string>().size(), std::size_t(LocalShopClient::kMaxBody - 10));
  ApiFailure refused = failure("stock_export");
  EXPECT_EQ(refused.message, "Reponse locale trop volumineuse.");
  EXPECT_EQ(refused.status, 503);
}

TEST_F(Routing, AServerThatStopsMidBodyFailsAfterTheChunkLimit) {
  // Only the gap between chunks is short: the whole-exchange limit would
  // outlast the test's own limit.
  LocalShopClient::setLimits({std::chrono::seconds(60), std::chrono::seconds(60), 200ms});
  storeRoute(server.route(identity, "42"));
  // The header announces 4096 bytes but 10 are sent, so the client goes on waiting for the rest
  // until the gap limit ends the exchange.
  server.reply("stock_list", FakeReply::raw(200, "{\"rows\": [", "application/json").header("Content-Length", "4096"));
  ApiFailure refused = failure("stock_list");
  EXPECT_EQ(refused.message, kUnreachable);
  EXPECT_EQ(refused.status, 503);
}

TEST_F(Routing, ForgettingTheClientsEndsTheirExchanges) {
  storeRoute(server.route(identity, "42"));
  server.reply("stock_list", FakeReply::json(Json::object()).after(std::chrono::seconds(30)));
  auto pending = api.call("stock_list");
  // The request must have reached the server before the clients are forgotten, otherwise the test
  // might end an exchange that had not begun.
  ASSERT_TRUE(server.http().waitForRequests(1));
  LocalShopRouting::forget();
  EXPECT_TRUE(LocalShopRouting::clients().empty());
  // The reply is held back for 30 seconds, so the failure comes from forget(). The waiting call
  // must finish with an error and not be left hanging.
  EXPECT_EQ(awaitFailure(std::move(pending), ApiFailure("")).status, 503);
}

}  // namespace

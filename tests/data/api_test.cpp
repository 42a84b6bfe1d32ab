// The fake service itself, through a plain Qt client: the other data tests
// rely on it answering over real TLS as scripted.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>
#include <thread>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <gtest/gtest.h>

#include "app/data/api.h"
#include "app/data/diagnostics.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"

using namespace test_support;

namespace {

// What the tests look at in one reply, copied out so that it outlives the reply object. Without an
// HTTP answer status stays 0 and error tells the reason.
struct Result {
  int status = 0;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
  QByteArray setCookie;
};

// Posts body through a manager of its own, so no connection or cookie carries over from one call
// to the next. The awaited reply has finished, so readAll gives all that arrived.
QCoro::Task<Result> fetch(QUrl url, QByteArray body) {
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Adds the test CA for this request alone. The process-wide default configuration stays as it
  // is.
  config.addCaCertificate(FakeService::caCertificate());
  request.setSslConfiguration(config);
  request.setRawHeader("X-Test", "yes");
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = co_await manager.post(request, body);
  Result out;
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.error = reply->error();
  out.body = reply->readAll();
  out.setCookie = reply->rawHeader("Set-Cookie");
  // The coroutine may have been resumed from the reply's own finished signal, where deleting the
  // sender directly is not allowed. The event loop deletes it later.
  reply->deleteLater();
  co_return out;
}

}  // namespace

TEST(FakeService, AnswersOverTlsAsScriptedAndRecords) {
  FakeService service;
  service.reply("ping", FakeReply::json(Json{{"ok", true}}).cookie("a=1; Path=/"));
  // The two lines form a script taken in order, so the three calls below get 200, 503 and 503.
  service.reply("ping", FakeReply::raw(503, "busy").after(std::chrono::milliseconds(30)));
  QUrl url = service.endpoint();
  url.setQuery("action=ping&platform=windows");

  Result first = await(fetch(url, "{\"n\":1}"));
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "{\"ok\":true}");
  EXPECT_EQ(first.setCookie, "a=1; Path=/");
  for (int i = 0; i < 2; ++i) {  // the last script line repeats
    Result later = await(fetch(url, "{}"));
    EXPECT_EQ(later.status, 503);
    EXPECT_EQ(later.body, "busy");
  }
  ASSERT_EQ(service.requests().size(), 3u);
  const RecordedRequest& request = service.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/mobile_workspace.php");
  EXPECT_EQ(request.action(), "ping");
  EXPECT_EQ(request.query.queryItemValue("platform"), "windows");
  EXPECT_EQ(request.header("x-test"), "yes");
  EXPECT_EQ(request.json(), (Json{{"n", 1}}));
  EXPECT_EQ(service.requestsFor("ping").size(), 3u);
}

TEST(FakeService, UnscriptedActionsGetTheFallback) {
  FakeService service;
  Result result = await(fetch(service.url("/other"), ""));
  EXPECT_EQ(result.status, 404);
  // The fallback is given the recorded request, so the echoed path shows that it ran for this very
  // call.
  service.setFallback([](const RecordedRequest& request) { return FakeReply::raw(200, request.path); });
  EXPECT_EQ(await(fetch(service.url("/other"), "")).body, "/other");
}

TEST(FakeService, UntrustedCertificateFailsTheHandshake) {
  FakeService service(FakeService::Certificate::Untrusted);
  Result result = await(fetch(service.endpoint(), "{}"));
  EXPECT_EQ(result.error, QNetworkReply::SslHandshakeFailedError);
  // The TLS handshake fails before any HTTP data is sent, so there is nothing to record.
  EXPECT_TRUE(service.requests().empty());
}

TEST(FakeService, ClosedEndpointRefuses) {
  Result result = await(fetch(FakeService::closedEndpoint(), "{}"));
  EXPECT_EQ(result.error, QNetworkReply::ConnectionRefusedError);
}

// ---- the service client against the fake service ------------------------------

namespace {

using namespace std::chrono_literals;

// Wording the client has to produce to the letter, accents and typographic apostrophes included. A
// change of these texts in the client has to be repeated here.
const std::string kInvalidAdvice = "Réessayez plus tard. Si cela persiste, transmettez cette référence au support.";
const std::string kNetworkAdvice = "Vérifiez Internet puis consultez Synchronisation avant de relancer un paiement.";
const std::string kTimeoutAdvice = "La réponse manque. Vérifiez l’opération dans Synchronisation avant de réessayer.";
const std::string kSecureAdvice = "Vérifiez la date de l’ordinateur et votre réseau.";
// Built from kInvalidAdvice. Namespace-scope constants of one source file are initialised from top
// to bottom, so this one has to stay below it.
const std::string kMalformed = "Réponse serveur incorrecte. " + kInvalidAdvice;
const std::string kNotInstalled = "L’API mobile doit être installée sur le serveur.";

// How one call ended. outcome() sets one of the two members and leaves the other empty.
struct Outcome {
  std::optional<Json> reply;
  std::optional<ApiFailure> failure;
};

// Runs the call to its end on the event loop and turns a thrown ApiFailure into a value, so tests
// can inspect success and failure alike. An exception of another type passes through and fails the
// test.
Outcome outcome(const std::shared_ptr<WorkspaceApi>& api, std::string action, Json params = Json::object()) {
  try {
    return {await(api->call(std::move(action), std::move(params))), std::nullopt};
  } catch (const ApiFailure& failure) {
    return {std::nullopt, failure};
  }
}

// The form of a reference made by the client itself, for example local-0123456789ab. regex_match
// requires the whole text to fit, so a longer or capitalised one is refused.
bool isLocalReference(const std::string& reference) {
  return std::regex_match(reference, std::regex("local-[0-9a-f]{12}"));
}

// Gives each test a fake service, the settings that point the client at it, and a new session. The
// incident list is a single instance shared by the process, so it is emptied before and after each
// test; otherwise the counts would depend on the order of the tests.
class WorkspaceApiTest : public ::testing::Test {
 protected:
  void SetUp() override { AppDiagnostics::instance().clear(); }
  void TearDown() override { AppDiagnostics::instance().clear(); }

  // Expects a failure whose message is text, the reference line, and the
  // incident entered for it.
  void expectFailure(const Outcome& result, const std::string& text, std::int64_t status, const std::string& kind,
                     const std::string& action, std::optional<std::string> serverReference = std::nullopt) {
    // A failed ASSERT leaves this helper but not the test that called it, which goes on with its
    // next line.
    ASSERT_TRUE(result.failure) << "reply: " << (result.reply ? result.reply->dump() : "");
    const ApiFailure& failure = *result.failure;
    ASSERT_TRUE(failure.reference);
    // With the text "Stock insuffisant." and the reference 0123456789ab, the message has two
    // lines, the second being "Référence : 0123456789ab".
    EXPECT_EQ(failure.message, text + "\nRéférence : " + *failure.reference);
    EXPECT_STREQ(failure.what(), failure.message.c_str());
    EXPECT_EQ(failure.status, status);
    if (serverReference) {
      EXPECT_EQ(*failure.reference, *serverReference);
    } else {
      EXPECT_TRUE(isLocalReference(*failure.reference)) << *failure.reference;
    }
    auto items = AppDiagnostics::instance().items();
    // Expects a single entry, so the list has to be empty before the call. Tests that provoke
    // several failures clear it between them.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].reference, *failure.reference);
    EXPECT_EQ(items[0].kind, kind);
    EXPECT_EQ(items[0].action, action);
    // An incident holds a status from 0 to 599. A reply with status 600 therefore gives a failure
    // that says 600 and an incident that says 0.
    EXPECT_EQ(items[0].status, (status >= 0 && status <= 599) ? status : 0);
    EXPECT_EQ(items[0].fromServer, serverReference.has_value());
  }

  FakeService service;
  // Declared between service and api on purpose: members are built from top to bottom and
  // destroyed in reverse, so the session is created with the settings in place and the service
  // outlives both.
  UseFakeService use{service};
  std::shared_ptr<WorkspaceApi> api = WorkspaceApi::create();
};

// One row of the table below: the reply to script, then what the failure and its incident have to
// say. An empty serverReference means that the client has to make a local one.
struct FailureCase {
  const char* name;
  std::string action;
  FakeReply reply;
  std::string text;
  std::int64_t status;
  std::string kind;
  std::optional<std::string> serverReference;
};

}  // namespace

TEST_F(WorkspaceApiTest, MapsEveryFailureReply) {
  Json list = Json::array({1, 2});
  Json withReference = {{"error", "Stock insuffisant."}, {"reference", "0123456789ab"}};
  // Varies nothing but the reference. The parameter is Json, so that a number can be tried as well
  // as a text.
  auto refused = [](Json reference) {
    Json body = {{"error", "Refusé."}, {"reference", reference}};
    return FakeReply::json(body, 500);
  };
  // The rows also fix the order of the checks. A body that is not a JSON object is malformed even
  // with a 500, and one that is not UTF-8 even with a 404. A readable 404, or a redirect as in
  // these rows, means that the API is not installed. Other refusals keep their status and the
  // server's text, or "Action impossible." without one. A server reference counts if it is a text
  // of 12 lower-case hex digits; otherwise a local one takes its place.
  std::vector<FailureCase> cases = {
      {"200 with a JSON list", "stock_list", FakeReply::json(list), kMalformed, 0, "invalid_response", {}},
      {"500 with an HTML page", "stock_list", FakeReply::raw(500, "<html><body>Erreur</body></html>", "text/html"),
       kMalformed, 0, "invalid_response", {}},
      {"500 with error and reference", "sale_checkout", FakeReply::json(withReference, 500), "Stock insuffisant.", 500,
       "http", std::string("0123456789ab")},
      {"reference in capitals", "sale_checkout", refused("0123456789AB"), "Refusé.", 500, "http", {}},
      {"reference of 11", "sale_checkout", refused("0123456789a"), "Refusé.", 500, "http", {}},
      {"reference of 13", "sale_checkout", refused("0123456789abc"), "Refusé.", 500, "http", {}},
      {"numeric reference", "sale_checkout", refused(123456789012), "Refusé.", 500, "http", {}},
      {"no error text", "stock_save", FakeReply::json(Json::object(), 422), "Action impossible.", 422, "http", {}},
      {"error not a text", "stock_save", FakeReply::json(Json{{"error", 5}}, 409), "Action impossible.", 409, "http",
       {}},
      {"404", "login", FakeReply::json(Json{{"error", "x"}}, 404), kNotInstalled, 0, "http", {}},
      {"302 to the bootstrap GET", "bootstrap", FakeReply::redirect(302, "https://elsewhere.example/"), kNotInstalled,
       0, "http", {}},
      {"307 to the bootstrap GET", "bootstrap", FakeReply::redirect(307, "/x"), kNotInstalled, 0, "http", {}},
      {"303 to a POST", "login", FakeReply::redirect(303, "/x"), kNotInstalled, 0, "http", {}},
      // Qt names a 407 a proxy error; it is a reply of the service all the same.
      {"407", "stock_list",
       FakeReply::json(Json{{"error", "Proxy refusé."}}, 407).header("Proxy-Authenticate", "Basic realm=\"shop\""),
       "Proxy refusé.", 407, "http", {}},
      {"407 without a challenge", "stock_list", FakeReply::json(Json{{"error", "Proxy refusé."}}, 407), "Proxy refusé.",
       407, "http", {}},
      {"status 600", "cash_open", FakeReply::json(Json{{"error", "Hors norme."}}, 600), "Hors norme.", 600, "http",
       {}},
      {"body not UTF-8", "stock_list", FakeReply::raw(200, "{\"a\":\"\xff\"}", "application/json"), kMalformed, 0,
       "invalid_response", {}},
      {"overlong UTF-8", "stock_list", FakeReply::raw(200, "{\"a\":\"\xc0\xaf\"}", "application/json"), kMalformed, 0,
       "invalid_response", {}},
      {"UTF-8 surrogate", "stock_list", FakeReply::raw(200, "{\"a\":\"\xed\xa0\x80\"}", "application/json"), kMalformed,
       0, "invalid_response", {}},
      {"404 not UTF-8 is malformed first", "stock_list", FakeReply::raw(404, "\xe9t\xe9"), kMalformed, 0,
       "invalid_response", {}},
      {"empty body", "stock_list", FakeReply::raw(200, ""), kMalformed, 0, "invalid_response", {}},
      {"connection dropped", "stock_list", FakeReply::hangUpNow(), "Connexion Internet indisponible. " + kNetworkAdvice,
       0, "network", {}},
      // Cut after the headers: a status came, the body did not (all of it).
      {"cut after the headers", "stock_list",
       FakeReply::raw(200, "{\"items\":[", "application/json").header("Content-Length", "500").thenHangUp(),
       "Connexion Internet indisponible. " + kNetworkAdvice, 0, "network", {}},
      {"cut after a complete-looking body", "sale_checkout",
       FakeReply::raw(200, "{}", "application/json").header("Content-Length", "500").thenHangUp(),
       "Connexion Internet indisponible. " + kNetworkAdvice, 0, "network", {}},
      {"500 cut after the headers", "stock_list",
       FakeReply::raw(500, "{\"error\":", "application/json").header("Content-Length", "500").thenHangUp(),
       "Connexion Internet indisponible. " + kNetworkAdvice, 0, "network", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppDiagnostics::instance().clear();
    service.handle(c.action, [reply = c.reply](const RecordedRequest&) { return reply; });
    // The incident names an action only if AppDiagnostics knows it; the others are entered as
    // "unknown".
    expectFailure(outcome(api, c.action), c.text, c.status, c.kind,
                  AppDiagnostics::knownAction(c.action) ? c.action : "unknown", c.serverReference);
  }
}

TEST_F(WorkspaceApiTest, ServerIncidentKeepsTheAdviceForOtherStatuses) {
  Json body = {{"error", "Session expirée."}, {"reference", "abcdefabcdef"}};
  service.reply("profile", FakeReply::json(body, 401));
  Outcome result = outcome(api, "profile");
  ASSERT_TRUE(result.failure);
  auto incident = AppDiagnostics::instance().items().at(0);
  // The advice follows the status even when the reference came from the server: 401 asks for a new
  // login. It stays in the incident, while the message holds just the server's text and the
  // reference.
  EXPECT_EQ(incident.nextStep(), "Reconnectez-vous puis réessayez.");
  EXPECT_EQ(result.failure->message, "Session expirée.\nRéférence : abcdefabcdef");
}

TEST_F(WorkspaceApiTest, ARedirectToAPostIsDecodedAsAReply) {
  Json body = {{"z", 1}, {"a", 2.0}};
  // Unlike the 303 in the table above, a 302 that answers a POST is taken as the reply itself. The
  // dump also shows that the order of members and the float 2.0 survive decoding.
  service.reply("login", FakeReply::json(body, 302).header("Location", "https://elsewhere.example/"));
  Outcome result = outcome(api, "login");
  ASSERT_TRUE(result.reply);
  EXPECT_EQ(result.reply->dump(), "{\"z\":1,\"a\":2.0}");
  EXPECT_EQ(service.requests().size(), 1u);  // not followed
  EXPECT_TRUE(AppDiagnostics::instance().items().empty());
}

TEST_F(WorkspaceApiTest, WritesTheRequestsAsTheProtocolSays) {
  service.reply("bootstrap", FakeReply::json(Json{{"csrf", "t1"}}));
  service.reply("login", FakeReply::json(Json{{"csrf", "t2"}}));
  Json refusal = {{"error", "Non."}, {"csrf", "ignored"}};
  service.reply("stock_save", FakeReply::json(refusal, 400));
  // The name holds a separator, an equals sign, a space and an accent, so it arrives whole only if
  // the query escapes it properly.
  service.reply("a&b=c é", FakeReply::json(Json::object()));

  Json params = {{"b", 1}, {"a", "é"}, {"r", 2.5}};
  ASSERT_TRUE(outcome(api, "login", params).reply);  // before bootstrap: empty token
  ASSERT_TRUE(outcome(api, "bootstrap", params).reply);
  EXPECT_TRUE(outcome(api, "stock_save").failure);
  ASSERT_TRUE(outcome(api, "a&b=c é").reply);
  EXPECT_EQ(api->csrf(), "t1");  // a failure reply does not change it

  ASSERT_EQ(service.requests().size(), 4u);
  const auto& login = service.requests()[0];
  EXPECT_EQ(login.method, "POST");
  EXPECT_EQ(login.path, "/mobile_workspace.php");
  // Compared in its encoded form, so the order of the parameters counts as well as their values.
  EXPECT_EQ(login.query.toString(QUrl::FullyEncoded), "action=login&platform=windows");
  EXPECT_EQ(login.header("accept"), "application/json");
  EXPECT_EQ(login.header("content-type"), "application/json; charset=utf-8");
  // Before any token is known the header is still sent, but empty. Its presence is checked apart
  // from its value, since an empty value alone would not prove that it was sent.
  EXPECT_TRUE(login.hasHeader("x-ts-csrf"));
  EXPECT_EQ(login.header("x-ts-csrf"), "");
  EXPECT_EQ(login.body, QByteArray("{\"b\":1,\"a\":\"\xc3\xa9\",\"r\":2.5}"));

  const auto& bootstrap = service.requests()[1];
  EXPECT_EQ(bootstrap.method, "GET");
  // bootstrap was called with the same params as login, yet they appear neither in its query nor
  // in a body.
  EXPECT_EQ(bootstrap.query.toString(QUrl::FullyEncoded), "action=bootstrap&platform=windows");
  EXPECT_EQ(bootstrap.header("accept"), "application/json");
  EXPECT_TRUE(bootstrap.body.isEmpty());
  EXPECT_FALSE(bootstrap.hasHeader("content-type"));
  EXPECT_FALSE(bootstrap.hasHeader("x-ts-csrf"));

  // The bootstrap reply came after the login reply, so its t1 had replaced t2 by the time of this
  // call.
  EXPECT_EQ(service.requests()[2].header("x-ts-csrf"), "t1");
  EXPECT_EQ(service.requests()[3].action(), "a&b=c é");
}

TEST_F(WorkspaceApiTest, KeepsTheLastCookieOfEachNameAndSendsThemAll) {
  // The client does not act on cookie attributes here. lang is sent back despite its other domain
  // and path, and the second sid replaces the first although its expiry date is in 1970. That
  // second cookie also arrives with a 404, so a failed call still updates the cookies.
  service.reply("login", FakeReply::json(Json::object())
                             .cookie("sid=1; Path=/; Secure; HttpOnly")
                             .cookie("lang=fr; Domain=other.example; Path=/elsewhere"));
  service.reply("login", FakeReply::json(Json{{"error", "x"}}, 404)
                             .cookie("sid=2; Expires=Thu, 01 Jan 1970 00:00:00 GMT"));
  service.reply("login", FakeReply::json(Json::object()));
  outcome(api, "login");
  outcome(api, "login");
  // Nothing is scripted for this action. Its result is ignored, and what counts is the cookies it
  // sends.
  outcome(api, "bootstrap");
  outcome(api, "login");
  ASSERT_EQ(service.requests().size(), 4u);
  EXPECT_TRUE(service.requests()[0].cookies().empty());
  EXPECT_EQ(service.requests()[1].cookies(), (std::map<std::string, std::string>{{"lang", "fr"}, {"sid", "1"}}));
  EXPECT_EQ(service.requests()[2].cookies(), (std::map<std::string, std::string>{{"lang", "fr"}, {"sid", "2"}}));
  EXPECT_EQ(service.requests()[3].cookies(), service.requests()[2].cookies());
  EXPECT_EQ(api->cookies().size(), 2u);
}

TEST_F(WorkspaceApiTest, TakesIdentityAndTokenFromReplies) {
  const std::string origin = "https://127.0.0.1:" + std::to_string(service.port());
  EXPECT_EQ(WorkspaceApi::origin(), origin);
  Json login = {{"email", " Jean.DUPONT@Example.COM "}, {"csrf", "t1"}};
  service.reply("login", FakeReply::json(login));
  ASSERT_TRUE(outcome(api, "login").reply);
  // The identity is the origin, a bar and the e-mail in lower case. The spaces around the e-mail
  // are kept, as the expected text shows.
  EXPECT_EQ(api->identity(), origin + "| jean.dupont@example.com ");
  EXPECT_EQ(api->csrf(), "t1");

  // A failure changes neither.
  Json refusal = {{"error", "Non."}, {"email", "other@example.com"}, {"csrf", "t9"}};
  service.reply("select", FakeReply::json(refusal, 403));
  EXPECT_TRUE(outcome(api, "select").failure);
  EXPECT_EQ(api->identity(), origin + "| jean.dupont@example.com ");
  EXPECT_EQ(api->csrf(), "t1");
  EXPECT_EQ(AppDiagnostics::instance().items().size(), 1u);

  // The reply carries an e-mail on purpose: logging out has to empty the identity all the same.
  // The token is still taken from it, and the incident left by the refused call above is cleared.
  Json logout = {{"email", "jean@example.com"}, {"csrf", "t2"}};
  service.reply("logout", FakeReply::json(logout));
  ASSERT_TRUE(outcome(api, "logout").reply);
  EXPECT_EQ(api->identity(), "");
  EXPECT_EQ(api->csrf(), "t2");
  EXPECT_TRUE(AppDiagnostics::instance().items().empty());
}

TEST_F(WorkspaceApiTest, TimeLimitFailsTheCallButALateReplyStillSetsItsCookie) {
  // The limit leaves a loaded machine time to put the request on the wire (a
  // request not sent by its limit is never sent, and then no late reply comes).
  WorkspaceApi::setTimeLimit(2s);
  Json late = {{"email", "late@example.com"}, {"csrf", "late"}};
  service.reply("sale_checkout", FakeReply::json(late).cookie("late=1").after(4s));
  expectFailure(outcome(api, "sale_checkout"), "Le serveur met trop de temps à répondre. " + kTimeoutAdvice, 0,
                "timeout", "sale_checkout");
  // The reply is due 4 s after the request and the limit is 2 s, so about 2 s remain before its
  // cookie can arrive.
  EXPECT_TRUE(api->cookies().empty());
  // The late reply comes in its own time: wait on it, not on a margin.
  ASSERT_TRUE(test_support::until([&] { return !api->cookies().empty(); }));
  ASSERT_EQ(api->cookies().count("late"), 1u);
  EXPECT_EQ(api->cookies().at("late").value(), "1");
  EXPECT_EQ(api->identity(), "");  // the result itself is dropped
  EXPECT_EQ(api->csrf(), "");
  service.reply("stock_list", FakeReply::json(Json::object()));
  ASSERT_TRUE(outcome(api, "stock_list").reply);
  // The cookie of the late reply goes out with the next call, like one that came in time.
  EXPECT_EQ(service.requestsFor("stock_list").at(0).cookies().at("late"), "1");
}

// The event loop held past the limit before the request could leave: the
// failure is reported and the request never reaches the service after it.
TEST_F(WorkspaceApiTest, ARequestNotSentByItsLimitNeverGoesOutAfterItsFailure) {
  WorkspaceApi::setTimeLimit(50ms);
  service.reply("sale_checkout", FakeReply::json(Json{{"receipt", Json::object()}}));
  std::optional<Outcome> result;
  // The lambda object is gone after this statement, so it captures nothing. Parameters are copied
  // into the coroutine's frame, where the shared_ptr also keeps the session alive until the call
  // has ended.
  auto task = [](std::shared_ptr<WorkspaceApi> api, std::optional<Outcome>* result) -> QCoro::Task<void> {
    // Filled first and moved into *result at the very end, so a set result means that the call is
    // over.
    Outcome out;
    try {
      Json params = {{"request_key", "sale-1"}};
      Json reply = co_await api->call("sale_checkout", params);
      out.reply = std::move(reply);
    } catch (const ApiFailure& failure) {
      out.failure = failure;
    }
    *result = std::move(out);
  }(api, &result);
  std::this_thread::sleep_for(200ms);  // the loop is held: the limit comes due first
  // The 200 ms spent asleep are well past the limit of 50 ms, so the timer is already due when the
  // loop turns again.
  await(std::move(task), 5s);
  ASSERT_TRUE(result && result->failure);
  // Searching backwards from position 0 can match at the start alone, so a result of 0 means that
  // the message begins with this text.
  EXPECT_EQ(result->failure->message.rfind("Le serveur met trop de temps", 0), 0u);
  // A later call on the same session is the barrier: by its arrival the
  // first would have been written.
  WorkspaceApi::setTimeLimit(5s);
  service.reply("stock_list", FakeReply::json(Json::object()));
  ASSERT_TRUE(outcome(api, "stock_list").reply);
  EXPECT_TRUE(service.requestsFor("sale_checkout").empty());
}

// One call, one request on the wire: a connection lost before the whole
// answer is the network failure, and the POST is not sent again behind the
// caller's back (the GET of "bootstrap" may be).
TEST_F(WorkspaceApiTest, APostReachesTheServiceOnceWhateverTheConnectionDoes) {
  // Announces 500 bytes and sends 10, so the client can tell that the body is incomplete when the
  // connection goes.
  const FakeReply cutInBody = FakeReply::raw(200, "{\"items\":[", "application/json").header("Content-Length", "500");
  const std::vector<std::pair<const char*, FakeReply>> cuts = {
      {"closed at once", FakeReply::hangUpNow()},
      {"reset at once", FakeReply::hangUpNow().byReset()},
      {"closed in the head", FakeReply::cutInHead()},
      {"reset in the head", FakeReply::cutInHead().byReset()},
      {"closed in the body", FakeReply(cutInBody).thenHangUp()},
      {"reset in the body", FakeReply(cutInBody).thenHangUp().byReset()},
  };
  const Json params = {{"request_key", "sale:1:2"}, {"total", 12.5}};
  for (const auto& [name, reply] : cuts) {
    for (const std::string action : {"sale_checkout", "settings_save", "bootstrap"}) {
      SCOPED_TRACE(std::string(name) + " " + action);
      AppDiagnostics::instance().clear();
      // Requests of earlier rounds have to go, or the count of one per action below would include
      // them.
      service.clearRequests();
      service.handle(action, [reply = reply](const RecordedRequest&) { return reply; });
      // A new session each time: Qt's count of attempts to send again lives
      // with the connections of one session.
      expectFailure(outcome(WorkspaceApi::create(), action, params), "Connexion Internet indisponible. " + kNetworkAdvice, 0, "network",
                    AppDiagnostics::knownAction(action) ? action : "unknown");
      if (action != "bootstrap") {
        EXPECT_EQ(service.requestsFor(action).size(), 1u);
      }
    }
  }
  // A whole body still goes out, a large one too (read from the device in parts).
  service.handle("sale_checkout", [](const RecordedRequest&) { return FakeReply::json(Json{{"ok", true}}); });
  service.clearRequests();
  Json large = params;
  large["logo"] = std::string(3 * 1024 * 1024, 'x');
  ASSERT_TRUE(outcome(api, "sale_checkout", params).reply);
  ASSERT_TRUE(outcome(api, "sale_checkout", large).reply);
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(service.requests().at(0).json(), params);
  // Comparing the parsed body shows that no part of the 3 MiB upload was lost or sent twice.
  EXPECT_EQ(service.requests().at(1).json(), large);
}

namespace {

// Fills the memory freed just before (a finished coroutine's frame, say) with
// a pattern, so that a later use of it fails at once instead of reading what
// happened to stay there.
void poisonFreedMemory() {
  // Allocators tend to hand a freed block out again for a request of like size. Going through the
  // sizes in steps of 16 bytes up to 16 KiB makes it likely that one block lands on the frame just
  // released.
  for (std::size_t size = 16; size <= 16384; size += 16) {
    void* block = std::malloc(size);
    std::memset(block, 0xa5, size);
    std::free(block);
  }
}

}  // namespace

// The reply arrives while the UI thread is busy past the time limit (a large
// reply parsed, a slow screen): the call ends once, with the reply or the
// time-out failure, and the session goes on working.
TEST_F(WorkspaceApiTest, AReplyLandingWhileTheLoopIsBlockedPastTheLimit) {
  WorkspaceApi::setTimeLimit(400ms);
  service.reply("stock_list", FakeReply::json(Json{{"items", Json::array({1, 2, 3})}}));
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    // Taken before the call starts. A higher count later means that the service has answered, even
    // if the client has not read the answer yet.
    const int answered = service.answered();
    std::optional<Outcome> result;
    auto task = [](std::shared_ptr<WorkspaceApi> api, std::optional<Outcome>* result) -> QCoro::Task<void> {
      Outcome out;
      try {
        Json reply = co_await api->call("stock_list");
        out.reply = std::move(reply);
      } catch (const ApiFailure& failure) {
        out.failure = failure;
      }
      *result = std::move(out);
      // Runs as soon as the call is over, before control goes back to whatever resumed this
      // coroutine, so a later touch of freed frames meets the pattern.
      poisonFreedMemory();
    }(api, &result);
    // Turns the loop in steps of 1 ms until the service has answered or the call has ended. The
    // bound of 5000 rounds keeps a stuck call from hanging the test here.
    for (int i = 0; i < 5000 && service.answered() == answered && !result; ++i) test_support::spin(1ms);
    if (service.answered() == answered) {
      // A loaded machine did not put the request on the wire within the limit:
      // it is then dropped with the time-out failure and never sent later.
      await(std::move(task), 5s);
      ASSERT_TRUE(result);
      ASSERT_TRUE(result->failure);
      EXPECT_EQ(result->failure->message.rfind("Le serveur met trop de temps", 0), 0u) << result->failure->message;
      // Gives a request that was wrongly kept the time to go out before the count is checked
      // again.
      test_support::spin(20ms);
      EXPECT_EQ(service.answered(), answered);
      continue;
    }
    // Blocked: the reply and the limit both come due before the loop runs again.
    std::this_thread::sleep_for(600ms);
    // The pause of 600 ms outlasts the limit of 400 ms. Which of the two events is handled first
    // is left open, but the call has to end.
    await(std::move(task), 5s);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->reply || result->failure->message.rfind("Le serveur met trop de temps", 0) == 0)
        << result->failure->message;
    // Lets leftovers of this round, such as a timer or a deferred deletion, run before the next
    // one starts.
    test_support::spin(20ms);
  }
  // Back to a generous limit, since this last call has to get its reply even on a slow machine.
  WorkspaceApi::setTimeLimit(5s);
  ASSERT_TRUE(outcome(api, "stock_list").reply);
}

TEST_F(WorkspaceApiTest, NonFiniteParametersFailBeforeSendingWithoutIncident) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // JSON has no form for NaN or infinity. One bad value sits at the top and the other inside an
  // object in a list, so a check of the top level alone would miss it.
  for (Json params : {Json{{"amount", nan}}, Json{{"lines", Json::array({Json{{"price", -inf}}})}}}) {
    EXPECT_THROW(await(api->call("sale_quote", params)), JsonEncodingError);
    // EXPECT_THROW would also accept a type derived from ApiFailure. The second call rules that
    // out, because callers that handle ApiFailure must not take this error for a service failure.
    try {
      await(api->call("sale_quote", params));
    } catch (const ApiFailure&) {
      ADD_FAILURE() << "mapped as ApiFailure";
    } catch (const std::exception&) {
    }
  }
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(AppDiagnostics::instance().items().empty());
}

TEST_F(WorkspaceApiTest, RefusesOfflineSessionsAndPlainHttpWithoutIncident) {
  api->setOffline(true);
  Outcome offline = outcome(api, "stock_list");
  ASSERT_TRUE(offline.failure);
  EXPECT_EQ(offline.failure->message,
            "Connexion Internet indisponible. Session locale : reconnectez-vous en ligne pour synchroniser.");
  EXPECT_EQ(offline.failure->status, 0);
  // No incident is entered for a refusal made before sending, so there is no reference to quote.
  EXPECT_FALSE(offline.failure->reference);

  QUrl plain = service.endpoint();
  plain.setScheme("http");
  WorkspaceApi::setEndpointOverride(plain);
  // A new session is needed: api is still offline and would fail with the other message.
  Outcome http = outcome(WorkspaceApi::create(), "stock_list");
  ASSERT_TRUE(http.failure);
  EXPECT_EQ(http.failure->message, "Une connexion HTTPS est obligatoire.");
  EXPECT_EQ(http.failure->status, 0);
  EXPECT_FALSE(http.failure->reference);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(AppDiagnostics::instance().items().empty());
}

TEST_F(WorkspaceApiTest, ClosedPortIsANetworkFailure) {
  UseFakeService closed(FakeService::closedEndpoint());
  expectFailure(outcome(WorkspaceApi::create(), "login"), "Connexion Internet indisponible. " + kNetworkAdvice, 0,
                "network", "login");
}

TEST_F(WorkspaceApiTest, UntrustedCertificateIsASecureConnectionFailure) {
  FakeService untrusted(FakeService::Certificate::Untrusted);
  // Declared after the service it points to, so it is destroyed first.
  UseFakeService pointed(untrusted);
  expectFailure(outcome(WorkspaceApi::create(), "login"),
                "La connexion sécurisée au serveur a échoué. " + kSecureAdvice, 0, "secure_connection", "login");
  // The login never reaches a server that could not prove its identity.
  EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(WorkspaceApiTest, TrustsTheExtraCaFromTheEnvironmentBesideTheSystemOnes) {
  service.reply("login", FakeReply::json(Json::object()));
  // Removes a CA file set from code, so that the environment variable is the one way left for the
  // test CA to come in.
  WorkspaceApi::setExtraCaFile(std::nullopt);
  qputenv("TAVRINO_EXTRA_CA", FakeService::caFile().toUtf8());
  EXPECT_TRUE(outcome(WorkspaceApi::create(), "login").reply);
  // The variable belongs to the whole process and would otherwise reach the tests that run later.
  qunsetenv("TAVRINO_EXTRA_CA");
  // Without it the test CA is unknown: the default checks are on.
  Outcome untrusted = outcome(WorkspaceApi::create(), "login");
  ASSERT_TRUE(untrusted.failure);
  EXPECT_EQ(AppDiagnostics::instance().items().at(0).kind, "secure_connection");
}

TEST_F(WorkspaceApiTest, TheSystemTrustStoreIsReadOncePerProcess) {
  WorkspaceApi::setExtraCaFile(FakeService::caFile());
  const QList<QSslCertificate> first = WorkspaceApi::sslConfiguration().caCertificates();
  const QList<QSslCertificate> second = WorkspaceApi::sslConfiguration().caCertificates();
  ASSERT_TRUE(first.contains(FakeService::caCertificate()));
  // A second read of the store would give a list of its own.
  EXPECT_EQ(first.constData(), second.constData());
  service.reply("login", FakeReply::json(Json::object()));
  EXPECT_TRUE(outcome(WorkspaceApi::create(), "login").reply);
}

TEST_F(WorkspaceApiTest, EndpointComesFromTheBuildUnlessOverridden) {
  WorkspaceApi::setEndpointOverride(std::nullopt);
  EXPECT_EQ(WorkspaceApi::endpoint().toString(), "https://app.tavrinoshop.com/mobile_workspace.php");
  EXPECT_EQ(WorkspaceApi::origin(), "https://app.tavrinoshop.com");
  qputenv("TAVRINO_ENDPOINT", "https://Demo.Example:8443/mobile_workspace.php");
  // The host is put in lower case and port 8443 stays in the origin. In the last check below, 443
  // is left out because it is the default port of https.
  EXPECT_EQ(WorkspaceApi::origin(), "https://demo.example:8443");
  qunsetenv("TAVRINO_ENDPOINT");
  WorkspaceApi::setEndpointOverride(QUrl("https://shop.example:443/mobile_workspace.php"));
  EXPECT_EQ(WorkspaceApi::origin(), "https://shop.example");
}

TEST_F(WorkspaceApiTest, CloseCutsExchangesAndEmptiesTheSession) {
  Json login = {{"email", "a@b.c"}, {"csrf", "t"}};
  service.reply("login", FakeReply::json(login).cookie("sid=1"));
  ASSERT_TRUE(outcome(api, "login").reply);
  // Takes far longer than the 2 s allowed to the pending call below, so that call can pass only if
  // close() ends it.
  service.reply("stock_list", FakeReply::json(Json::object()).after(5s));
  // Entered by hand, so that close() has an incident to clear.
  AppDiagnostics::instance().record("login", "network", 0);

  std::optional<ApiFailure> failure;
  auto pending = [](std::shared_ptr<WorkspaceApi> api, std::optional<ApiFailure>* failure) -> QCoro::Task<void> {
    try {
      co_await api->call("stock_list");
    } catch (const ApiFailure& error) {
      *failure = error;
    }
  }(api, &failure);
  // The login was the first request and the pending call is the second. Waiting for it makes sure
  // that close() meets an exchange already on the wire.
  ASSERT_TRUE(service.waitForRequests(2));
  api->setOffline(false);
  api->close();
  await(std::move(pending), 2s);
  // The call that was cut has to end with a failure. Without one its coroutine would stay
  // suspended and the await above would run out of time.
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->status, 0);
  EXPECT_EQ(api->identity(), "");
  EXPECT_EQ(api->csrf(), "");
  EXPECT_TRUE(api->cookies().empty());
  EXPECT_TRUE(AppDiagnostics::instance().items().empty());
}

TEST_F(WorkspaceApiTest, AnyBytesFromTheServiceGiveAReplyOrAnApiFailure) {
  // Mixes valid JSON that is not an object, broken or trailing text, a number beyond the range of
  // double and a byte order mark. The 200000 open brackets would exhaust the stack of a parser
  // that recurses for each level. The body with a zero byte needs its length given, since a C
  // string would end there.
  std::vector<QByteArray> bodies = {"", "null", "[]", "\"text\"", "{\"error\":null}", "{", "{\"a\":1}trailing",
                                    QByteArray(200000, '['), "{\"n\":1e999}", QByteArray("\x00\x01{}", 4),
                                    "\xef\xbb\xbf{\"bom\":true}"};
  std::uint32_t seed = 12345;
  for (int i = 0; i < 8; ++i) {
    QByteArray noise;
    for (int j = 0; j < 64; ++j) {
      // The fixed seed gives the same noise in each run, so a failure can be repeated. Unsigned
      // arithmetic wraps by definition, and the top byte is used because the low bits of such a
      // generator repeat after short periods.
      seed = seed * 1103515245u + 12345u;
      noise.append(static_cast<char>(seed >> 24));
    }
    bodies.push_back(noise);
  }
  for (int status : {200, 204, 299, 304, 399, 400, 499, 500, 599, 999}) {
    for (const QByteArray& body : bodies) {
      SCOPED_TRACE(std::to_string(status) + " " + body.left(20).toHex().toStdString());
      service.handle("stock_list", [reply = FakeReply::raw(status, body, "application/json")](const RecordedRequest&) {
        return reply;
      });
      Outcome result = outcome(api, "stock_list");
      EXPECT_TRUE(result.reply || result.failure);
      if (result.reply) {
        // Whatever the status, a call that succeeds hands out an object, so callers may look up
        // members without checking the type first.
        EXPECT_TRUE(result.reply->is_object());
      }
    }
  }
  // 10 statuses with 19 bodies make 190 calls, far more failures than the list holds: it keeps no
  // more than 20 incidents.
  EXPECT_EQ(AppDiagnostics::instance().items().size(), 20u);
}

TEST(ConnectionState, TellsOnlyChanges) {
  auto api = WorkspaceApi::create();
  ConnectionState* state = api->connection("id|1");
  // One state object exists per id, so all who ask for the same id watch the same value.
  EXPECT_EQ(api->connection("id|1"), state);
  EXPECT_NE(api->connection("id|2"), state);
  std::vector<int> seen;
  QObject::connect(state, &ConnectionState::changed, [&](int value) { seen.push_back(value); });
  // Gives no signal, as a new state already stands at 0. Of the calls that follow, the repeated 1
  // is silent too, which leaves 1 and -1.
  state->setValue(0);
  state->setValue(1);
  state->setValue(1);
  state->setValue(-1);
  EXPECT_EQ(seen, (std::vector<int>{1, -1}));
  EXPECT_EQ(state->value(), -1);
}

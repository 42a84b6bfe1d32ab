// The browser sign-in against a real HTTP client on its loopback server and
// the fake service for "google".
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QUrlQuery>

#include "app/data/api.h"
#include "app/data/api_failure.h"
#include "app/ui/desktop_ui.h"
#include "app/shell/windows_google_login.h"
#include "app/shell/workspace_flow.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/await.h"

using namespace shell_test;
using test_support::await;
using test_support::FakeReply;
namespace wgl = windows_google_login;

namespace {

// A code in the form the return address accepts: 64 lower-case hexadecimal digits.
const std::string kCode(64, 'a');

// A copy of what one request received, usable after the reply object is gone. The status stays 0
// when no HTTP answer came.
struct HttpAnswer {
  int status = 0;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
  QList<QNetworkReply::RawHeaderPair> headers;
  // Header names are compared without regard to case, as HTTP requires; the first match wins and a
  // missing header gives an empty array.
  QByteArray header(const QByteArray& name) const {
    for (const auto& [n, v] : headers)
      if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
};

// Replaces the browser with a recorder of the addresses it is asked to open, and lets the test
// play the browser itself through browse(). The port and the state of the current sign-in are read
// from the first recorded address, so a test that signs in again must empty `opened` first.
class GoogleLoginTest : public ShellFixture {
 protected:
  GoogleLoginTest() {
    // Keeps the opener it replaces for the destructor. The address is recorded even when
    // `browserOpens` is false, which lets a test check the port of a sign-in whose browser did not
    // open.
    previousOpener = desktop_ui::setUrlOpener([this](const QUrl& url) {
      opened.push_back(url);
      return browserOpens;
    });
    messenger.setHandler(embedding::kWindowChannel, [this](const std::string& method, const Json&,
                                                           embedding::Responder reply) {
      // Stores how many "google" requests had been made at the moment of the call, which is how
      // the order of the two is proved later.
      focusCalls.push_back({method, service.requestsFor("google").size()});
      reply.error("window", "Fenetre absente.");  // a host failure changes nothing
    });
    answer("google", FakeReply::json(Json{{"email", "ana@example.com"}, {"companies", Json::array()}}));
  }
  ~GoogleLoginTest() override {
    // The opener installed above refers to this fixture and must not outlive it. The wait limit is
    // set back as well, since it is shared between tests.
    desktop_ui::setUrlOpener(previousOpener);
    wgl::setWaitLimit(std::chrono::seconds(300));
  }

  quint16 port() const { return QUrlQuery(opened.at(0)).queryItemValue("desktop_port").toUShort(); }
  std::string state() const { return QUrlQuery(opened.at(0)).queryItemValue("state").toStdString(); }

  // One request of the browser, by a real HTTP client.
  HttpAnswer browse(const QByteArray& method, const QString& pathAndQuery, quint16 to = 0) {
    // A `to` of 0 stands for the port of the recorded sign-in; a test running its own server
    // passes that server's port.
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(to ? to : port()).arg(pathAndQuery)));
    QNetworkReply* reply = http.sendCustomRequest(request, method, method == "POST" ? QByteArray("x=1") : QByteArray());
    // The server answers from this same process, so the event loop has to keep running while the
    // request is under way; a blocking wait would hold up both ends.
    EXPECT_TRUE(test_support::until([&] { return reply->isFinished(); }));
    HttpAnswer out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.error = reply->error();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return out;
  }
  QString callback(const std::string& state, const std::string& code) const {
    return QString::fromStdString("/google-return?state=" + state + "&code=" + code);
  }
  // True when no connection can be made within two seconds. A port still listening lets the
  // connection through at system level, without the event loop, and gives false.
  bool refuses(quint16 to) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, to);
    return !socket.waitForConnected(2000);
  }

  desktop_ui::UrlOpener previousOpener;
  std::vector<QUrl> opened;
  bool browserOpens = true;
  std::vector<std::pair<std::string, std::size_t>> focusCalls;  // method, "google" requests by then
  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  QNetworkAccessManager http;
};

TEST(GoogleLoginProofTest, ProofsChallengeAndStartPage) {
  const std::string a = wgl::randomProof(), b = wgl::randomProof();
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }));
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  // The hexadecimal digest of the verifier's text, not a Base64 form.
  EXPECT_EQ(wgl::challengeOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Both endpoints must lead to the same page: the file name is replaced, and the second one's
  // query and fragment are dropped before the three parameters are added.
  for (const char* endpoint : {"https://shop.example/api/mobile_workspace.php",
                               "https://shop.example/api/mobile_workspace.php?action=bootstrap&x=1#top"}) {
    QUrl start = wgl::startPage(QUrl(endpoint), "c1", "s1", 40123);
    EXPECT_EQ(start.toString(), "https://shop.example/api/google_mobile_start.php?challenge=c1&state=s1&desktop_port=40123")
        << endpoint;
  }
}

TEST_F(GoogleLoginTest, OnlyTheValidCallbackEndsTheWaitThenGoogleThenFocus) {
  QCoro::Task<Json> task = wgl::windowsGoogleLogin(session);
  // The coroutine runs up to its first wait as soon as it is called, so the address is already
  // there without the event loop having run.
  ASSERT_EQ(opened.size(), 1u);
  const QUrlQuery query(opened[0]);
  std::vector<QString> names;
  for (const auto& [name, value] : query.queryItems()) names.push_back(name);
  // The exact list, in order. The verifier is not among the names: it is sent later, with the
  // code, in the "google" request.
  EXPECT_EQ(names, (std::vector<QString>{"challenge", "state", "desktop_port"}));
  EXPECT_TRUE(opened[0].path().endsWith("/google_mobile_start.php"));

  const std::string st = state();
  struct Refused {
    const char* name;
    QByteArray method;
    QString target;
  } refused[] = {
      {"upper-case code", "GET", callback(st, std::string(64, 'A'))},
      {"63 digits", "GET", callback(st, std::string(63, 'a'))},
      {"65 digits", "GET", callback(st, std::string(65, 'a'))},
      {"no code", "GET", QString::fromStdString("/google-return?state=" + st)},
      {"other state", "GET", callback(wgl::randomProof(), kCode)},
      {"POST", "POST", callback(st, kCode)},
      {"trailing slash", "GET", QString::fromStdString("/google-return/?state=" + st + "&code=" + kCode)},
      {"root path", "GET", QString::fromStdString("/?state=" + st + "&code=" + kCode)},
  };
  for (const Refused& r : refused) {
    HttpAnswer answer = browse(r.method, r.target);
    EXPECT_EQ(answer.status, 400) << r.name;
    EXPECT_TRUE(answer.body.isEmpty()) << r.name;
  }
  // None of the refused callbacks reached the service, and the valid one that follows is still
  // accepted, so they did not end the wait either.
  EXPECT_TRUE(service.requestsFor("google").empty());

  HttpAnswer page = browse("GET", callback(st, kCode));
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.header("Content-Type").startsWith("text/html"));
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(page.header("Content-Security-Policy"), "default-src 'none'");
  const QString html = QString::fromUtf8(page.body);
  EXPECT_TRUE(html.startsWith("<!doctype html>"));
  for (const char* part : {"<meta charset=\"utf-8\">", "<title>TavrinoShop</title>", "<h1>Retour à TavrinoShop</h1>",
                           "<p>Vous pouvez revenir dans l’application et fermer cet onglet.</p>"})
    EXPECT_TRUE(html.contains(QString::fromUtf8(part))) << part;
  for (const char* absent : {"<script", "<style", "<link", "<a "}) EXPECT_FALSE(html.contains(absent)) << absent;

  Json reply = await(std::move(task));
  EXPECT_EQ(reply["email"], "ana@example.com");
  auto google = service.requestsFor("google");
  ASSERT_EQ(google.size(), 1u);
  const Json params = google[0].json();
  EXPECT_EQ(params["handoff_code"], kCode);
  // Ties the two halves together: hashing the verifier sent to the service must give the challenge
  // that went through the browser.
  EXPECT_EQ(wgl::challengeOf(params["verifier"].get<std::string>()), query.queryItemValue("challenge").toStdString());
  // Focus once "google" has answered; its failure is ignored.
  EXPECT_EQ(focusCalls, (std::vector<std::pair<std::string, std::size_t>>{{"focus", 1}}));
  EXPECT_TRUE(refuses(port()));
}

TEST_F(GoogleLoginTest, TimeOutAndRefusedGoogleCloseThePortWithoutFocus) {
  // Nobody calls back in this part, so the short limit is what ends the wait. Status 0 marks a
  // failure without an HTTP answer.
  wgl::setWaitLimit(std::chrono::milliseconds(50));
  QCoro::Task<Json> timedOut = wgl::windowsGoogleLogin(session);
  try {
    await(std::move(timedOut));
    ADD_FAILURE() << "no time-out";
  } catch (const ApiFailure& f) {
    EXPECT_EQ(f.message, "Connexion Google expirée. Réessayez et terminez le choix du compte dans le navigateur.");
    EXPECT_EQ(f.status, 0);
  }
  EXPECT_TRUE(refuses(port()));

  // Raised again before the second sign-in, because 50 milliseconds could run out before browse()
  // has delivered the callback.
  wgl::setWaitLimit(std::chrono::seconds(20));
  service.handle("google", [](const test_support::RecordedRequest&) {
    return FakeReply::json(Json{{"error", "Code de connexion expiré."}, {"reference", "0123456789ab"}}, 401);
  });
  opened.clear();
  QCoro::Task<Json> refusedTask = wgl::windowsGoogleLogin(session);
  ASSERT_EQ(opened.size(), 1u);
  // The browser gets its page for a valid callback although the service then refuses the code;
  // that refusal is reported to the caller of the login alone.
  EXPECT_EQ(browse("GET", callback(state(), kCode)).status, 200);
  try {
    await(std::move(refusedTask));
    ADD_FAILURE() << "google did not fail";
  } catch (const ApiFailure& f) {
    EXPECT_EQ(f.status, 401);
    EXPECT_NE(f.message.find("Code de connexion expiré."), std::string::npos);
  }
  EXPECT_TRUE(refuses(port()));
  EXPECT_TRUE(focusCalls.empty());

  // The address handed to the opener already carries a port, so listening starts before the
  // browser is asked for; the failure must close that port again.
  browserOpens = false;
  opened.clear();
  try {
    await(wgl::windowsGoogleLogin(session));
    ADD_FAILURE() << "the browser did not open";
  } catch (const ApiFailure& f) {
    EXPECT_EQ(f.message, "Impossible d’ouvrir le navigateur Google.");
  }
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(refuses(port()));
}

// Uses the server on its own, without a login around it. The second callback has the right state
// and a well-formed code, so what refuses it is that a code was already taken; the first code
// stays in place.
TEST_F(GoogleLoginTest, ASecondValidCallbackIsRefused) {
  const std::string st = wgl::randomProof();
  wgl::ReturnServer server(st);
  server.listen();
  int accepted = 0;
  QObject::connect(&server, &wgl::ReturnServer::codeAccepted, [&] { ++accepted; });
  EXPECT_EQ(browse("GET", callback(st, kCode), server.port()).status, 200);
  EXPECT_EQ(browse("GET", callback(st, std::string(64, 'b')), server.port()).status, 400);
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(server.code(), kCode);
}

TEST_F(GoogleLoginTest, TheSignInButtonSignsInThroughTheBrowser) {
  answer("bootstrap", FakeReply::json(Json{{"google_client_id", "client-1"}}));
  answer("google", FakeReply::json(Json{{"email", "ana@example.com"},
                                        {"companies", Json::array({companyJson("7", "Boutique")})}}));
  WorkspaceFlowState flow;
  QCoro::Task<void> task = flow.google();
  // The flow may have work to do before it opens the browser, so the test waits for the address
  // instead of expecting it at once.
  ASSERT_TRUE(test_support::until([&] { return !opened.empty(); }));
  EXPECT_TRUE(flow.busy());
  EXPECT_EQ(browse("GET", callback(state(), kCode)).status, 200);
  await(std::move(task));
  // The optional is read in the failure message only, and that is evaluated just when an error
  // text is present.
  EXPECT_FALSE(flow.errorText()) << *flow.errorText();
  ASSERT_TRUE(flow.companies());
  EXPECT_EQ(flow.companies()->at(0).name, "Boutique");
}

}  // namespace

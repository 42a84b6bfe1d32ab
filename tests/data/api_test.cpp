// The fake service itself, through a plain Qt client: the other data tests
// rely on it answering over real TLS as scripted.
#include <gtest/gtest.h>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include "tests/support/await.h"
#include "tests/support/fake_service.h"

using namespace test_support;

namespace {

struct Result {
  int status = 0;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QByteArray body;
  QByteArray setCookie;
};

QCoro::Task<Result> fetch(QUrl url, QByteArray body) {
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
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
  reply->deleteLater();
  co_return out;
}

}  // namespace

TEST(FakeService, AnswersOverTlsAsScriptedAndRecords) {
  FakeService service;
  service.reply("ping", FakeReply::json(Json{{"ok", true}}).cookie("a=1; Path=/"));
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
  service.setFallback([](const RecordedRequest& request) { return FakeReply::raw(200, request.path); });
  EXPECT_EQ(await(fetch(service.url("/other"), "")).body, "/other");
}

TEST(FakeService, UntrustedCertificateFailsTheHandshake) {
  FakeService service(FakeService::Certificate::Untrusted);
  Result result = await(fetch(service.endpoint(), "{}"));
  EXPECT_EQ(result.error, QNetworkReply::SslHandshakeFailedError);
  EXPECT_TRUE(service.requests().empty());
}

TEST(FakeService, ClosedEndpointRefuses) {
  Result result = await(fetch(FakeService::closedEndpoint(), "{}"));
  EXPECT_EQ(result.error, QNetworkReply::ConnectionRefusedError);
}

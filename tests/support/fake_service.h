#pragma once
// A fake of the company's web service for tests: real TLS on 127.0.0.1 with a
// port chosen by the system, a certificate from the test CA (see test_tls.h),
// replies scripted per action and every request recorded for assertions.
//
//   FakeService service;
//   service.reply("login", FakeReply::json({{"email", "a@b.c"}}).cookie("sid=1; Path=/"));
//   service.reply("stock_list", FakeReply::raw(500, "<html>", "text/html").after(50ms));
//   ... point the client at service.endpoint() trusting service.caFile() ...
//   EXPECT_EQ(service.requests().at(0).header("x-ts-csrf"), "");
//
// The action is the "action" query item of the request; a request without one,
// or one with no script, goes to the fallback handler (404 by default), so a
// test can serve other paths through setFallback.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <QUrlQuery>

#include "embedding/json.h"

class QSslServer;
class QSslSocket;

namespace test_support {

struct RecordedRequest {
  QByteArray method;  // "GET", "POST", ...
  QByteArray path;    // without the query, still percent-encoded
  QUrlQuery query;
  QList<std::pair<QByteArray, QByteArray>> headers;  // as sent, in order
  QByteArray body;

  // The first header of that name (any case); null when absent.
  QByteArray header(const QByteArray& name) const;
  bool hasHeader(const QByteArray& name) const;
  // The cookies of the "Cookie" header, name to value.
  std::map<std::string, std::string> cookies() const;
  std::string action() const;
  // The body as JSON; null when it is not JSON.
  Json json() const;
};

struct FakeReply {
  int status = 200;
  QByteArray reason;  // empty: a usual phrase for the status
  QList<std::pair<QByteArray, QByteArray>> headers;
  QByteArray body;
  std::chrono::milliseconds delay{0};
  bool hangUp = false;  // close the connection instead of answering
  bool hangUpAfter = false;  // close the connection right after the reply's bytes
  QByteArray headOnly;       // write only these bytes of a head, then hang up
  bool reset = false;        // hang up with a TCP reset instead of a close
  bool held = false;         // kept until FakeService::release()

  static FakeReply json(const Json& body, int status = 200);
  static FakeReply raw(int status, QByteArray body, QByteArray contentType = "text/plain; charset=utf-8");
  static FakeReply redirect(int status, QByteArray location);
  static FakeReply hangUpNow();
  // The start of a response head, then the hang-up.
  static FakeReply cutInHead();

  FakeReply& header(QByteArray name, QByteArray value);
  FakeReply& cookie(QByteArray setCookie);  // one Set-Cookie header, e.g. "sid=1; Path=/"
  FakeReply& after(std::chrono::milliseconds wait);
  // Closes the connection once the reply is written: with a "Content-Length"
  // header above the body's size, a reply cut after its headers.
  FakeReply& thenHangUp();
  // Every hang-up of this reply resets the connection.
  FakeReply& byReset();
  // Waits for FakeService::release() instead of a time: a slow service that
  // answers when the test says so.
  FakeReply& hold();
};

using FakeHandler = std::function<FakeReply(const RecordedRequest&)>;

class FakeService : public QObject {
  Q_OBJECT
 public:
  // Trusted: signed by the test CA; Untrusted: by an unknown CA; SelfSigned:
  // its own issuer, as a shop server's.
  enum class Certificate { Trusted, Untrusted, SelfSigned };

  explicit FakeService(Certificate certificate = Certificate::Trusted, QObject* parent = nullptr);
  ~FakeService() override;

  quint16 port() const;
  // https://127.0.0.1:<port> followed by the path.
  QUrl url(const QString& path) const;
  // The service endpoint on this fake: https://127.0.0.1:<port>/mobile_workspace.php.
  QUrl endpoint() const { return url(QStringLiteral("/mobile_workspace.php")); }
  // The CA that signs the trusted certificate (also for an untrusted service).
  static QString caFile();
  static QSslCertificate caCertificate();
  // An https endpoint on a loopback port where nothing listens.
  static QUrl closedEndpoint();

  // Appends a reply to the action's script: replies are used in order and the
  // last one repeats.
  void reply(const std::string& action, FakeReply reply);
  // Answers every request of the action with what the handler gives
  // (replaces the script of that action).
  void handle(const std::string& action, FakeHandler handler);
  // For requests without a script.
  void setFallback(FakeHandler handler);

  const std::vector<RecordedRequest>& requests() const { return requests_; }
  std::vector<RecordedRequest> requestsFor(const std::string& action) const;
  void clearRequests() { requests_.clear(); }
  // Runs the event loop until that many requests arrived; false past the limit.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
  // The service goes away: stops listening and drops its open connections,
  // so requests fail to connect until start() listens again on the same port.
  void stop();
  void start();

  // Writes the replies held so far; their number.
  int release();
  int heldReplies() const { return static_cast<int>(held_.size()); }

  // Number of replies written so far (a late reply counts once written).
  int answered() const { return answered_; }
  // Number of TLS handshakes that failed on the server side.
  int handshakeFailures() const { return handshakeFailures_; }

 Q_SIGNALS:
  void requestReceived();
  void replied();

 private:
  struct Connection;
  void accept();
  void process(const std::shared_ptr<Connection>& connection);
  void answer(const std::shared_ptr<Connection>& connection, const RecordedRequest& request);
  void write(const std::shared_ptr<Connection>& connection, const FakeReply& reply, bool keepAlive);
  FakeReply replyFor(const RecordedRequest& request);

  QSslServer* server_ = nullptr;
  quint16 port_ = 0;
  std::map<std::string, std::deque<FakeReply>> scripts_;
  std::map<std::string, FakeHandler> handlers_;
  FakeHandler fallback_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::shared_ptr<Connection>> connections_;
  int answered_ = 0;
  int handshakeFailures_ = 0;
  struct Held {
    std::weak_ptr<Connection> connection;
    FakeReply reply;
    bool keepAlive;
  };
  std::vector<Held> held_;
};

}  // namespace test_support

/*
 * Posts actions as JSON to one shop server over HTTPS. call() refuses an empty token and turns
 * unexpected failures into a 503, send() builds the body and post() runs the exchange. post()
 * gives the reply to a LocalShopExchange, which gathers the body, runs the timers, checks the
 * certificate and emits ended() from the event loop; post() then sorts the outcome. close() and
 * the destructor abort the replies in flight, so a post() that resumes later works on copies,
 * guarded pointers and the shared alive flag before it touches a member.
 */
#include "app/data/local_network/local_shop_client.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>

#include <QCoroSignal>

namespace {

LocalShopClient::Limits g_limits;

const char kUnreachable[] =
    "Serveur local inaccessible. La vente ne sera pas enregistree sur ce poste. Reessayez avec la meme requete.";
const char kTooLarge[] = "Reponse locale trop volumineuse.";
const char kRefused[] = "Requete locale refusee.";
const char kNoToken[] = "Connectez votre compte local.";

struct DeleteLater {
  // The coroutine may be running inside this object's own signal; deferred deletion lets that
  // signal return first.
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

// The reply belongs to the client's manager, which may go first.
struct ReplyOwner {
  QPointer<QNetworkReply> reply;
  ~ReplyOwner() {
    if (reply) reply->deleteLater();
  }
};

}  // namespace

// One exchange in flight: collects the body chunk by chunk under the size cap
// and the time limits, and checks the certificate of the connection.
class LocalShopExchange : public QObject {
  Q_OBJECT
 public:
  // Refused means the certificate; an HTTP refusal or a network error ends as Finished and is told
  // apart in post().
  enum class End { Finished, Timeout, TooLarge, Refused };

  using Rule = std::function<bool(const QSslCertificate&, const QString&, int)>;

  LocalShopExchange(QNetworkReply* reply, Rule accepts, LocalShopClient::Limits limits) : reply_(reply) {
    accept_ = [accepts = std::move(accepts)](QNetworkReply* reply) {
      const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
      return !peer.isNull() && accepts(peer, reply->url().host(), reply->url().port(443));
    };
    // post() configures no authority, so even the right certificate raises errors here and has to
    // be let through.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>&) {
      // Only the pinned certificate is let through; anything else fails
      // the handshake, before the token is sent.
      if (accept_(reply_)) reply_->ignoreSslErrors();
    });
    connect(reply, &QNetworkReply::encrypted, this, [this] {
      connectTimer_.stop();
      // Whatever trusted it, a certificate other than the pinned one ends
      // the exchange before the request goes out.
      if (!accept_(reply_)) end(End::Refused);
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
      // A reused connection has no new handshake, so the first headers stop the connect timer as
      // well.
      connectTimer_.stop();
      gapTimer_.start();
    });
    connect(reply, &QIODevice::readyRead, this, [this] { take(); });
    connect(reply, &QNetworkReply::finished, this, [this] {
      // Bytes may still be buffered at the end. Taking them can itself end the exchange as
      // TooLarge, hence the test that follows.
      take();
      if (!done_) end(End::Finished);
    });
    for (QTimer* timer : {&connectTimer_, &gapTimer_, &wholeTimer_}) {
      timer->setSingleShot(true);
      connect(timer, &QTimer::timeout, this, [this] { end(End::Timeout); });
    }
    connectTimer_.setInterval(limits.connect);
    gapTimer_.setInterval(limits.chunkGap);
    wholeTimer_.setInterval(limits.exchange);
    // The gap timer waits for the headers or the first chunk. The whole timer is not restarted, so
    // a steady trickle of small chunks still stops at its limit.
    connectTimer_.start();
    wholeTimer_.start();
  }

  bool done() const { return done_; }
  End ending() const { return ending_; }
  QNetworkReply* reply() const { return reply_; }
  const QByteArray& body() const { return body_; }
  // Accepts the certificate once more on the finished reply.
  bool pinned() const { return reply_ && accept_(reply_); }

 Q_SIGNALS:
  void ended();

 private:
  void take() {
    if (done_ || !reply_ || !reply_->isOpen()) return;
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty()) return;
    // Tested before appending, so body_ stays within the cap; a body of exactly 8388608 bytes
    // passes.
    if (body_.size() + chunk.size() > LocalShopClient::kMaxBody) {
      end(End::TooLarge);
      return;
    }
    body_ += chunk;
    gapTimer_.start();
  }

  void end(End ending) {
    if (done_) return;
    // Set before abort(), which can emit finished at once; the first ending stands and later calls
    // return above.
    done_ = true;
    ending_ = ending;
    for (QTimer* timer : {&connectTimer_, &gapTimer_, &wholeTimer_}) timer->stop();
    if (reply_) {
      // Disconnected first, so the abort below does not call back into this object.
      QObject::disconnect(reply_, nullptr, this, nullptr);
      // Reading stopped early: the rest of the body is not fetched.
      if (ending != End::Finished) reply_->abort();
    }
    // Queued: the awaiting exchange resumes from the event loop, never from
    // inside close() or the abort above.
    QMetaObject::invokeMethod(this, &LocalShopExchange::ended, Qt::QueuedConnection);
  }

  QPointer<QNetworkReply> reply_;
  std::function<bool(QNetworkReply*)> accept_;
  QByteArray body_;
  QTimer connectTimer_;
  QTimer gapTimer_;
  QTimer wholeTimer_;
  bool done_ = false;
  End ending_ = End::Finished;
};

void LocalShopClient::setLimits(Limits limits) { g_limits = limits; }
LocalShopClient::Limits LocalShopClient::limits() { return g_limits; }

LocalShopClient::LocalShopClient(std::string pinnedSha256, std::string companyId, QUrl endpoint, std::string token)
    : endpoint_(std::move(endpoint)),
      pin_(std::move(pinnedSha256)),
      companyId_(std::move(companyId)),
      token_(std::move(token)),
      limits_(g_limits) {
  manager_ = std::make_unique<QNetworkAccessManager>();
  // Lower case only, because the pin is compared as text with the lower-case digest.
  static const QRegularExpression digest(QStringLiteral("^[a-f0-9]{64}$"));
  const bool valid = endpoint_.isValid() && endpoint_.scheme() == QLatin1String("https") &&
                     endpoint_.userInfo().isEmpty() && endpoint_.path() == QLatin1String("/local/v1") &&
                     !endpoint_.hasQuery() && !endpoint_.hasFragment() && !endpoint_.host().isEmpty() &&
                     digest.match(QString::fromStdString(pin_)).hasMatch() && !companyId_.empty();
  if (!valid) {
    // A constructor that throws runs no destructor, so the client is closed by hand.
    close();
    throw std::invalid_argument("Invalid local server connection");
  }
  // Following a redirect would carry the token to an address outside the endpoint that was
  // checked.
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  // A server of the local network is reached directly, never through a proxy.
  manager_->setProxy(QNetworkProxy::NoProxy);
}

LocalShopClient::~LocalShopClient() {
  *alive_ = false;
  // The flag is lowered first: a post() woken after these aborts reads it and leaves the destroyed
  // members alone.
  close();
}

std::string local_shop_client::certificateDigest(const QSslCertificate& certificate) {
  return QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex().toStdString();
}

bool LocalShopClient::matches(const QSslCertificate& certificate) const {
  return !certificate.isNull() && local_shop_client::certificateDigest(certificate) == pin_;
}

namespace {
// The acceptance rule on copies of the endpoint and pin, so an exchange may
// apply it after its client is gone.
LocalShopExchange::Rule pinnedRule(const QUrl& endpoint, const std::string& pin) {
  // port(443) fills in the default, so an endpoint without a port equals a peer on 443.
  return [host = endpoint.host(), port = endpoint.port(443), pin](const QSslCertificate& certificate,
                                                                   const QString& peerHost, int peerPort) {
    return peerHost == host && peerPort == port && !certificate.isNull() &&
           local_shop_client::certificateDigest(certificate) == pin;
  };
}
}  // namespace

bool LocalShopClient::accepts(const QSslCertificate& certificate, const QString& host, int port) const {
  return pinnedRule(endpoint_, pin_)(certificate, host, port);
}

QCoro::Task<Json> LocalShopClient::call(std::string action, Json data, std::optional<std::string> requestId) {
  if (token_.empty()) throw LocalShopFailure(401, kNoToken);
  try {
    co_return co_await send(std::move(action), std::move(data), std::move(requestId));
  } catch (const LocalShopFailure&) {
    throw;
  } catch (...) {
    // Timeouts, a refused certificate and a closed client all arrive here. The server may have
    // acted before a timeout, so the text asks to repeat the same request.
    throw LocalShopFailure(503, kUnreachable);
  }
}

QCoro::Task<Json> LocalShopClient::send(std::string action, Json data, std::optional<std::string> requestId) {
  Json body = Json::object();
  body["company_id"] = companyId_;
  body["action"] = std::move(action);
  if (requestId) body["request_id"] = *requestId;
  body["data"] = data.is_null() ? Json::object() : std::move(data);
  return post(std::move(body));
}

QCoro::Task<Json> LocalShopClient::post(Json body) {
  if (closed_) throw std::runtime_error("local shop client closed");
  QNetworkRequest request(endpoint_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  // No authority at all: the pin is the only way in.
  ssl.setCaCertificates({});
  // Verification stays on so that Qt reports the certificate and the sslErrors handler decides.
  ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(ssl);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
  request.setRawHeader("authorization", QByteArray("Bearer ") + QByteArray::fromStdString(token_));

  QNetworkReply* reply = manager_->post(request, QByteArray::fromStdString(body.dump()));
  inFlight_.emplace_back(reply);
  ReplyOwner owner{reply};
  std::unique_ptr<LocalShopExchange, DeleteLater> exchange(new LocalShopExchange(reply, pinnedRule(endpoint_, pin_), limits_));
  std::shared_ptr<bool> alive = alive_;
  if (!exchange->done()) co_await qCoro(exchange.get(), &LocalShopExchange::ended);
  // The client may be gone after the wait; its list is touched only while the flag is true.
  // Entries whose reply has been deleted are swept out too.
  if (*alive) std::erase_if(inFlight_, [reply](const QPointer<QNetworkReply>& r) { return r.isNull() || r == reply; });

  switch (exchange->ending()) {
    case LocalShopExchange::End::TooLarge:
      throw LocalShopFailure(503, kTooLarge);
    case LocalShopExchange::End::Timeout:
      throw std::runtime_error("local shop exchange timed out");
    case LocalShopExchange::End::Refused:
      throw std::runtime_error("local shop certificate refused");
    case LocalShopExchange::End::Finished:
      break;
  }
  // Destroying the client deletes its manager and the reply with it, which empties the guarded
  // pointer.
  if (!owner.reply) throw std::runtime_error("local shop client closed");
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Codes 1 to 199 are connection and proxy errors. HTTP refusals lie above, such as 203 for a
  // 404, and their body is still read for the server's message.
  const bool transportFailure = reply->error() > QNetworkReply::NoError && reply->error() < 200;
  if (!status.isValid() || transportFailure || !exchange->pinned()) {
    throw std::runtime_error("local shop exchange failed");
  }
  const QByteArray& bytes = exchange->body();
  // The parser refuses bytes that are not UTF-8.
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) throw std::runtime_error("local shop reply is not a JSON object");
  if (status.toInt() == 200) co_return value;
  // Any status but 200, 201 included, becomes a failure with the body's error text, or the fixed
  // text when that is missing or not a string.
  auto error = value.find("error");
  throw LocalShopFailure(status.toInt(), error != value.end() && error->is_string() ? error->get<std::string>()
                                                                                    : std::string(kRefused));
}

void LocalShopClient::close() {
  closed_ = true;
  // The list is copied and emptied before aborting, so that changes to it cannot disturb the loop.
  const auto replies = inFlight_;
  inFlight_.clear();
  for (const auto& reply : replies)
    if (reply) reply->abort();
  if (manager_) {
    manager_->clearAccessCache();
    manager_->clearConnectionCache();
  }
}

#include "local_shop_client.moc"

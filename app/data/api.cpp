#include "app/data/api.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <coroutine>
#include <cstring>
#include <vector>

#include "app/data/diagnostics.h"

#ifndef TAVRINO_SERVICE_HOST
#define TAVRINO_SERVICE_HOST "localhost"
#endif

namespace {

std::optional<QUrl> g_endpoint;
std::optional<QString> g_extraCa;
std::chrono::milliseconds g_timeLimit{25000};

const char kOffline[] =
    "Connexion Internet indisponible. Session locale : reconnectez-vous en ligne pour synchroniser.";
const char kHttpsRequired[] = "Une connexion HTTPS est obligatoire.";
const char kNotInstalled[] = "L’API mobile doit être installée sur le serveur.";
const char kTimeout[] = "Le serveur met trop de temps à répondre.";
const char kNetwork[] = "Connexion Internet indisponible.";
const char kSecure[] = "La connexion sécurisée au serveur a échoué.";
const char kMalformed[] = "Réponse serveur incorrecte.";
const char kRefused[] = "Action impossible.";

// A failure found while exchanging, before it is entered in the log.
struct ExchangeFailure {
  std::string kind;
  std::string text;
};
// The exchange was cut by close(): the session is over, nothing is logged.
struct SessionClosed {};

// Our own jar holds the session's cookies; Qt's must neither keep nor add any.
class NoCookieJar : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    std::uint32_t code;
    std::uint32_t min;
    if ((c & 0xe0) == 0xc0) {
      extra = 1, code = c & 0x1f, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2, code = c & 0x0f, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3, code = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3f);
    }
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    p += extra + 1;
  }
  return true;
}

// nlohmann writes NaN and infinities as null; refuse them instead.
void checkFinite(const Json& root) {
  std::vector<const Json*> pending{&root};
  while (!pending.empty()) {
    const Json* value = pending.back();
    pending.pop_back();
    if (value->is_number_float() && !std::isfinite(value->get<double>()))
      throw JsonEncodingError("Les paramètres contiennent un nombre non représentable en JSON (NaN ou infini).");
    if (value->is_structured())
      for (const auto& item : *value) pending.push_back(&item);
  }
}

int defaultPort(const QString& scheme) {
  if (scheme == QLatin1String("https")) return 443;
  if (scheme == QLatin1String("http")) return 80;
  return -1;
}

struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};

// The body of a POST as a device that cannot be rewound. Qt's HTTP stack
// sends a request again by itself after the connection is lost (closed or
// reset before the answer) only when it can rewind the body; with this device
// and upload buffering off it reports the failure instead, so that one call
// reaches the wire at most once and the decision to send again stays with
// the caller and its request key.
class OneShotBody : public QIODevice {
 public:
  OneShotBody(QByteArray bytes, QObject* parent) : QIODevice(parent), bytes_(std::move(bytes)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  bool reset() override { return false; }
  qint64 bytesAvailable() const override { return bytes_.size() - position_ + QIODevice::bytesAvailable(); }
  bool atEnd() const override { return position_ >= bytes_.size() && QIODevice::bytesAvailable() == 0; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    if (position_ >= bytes_.size()) return -1;
    const qint64 n = std::min<qint64>(maxSize, bytes_.size() - position_);
    std::memcpy(data, bytes_.constData() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 position_ = 0;
};

// Awaits the end of a reply for at most a time limit: true when it finished,
// false at the limit or when the reply went away. Resumes the coroutine once;
// every link to the reply and the timer is cut before that, and also when the
// waiting coroutine is destroyed, so no late signal reaches a freed waiter.
class FinishedWithin {
 public:
  FinishedWithin(QNetworkReply* reply, std::chrono::milliseconds limit)
      : reply_(reply), limit_(limit), state_(std::make_shared<State>()) {}
  ~FinishedWithin() {
    if (state_) state_->cut();
  }
  FinishedWithin(FinishedWithin&&) = default;
  FinishedWithin& operator=(FinishedWithin&&) = delete;

  bool await_ready() const { return !reply_ || reply_->isFinished(); }
  void await_suspend(std::coroutine_handle<> handle) {
    state_->handle = handle;
    state_->timer.reset(new QTimer());
    state_->timer->setSingleShot(true);
    std::weak_ptr<State> weak = state_;
    auto fire = [weak] {
      if (auto state = weak.lock()) state->fire();
    };
    state_->links = {QObject::connect(reply_, &QNetworkReply::finished, fire),
                     QObject::connect(reply_, &QObject::destroyed, fire),
                     QObject::connect(state_->timer.get(), &QTimer::timeout, fire)};
    state_->timer->start(limit_);
  }
  bool await_resume() const { return reply_ && reply_->isFinished(); }

 private:
  struct State {
    std::coroutine_handle<> handle;
    std::unique_ptr<QTimer, DeleteLater> timer;
    std::vector<QMetaObject::Connection> links;
    bool fired = false;
    void cut() {
      for (const auto& link : links) QObject::disconnect(link);
      links.clear();
      if (timer) timer->stop();
    }
    void fire() {
      if (fired) return;
      fired = true;
      cut();
      handle.resume();
    }
  };
  QPointer<QNetworkReply> reply_;
  std::chrono::milliseconds limit_;
  std::shared_ptr<State> state_;
};

}  // namespace

// ---- ConnectionState -----------------------------------------------------------

void ConnectionState::setValue(int value) {
  if (value == value_) return;
  value_ = value;
  Q_EMIT changed(value);
}

// ---- WorkspaceApi ------------------------------------------------------------

struct WorkspaceApi::Private {
  std::unique_ptr<QNetworkAccessManager> manager;
  QSslConfiguration ssl;
  std::vector<QPointer<QNetworkReply>> inFlight;
  // Bumped by close(): replies cut then are told apart from other cancels.
  int closeGeneration = 0;
};

std::shared_ptr<WorkspaceApi> WorkspaceApi::create() { return std::shared_ptr<WorkspaceApi>(new WorkspaceApi()); }

WorkspaceApi::WorkspaceApi() : d_(std::make_unique<Private>()) {
  d_->manager = std::make_unique<QNetworkAccessManager>();
  d_->manager->setCookieJar(new NoCookieJar(d_->manager.get()));
  d_->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  d_->ssl = sslConfiguration();
}

QSslConfiguration WorkspaceApi::sslConfiguration() {
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  const QString caPath = g_extraCa ? *g_extraCa : qEnvironmentVariable("TAVRINO_EXTRA_CA");
  if (!caPath.isEmpty()) {
    // Reading the system's trust store takes a few hundred milliseconds on
    // the UI thread: once per process, and the list for the last extra file
    // is kept (every session of a run names the same one).
    static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    static QString cachedPath;
    static QList<QSslCertificate> cached;
    if (caPath != cachedPath || cached.isEmpty()) {
      const QList<QSslCertificate> extra =
          QSslCertificate::fromPath(caPath, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
      if (extra.isEmpty()) {
        qWarning("TAVRINO_EXTRA_CA: no certificate read from %s", qPrintable(caPath));
        return ssl;
      }
      // The system's CAs stay; the extra one is trusted beside them.
      cachedPath = caPath;
      cached = system + extra;
    }
    ssl.setCaCertificates(cached);
  }
  return ssl;
}

WorkspaceApi::~WorkspaceApi() {
  // Late replies (past the time limit) may still be open: let none call back.
  for (auto& reply : d_->inFlight) {
    if (!reply) continue;
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
  }
  d_->manager.reset();
}

QUrl WorkspaceApi::endpoint() {
  if (g_endpoint) return *g_endpoint;
  const QString fromEnvironment = qEnvironmentVariable("TAVRINO_ENDPOINT");
  if (!fromEnvironment.isEmpty()) return QUrl(fromEnvironment);
  return QUrl(QStringLiteral("https://" TAVRINO_SERVICE_HOST "/mobile_workspace.php"));
}

std::string WorkspaceApi::origin() {
  const QUrl url = endpoint();
  QUrl out;
  out.setScheme(url.scheme());
  out.setHost(url.host());
  if (url.port() != -1 && url.port() != defaultPort(url.scheme())) out.setPort(url.port());
  return out.toString(QUrl::FullyEncoded).toStdString();
}

void WorkspaceApi::setEndpointOverride(std::optional<QUrl> endpoint) { g_endpoint = std::move(endpoint); }
void WorkspaceApi::setExtraCaFile(std::optional<QString> path) { g_extraCa = std::move(path); }
void WorkspaceApi::setTimeLimit(std::chrono::milliseconds limit) { g_timeLimit = limit; }

ConnectionState* WorkspaceApi::connection(const std::string& key) {
  auto& slot = connections_[key];
  if (!slot) slot = std::make_unique<ConnectionState>();
  return slot.get();
}

ApiFailure WorkspaceApi::localFailure(const std::string& action, const std::string& kind, const std::string& text) {
  DiagnosticIncident incident = AppDiagnostics::instance().record(action, kind, 0);
  return ApiFailure(text + " " + incident.nextStep() + "\nRéférence : " + incident.reference, 0, incident.reference);
}

QCoro::Task<Json> WorkspaceApi::call(std::string action, Json params) {
  std::shared_ptr<WorkspaceApi> self = shared_from_this();  // alive until the call ends
  if (self->offline_) throw ApiFailure(kOffline, 0);
  if (endpoint().scheme() != QLatin1String("https")) throw ApiFailure(kHttpsRequired, 0);

  Json reply;
  std::optional<ApiFailure> refused;
  std::optional<ExchangeFailure> failed;
  bool closed = false;
  try {
    reply = co_await self->request(action, std::move(params));
  } catch (const ApiFailure& failure) {
    refused = failure;
  } catch (const ExchangeFailure& failure) {
    failed = failure;
  } catch (const SessionClosed&) {
    closed = true;
  }
  if (closed) throw ApiFailure(kNetwork, 0);
  if (refused) {
    Json reference = refused->reference ? Json(*refused->reference) : Json();
    DiagnosticIncident incident = AppDiagnostics::instance().record(action, "http", refused->status, reference);
    throw ApiFailure(refused->message + "\nRéférence : " + incident.reference, refused->status, incident.reference);
  }
  if (failed) throw self->localFailure(action, failed->kind, failed->text);

  if (auto email = reply.find("email"); email != reply.end() && email->is_string()) {
    const QString lower = QString::fromStdString(email->get<std::string>()).toLower();
    self->identity_ = origin() + "|" + lower.toStdString();
  }
  if (action == "logout") {
    self->identity_.clear();
    AppDiagnostics::instance().clear();
  }
  if (auto csrf = reply.find("csrf"); csrf != reply.end() && csrf->is_string()) self->csrf_ = csrf->get<std::string>();
  co_return reply;
}

QCoro::Task<Json> WorkspaceApi::request(std::string action, Json params) {
  // The caller (call) keeps this object alive across the awaits below.
  const bool isGet = action == "bootstrap";
  QByteArray body;
  if (!isGet) {
    checkFinite(params);
    body = QByteArray::fromStdString(params.dump());
  }

  QUrl url = endpoint();
  url.setQuery(QStringLiteral("action=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(action))) +
                   QStringLiteral("&platform=windows"),
               QUrl::StrictMode);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setSslConfiguration(d_->ssl);
  request.setRawHeader("Accept", "application/json");
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("TavrinoShop desktop"));
  if (!cookies_.empty()) {
    QList<QNetworkCookie> jar;
    for (const auto& [name, cookie] : cookies_) jar.append(QNetworkCookie(cookie.name(), cookie.value()));
    request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(jar));
  }

  QNetworkReply* reply;
  if (isGet) {
    reply = d_->manager->get(request);
  } else {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    // Sent even while empty (a non-null empty value keeps the header).
    request.setRawHeader("X-TS-CSRF", csrf_.empty() ? QByteArray("") : QByteArray::fromStdString(csrf_));
    // Without buffering (which needs the length) Qt reads the body from the
    // device itself and cannot rewind it to send the request again.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new OneShotBody(std::move(body), nullptr);
    reply = d_->manager->post(request, device);
    device->setParent(reply);
  }
  const int generation = d_->closeGeneration;
  d_->inFlight.emplace_back(reply);
  // Every response fills the jar, also one that comes after the time limit.
  QObject::connect(reply, &QNetworkReply::finished, d_->manager.get(), [this, reply] {
    const auto set = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    for (const QNetworkCookie& cookie : set) cookies_[cookie.name().toStdString()] = cookie;
    std::erase_if(d_->inFlight, [reply](const QPointer<QNetworkReply>& r) { return r.isNull() || r == reply; });
  });

  auto sent = std::make_shared<bool>(false);
  QObject::connect(reply, &QNetworkReply::requestSent, reply, [sent] { *sent = true; });
  QPointer<QNetworkReply> guard(reply);
  const bool finished = co_await FinishedWithin(reply, g_timeLimit);
  if (!guard) throw SessionClosed{};
  if (!finished) {
    if (!*sent) {
      // Not on the wire yet (the event loop was held past the limit): the
      // failure is reported now, so the request must never go out after it,
      // beside its retry.
      reply->abort();
      reply->deleteLater();
      throw ExchangeFailure{"timeout", kTimeout};
    }
    // The exchange goes on; its result is dropped when it comes.
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    throw ExchangeFailure{"timeout", kTimeout};
  }
  std::unique_ptr<QNetworkReply, DeleteLater> owner(reply);

  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A connection cut after the headers still carries a status: it is a
  // network failure all the same (Qt's network and proxy errors are 1-199).
  // A 407 is a reply like any other, although Qt names it a proxy error.
  const bool transportFailure = reply->error() > QNetworkReply::NoError && reply->error() < 200 &&
                                reply->error() != QNetworkReply::ProxyAuthenticationRequiredError;
  if (!statusAttribute.isValid() || transportFailure) {
    switch (reply->error()) {
      case QNetworkReply::OperationCanceledError:
        if (d_->closeGeneration != generation) throw SessionClosed{};
        throw ExchangeFailure{"network", kNetwork};
      case QNetworkReply::SslHandshakeFailedError:
        throw ExchangeFailure{"secure_connection", kSecure};
      case QNetworkReply::TimeoutError:
        throw ExchangeFailure{"timeout", kTimeout};
      case QNetworkReply::ProtocolUnknownError:
      case QNetworkReply::ProtocolFailure:
      case QNetworkReply::ProtocolInvalidOperationError:
        throw ExchangeFailure{"invalid_response", kMalformed};
      default:
        // Refused, reset, closed by the peer, no route, unknown host ...
        throw ExchangeFailure{"network", kNetwork};
    }
  }
  const int status = statusAttribute.toInt();
  const QByteArray bytes = reply->isOpen() ? reply->readAll() : QByteArray();
  if (!validUtf8(bytes)) throw ExchangeFailure{"invalid_response", kMalformed};

  const bool redirect = isGet ? (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
                              : status == 303;
  if (redirect || status == 404) throw ApiFailure(kNotInstalled, 0);

  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) throw ExchangeFailure{"invalid_response", kMalformed};
  if (status < 400) co_return value;

  auto error = value.find("error");
  std::string message = (error != value.end() && error->is_string()) ? error->get<std::string>() : kRefused;
  auto reference = value.find("reference");
  throw ApiFailure(message, status, AppDiagnostics::safeReference(reference != value.end() ? *reference : Json()));
}

void WorkspaceApi::close() {
  ++d_->closeGeneration;
  const auto replies = d_->inFlight;
  for (const auto& reply : replies)
    if (reply) reply->abort();
  d_->inFlight.clear();
  d_->manager->clearAccessCache();
  d_->manager->clearConnectionCache();
  AppDiagnostics::instance().clear();
  identity_.clear();
  cookies_.clear();
  csrf_.clear();
}

#pragma once
// The session with the company's web service: one per sign-in. Held by
// shared pointer so a call in flight keeps it alive after its owner moves on.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QCoroTask>
#include <QNetworkCookie>
#include <QObject>
#include <QSslConfiguration>
#include <QUrl>

#include "embedding/json.h"
#include "app/data/api_failure.h"

class QNetworkAccessManager;

// Parameters that cannot be written as JSON (NaN, an infinity): thrown by
// WorkspaceApi::call before anything is sent, outside the ApiFailure mapping.
class JsonEncodingError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Observable connection state of one session, account and company:
// 0 unknown or other failure, 1 last exchange succeeded, -1 network unavailable.
class ConnectionState : public QObject {
  Q_OBJECT
 public:
  int value() const { return value_; }
  // Setting the same value again tells nobody.
  void setValue(int value);
 Q_SIGNALS:
  void changed(int value);

 private:
  int value_ = 0;
};

class WorkspaceApi : public std::enable_shared_from_this<WorkspaceApi> {
 public:
  static std::shared_ptr<WorkspaceApi> create();
  ~WorkspaceApi();

  // The service endpoint: https://<host>/mobile_workspace.php. The host is a
  // build setting; TAVRINO_ENDPOINT overrides the whole address for
  // development, tests and the demo service.
  static QUrl endpoint();
  // Scheme, host and the port when not the default, e.g. "https://host:8443".
  static std::string origin();

  const std::string& identity() const { return identity_; }
  void setIdentity(std::string identity) { identity_ = std::move(identity); }
  bool offline() const { return offline_; }
  void setOffline(bool offline) { offline_ = offline; }
  const std::string& csrf() const { return csrf_; }
  const std::map<std::string, QNetworkCookie>& cookies() const { return cookies_; }

  // One business action; the reply object, or throws ApiFailure (or an
  // error outside the mapping, unchanged).
  QCoro::Task<Json> call(std::string action, Json params = Json::object());

  // Ends the session: clears the incident log, identity, cookies and token,
  // and cuts the exchanges in flight.
  void close();

  // The connection state of this session for the given key (identity|company).
  ConnectionState* connection(const std::string& key);

  // Development and tests: replace the endpoint, and name one more trusted CA
  // file (PEM) beside the system's CAs; nullopt falls back to the environment
  // (TAVRINO_ENDPOINT, TAVRINO_EXTRA_CA). Sessions created afterwards use them.
  static void setEndpointOverride(std::optional<QUrl> endpoint);
  static void setExtraCaFile(std::optional<QString> path);
  // The TLS settings of the sessions: the default ones, with the extra CA
  // trusted beside the system's. Other downloads from the service's side
  // (company logos) use them too.
  static QSslConfiguration sslConfiguration();

  // The 25 s limit; tests shorten it.
  static void setTimeLimit(std::chrono::milliseconds limit);

 private:
  WorkspaceApi();
  // The single HTTP exchange of call, within the time limit.
  QCoro::Task<Json> request(std::string action, Json params);
  // Enters a local incident and gives the failure that carries its reference.
  ApiFailure localFailure(const std::string& action, const std::string& kind, const std::string& text);
  struct Private;
  std::unique_ptr<Private> d_;
  std::string identity_;
  bool offline_ = false;
  std::map<std::string, QNetworkCookie> cookies_;
  std::string csrf_;
  std::map<std::string, std::unique_ptr<ConnectionState>> connections_;
  friend struct WorkspaceApiAccess;
};

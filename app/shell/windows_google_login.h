#pragma once
// Sign-in through the system browser: the service's start page runs the
// Google sign-in and sends the browser back, with a one-time hand-off code,
// to a short-lived HTTP server on 127.0.0.1; the code and a verifier that only
// this process knows are then exchanged for a session ("google").
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include "embedding/json.h"

class QTcpSocket;
class QTimer;
class WorkspaceApi;

namespace windows_google_login {

// 32 bytes of the secure source as 64 lower-case hexadecimal digits.
std::string randomProof();
// The SHA-256 of the verifier's UTF-8 bytes, 64 lower-case hexadecimal digits.
std::string challengeOf(const std::string& verifier);
// google_mobile_start.php beside the endpoint, with exactly the members
// challenge, state and desktop_port, in that order.
QUrl startPage(const QUrl& endpoint, const std::string& challenge, const std::string& state, quint16 port);

// One hand-off from start to end; the reply of "google", or a failure. The
// loopback server is closed before either leaves.
QCoro::Task<Json> windowsGoogleLogin(std::shared_ptr<WorkspaceApi> session);

// The 300 s wait for the browser's return; tests shorten it.
void setWaitLimit(std::chrono::milliseconds limit);

// The loopback server of one hand-off. Accepts exactly one callback:
// GET /google-return?state=<the state>&code=<64 lower-case hex digits>.
class ReturnServer : public QObject {
  Q_OBJECT
 public:
  explicit ReturnServer(std::string state, QObject* parent = nullptr);
  ~ReturnServer() override;

  // Listens on 127.0.0.1 with a port the system chooses; throws the system's
  // failure when it cannot.
  void listen();
  quint16 port() const { return server_.serverPort(); }
  // Stops listening and drops the connections still open.
  void close();
  const std::optional<std::string>& code() const { return code_; }

 Q_SIGNALS:
  void codeAccepted();

 private:
  void accept();
  void readFrom(QTcpSocket* socket);
  void drop(QTcpSocket* socket);
  // The code when the request is the one valid callback; else nothing.
  std::optional<std::string> acceptedCode(const QByteArray& head) const;

  std::string state_;
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  std::optional<std::string> code_;
};

}  // namespace windows_google_login

/*
 * Runs one browser sign-in as a coroutine, with a small HTTP server on the loopback address to
 * catch the browser's return. windowsGoogleLogin starts ReturnServer, puts its port, a random
 * state and the hash of a random verifier into the start page's address, and waits for
 * codeAccepted. In the server each connection goes from accept to readFrom, which gathers the
 * request head, asks acceptedCode and answers 200 or 400. buffers_ holds the connections not yet
 * answered. listen() must come before the start page is built, because the port is not known until
 * then.
 */
#include "app/shell/windows_google_login.h"

#include <regex>
#include <stdexcept>

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include "app/core/channel.h"
#include "app/core/secure_random.h"
#include "app/data/api.h"
#include "app/data/api_failure.h"
#include "app/ui/desktop_ui.h"

namespace windows_google_login {
namespace {

// Read when the wait for codeAccepted begins, so a new value does not reach a wait already
// running.
std::chrono::milliseconds g_waitLimit = std::chrono::seconds(300);

// A browser's request head is far below this; anything larger is not ours.
constexpr qsizetype kMaxHead = 16 * 1024;
// A connection that never completes its request is dropped after this.
constexpr int kIdleMs = 15000;

// The literal is split after \x99 because the "a" of "application" is itself a hexadecimal digit
// and would be read as part of the escape.
const QByteArray kReturnPage =
    "<!doctype html>\n"
    "<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>TavrinoShop</title></head>"
    "<body><h1>Retour \xc3\xa0 TavrinoShop</h1>"
    "<p>Vous pouvez revenir dans l\xe2\x80\x99" "application et fermer cet onglet.</p></body></html>\n";

QByteArray response200() {
  QByteArray out = "HTTP/1.1 200 OK\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n"
                   "Cache-Control: no-store\r\n"
                   "Referrer-Policy: no-referrer\r\n"
                   "Content-Security-Policy: default-src 'none'\r\n"
                   "Connection: close\r\n"
                   "Content-Length: ";
  // The size is taken from the encoded bytes, so an accented letter counts as two, which is what
  // Content-Length needs.
  out += QByteArray::number(kReturnPage.size()) + "\r\n\r\n" + kReturnPage;
  return out;
}

const QByteArray kResponse400 = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Closes the server when the hand-off leaves, however it leaves.
struct CloseOnExit {
  ReturnServer* server;
  ~CloseOnExit() { server->close(); }
};

}  // namespace

void setWaitLimit(std::chrono::milliseconds limit) { g_waitLimit = limit; }

std::string randomProof() { return secure_random::hex(32); }

// Hashes the 64 hexadecimal characters of the verifier as text, not the 32 bytes they stand for.
std::string challengeOf(const std::string& verifier) {
  return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256).toHex().toStdString();
}

QUrl startPage(const QUrl& endpoint, const std::string& challenge, const std::string& state, quint16 port) {
  // Resolving replaces the last part of the endpoint's path: /app/api.php becomes
  // /app/google_mobile_start.php.
  QUrl url = endpoint.resolved(QUrl(QStringLiteral("google_mobile_start.php")));
  url.setFragment(QString());
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("challenge"), QString::fromStdString(challenge));
  query.addQueryItem(QStringLiteral("state"), QString::fromStdString(state));
  query.addQueryItem(QStringLiteral("desktop_port"), QString::number(port));
  url.setQuery(query);
  return url;
}

// ---- the loopback server ------------------------------------------------------

ReturnServer::ReturnServer(std::string state, QObject* parent) : QObject(parent), state_(std::move(state)) {
  connect(&server_, &QTcpServer::newConnection, this, &ReturnServer::accept);
}

ReturnServer::~ReturnServer() { close(); }

void ReturnServer::listen() {
  if (!server_.listen(QHostAddress(QHostAddress::LocalHost), 0))
    throw std::runtime_error(server_.errorString().toStdString());
}

// The map is emptied and the signals are cut before abort(), which emits disconnected and would
// otherwise lead back into drop(). A second call, such as the destructor's after CloseOnExit,
// finds nothing left to do.
void ReturnServer::close() {
  server_.close();
  const auto sockets = buffers_.keys();
  buffers_.clear();
  for (QTcpSocket* socket : sockets) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

void ReturnServer::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    buffers_.insert(socket, QByteArray());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    // The socket is the timer's context, so the timer dies with it. If the request was answered in
    // time, drop() no longer finds the socket and does nothing.
    QTimer::singleShot(kIdleMs, socket, [this, socket] { drop(socket); });
    // Bytes may have arrived before readyRead was connected, and no further signal would announce
    // them.
    readFrom(socket);
  }
}

void ReturnServer::drop(QTcpSocket* socket) {
  if (!buffers_.remove(socket)) return;
  socket->disconnect(this);
  socket->abort();
  socket->deleteLater();
}

void ReturnServer::readFrom(QTcpSocket* socket) {
  auto it = buffers_.find(socket);
  if (it == buffers_.end()) return;
  it->append(socket->readAll());
  qsizetype end = it->indexOf("\r\n\r\n");
  // An unfinished head of up to 16384 bytes waits for more; one byte beyond that is answered with
  // 400.
  if (end < 0 && it->size() <= kMaxHead) return;
  const QByteArray head = end < 0 ? QByteArray() : it->left(end);
  // Once out of the map the connection is decided: the idle timer can no longer abort it while the
  // answer is being sent, and the socket deletes itself on disconnection.
  buffers_.remove(socket);
  socket->disconnect(this);
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);

  std::optional<std::string> code = end < 0 ? std::nullopt : acceptedCode(head);
  socket->write(code ? response200() : kResponse400);
  socket->disconnectFromHost();
  // Tested again once answered: only one callback hands its code over.
  if (code && !code_) {
    // Stored before the signal, since the waiting coroutine reads code() as it resumes.
    code_ = std::move(code);
    Q_EMIT codeAccepted();
  }
}

std::optional<std::string> ReturnServer::acceptedCode(const QByteArray& head) const {
  if (code_) return std::nullopt;
  const QByteArray line = head.left(head.indexOf("\r\n"));
  const QList<QByteArray> parts = line.split(' ');
  // A request line such as "GET /google-return?... HTTP/1.1" gives exactly three parts.
  if (parts.size() != 3 || parts[0] != "GET") return std::nullopt;
  const QByteArray& target = parts[1];
  const qsizetype mark = target.indexOf('?');
  const QByteArray path = mark < 0 ? target : target.left(mark);
  if (path != "/google-return") return std::nullopt;
  QUrlQuery query(QString::fromUtf8(mark < 0 ? QByteArray() : target.mid(mark + 1)));
  if (!query.hasQueryItem(QStringLiteral("state")) ||
      query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded).toStdString() != state_)
    return std::nullopt;
  const std::string code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).toStdString();
  static const std::regex pattern("^[a-f0-9]{64}$");
  if (!std::regex_match(code, pattern)) return std::nullopt;
  return code;
}

// ---- the hand-off --------------------------------------------------------------

QCoro::Task<Json> windowsGoogleLogin(std::shared_ptr<WorkspaceApi> session) {
  // The browser sees just the hash of this value; the value itself goes out with the code in the
  // "google" call.
  const std::string verifier = randomProof();
  const std::string state = randomProof();
  auto server = std::make_unique<ReturnServer>(state);
  server->listen();
  Json reply;
  {
    // Declared after the server, so it closes it at the end of this block, before the focus call,
    // and also when something throws.
    CloseOnExit closing{server.get()};
    const QUrl start = startPage(WorkspaceApi::endpoint(), challengeOf(verifier), state, server->port());
    if (!desktop_ui::openUrl(start)) throw ApiFailure("Impossible d’ouvrir le navigateur Google.", 0);
    // A signal emitted before the wait starts would be missed, so the stored code is looked at
    // first, and once more after a time-out.
    if (!server->code()) {
      auto accepted = co_await qCoro(server.get(), &ReturnServer::codeAccepted, g_waitLimit);
      if (!accepted && !server->code())
        throw ApiFailure("Connexion Google expirée. Réessayez et terminez le choix du compte dans le navigateur.", 0);
    }
    Json params = Json::object();
    params["handoff_code"] = *server->code();
    params["verifier"] = verifier;
    reply = co_await session->call("google", std::move(params));
  }
  // Whatever the host answers, the sign-in stands.
  co_await channel::call(embedding::kWindowChannel, "focus", Json());
  co_return reply;
}

}  // namespace windows_google_login

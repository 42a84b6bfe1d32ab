/*
 * Accepts TLS connections on loopback, reads one HTTP request from each, passes it to the Service
 * and writes the answer before closing. accept() registers a socket in connections_, readFrom()
 * gathers bytes there until head and body are complete, and answer() sends the reply. drop() ends
 * a connection, whether the peer left or its timer ran out. Everything is driven by Qt signals, so
 * it needs a running event loop.
 */
#include "tools/demo_service/demo_http.h"

#include <cstdio>

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace demo {
namespace {

constexpr qsizetype kMaxHead = 32 * 1024;
constexpr qsizetype kMaxBody = 2 * 1024 * 1024;
// Counted from accept() and not restarted when bytes arrive, so it limits the whole exchange
// rather than a pause. Only a configured answer delay extends it.
constexpr int kIdleMs = 30'000;

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

QByteArray failureBody(int status, const std::string& message) {
  return QByteArray::fromStdString(failure(status, message).body.dump());
}

}  // namespace

HttpServer::HttpServer(Service* service, const demo_tls::Credentials& credentials, QObject* parent)
    : QObject(parent), service_(service) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(credentials.serverCertPem), QSsl::Pem));
  config.setPrivateKey(QSslKey(QByteArray::fromStdString(credentials.serverKeyPem), QSsl::Ec, QSsl::Pem));
  config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are not asked for certificates
  config.setProtocol(QSsl::TlsV1_2OrLater);
  server_.setSslConfiguration(config);
  server_.setHandshakeTimeout(10'000);
  // The handshake is done only when a connection is pending; newConnection comes earlier.
  connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
  connect(&server_, &QSslServer::errorOccurred, this, [](QSslSocket*, QAbstractSocket::SocketError) {});
}

// Port 0 lets the system pick a free port, which port() then reports.
bool HttpServer::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

void HttpServer::accept() {
  while (server_.hasPendingConnections()) {
    auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
    if (!socket) continue;
    // The entry must exist before any signal is connected, since readFrom() ignores sockets that
    // are not in the table.
    Connection& connection = connections_[socket];
    connection.timer = new QTimer(socket);
    connection.timer->setSingleShot(true);
    connection.timer->start(kIdleMs);
    connect(connection.timer, &QTimer::timeout, socket, [this, socket] { drop(socket); });
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] { drop(socket); });
    // Bytes that came in before readyRead was connected raise no new signal, so they are read
    // here.
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void HttpServer::drop(QSslSocket* socket) {
  // Removing the entry first makes a second call harmless: disconnectFromHost() can emit
  // disconnected, which leads back here. The socket is deleted later because this may run inside
  // one of its own signals.
  if (!connections_.remove(socket)) return;
  socket->disconnectFromHost();
  socket->deleteLater();
}

void HttpServer::answer(QSslSocket* socket, int status, const QByteArray& body,
                        const std::vector<std::string>& cookies, const QByteArray& contentType) {
  Connection& connection = connections_[socket];
  // Set before writing, so bytes that arrive from now on are discarded by readFrom().
  connection.answered = true;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
  head += "Content-Type: " + contentType + "\r\n";
  head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  head += "Cache-Control: no-store\r\n";
  head += "X-Content-Type-Options: nosniff\r\n";
  for (const std::string& cookie : cookies) head += "Set-Cookie: " + QByteArray::fromStdString(cookie) + "\r\n";
  head += "Connection: close\r\n\r\n";
  socket->write(head + body);
  socket->flush();
  // Close once everything is written; the idle timer ends a stuck peer.
  connect(socket, &QSslSocket::encryptedBytesWritten, socket, [socket](qint64) {
    if (socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0) socket->disconnectFromHost();
  });
  // If flush() already sent everything, no further encryptedBytesWritten may come, so the same
  // test is made once directly.
  if (socket->bytesToWrite() == 0 && socket->encryptedBytesToWrite() == 0) socket->disconnectFromHost();
}

void HttpServer::readFrom(QSslSocket* socket) {
  auto found = connections_.find(socket);
  if (found == connections_.end() || found->answered) {
    socket->readAll();
    return;
  }
  found->buffer += socket->readAll();
  // Refers into the connections_ entry, which drop() can remove once an answer is sent; every path
  // returns right after answer().
  QByteArray& buffer = found->buffer;
  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) {
    if (buffer.size() > kMaxHead) answer(socket, 431, failureBody(431, "En-têtes trop longs."), {});
    return;
  }
  // The head can be too long even though its end arrived in the same read, so the limit is tested
  // again here.
  if (headEnd > kMaxHead) {
    answer(socket, 431, failureBody(431, "En-têtes trop longs."), {});
    return;
  }

  // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
  const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
    answer(socket, 400, failureBody(400, "Requête incorrecte."), {});
    return;
  }
  Request request;
  request.method = requestLine[0].toStdString();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    // Names are stored in lower case, so lookups below must use lower case too. A repeated header
    // keeps its last value.
    request.headers[line.left(colon).trimmed().toLower().toStdString()] = line.mid(colon + 1).trimmed().toStdString();
  }
  // Chunked bodies are not decoded; a body needs a Content-Length.
  if (request.headers.count("transfer-encoding")) {
    answer(socket, 411, failureBody(411, "Longueur de contenu requise."), {});
    return;
  }
  qsizetype length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    bool ok = false;
    length = QByteArray::fromStdString(it->second).toLongLong(&ok);
    if (!ok || length < 0) {
      answer(socket, 400, failureBody(400, "Requête incorrecte."), {});
      return;
    }
    // Tested before waiting for the body, so an oversized request is refused without being
    // buffered.
    if (length > kMaxBody) {
      answer(socket, 413, failureBody(413, "Requête trop volumineuse."), {});
      return;
    }
  }
  // The 4 is the blank line's "\r\n\r\n". With headEnd at 200 and a length of 50, 254 bytes are
  // needed. Until then the method returns, and the next read parses the head again from the
  // buffer.
  if (buffer.size() - (headEnd + 4) < length) return;  // wait for the rest of the body
  request.body = buffer.mid(headEnd + 4, length).toStdString();

  // The request line holds only a path and query; the fixed scheme and host just make it a
  // complete URL for QUrl to split.
  const QUrl url(QStringLiteral("https://127.0.0.1") + QString::fromLatin1(requestLine[1]));
  request.path = url.path().toStdString();
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
    request.query.emplace(key.toStdString(), value.toStdString());
  if (auto it = request.headers.find("cookie"); it != request.headers.end()) {
    for (const QByteArray& part : QByteArray::fromStdString(it->second).split(';')) {
      const qsizetype eq = part.indexOf('=');
      if (eq <= 0) continue;
      request.cookies[part.left(eq).trimmed().toStdString()] = part.mid(eq + 1).trimmed().toStdString();
    }
  }

  Response response;
  // An exception from the service becomes a 500 answer, so one bad request doesn't end the server.
  try {
    response = service_->handle(request);
  } catch (const std::exception&) {
    response = failure(500, "Erreur interne du service de démonstration.");
  }
  const std::string action = request.query.count("action") ? request.query.at("action") : "-";
  std::fprintf(stderr, "%s %s %d\n", request.method.c_str(), action.substr(0, 40).c_str(), response.status);
  // An empty contentType marks a JSON answer; otherwise the bytes in file are sent under the given
  // type.
  const QByteArray body = QByteArray::fromStdString(response.contentType.empty() ? response.body.dump() : response.file);
  const QByteArray type = response.contentType.empty() ? QByteArrayLiteral("application/json; charset=utf-8")
                                                       : QByteArray::fromStdString(response.contentType);
  if (delayMs_ <= 0) {
    answer(socket, response.status, body, response.setCookies, type);
    return;
  }
  Connection& connection = connections_[socket];
  connection.answered = true;  // nothing more is read from this peer
  // Restarted with the delay added, or a long delay would let the idle timer drop the peer before
  // its answer. A delay of 60000 ms gives 90 seconds.
  connection.timer->start(kIdleMs + delayMs_);
  // The socket is the timer's context, so the call is cancelled if the socket is destroyed. The
  // values are captured by copy because response is gone by then.
  QTimer::singleShot(delayMs_, socket, [this, socket, status = response.status, body, cookies = response.setCookies, type] {
    // The peer may have gone meanwhile (the program closed its request).
    if (connections_.contains(socket)) answer(socket, status, body, cookies, type);
  });
}

}  // namespace demo

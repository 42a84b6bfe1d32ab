/*
 * Serves scripted HTTP/1.1 replies over TLS on the loopback address, driven by the Qt event loop.
 * accept takes the encrypted sockets, process cuts whole requests out of each connection's buffer
 * and records them, answer picks a reply through replyFor, and write sends it at once, after a
 * delay or on release. answer marks the connection busy and write frees it again after a reply
 * that keeps it open, so requests sent back to back are answered in order. Delayed and held
 * replies refer to their connection weakly, so those for a dropped connection are skipped.
 */
#include "tests/support/fake_service.h"

#include <sys/socket.h>

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include "tests/support/test_tls.h"

namespace test_support {

// ---- requests ----------------------------------------------------------------

QByteArray RecordedRequest::header(const QByteArray& name) const {
  // A header sent with an empty value gives an empty but non-null array, which lets a caller tell
  // it from an absent one.
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value.isNull() ? QByteArray("") : value;
  return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray& name) const {
  for (const auto& pair : headers)
    if (pair.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

std::map<std::string, std::string> RecordedRequest::cookies() const {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : headers) {
    if (key.compare("cookie", Qt::CaseInsensitive) != 0) continue;
    // "sid=1; theme=a=b" gives sid with 1 and theme with a=b, since only the first equals sign
    // separates. A part without one becomes a name with an empty value, and a repeated name keeps
    // its last value.
    for (const QByteArray& part : value.split(';')) {
      QByteArray item = part.trimmed();
      if (item.isEmpty()) continue;
      qsizetype eq = item.indexOf('=');
      if (eq < 0) out[item.toStdString()] = "";
      else out[item.left(eq).toStdString()] = item.mid(eq + 1).toStdString();
    }
  }
  return out;
}

std::string RecordedRequest::action() const {
  return query.queryItemValue(QStringLiteral("action"), QUrl::FullyDecoded).toStdString();
}

Json RecordedRequest::json() const {
  // With exceptions off, bad input gives a discarded value, turned into null here; a body that is
  // the literal null gives the same result.
  Json out = Json::parse(body.begin(), body.end(), nullptr, false);
  return out.is_discarded() ? Json() : out;
}

// ---- replies -----------------------------------------------------------------

FakeReply FakeReply::json(const Json& body, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = QByteArray::fromStdString(body.dump());
  reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
  return reply;
}

FakeReply FakeReply::raw(int status, QByteArray body, QByteArray contentType) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  // An empty type leaves the Content-Type header out altogether.
  if (!contentType.isEmpty()) reply.headers.append({"Content-Type", std::move(contentType)});
  return reply;
}

FakeReply FakeReply::redirect(int status, QByteArray location) {
  FakeReply reply = raw(status, "{}", "application/json");
  reply.headers.append({"Location", std::move(location)});
  return reply;
}

FakeReply FakeReply::hangUpNow() {
  FakeReply reply;
  reply.hangUp = true;
  return reply;
}

FakeReply FakeReply::cutInHead() {
  FakeReply reply;
  // write sends these bytes as they stand; with no blank line after them, the client never sees
  // the end of the head.
  reply.headOnly = "HTTP/1.1 200 OK\r\nContent-Type: application/js";
  return reply;
}

FakeReply& FakeReply::byReset() {
  // Closes nothing by itself: write looks at it only together with hangUp, headOnly or
  // hangUpAfter. A close that the client asked for stays an orderly one.
  reset = true;
  return *this;
}

FakeReply& FakeReply::header(QByteArray name, QByteArray value) {
  headers.append({std::move(name), std::move(value)});
  return *this;
}

FakeReply& FakeReply::cookie(QByteArray setCookie) { return header("Set-Cookie", std::move(setCookie)); }

FakeReply& FakeReply::after(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

FakeReply& FakeReply::hold() {
  held = true;
  return *this;
}

FakeReply& FakeReply::thenHangUp() {
  hangUpAfter = true;
  return *this;
}

namespace {
QByteArray reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}
}  // namespace

// ---- server ------------------------------------------------------------------

struct FakeService::Connection {
  // Turns null by itself when the socket is deleted; accept uses that to sweep out old
  // connections, and process and write to stop early.
  QPointer<QSslSocket> socket;
  // Bytes received but not yet consumed: part of a request, or several requests.
  QByteArray buffer;
  bool busy = false;  // a reply is pending: later requests wait their turn
};

FakeService::FakeService(Certificate certificate, QObject* parent) : QObject(parent) {
  const TestPki& pki = testPki();
  const TestIdentity& identity = certificate == Certificate::Trusted     ? pki.server
                                 : certificate == Certificate::Untrusted ? pki.untrusted
                                                                         : pki.selfSigned;
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(identity.certificate);
  config.setPrivateKey(identity.key);
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_ = new QSslServer(this);
  server_->setSslConfiguration(config);
  // newConnection comes before the handshake; only finished handshakes count.
  connect(server_, &QTcpServer::pendingConnectionAvailable, this, &FakeService::accept);
  connect(server_, &QSslServer::errorOccurred, this, [this](QSslSocket*, QAbstractSocket::SocketError) {
    ++handshakeFailures_;
  });
  fallback_ = [](const RecordedRequest&) {
    Json body = {{"error", "Action inconnue."}};
    return FakeReply::json(body, 404);
  };
  // Port 0 lets the system pick a free port. The number is kept because start must listen on it
  // again after stop, so that URLs handed out earlier stay valid.
  if (!server_->listen(QHostAddress::LocalHost, 0)) qFatal("fake service: cannot listen on 127.0.0.1");
  port_ = server_->serverPort();
}

void FakeService::stop() {
  server_->close();
  // Aborting a socket only schedules its deletion, so the list does not change during the loop.
  // Clearing it afterwards expires the weak references, and delayed or held replies to these
  // connections are then not written.
  for (auto& connection : connections_)
    if (connection->socket) connection->socket->abort();
  connections_.clear();
}

void FakeService::start() {
  if (!server_->isListening() && !server_->listen(QHostAddress::LocalHost, port_))
    qFatal("fake service: cannot listen again on its port");
}

FakeService::~FakeService() {
  for (auto& connection : connections_)
    if (connection->socket) connection->socket->abort();
}

quint16 FakeService::port() const { return port_; }

QUrl FakeService::url(const QString& path) const {
  QUrl out;
  out.setScheme(QStringLiteral("https"));
  out.setHost(QStringLiteral("127.0.0.1"));
  out.setPort(port());
  out.setPath(path);
  return out;
}

QString FakeService::caFile() { return testPki().caFile; }

QSslCertificate FakeService::caCertificate() { return testPki().ca; }

QUrl FakeService::closedEndpoint() {
  QTcpServer probe;
  // Listens only to learn a port number that is free at this moment, then closes so that nothing
  // answers there.
  probe.listen(QHostAddress::LocalHost, 0);
  quint16 port = probe.serverPort();
  probe.close();
  QUrl out(QStringLiteral("https://127.0.0.1/mobile_workspace.php"));
  out.setPort(port);
  return out;
}

void FakeService::reply(const std::string& action, FakeReply reply) {
  // reply and handle each remove the other's entry, so the last one called for an action wins.
  // Without this, an earlier handler would hide the script, because replyFor looks at handlers
  // first.
  handlers_.erase(action);
  scripts_[action].push_back(std::move(reply));
}

void FakeService::handle(const std::string& action, FakeHandler handler) {
  scripts_.erase(action);
  handlers_[action] = std::move(handler);
}

void FakeService::setFallback(FakeHandler handler) { fallback_ = std::move(handler); }

std::vector<RecordedRequest> FakeService::requestsFor(const std::string& action) const {
  std::vector<RecordedRequest> out;
  for (const auto& request : requests_)
    if (request.action() == action) out.push_back(request);
  return out;
}

bool FakeService::waitForRequests(std::size_t count, std::chrono::milliseconds limit) {
  // The count covers all requests recorded since the last clearRequests, not just new ones: with 2
  // recorded, waiting for 3 needs one more.
  if (requests_.size() >= count) return true;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  auto link = connect(this, &FakeService::requestReceived, &loop, [&] {
    if (requests_.size() >= count) loop.quit();
  });
  timer.start(limit);
  loop.exec();
  disconnect(link);
  return requests_.size() >= count;
}

void FakeService::accept() {
  std::erase_if(connections_, [](const auto& c) { return c->socket.isNull(); });
  while (server_->hasPendingConnections()) {
    auto* socket = qobject_cast<QSslSocket*>(server_->nextPendingConnection());
    if (!socket) continue;
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    connections_.push_back(connection);
    // The slot holds a weak reference because connections_ owns the connection; once the entry is
    // gone, a late readyRead does nothing.
    std::weak_ptr<Connection> weak = connection;
    connect(socket, &QIODevice::readyRead, this, [this, weak] {
      if (auto c = weak.lock()) process(c);
    });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes may have arrived before readyRead was connected; without this call they would sit
    // unread until more data came.
    process(connection);
  }
}

// Parses as many whole requests as the buffer holds; one reply at a time.
void FakeService::process(const std::shared_ptr<Connection>& connection) {
  if (!connection->socket) return;
  // Bytes are taken in even while a reply is pending, and wait in the buffer until write has
  // process run again.
  connection->buffer += connection->socket->readAll();
  while (!connection->busy) {
    qsizetype end = connection->buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    QList<QByteArray> lines = connection->buffer.left(end).split('\n');
    RecordedRequest request;
    QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // A request line needs at least a method and a target. Anything less drops the connection, and
    // nothing is recorded.
    if (first.size() < 2) {
      connection->socket->abort();
      return;
    }
    request.method = first[0];
    QByteArray target = first[1];
    qsizetype mark = target.indexOf('?');
    request.path = mark < 0 ? target : target.left(mark);
    if (mark >= 0) request.query.setQuery(QString::fromUtf8(target.mid(mark + 1)));
    // Stays 0 without a Content-Length header, so such a request ends at its blank line.
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      QByteArray line = lines[i];
      if (line.endsWith('\r')) line.chop(1);
      qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      QByteArray name = line.left(colon).trimmed();
      QByteArray value = line.mid(colon + 1).trimmed();
      if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
      request.headers.append({name, value.isNull() ? QByteArray("") : value});
    }
    // The 4 is the length of the blank-line mark: with the mark at 100 and a body of 20 bytes, the
    // request takes 124 bytes. While fewer are there, nothing is consumed and the head is parsed
    // again when more arrive.
    if (connection->buffer.size() < end + 4 + length) return;  // body still coming
    request.body = connection->buffer.mid(end + 4, length);
    // Consumed before the signal and the handler run: either could turn the event loop and enter
    // process again, which would then parse the same request twice.
    connection->buffer.remove(0, end + 4 + length);
    // The list gets a copy, and answer works on the local request, which stays valid even if a
    // slot clears or grows the list.
    requests_.push_back(request);
    Q_EMIT requestReceived();
    answer(connection, request);
  }
}

FakeReply FakeService::replyFor(const RecordedRequest& request) {
  std::string action = request.action();
  if (auto it = handlers_.find(action); it != handlers_.end()) return it->second(request);
  if (auto it = scripts_.find(action); it != scripts_.end() && !it->second.empty()) {
    FakeReply next = it->second.front();
    // Replies A and B are given as A, B, B: the last entry is never removed.
    if (it->second.size() > 1) it->second.pop_front();
    return next;
  }
  return fallback_(request);
}

void FakeService::answer(const std::shared_ptr<Connection>& connection, const RecordedRequest& request) {
  FakeReply reply = replyFor(request);
  // A missing Connection header counts as keep-alive, the default of HTTP/1.1.
  bool keepAlive = request.header("connection").compare("close", Qt::CaseInsensitive) != 0;
  // Stays set after a reply that hangs up, so no further request of that connection is parsed.
  connection->busy = true;
  // Tested before the delay, so a held reply ignores its delay, and release writes it directly.
  if (reply.held) {
    held_.push_back({connection, reply, keepAlive});
    return;
  }
  if (reply.delay.count() <= 0) {
    write(connection, reply, keepAlive);
    return;
  }
  std::weak_ptr<Connection> weak = connection;
  // The service is the timer's context, so a pending reply is dropped when the service is
  // destroyed.
  QTimer::singleShot(reply.delay, this, [this, weak, reply, keepAlive] {
    if (auto c = weak.lock()) write(c, reply, keepAlive);
  });
}

int FakeService::release() {
  // The list is moved out first, so a reply parked while these are written waits for the next
  // release and does not disturb the loop.
  std::vector<Held> now = std::move(held_);
  held_.clear();
  for (Held& h : now) {
    h.reply.held = false;
    if (auto c = h.connection.lock()) write(c, h.reply, h.keepAlive);
  }
  // Counts replies whose connection has gone, too.
  return static_cast<int>(now.size());
}

namespace {
// A reset drops the connection (SO_LINGER 0, no TLS close) a moment after the
// bytes written so far, so that the client has read them first.
void hangUp(QSslSocket* socket, bool reset) {
  if (!reset) {
    // An orderly close, which sends the bytes still waiting before it disconnects.
    socket->disconnectFromHost();
    return;
  }
  socket->flush();
  QTimer::singleShot(std::chrono::milliseconds(30), socket, [socket] {
    // Linger on with a zero time makes the close send a reset and discard unsent data, hence the
    // flush and the wait before it.
    const struct linger now {1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    socket->abort();
  });
}
}  // namespace

void FakeService::write(const std::shared_ptr<Connection>& connection, const FakeReply& reply, bool keepAlive) {
  QSslSocket* socket = connection->socket;
  // A delayed or held reply can find the client gone; it is then dropped and not counted as
  // answered.
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
  // A hang-up here or after a partial head neither counts as an answer nor emits replied, so a
  // test cannot wait for it through those.
  if (reply.hangUp) {
    hangUp(socket, reply.reset);
    return;
  }
  if (!reply.headOnly.isEmpty()) {
    socket->write(reply.headOnly);
    hangUp(socket, reply.reset);
    return;
  }
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                   (reply.reason.isEmpty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : reply.headers) {
    // A reply may state its own length, for instance 50 for a body of 10 bytes, to look cut; a
    // second header would contradict it.
    if (name.compare("content-length", Qt::CaseInsensitive) == 0) hasLength = true;
    out += name + ": " + value + "\r\n";
  }
  if (!hasLength) out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  if (!keepAlive) out += "Connection: close\r\n";
  out += "\r\n" + reply.body;
  socket->write(out);
  // Counted before the signal, so a slot that reads answered() sees this reply included.
  ++answered_;
  Q_EMIT replied();
  if (!keepAlive || reply.hangUpAfter) {
    hangUp(socket, reply.hangUpAfter && reply.reset);
    return;
  }
  connection->busy = false;
  // Requests that came while this one waited.
  std::weak_ptr<Connection> weak = connection;
  // Left to the next turn of the loop because write often runs inside process, through answer; a
  // direct call would nest deeper with each buffered request.
  QTimer::singleShot(0, this, [this, weak] {
    if (auto c = weak.lock()) process(c);
  });
}

}  // namespace test_support

#pragma once
// A small HTTPS/1.1 server on loopback: one request per connection, parsed
// with strict limits, answered by the demo service.
#include <QHash>
#include <QObject>
#include <QSslServer>

#include "tools/demo_service/demo_service.h"
#include "tools/demo_service/demo_tls.h"

class QSslSocket;
class QTimer;

namespace demo {

class HttpServer : public QObject {
  Q_OBJECT
 public:
  HttpServer(Service* service, const demo_tls::Credentials& credentials, QObject* parent = nullptr);
  bool listen(quint16 port);
  quint16 port() const { return server_.serverPort(); }
  QString errorString() const { return server_.errorString(); }
  // Every answer held this long after its request was handled: for trying
  // what a user does while a request runs (close, Escape, another click).
  void setDelay(int ms) { delayMs_ = ms; }

 private:
  struct Connection {
    QByteArray buffer;
    QTimer* timer = nullptr;
    bool answered = false;
  };
  void accept();
  void readFrom(QSslSocket* socket);
  void answer(QSslSocket* socket, int status, const QByteArray& body, const std::vector<std::string>& cookies,
              const QByteArray& contentType = "application/json; charset=utf-8");
  void drop(QSslSocket* socket);

  Service* service_;
  QSslServer server_;
  QHash<QSslSocket*, Connection> connections_;
  int delayMs_ = 0;
};

}  // namespace demo

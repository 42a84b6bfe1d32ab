#pragma once
// The HTTPS client of one shop server on the local network. It trusts no
// certificate authority at all: the server's certificate is accepted only
// when the SHA-256 digest of its DER bytes equals the pinned one, for the
// endpoint's own host and port.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QUrl>

#include "embedding/json.h"

class QNetworkAccessManager;
class QNetworkReply;
class QSslCertificate;

// A failure answered by the shop server or found while talking to it;
// status 0 stands for no status.
class LocalShopFailure : public std::runtime_error {
 public:
  LocalShopFailure(std::int64_t status, std::string error)
      : std::runtime_error(error), status(status), error(std::move(error)) {}
  std::int64_t status;
  std::string error;
};

class LocalShopClient {
 public:
  // The largest reply body that is read.
  static constexpr qint64 kMaxBody = 8388608;

  struct Limits {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds exchange{15000};
    std::chrono::milliseconds chunkGap{15000};
  };
  // The 15 s limits; tests shorten them. Clients made afterwards use them.
  static void setLimits(Limits limits);
  static Limits limits();

  // Throws std::invalid_argument "Invalid local server connection" unless the
  // endpoint is https with the path "/local/v1", no user information, query
  // or fragment, the pin is 64 lower-case hexadecimal digits and the company
  // id is not empty.
  LocalShopClient(std::string pinnedSha256, std::string companyId, QUrl endpoint, std::string token);
  ~LocalShopClient();
  LocalShopClient(const LocalShopClient&) = delete;
  LocalShopClient& operator=(const LocalShopClient&) = delete;

  // One action: the answer object, or LocalShopFailure (401 without a token,
  // 503 for anything that is not the server's own refusal).
  QCoro::Task<Json> call(std::string action, Json data = Json::object(),
                         std::optional<std::string> requestId = std::nullopt);
  // Builds the body and runs post with it.
  QCoro::Task<Json> send(std::string action, Json data, std::optional<std::string> requestId);
  // One exchange with the body given.
  QCoro::Task<Json> post(Json body);
  // Ends every exchange in flight; later calls fail.
  void close();

  // The pin test: the SHA-256 of the certificate's DER, in lower-case hex,
  // equals the pinned digest.
  bool matches(const QSslCertificate& certificate) const;
  // The whole acceptance rule of a presented certificate: the connection's
  // host and port are the endpoint's and the certificate matches the pin.
  bool accepts(const QSslCertificate& certificate, const QString& host, int port) const;

  const QUrl& endpoint() const { return endpoint_; }

 private:
  QUrl endpoint_;
  std::string pin_;
  std::string companyId_;
  std::string token_;
  Limits limits_;
  std::unique_ptr<QNetworkAccessManager> manager_;
  std::vector<QPointer<QNetworkReply>> inFlight_;
  bool closed_ = false;
  // Tells a living client from one destroyed while an exchange awaited.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

namespace local_shop_client {
// Lower-case hexadecimal SHA-256 of a certificate's DER encoding.
std::string certificateDigest(const QSslCertificate& certificate);
}  // namespace local_shop_client

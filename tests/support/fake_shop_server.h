#pragma once
// A fake shop server of the local network for tests, on the fake service's
// HTTPS server: POST /local/v1 with a bearer token, the body's "action"
// naming the shop action, the shared sale drafts served as a real server
// would, and scripted replies for any action.
//
//   FakeShopServer shop;                       // self-signed certificate
//   store the route record shop.route(identity, "42") under LocalShopRouting::key
//   shop.reply("stock_list", FakeReply::json({{"rows", Json::array()}}));
//   EXPECT_EQ(shop.bodies().back()["action"], "stock_list");
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "embedding/json.h"
#include "tests/support/fake_service.h"

namespace test_support {

class FakeShopServer {
 public:
  explicit FakeShopServer(FakeService::Certificate certificate = FakeService::Certificate::SelfSigned,
                          std::string token = "jeton-du-poste");

  // https://127.0.0.1:<port>/local/v1
  QUrl endpoint() const { return http_.url(QStringLiteral("/local/v1")); }
  // SHA-256 of the served certificate's DER, lower-case hex.
  std::string pin() const { return pin_; }
  const std::string& token() const { return token_; }
  static std::string pinOf(const QSslCertificate& certificate);

  // A valid route record to this server for an account and company.
  Json route(const std::string& identity, const std::string& companyId, const std::string& mode = "host") const;

  // Replies for one shop action, used in order, the last one repeating;
  // they take the place of the drafts logic for that action.
  void reply(const std::string& action, FakeReply reply);

  // The shop protocol bodies received (JSON), in order.
  std::vector<Json> bodies() const;
  std::vector<std::string> actions() const;
  FakeService& http() { return http_; }

  // The server's current sale draft ({"id", "version"}), if any.
  std::optional<Json> currentDraft;

 private:
  FakeReply answer(const RecordedRequest& request);
  FakeReply drafts(const std::string& action, const Json& body);

  FakeService http_;
  std::string token_;
  std::string pin_;
  std::map<std::string, std::deque<FakeReply>> scripts_;
  int drafts_ = 0;
  int receipts_ = 0;
};

}  // namespace test_support

#pragma once
// Routing of a company's business actions to a shop server on the local
// network, when a route record is stored for the account and company. The
// route record is only read here; nothing in the program writes it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/local_network/local_shop_client.h"

// One business action turned into the shop server's actions; every failure
// becomes an ApiFailure.
class LocalShopBridge {
 public:
  // Sends one shop server action: name, data, request id (none when absent).
  using Send = std::function<QCoro::Task<Json>(std::string action, Json data, std::optional<std::string> requestId)>;

  explicit LocalShopBridge(Send send) : send_(std::move(send)) {}

  // The answer of one business action, or an ApiFailure.
  QCoro::Task<Json> call(std::string action, Json params);
  // prefix ":" microseconds ":" random, as business_api::requestKey.
  static std::string key(const std::string& prefix);

 private:
  Send send_;
};

class LocalShopRouting {
 public:
  // "local-route-v1|" identity "|" company id.
  static std::string key(const std::string& identity, const std::string& companyId);
  // Nothing when the action is not routed; else the shop server's answer.
  // Failures are ApiFailures without reference.
  static QCoro::Task<std::optional<Json>> call(std::string identity, std::string companyId, std::string action,
                                               Json params);

  struct Entry {
    std::string text;  // the route record exactly as it was read
    std::shared_ptr<LocalShopClient> client;
  };
  // Store key to entry, for the whole process.
  static std::map<std::string, Entry>& clients();
  // Closes every client and empties the table (logout, company closed), so
  // no bearer token outlives the session in memory.
  static void forget();
  // Fills the gateway's shop-route hook. Calling it again changes nothing.
  static void install();
};

#pragma once
// The one entry for business actions, and the shared helpers of the data layer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "app/core/json.h"
#include "app/data/api.h"
#include "app/data/company.h"

class BusinessApi {
 public:
  BusinessApi(std::shared_ptr<WorkspaceApi> session, Company company);

  QCoro::Task<Json> call(std::string action, Json params = Json::object()) const;
  QCoro::Task<Json> callRemote(std::string action, Json params = Json::object()) const;
  // The connection state of this session, its identity of the moment and company.
  ConnectionState* connection() const;

  const std::shared_ptr<WorkspaceApi>& session() const { return session_; }
  const Company& company() const { return company_; }
  std::string identity() const { return session_ ? session_->identity() : std::string(); }

 private:
  std::shared_ptr<WorkspaceApi> session_;
  Company company_;
};

struct BasketLine {
  Json product = Json::object();
  Json unit = Json::object();
  double quantity = 1.0;
  double discount = 0.0;
  std::string discountType = "amount";

  double price(const std::string& currency, double rate) const;
  double rebate(const std::string& currency, double rate) const;
  Json toJson() const;
};

namespace business_api {
std::string requestKey(const std::string& prefix);
double number(const Json& value);
std::string amount(const Json& value);
std::string quantity(const Json& value);
std::string basketCurrency(const std::vector<BasketLine>& lines, const Json& settings);
void convertBasketRebates(std::vector<BasketLine>& lines, const std::string& before, const std::string& after,
                          double rate);
}  // namespace business_api

class WindowsFinanceStore {
 public:
  static std::string key(const BusinessApi& api, const std::string& screen);
  static QCoro::Task<Json> read(BusinessApi api, std::string screen);
  static QCoro::Task<void> write(BusinessApi api, std::string screen, Json map);
};

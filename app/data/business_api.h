#pragma once
// The one entry for business actions, and the shared helpers of the data layer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/api.h"
#include "app/data/company.h"

class BusinessApi {
 public:
  BusinessApi(std::shared_ptr<WorkspaceApi> session, Company company);

  QCoro::Task<Json> call(std::string action, Json params = Json::object()) const;
  QCoro::Task<Json> callRemote(std::string action, Json params = Json::object()) const;
  // The connection state of this session, its identity of the moment and
  // company (owned by the session).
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

// A way back to the service for a store that the gateway hands an action to:
// it gives what BusinessApi::callRemote gives for the same action and the
// parameter map it is given.
using Remote = std::function<QCoro::Task<Json>(Json params)>;
// The same, with the parameters already fixed by the gateway.
using Send = std::function<QCoro::Task<Json>()>;

// The stores that own some actions fill these hooks at start; while a hook is
// empty its actions go on to BusinessApi::callRemote (for shopRoute: the
// action is not routed). The gateway catches nothing that a hook throws: its
// failures go to the caller of BusinessApi::call unchanged. A hook is copied
// before it is called, so it may be replaced while calls are in flight; a
// coroutine hook must take its parameters by value.
struct Handoffs {
  // The shop-network route, run for every action before anything else (also
  // in an offline session), with the account identity, the company id, the
  // action and the parameters as the caller gave them. Gives nothing when no
  // route applies to the account and company (also while the identity is
  // empty), else the shop server's answer, which ends the call. Its failures
  // are ApiFailures (503 for an invalid stored route or an unreachable server).
  std::function<QCoro::Task<std::optional<Json>>(std::string identity, std::string companyId, std::string action,
                                                 Json params)>
      shopRoute;

  // The cash and finance journal, for "cash_register_status",
  // "cash_register_history", "cash_open", "cash_status", "cash_close",
  // "finance_list" and "finance_save" unless the parameters hold
  // "_sync_operations" true. Gets the gateway, the action, the parameters
  // without "_sync_operations" and a Remote for the same action; its answer
  // is the gateway's answer. It decides whether to ask the service or to
  // answer from its record, and serialises its own record changes.
  std::function<QCoro::Task<Json>(BusinessApi api, std::string action, Json params, Remote remote)> operations;

  // The proforma store, for "proforma_save", "proforma_list" and
  // "proforma_detail" unless the parameters hold "_sync_proforma" true. Same
  // contract as operations, with the parameters without "_sync_proforma".
  std::function<QCoro::Task<Json>(BusinessApi api, std::string action, Json params, Remote remote)> proformas;

  // The product-image cache, for "sale_product_images" and "stock_images"
  // (both share one copy per product). Gets the identity, the company id, a
  // Send of the action with the parameters unchanged, the offline flag (true
  // while the connection state is -1), the parameters' "product_id" and
  // "revision" (null when absent). Its answer is the gateway's answer.
  std::function<QCoro::Task<Json>(std::string identity, std::string companyId, Send send, bool offline,
                                  Json productId, Json revision)>
      productImages;

  // The history cache, for "stock_sales", "stock_movements", "stock_history"
  // and "sale_product_history". Gets the identity, the action, the company
  // id, a Send of the action with the parameters without
  // "refresh_local_history", the offline flag as for images, those same
  // parameters and the refresh flag ("refresh_local_history" true: ask the
  // service even when the copy is fresh). Its answer is the gateway's answer.
  std::function<QCoro::Task<Json>(std::string identity, std::string action, std::string companyId, Send send,
                                  bool offline, Json params, bool refresh)>
      histories;

  // Clears the cached images of one product (identity, company id, the
  // parameters' "product_id"), run after a "stock_image_..." action has been
  // answered by the service, never after a failure. Expected never to fail;
  // a failure is ignored.
  std::function<QCoro::Task<void>(std::string identity, std::string companyId, Json productId)> invalidateImages;
};

// Data-layer hooks, not screen destinations: cache_handoffs::install() fills them, so the gateway includes no cache.
Handoffs& handoffs();

std::string requestKey(const std::string& prefix);
double number(const Json& value);
std::string amount(const Json& value);
// A real with exactly 1 or 2 decimals (ties away from zero, as amount()).
std::string fixed(double value, int decimals);
std::string quantity(const Json& value);
// A real as a script engine's number-to-text writes it: the shortest digits
// that read back, plain from 1e-6 up to below 1e21 ("100", "0.000001"),
// exponent notation outside ("1e+21", "1.5e-7"); NaN, Infinity, -Infinity.
std::string shortestText(double value);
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

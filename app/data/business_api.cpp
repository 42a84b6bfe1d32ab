// The business gateway: decides where each action goes (shop server, local
// store, or the service) and keeps the connection state the screens show.
#include "app/data/business_api.h"

#include <stdexcept>

#include "app/data/json_fields.h"
#include "app/data/offline_operations.h"

namespace business_api {
// A function-local static gives the process one set of hooks, built on first use. The reference
// lets installers fill it in place, and later gateway calls see the change.
Handoffs& handoffs() {
  static Handoffs hooks;
  return hooks;
}
}  // namespace business_api

namespace {

const char* const kAccessChanged = "Votre accès a changé. Revenez à la liste des entreprises pour vous reconnecter.";
const char* const kOpenRegister = "Ouvrez votre caisse avant de vendre.";
const char* const kLocalPending = "Opérations locales en attente : utilisation du catalogue téléchargé.";

using json_fields::isTrue;
using json_fields::member;

// Works on its own copy, so the caller's parameters keep the key; a value that is not an object
// comes back unchanged.
Json without(Json params, const char* key) {
  if (params.is_object()) params.erase(key);
  return params;
}

bool isOneOf(const std::string& action, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (action == name) return true;
  }
  return false;
}

// Only -1 counts as offline: the unknown state 0 and a gateway without a session (null state) both
// give false.
bool offlineNow(const BusinessApi& api) {
  ConnectionState* state = api.connection();
  return state && state->value() == -1;
}

// The coroutines take the gateway by value: a call may outlive the object it
// was made on.
QCoro::Task<Json> remote(BusinessApi api, std::string action, Json params) {
  // Taken before the await, so the outcome is recorded under the identity that began the call even
  // if the session's identity changes meanwhile.
  ConnectionState* state = api.connection();
  std::shared_ptr<WorkspaceApi> session = api.session();
  if (!session) throw std::logic_error("business call without a session");
  Json sent = params.is_object() ? std::move(params) : Json::object();
  // Overwrites any "id" the caller passed, so the action applies to this gateway's company.
  sent["id"] = api.company().id;
  Json reply;
  try {
    reply = co_await session->call(action, std::move(sent));
  } catch (const ApiFailure& failure) {
    // Status 0 alone does not prove a lost network, since local refusals carry it too; the French
    // message decides. Status 0 with "trop de temps" gives -1, while a 503 gives 0. Rewording
    // those messages elsewhere without changing these phrases would stop offline detection.
    bool unreachable = failure.status == 0 && (failure.message.find("Internet indisponible") != std::string::npos ||
                                               failure.message.find("trop de temps") != std::string::npos);
    if (state) state->setValue(unreachable ? -1 : 0);
    throw;
  }
  // A reply asking for a password or code is still a completed exchange, so the state becomes 1
  // before the 403 is thrown. That throw sits outside the try block, so the handler above does not
  // reset the state.
  if (state) state->setValue(1);
  if (isTrue(reply, "password_required") || isTrue(reply, "code_required")) throw ApiFailure(kAccessChanged, 403);
  co_return reply;
}

QCoro::Task<Json> gateway(BusinessApi api, std::string action, Json params) {
  using business_api::handoffs;
  if (params.is_null()) params = Json::object();
  std::shared_ptr<WorkspaceApi> session = api.session();
  const std::string companyId = api.company().id;

  // 1. An offline session never reaches the service: the caches answer from
  // their copies.
  if (session && session->offline()) {
    // Does not end the call; it makes offlineNow true for the image and history hooks below.
    if (ConnectionState* state = api.connection()) state->setValue(-1);
  }

  // 2. A shop server on the local network.
  if (auto route = handoffs().shopRoute) {
    // Only the shop server's copy loses the gather-rows key; params keeps it for the steps below
    // when no route applies.
    std::optional<Json> answer =
        co_await route(api.identity(), companyId, action, without(params, offline_operations::kGatherRows));
    if (answer) co_return std::move(*answer);
  }

  // 3. Register guard on sales.
  if (action == "sale_quote" || action == "sale_checkout") {
    // Sales carrying this flag skip the record read and both register checks, so pending local
    // operations do not block them. The flag is removed before sending.
    if (isTrue(params, "_journal_sale_sync")) {
      co_return co_await remote(api, action, without(params, "_journal_sale_sync"));
    }
    Json record = co_await OfflineOperations::read(api);
    // The guard applies only when the record's access is enabled; otherwise the sale goes straight
    // to the service.
    if (isTrue(member(record, "access"), "enabled")) {
      Json current = OfflineOperations::current(record);
      if (current.is_null() || isTrue(current, "closed")) throw ApiFailure(kOpenRegister, 422);
      // Thrown here rather than inside remote, so this status 0 leaves the connection state alone.
      if (OfflineOperations::pending(record)) throw ApiFailure(kLocalPending, 0);
    }
    co_return co_await remote(api, action, std::move(params));
  }

  // Leads to remote, not gateway, so a hook that uses it cannot be handed the same action again.
  business_api::Remote sendBack = [api, action](Json sent) { return remote(api, action, std::move(sent)); };

  // 4. Cash and finance journal.
  if (isOneOf(action, {"cash_register_status", "cash_register_history", "cash_open", "cash_status", "cash_close",
                       "finance_list", "finance_save"})) {
    Json copy = without(params, "_sync_operations");
    auto hook = handoffs().operations;
    // The flag is read from params because copy has already lost it. The gather-rows key is
    // dropped only on the way to the service; the hook still receives it.
    if (isTrue(params, "_sync_operations") || !hook)
      co_return co_await remote(api, action, without(std::move(copy), offline_operations::kGatherRows));
    co_return co_await hook(api, action, std::move(copy), sendBack);
  }

  // 5. Product images.
  if (action == "sale_product_images" || action == "stock_images") {
    auto hook = handoffs().productImages;
    if (!hook) co_return co_await remote(api, action, std::move(params));
    // Captures the parameters by copy, so the hook may send later or more than once.
    business_api::Send send = [api, action, params]() { return remote(api, action, params); };
    co_return co_await hook(api.identity(), companyId, send, offlineNow(api), member(params, "product_id"),
                            member(params, "revision"));
  }

  // 6. Histories.
  if (isOneOf(action, {"stock_sales", "stock_movements", "stock_history", "sale_product_history"})) {
    Json copy = without(params, "refresh_local_history");
    auto hook = handoffs().histories;
    if (!hook) co_return co_await remote(api, action, std::move(copy));
    business_api::Send send = [api, action, copy]() { return remote(api, action, copy); };
    co_return co_await hook(api.identity(), action, companyId, send, offlineNow(api), copy,
                            isTrue(params, "refresh_local_history"));
  }

  // 7. Proformas.
  if (action == "proforma_save" || action == "proforma_list" || action == "proforma_detail") {
    Json copy = without(params, "_sync_proforma");
    auto hook = handoffs().proformas;
    if (isTrue(params, "_sync_proforma") || !hook) co_return co_await remote(api, action, std::move(copy));
    co_return co_await hook(api, action, std::move(copy), sendBack);
  }

  // 8. Everything else goes to the service.
  Json productId = member(params, "product_id");
  // The product id is read before this line because params is moved away here. A failure leaves
  // the function at this point, so the image cache stays as it was.
  Json reply = co_await remote(api, action, std::move(params));
  // A prefix test: "stock_image_x" matches, "stock_images" does not.
  if (action.rfind("stock_image_", 0) == 0) {
    if (auto invalidate = handoffs().invalidateImages) {
      // The answer stands even when the cache cannot be cleared.
      try {
        co_await invalidate(api.identity(), companyId, productId);
      } catch (...) {
      }
    }
  }
  co_return reply;
}

}  // namespace

BusinessApi::BusinessApi(std::shared_ptr<WorkspaceApi> session, Company company)
    : session_(std::move(session)), company_(std::move(company)) {}

QCoro::Task<Json> BusinessApi::call(std::string action, Json params) const {
  return gateway(*this, std::move(action), std::move(params));
}

// Skips the hooks and the register guard, but still sets the company id and updates the connection
// state.
QCoro::Task<Json> BusinessApi::callRemote(std::string action, Json params) const {
  return remote(*this, std::move(action), std::move(params));
}

ConnectionState* BusinessApi::connection() const {
  if (!session_) return nullptr;
  // The key is built on every call, so identity "a" with company "7" reads "a|7", and a changed
  // identity leads to a different state.
  return session_->connection(session_->identity() + "|" + company_.id);
}

/*
 * Keeps this PC's shop-network preparation as one JSON record per service origin and company.
 * Saving checks the address, confirms the access with the service and only then writes; reading
 * refuses a record whose version, company or origin differs, then rebuilds the set-up from it. The
 * helpers convert the mode and role to and from text and test server addresses. The key, the
 * written members and the checks in read() must stay in step, or saved records become unreadable.
 */
#include "app/data/local_network/local_shop_setup.h"

#include <stdexcept>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/local_network/shop_json.h"

namespace {

const char kSignedOut[] = "Reconnectez votre compte.";
const char kAddressHint[] = "Indiquez une adresse telle que ";
const char kReopen[] = "Reouvrez votre entreprise pour confirmer votre acces.";
const char kInvalidRecord[] = "Preparation du reseau invalide.";
const char kUnknownChoice[] = "Préparation du réseau illisible : mode ou rôle inconnu.";
const char kUnreadable[] = "Préparation du réseau illisible.";

using shop_json::isTrue;
using shop_json::member;

}  // namespace

namespace local_shop_setup {

std::string toJson(ShopWorkMode mode) {
  switch (mode) {
    case ShopWorkMode::online: return "online";
    case ShopWorkMode::local: return "local";
    case ShopWorkMode::mixed: return "mixed";
  }
  // Reached only by a value outside the enumerators; it falls back to the default mode of
  // LocalShopSetup.
  return "mixed";
}

std::string toJson(ShopComputerRole role) { return role == ShopComputerRole::join ? "join" : "host"; }

ShopWorkMode workModeFromJson(const Json& value) {
  // Matching against toJson keeps both directions on one spelling. The comparison is exact, so
  // "Local" or a number throws. A new mode must be added to this list too, or its saved records
  // cannot be read.
  for (ShopWorkMode mode : {ShopWorkMode::online, ShopWorkMode::local, ShopWorkMode::mixed})
    if (value.is_string() && value.get<std::string>() == toJson(mode)) return mode;
  throw std::invalid_argument(kUnknownChoice);
}

ShopComputerRole roleFromJson(const Json& value) {
  for (ShopComputerRole role : {ShopComputerRole::host, ShopComputerRole::join})
    if (value.is_string() && value.get<std::string>() == toJson(role)) return role;
  throw std::invalid_argument(kUnknownChoice);
}

std::string name(ShopWorkMode mode) { return "ShopWorkMode." + toJson(mode); }
std::string name(ShopComputerRole role) { return "ShopComputerRole." + toJson(role); }

std::optional<QUrl> serverAddress(const std::string& text) {
  const QUrl url(QString::fromStdString(text).trimmed(), QUrl::StrictMode);
  // A single trailing "/" is accepted, while a path such as "/shop" gives nothing. The port is
  // optional and is not checked here.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty() ||
      url.hasQuery() || url.hasFragment() || !(url.path().isEmpty() || url.path() == QLatin1String("/"))) {
    return std::nullopt;
  }
  return url;
}

}  // namespace local_shop_setup

Json LocalShopSetup::toJson() const {
  Json json = Json::object();
  json["mode"] = local_shop_setup::toJson(mode);
  json["role"] = local_shop_setup::toJson(role);
  json["address"] = address;
  // Derived from the mode each time and ignored by fromJson, so editing it in a stored record has
  // no effect on the set-up read back.
  json["web_sales_policy"] = mode == ShopWorkMode::online ? "sell" : "read_only";
  return json;
}

LocalShopSetup LocalShopSetup::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument(kUnreadable);
  LocalShopSetup setup;
  setup.mode = local_shop_setup::workModeFromJson(member(json, "mode"));
  setup.role = local_shop_setup::roleFromJson(member(json, "role"));
  Json address = member(json, "address");
  // The address must be text but may be empty, as for a host PC; its form is checked in save(),
  // not here.
  if (!address.is_string()) throw std::invalid_argument(kUnreadable);
  setup.address = address.get<std::string>();
  return setup;
}

std::string LocalShopSetupStore::key(const BusinessApi& api) {
  return "network-setup-v1|" + WorkspaceApi::origin() + "|" + api.company().id;
}

QCoro::Task<std::optional<LocalShopSetup>> LocalShopSetupStore::read() const {
  // The copy lives in the coroutine, so the store object may go away during the wait.
  BusinessApi api = api_;
  std::optional<std::string> text = co_await local_store::read(key(api));
  if (!text) co_return std::nullopt;
  // Parsing without exceptions lets broken text end in the French message below instead of a
  // parser error.
  Json record = Json::parse(*text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) throw std::runtime_error(kUnreadable);
  // These members are the ones save() adds. A mismatch is an ApiFailure, while an unknown mode or
  // role surfaces as the invalid_argument of fromJson.
  if (member(record, "version") != Json(1) || member(record, "company") != Json(api.company().id) ||
      member(record, "origin") != Json(WorkspaceApi::origin())) {
    throw ApiFailure(kInvalidRecord, 503);
  }
  co_return LocalShopSetup::fromJson(record);
}

QCoro::Task<void> LocalShopSetupStore::save(LocalShopSetup setup) const {
  BusinessApi api = api_;
  // Read once before the wait, so "prepared_by" names the account that asked for the save even if
  // the session changes meanwhile.
  const std::string identity = api.identity();
  if (identity.empty()) throw ApiFailure(kSignedOut, 403);
  // A joining PC in mixed mode with an empty address stops here with 422; the same PC in online
  // mode passes, since its address is not used.
  if (setup.joinsServer() && !local_shop_setup::serverAddress(setup.address)) {
    throw ApiFailure(std::string(kAddressHint) + local_shop_setup::kExampleAddress, 422);
  }
  // Straight to the service: neither a shop route nor the local stores may
  // stand in for this confirmation.
  Json params = Json::object();
  params["id"] = api.company().id;
  params["section"] = "operation";
  std::shared_ptr<WorkspaceApi> session = api.session();
  if (!session) throw ApiFailure(kSignedOut, 403);
  Json reply = co_await session->call("settings_get", std::move(params));
  // An answer that asks for a password or code arrives without an exception but does not confirm
  // the access, so it must stop the save.
  if (isTrue(reply, "password_required") || isTrue(reply, "code_required")) throw ApiFailure(kReopen, 403);

  Json record = setup.toJson();
  record["version"] = 1;
  record["company"] = api.company().id;
  record["origin"] = WorkspaceApi::origin();
  record["prepared_by"] = identity;
  record["prepared_at"] = app_clock::nowUtc().toString(Qt::ISODateWithMs).toStdString();
  record["applied"] = false;
  // Written last: a refusal or failed call above leaves the earlier record as it was.
  co_await local_store::write(key(api), record.dump());
}

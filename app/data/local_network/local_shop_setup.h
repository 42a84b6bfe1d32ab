#pragma once
// The shop-network preparation of this PC for one company: the wished work
// mode, the PC's role and the server's address. Only recorded and checked:
// the mode of work and the routing stay as they are.
#include <optional>
#include <string>

#include <QCoroTask>
#include <QUrl>

#include "embedding/json.h"
#include "app/data/business_api.h"

enum class ShopWorkMode { online, local, mixed };
enum class ShopComputerRole { host, join };

namespace local_shop_setup {
// JSON forms: the member's name. fromJson throws std::invalid_argument for
// anything but the text of a member's name.
std::string toJson(ShopWorkMode mode);
std::string toJson(ShopComputerRole role);
ShopWorkMode workModeFromJson(const Json& value);
ShopComputerRole roleFromJson(const Json& value);
// "ShopWorkMode.mixed", "ShopComputerRole.host".
std::string name(ShopWorkMode mode);
std::string name(ShopComputerRole role);

// The example shown in the address hint and in the refusal of an address.
inline constexpr const char* kExampleAddress = "https://192.168.1.20:8443";
// A bare HTTPS server address: https, a host, no user information, query or
// fragment, and an empty path or "/". The text is trimmed first.
std::optional<QUrl> serverAddress(const std::string& text);
}  // namespace local_shop_setup

struct LocalShopSetup {
  ShopWorkMode mode = ShopWorkMode::mixed;
  ShopComputerRole role = ShopComputerRole::host;
  std::string address;

  // "mode", "role", "address", "web_sales_policy" ("sell" online, else "read_only").
  Json toJson() const;
  static LocalShopSetup fromJson(const Json& json);
  // A joining PC of a shared mode: the address matters.
  bool joinsServer() const { return mode != ShopWorkMode::online && role == ShopComputerRole::join; }
};

class LocalShopSetupStore {
 public:
  explicit LocalShopSetupStore(BusinessApi api) : api_(std::move(api)) {}

  // "network-setup-v1|" service origin "|" company id: the record belongs to
  // this PC, the service and the company, not to an account.
  static std::string key(const BusinessApi& api);
  // The stored set-up, or nothing; ApiFailure 503 for a record of another
  // version, company or origin.
  QCoro::Task<std::optional<LocalShopSetup>> read() const;
  // Checks the address of a joining PC, confirms the access with the
  // service ("settings_get") and writes the record.
  QCoro::Task<void> save(LocalShopSetup setup) const;

 private:
  BusinessApi api_;
};

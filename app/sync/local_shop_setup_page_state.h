#pragma once
// The state of the "Réseau du magasin" page: the mode, role and server
// address chosen for this PC, the checks of the local work that must be
// settled first, and the stored choice. It changes neither the mode of work
// nor the routing.
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>

#include "app/data/business_api.h"
#include "app/data/local_network/local_shop_preflight.h"
#include "app/data/local_network/local_shop_setup.h"

class LocalShopSetupPageState : public QObject {
  Q_OBJECT
 public:
  explicit LocalShopSetupPageState(BusinessApi api, QObject* parent = nullptr);

  ShopWorkMode mode() const { return mode_; }
  ShopComputerRole role() const { return role_; }
  const std::string& address() const { return address_; }
  bool busy() const { return busy_; }
  const std::string& errorText() const { return error_; }
  const std::string& notice() const { return notice_; }
  const std::vector<LocalShopCheck>& checks() const { return checks_; }
  const BusinessApi& api() const { return api_; }

  // Loads the stored choice; busy until it ends.
  QCoro::Task<void> load();
  // Only while not busy; clears the notice.
  void chooseMode(ShopWorkMode mode);
  void chooseRole(ShopComputerRole role);
  // The address as typed; clears the checks.
  void setAddress(std::string text);
  // "Vérifier ce poste" and "Enregistrer la préparation".
  QCoro::Task<void> verify();
  QCoro::Task<void> save();

 Q_SIGNALS:
  void changed();

 private:
  LocalShopSetup current() const;
  LocalShopSetupStore& store();
  void fail(std::exception_ptr error);

  BusinessApi api_;
  ShopWorkMode mode_ = ShopWorkMode::mixed;
  ShopComputerRole role_ = ShopComputerRole::host;
  std::string address_;
  bool busy_ = true;
  std::string error_;
  std::string notice_;
  std::vector<LocalShopCheck> checks_;
  std::optional<LocalShopSetupStore> store_;
};

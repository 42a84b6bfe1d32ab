#pragma once
// Checks whether this PC holds local work that must be settled before it
// changes its mode of work, and whether a server PC answers on its port.
#include <string>
#include <vector>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/local_network/local_shop_setup.h"

struct LocalShopCheck {
  std::string label;
  bool ok = false;  // nothing blocks
  std::string text;

  bool operator==(const LocalShopCheck&) const = default;
};

class LocalShopPreflight {
 public:
  explicit LocalShopPreflight(BusinessApi api) : api_(std::move(api)) {}

  // The checks of this PC, in their fixed order (a check that cannot read
  // its records is not ok; the verification itself never fails).
  QCoro::Task<std::vector<LocalShopCheck>> inspect(LocalShopSetup setup) const;
  // A check of n entries waiting.
  static LocalShopCheck count(std::string label, int n);
  // Runs one check; any failure makes it not ok with the "Lecture impossible" text.
  static QCoro::Task<LocalShopCheck> check(std::string label, QCoro::Task<LocalShopCheck> task);
  // "Reseau local": a bare TCP connect to the address's host and port
  // (443 when none) within the probe limit; nothing is sent.
  static QCoro::Task<LocalShopCheck> probe(std::string address);

 private:
  BusinessApi api_;
};

// The local records that the checks read, as the stores keep them: read
// here directly by key, without the stores' own operations.
namespace local_shop_records {
// The sales queue ("offline-sales|" + namespace key): a list, empty when absent.
QCoro::Task<Json> salesQueue(BusinessApi api);
// The proforma journal ("proformas-v1|" + namespace key): its "queue", empty when absent.
QCoro::Task<Json> proformaQueue(BusinessApi api);
// One settings section ("settings-v1|" + namespace key + "|" + section): a map, empty when absent.
QCoro::Task<Json> settingsSection(BusinessApi api, std::string section);
// Entries of a list whose "status" is not "synced".
int unsynced(const Json& entries);
}  // namespace local_shop_records

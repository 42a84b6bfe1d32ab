#pragma once
// Every piece of work that this PC holds for the service, for one account and
// company: the sales queue, the cash and finance journal, the proforma
// journal, the agenda queue, the pending settings patches and, for a clinic,
// the patient drafts. Each entry becomes one SyncItem; a retry sends one item
// again through the store that owns it.
//
// Nothing is kept between calls: every call reads the stores anew.
#include <string>
#include <vector>

#include <QCoroTask>
#include <QDateTime>

#include "embedding/json.h"
#include "app/data/business_api.h"

// One line of the synchronisation screen.
struct SyncItem {
  // "sale", "operation", "proforma", "calendar", "settings" or "clinic".
  std::string kind;
  // The request key, the journal event's key, the section name or the patient id.
  std::string key;
  std::string label;
  // "pending", "error", "conflict" or "synced".
  std::string status;
  std::string error;
  // As the store holds it: UTC ISO 8601, or local "yyyy-MM-dd HH:mm:ss"; may be empty.
  std::string date;

  bool operator==(const SyncItem&) const = default;
};

class SyncOverview {
 public:
  explicit SyncOverview(BusinessApi api) : api_(std::move(api)) {}

  // Every item, those not sent first, each group newest first. Fails as a
  // whole when one store cannot be read (also the agenda's 401 once signed out).
  QCoro::Task<std::vector<SyncItem>> all() const;
  // The settings and patient-draft items, under the general lock.
  QCoro::Task<std::vector<SyncItem>> read() const;
  // Sends one item again through its store; fails with that store's failure.
  QCoro::Task<void> retry(SyncItem item) const;

  // The status of an entry of the sales queue, the cash and finance journal,
  // the settings or the patient drafts.
  static std::string state(const Json& record, bool pending);

 private:
  BusinessApi api_;
};

namespace sync_overview {

// The settings sections in their order, with their labels.
const std::vector<std::pair<std::string, std::string>>& sections();
// "En attente", "Erreur", "Conflit", "Synchronisé" for the four statuses.
std::string statusLabel(const std::string& status);
// The instant a stored date text denotes: ISO 8601 (its zone, or local time
// without one) or the local "yyyy-MM-dd HH:mm:ss"; invalid when it does not parse.
QDateTime instant(const std::string& text);
// The label of a cash and finance journal event.
std::string operationLabel(const Json& event);
// A write the local store refused during a background pass (a record past
// the store's size limit): the store cannot hold the failure itself, so it is
// kept in memory for the account and company and shown as one "error" item of
// kind "store" until a later pass ends without a refusal.
void noteRefusal(const BusinessApi& api, std::string text);
void clearRefusal(const BusinessApi& api);
std::string refusal(const BusinessApi& api);
// Items not synced first; within each group by the instant of their date,
// newest first (an unreadable date last). Stable.
void sortItems(std::vector<SyncItem>& items);

}  // namespace sync_overview

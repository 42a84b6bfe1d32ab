#pragma once
// The company settings kept per section while the service cannot be reached:
// the last copy that the service sent and a patch of the values typed since,
// sent once the section's online values show no change made elsewhere.
//
// SettingsSectionRecord: {"snapshot", "saved_at", "patch", "queued_at",
//                         "attempted_at", "synced_at", "error", "error_code"}
#include <exception>
#include <string>
#include <vector>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"

class OfflineSettings {
 public:
  // The sections that the synchronisation sends, in their order.
  static const std::vector<std::string>& sections();

  // A failure without an answer: an ApiFailure of status 0 whose message says
  // that the network is unavailable or the service too slow.
  static bool offline(const std::exception_ptr& failure);

  // "settings-v1|", the namespace key, "|" and the section.
  static std::string key(const BusinessApi& api, const std::string& section);
  // The record, an empty map when none is stored (or while signed out).
  static QCoro::Task<Json> read(BusinessApi api, std::string section);
  // Stores the record, then runs the sale preference hook. Nothing is stored
  // while signed out.
  static QCoro::Task<void> write(BusinessApi api, std::string section, Json record);

  // The section's data for the settings form.
  static QCoro::Task<Json> load(BusinessApi api, std::string section);
  // Saves the values typed in the form; data is the section as the form last
  // received it ("fields", "revision", "values"). Secret-like values go
  // straight to the service and are never stored.
  static QCoro::Task<Json> save(BusinessApi api, std::string section, Json data, Json values);
  // Drops the section's patch (takes the online copy afresh).
  static QCoro::Task<void> discard(BusinessApi api, std::string section);
  // Sends the waiting patches of every section that is not held.
  static QCoro::Task<void> sync(BusinessApi api);
  // Sends one record's patch after the check for online changes; gives the
  // record as written. To be called under the general lock.
  static QCoro::Task<Json> flush(BusinessApi api, std::string section, Json record);

  // What the form shows of a record; fails as checkAccess does.
  static Json view(const Json& record);
  // Fails with the stored refusal of a section refused to the account.
  static void checkAccess(const Json& record);
  // Loose equality of setting values: same text, or both among true, 1 and
  // "1", or both among false, 0 and "0".
  static bool same(const Json& a, const Json& b);
  // Whether a value of the named field may not be kept on this PC.
  static bool secretLike(const std::string& field, const Json& fields);
};

#pragma once
// The clinical record of one patient kept on this PC: the last copy that the
// service sent and at most one waiting draft of changes, sent as
// "clinic_save" before the record is downloaded again.
//
// ClinicRecord: {"snapshot", "saved_at", "pending" (the draft), "queued_at",
//                "attempted_at", "synced_at", "offline", "error", "error_code"}
// clinic index: "clinic-index|" + namespace key, the patient ids that have a
// record, in the order in which they were first stored.
#include <cstdint>
#include <string>
#include <vector>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"

class ClinicCache {
 public:
  ClinicCache(BusinessApi api, std::int64_t patientId);

  // "clinic-v1|", the namespace key, "|" and the patient id.
  std::string key() const;
  // The record, an empty map when none is stored (or while signed out).
  QCoro::Task<Json> read() const;
  // Stores the record and enters the patient in the clinic index.
  QCoro::Task<void> write(Json record) const;

  // Sends the waiting draft, downloads the record and stores it; answers the
  // stored record (the stored copy when the service cannot be reached).
  QCoro::Task<Json> load() const;
  // Queues the one draft of changes made on the given snapshot; answers it.
  QCoro::Task<Json> save(Json snapshot, Json changes) const;
  // Drops the waiting draft.
  QCoro::Task<void> discard() const;

  // The patient ids of the clinic index.
  static QCoro::Task<std::vector<std::int64_t>> registered(BusinessApi api);
  // Sends the waiting drafts of a clinic company, patient by patient.
  static QCoro::Task<void> syncPending(BusinessApi api);

  static std::string indexKey(const BusinessApi& api);

 private:
  BusinessApi api_;
  std::int64_t patientId_;
};

#pragma once
// The local journal of proformas of one account and company. A save from the
// proforma workspace is queued here and answered from its local copy; lists
// and details ask the service when they can and fall back on the stored
// documents; the queue is sent later, in order, with each save's own key.
//
// ProformaJournal: {"documents": {id text: document}, "queue": [ProformaQueueEntry],
//                   "links": {document id text: the service's reply to its save}}
// ProformaQueueEntry: {"document", "request", "receipt", "status" ("pending",
//                   "synced", "conflict"), "sent", "error"}
#include <string>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"

class OfflineProformas {
 public:
  // "proformas-v1|" and the namespace key.
  static std::string key(const BusinessApi& api);
  // The journal as stored, without the lock (an empty journal when none is
  // stored or while signed out).
  static QCoro::Task<Json> read(BusinessApi api);
  // Stores the journal; to be called under the general lock.
  static QCoro::Task<void> write(BusinessApi api, Json journal);
  // "proforma_save", "proforma_list" and "proforma_detail", under the general lock.
  static QCoro::Task<Json> handle(BusinessApi api, std::string action, Json request, business_api::Remote remote);
  // Sends the waiting saves in order; stops at a conflict or a failure.
  static QCoro::Task<void> sync(BusinessApi api);
  // Puts every conflict back to pending, then syncs.
  static QCoro::Task<void> retry(BusinessApi api);

  // The journal as it reads when nothing is stored.
  static Json empty();
  // Whether a failure of a save leaves it waiting (no answer, time-out, too
  // many requests, a server error) rather than refused.
  static bool passing(std::int64_t status);
};

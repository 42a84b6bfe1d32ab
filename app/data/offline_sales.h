#pragma once
// The queue of sales completed while the service cannot be reached, one per
// account and company, sent later as "sale_checkout" with the request key they
// were given; the general lock of the offline stores; and the local sale quote
// and payment check of the sale's offline path.
//
// Synced entries leave the queue's own record for history segments
// (record_archive), written once and kept decoded in memory: a new sale reads
// and writes only the entries in progress.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/core/async_lock.h"
#include "embedding/json.h"
#include "app/data/business_api.h"

// One queued sale: a string-keyed map, its fields in the order in which they
// appear over its life:
//   "request"        the frozen "sale_checkout" request with its "request_key"
//                    (marked "local_journal" and "offline_recorded_at" by the
//                    cash journal before it is queued)
//   "receipt"        the local receipt; after success the service's reply
//   "status"         "pending", "synced" or "conflict" (409, 422)
//   "queued_at"      UTC, ISO 8601 with milliseconds and "Z"
//   "attempted_at"   the latest send attempt, same form
//   "sent"           the request exactly as sent, fixed at the first attempt
//   "stock_lines"    the receipt's "lines" at the first attempt
//   "stock_snapshot" product id text -> {"revision", "quantity"} at the first
//                    attempt, for the products of "stock_lines"
//   "synced_at"      the moment of success
//   "error", "error_code"  the latest failure (removed on success)
using SaleQueueEntry = Json;

// Tells the screens of this process that a queued sale reached the service,
// so that a receipts list showing its local copy reloads. Carries the
// queue's key (OfflineSales::key) of the company whose sale went.
class OfflineSalesEvents : public QObject {
  Q_OBJECT
 public:
  static OfflineSalesEvents& instance();
 Q_SIGNALS:
  void sent(QString queueKey);
};

class OfflineSales {
 public:
  // "offline-sales|" + the namespace key; also the general lock's key.
  static std::string key(const BusinessApi& api);

  // The general lock: runs action (a callable giving a QCoro::Task) after
  // every earlier action with the same key has finished; gives its result or
  // throws its failure. Not re-entrant: under it use only the unlocked forms.
  template <typename Fn>
  static auto locked(BusinessApi api, Fn action) -> decltype(action()) {
    return locks().run(key(api), std::move(action));
  }

  // The whole queue (a JSON list of SaleQueueEntry) in the order the sales
  // were queued, its synced history included, read under the general lock.
  static QCoro::Task<Json> read(BusinessApi api);
  // The queue's own record without the lock: every pending and conflict
  // entry and the synced entries not yet moved to the history; an empty list
  // while signed out or when nothing is stored.
  static QCoro::Task<Json> _read(BusinessApi api);
  // Moves the list's synced entries into a new history segment (its index
  // "offline-sales|<namespace key>|archive" written) once
  // record_archive::kBatch of them wait, and drops history segments past the
  // retention; only under the general lock, and the caller then writes the
  // list. True when entries moved.
  static QCoro::Task<bool> archive(BusinessApi api, Json* list);
  // Stores the list (synced entries beyond the cash journal's retention
  // dropped first); only under the general lock. Signed out: ApiFailure 0.
  static QCoro::Task<void> write(BusinessApi api, Json list);

  // Records an offline sale: the cash journal attaches it first (outside the
  // general lock), then it is queued once per request key.
  static QCoro::Task<void> enqueue(BusinessApi api, Json request, Json receipt);
  // The queue step of enqueue alone, under the general lock: the cash
  // journal's replay queues a sale it holds whose entry a crash cut off.
  static QCoro::Task<void> queueJournaled(BusinessApi api, Json request, Json receipt);

  // The catalogue that the first attempts of a run of passes take their stock
  // snapshots from, read once (the cash journal's replay sends its sales one
  // pass each).
  struct SnapshotCatalogue;
  static std::shared_ptr<SnapshotCatalogue> snapshotCatalogue();

  struct SyncOptions {
    // Also send the sales that the cash journal recorded (its replay).
    bool journal = false;
    // Send only the entry of this request key (a conflict entry too).
    std::optional<std::string> onlyKey;
    // Added to "sent" as "offline_register_id" when the first attempt fixes it.
    std::optional<std::int64_t> registerId;
    // Shared by the passes of one run; none: the pass reads its own.
    std::shared_ptr<SnapshotCatalogue> catalogue;
    // With onlyKey: set to that entry as the pass left it (null when the
    // queue has none), so that the caller need not read the queue again.
    std::shared_ptr<Json> outcome;
  };
  // Sends the queue's waiting sales, under the general lock.
  static QCoro::Task<void> sync(BusinessApi api, SyncOptions options);
  static QCoro::Task<void> sync(BusinessApi api);

  // One sale of a run that the cash journal replays.
  struct JournalSale {
    std::string key;
    // The journal's copies, queued again under the same key when a crash
    // between the journal's write and the queue's cut the entry off.
    Json request;
    Json receipt;
    std::optional<std::int64_t> registerId;
  };
  // Sends the journal's sales in their order under one hold of the general
  // lock, the queue read once and written twice for the whole run (what the
  // first attempts send, then the outcomes): a crash in between resends only
  // sales whose request key and body were already stored. Stops at the first
  // failure. Gives each sale's entry as the run left it, a null entry for
  // the sales after a failure. The catalogue (see snapshotCatalogue) also
  // keeps the queue as the run wrote it, so that the next run of the same
  // pass decodes it again only when someone else wrote it meanwhile.
  static QCoro::Task<std::vector<Json>> syncJournaled(BusinessApi api, std::vector<JournalSale> sales,
                                                      std::shared_ptr<SnapshotCatalogue> pass);

  // The products with the quantities of the local sales that the catalogue
  // does not show yet taken off their available stock. Takes the general lock.
  static QCoro::Task<Json> adjusted(BusinessApi api, Json products);

  // The general lock's table.
  static AsyncLock& locks();
};

namespace offline_sales {

// Prices a basket from the downloaded catalogue settings and refuses what the
// service would refuse (ApiFailure). request is the "sale_quote" payload.
Json localSaleQuote(const std::vector<BasketLine>& lines, const Json& settings, const Json& request,
                    const std::string& companyName, bool nonCash);

// Checks the payment received for a sale made offline (ApiFailure).
void validateLocalReceivedPayment(const Json& request, const Json& quote, bool nonCash, bool allowCredit = false);

}  // namespace offline_sales

#pragma once
// The cash-register and finance journal of one account and company: the
// record through which the register keeps working while the service cannot
// be reached, its lock, the road of the seven cash and finance actions, the
// attachment of local sales and the replay.
//
// Every operation reads the record from the host's store and writes it back
// whole; the synced events that no local answer counts any more leave it for
// history segments (record_archive), which are written once and kept decoded
// in memory, so that the record holds the work in progress and stays small;
// the pages of a finance gathering are kept in page sets of their own (see
// kPagesMember).
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QDateTime>

#include "app/core/async_lock.h"
#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/record_archive.h"

// What the journal's road carries into a local answer (after the service was
// asked or skipped).
struct OfflineRoad {
  // The journal record read under the journal lock; a local answer changes it
  // and writes it itself (OfflineOperations::write).
  Json record;
  // Copy of the caller's parameters ("request_key" added for "cash_open").
  Json params;
  // Computed from the parameters as the caller gave them.
  std::string queryKey;
  // Local mode held (a pending event, or connection state -1).
  bool local = false;
  // The service was asked and gave no answer (ApiFailure status 0).
  bool attempted = false;
  // Sends the action through BusinessApi::callRemote.
  std::function<QCoro::Task<Json>(Json params)> remote;
};

class OfflineOperations {
 public:
  // The road of "cash_register_status", "cash_register_history", "cash_open",
  // "cash_status", "cash_close", "finance_list" and "finance_save", under the
  // journal lock (a gathering of finance pages downloads them without it).
  // params come without "_sync_operations"; remote sends the action through
  // BusinessApi::callRemote.
  static QCoro::Task<Json> handle(BusinessApi api, std::string action, Json params, business_api::Remote remote);

  // Runs body (a callable giving a QCoro::Task) once every earlier call with
  // the same lock key has finished; gives its result or throws its failure.
  // Not re-entrant: a body never calls an operation that takes this lock.
  template <typename Fn>
  static auto locked(BusinessApi api, Fn body) -> decltype(body()) {
    return locks().run(key(api), std::move(body));
  }

  // "operations-v1|" followed by the namespace key.
  static std::string key(const BusinessApi& api);
  // The stored record decoded afresh, without the lock; the empty record when
  // nothing is stored or while signed out. A stored value that is not a JSON
  // object throws std::runtime_error; store failures pass as ChannelError.
  static QCoro::Task<Json> read(BusinessApi api);
  // Stores the whole record (old synced work beyond the retention window
  // dropped first). Signed out: ApiFailure 0.
  static QCoro::Task<void> write(BusinessApi api, Json record);
  // The record as it reads when nothing is stored.
  static Json emptyRecord();
  // The synced events that the record's history segments hold ("archive":
  // their ids, in order), oldest segment first. The record itself keeps every
  // pending and conflict event and every event a local answer still counts.
  static QCoro::Task<Json> history(BusinessApi api, Json record);

  // True when the status of any event is not "synced".
  static bool pending(const Json& record);
  // A copy of the register named by "current", or null.
  static Json current(const Json& record);
  // True when the record has a pending event or the connection state is -1.
  static QCoro::Task<bool> localActive(BusinessApi api);
  // The PC's local date and time, "yyyy-MM-dd HH:mm:ss".
  static std::string now();
  // The action, "|" and the parameters' JSON text with top-level keys sorted.
  static std::string queryKey(const std::string& action, const Json& params);

  // Attaches a sale made on this PC to the journal (once per request key),
  // after the register and credit checks; gives the request marked with
  // "local_journal" true and "offline_recorded_at", which the sales queue
  // stores. Failures are ApiFailures; nothing is written then.
  static QCoro::Task<Json> attachSale(BusinessApi api, Json request, Json receipt);

  // Replays the waiting events in order, under the journal lock.
  static QCoro::Task<void> sync(BusinessApi api);
  // Puts every "conflict" event back to "pending".
  static QCoro::Task<void> retry(BusinessApi api);

  // The local cash report answer of one register (a copy of its record).
  static Json report(const Json& record, const Json& registerRecord, const BusinessApi& api);
  // A downloaded finance list with the journal's unsent finance work laid over it.
  static Json financeView(const Json& record, const Json& query, const Json& list);
  // A list built from every downloaded page of the query's kind, or null.
  static Json cachedFinance(const Json& cache, const Json& query);

  // The journal's lock table (one FIFO lock per record key).
  static AsyncLock& locks();
};

namespace offline_operations {

// A "finance_list" page request holding this member (a row count) asks the
// journal for the pages that follow as well, in one answer, so that the
// record is read and stored once for all of them: it pages on from "offset"
// while a page says "more" and holds rows, until more rows than that count
// are gathered, and answers the rows of all those pages with the last page's
// other members ("more" among them). The member is never sent on; without
// the journal the service answers one page, so the caller keeps paging while
// "more" is true.
inline constexpr const char* kGatherRows = "_gather_rows";

// Synced events of a closed register (or of none) and cached replies older
// than this are dropped from the record, so that it stays within the store's
// value limit.
inline constexpr int kRetentionDays = 30;

// The replay sends the journal's sales by runs of up to this many, with each
// record written once per run rather than once per sale (as many as a
// history segment holds, so that the queue's synced entries leave at the
// start of the next run).
inline constexpr std::size_t kReplayBatch = record_archive::kBatch;

// An event's key as the history segments index it.
std::string eventKey(const Json& event);
// The record's history segments, decoded once per process.
QCoro::Task<std::vector<std::shared_ptr<const record_archive::Segment>>> archived(BusinessApi api,
                                                                                   std::vector<std::string> ids);
// Moves the synced events that no local answer counts any more (a finance
// change seen by every kept reply, an event of a known register seen by its
// downloaded state) into a new history segment once record_archive::kBatch of
// them wait; the caller writes the record. True when events moved.
QCoro::Task<bool> archive(BusinessApi api, Json* record);

// Drops what the retention window lets go: "synced" events of a closed
// register or of none, recorded more than kRetentionDays before `now` and left
// out of every cached reply that is kept; cached replies not refreshed within
// the window; and the keys of dropped events from the "seen" lists. Nothing
// pending or in conflict, and nothing of an open register, is dropped.
Json prune(Json record, const QDateTime& now);

// The credit check of a local sale on credit (ApiFailure 422).
void validateLocalCredit(const Json& receipt, const Json& client, const Json& events);

// Raised as each replay starts and as it ends, under the journal lock: odd
// while one runs.
long long& replays();

// A gathering keeps its pages beside the record, in a page set of their own:
// one stored value (under pagesKey and pagesId) written once and never
// changed while a record names it, so that a gathering stores its pages once
// and the record stays small. The record's cache keeps each such page as a
// stub holding only the set's id (kPagesMember), "_journal_seen" and
// "_journal_at". "page_sets" lists the ids of every set that may be in the
// store: those the record names, and those it no longer names until they are
// known cleared. A set is read only when the journal answers from its pages.
inline constexpr const char* kPagesMember = "_journal_pages";
std::string pagesKey(const std::string& base, const std::string& id);
// The id of the set a gathering writes beside this record (as read): derived
// from the sets it lists, so that a set written by a gathering whose record
// was never stored (the program killed between the two writes) is found again
// from the record still stored. No set the record lists has that id.
std::string pagesId(const std::string& base, const Json& record);
// The record read under the journal lock. The first such read of a journal in
// this process clears the sets that a program stopped between two writes left
// behind: those the record lists without naming them, and the one its next
// gathering would write. No gathering of this process runs then.
QCoro::Task<Json> readHeld(BusinessApi api);
// Fills the stubs of the record's cache whose query is of that kind (every
// stub when kind is empty) with their pages. A stub whose set is gone or
// unreadable leaves the cache, as a page never downloaded.
QCoro::Task<void> withPages(BusinessApi api, Json* record, std::string kind);
// Before the record is stored: every filled page of a set back to its stub,
// and "page_sets" to the ids named, then those no longer named that are not
// in `cleared` (the ids whose sets this process has cleared).
struct DetachedPages {
  // Listed, not named: cleared once the record is stored (again for those in
  // `cleared`, in case another store was in use then).
  std::vector<std::string> clear;
  std::vector<std::string> left;  // in `cleared`, no longer listed
};
DetachedPages detachPages(Json& record, const std::set<std::string>& cleared);
// The ids of this journal's sets that this process has cleared while the
// stored record still lists them.
std::set<std::string>& clearedPages(const std::string& base);

// Local answers of the journal's road, step 5: "finance_list" and "finance_save" ...
QCoro::Task<Json> answerFinance(BusinessApi api, std::string action, std::shared_ptr<OfflineRoad> road);
// "finance_list" asked with kGatherRows: the pages from the request's offset
// on, each asked and kept as a page of its own would be, with the record
// written once at the end. The pages are downloaded without the journal
// lock, which is taken only to keep them in the record as it is then. A
// gathering the local store cannot keep is answered all the same, without
// keeping its pages.
QCoro::Task<Json> gatherFinance(BusinessApi api, Json params, business_api::Remote remote);
// ... and "cash_register_status", "cash_register_history", "cash_open", "cash_status", "cash_close".
QCoro::Task<Json> answerCash(BusinessApi api, std::string action, std::shared_ptr<OfflineRoad> road);

}  // namespace offline_operations

/*
 * Answers proforma requests from one journal record, so that work goes on while the service cannot
 * be reached. A save that brings a local receipt goes into the queue and its copy among the
 * documents; the queue pass later sends it and, once no save of that document waits, replaces the
 * copy with the service's reply. Links tie a document's id to that reply, so later saves and
 * details find the right record. Each operation reads the whole journal, changes it in memory and
 * writes it whole, so the functions named Unlocked rely on a caller that holds the general lock.
 */
#include "app/data/offline_proformas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <unordered_set>

#include "app/core/app_clock.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/general_lock.h"
#include "app/data/store_keys.h"
#include "app/data/store_record.h"

using store_record::idText;
using store_record::isTrue;
using store_record::member;

namespace {

const char* const kSignedOut = "Reconnectez le compte avant de conserver un proforma.";
const char* const kNotDownloaded = "Ce proforma n’a pas été téléchargé sur cet ordinateur.";
constexpr std::size_t kLocalPage = 100;

// An api without a connection state counts as online, so the call is then attempted.
bool offlineNow(const BusinessApi& api) {
  ConnectionState* state = api.connection();
  return state && state->value() == -1;
}

std::size_t offsetOf(const Json& request) {
  double offset = business_api::number(member(request, "offset"));
  // Written as a negated comparison so that NaN gives 0 too, as -5 does. The cap below keeps the
  // cast to an integer defined: 5e12 becomes 1e9.
  if (!(offset > 0)) return 0;
  return offset > 1e9 ? static_cast<std::size_t>(1e9) : static_cast<std::size_t>(offset);
}

// An empty needle is found in any haystack, so a request without a search keeps every document.
// The exact session is compared as written, without the search key's folding.
bool matches(const Json& document, const Json& request) {
  const std::string session = catalog_cache::textOf(member(document, "session"));
  const std::string haystack =
      catalog_cache::searchKey(session + " " + catalog_cache::textOf(member(document, "client_name")));
  const std::string needle = catalog_cache::searchKey(catalog_cache::textOf(member(request, "search")));
  if (haystack.find(needle) == std::string::npos) return false;
  const std::string exact = catalog_cache::textOf(member(request, "exact_session"));
  return exact.empty() || session == exact;
}

// A stored document as a list row: its "id" is the record id.
Json asRow(const Json& document) {
  Json row = document;
  row["id"] = member(document, "record_id");
  return row;
}

// The record id of a save's local copy: the request's own when it names a
// record, else a new negative one (minus the microseconds of now, moved on
// while it would meet another stored document).
Json localRecordId(const Json& request, const Json& documents) {
  const Json& given = member(request, "record_id");
  double n = business_api::number(given);
  // Zero and anything that does not read as a finite number mean a new record. A numeric id is
  // kept as it is, while an id given as text becomes an integer when it is whole: "42" gives 42.
  // The 9.2e18 bound keeps the cast within 64 bits.
  if (std::isfinite(n) && n != 0) {
    if (given.is_number()) return given;
    if (n == std::trunc(n) && std::fabs(n) < 9.2e18) return static_cast<std::int64_t>(n);
    return given;
  }
  // The sign marks the id as local: syncUnlocked sends a negative id as 0. A clock at or before
  // the epoch would give no negative number, hence the -1 below.
  std::int64_t id = -app_clock::nowMicros();
  if (id >= 0) id = -1;
  while (documents.contains(std::to_string(id))) --id;
  return id;
}

std::string localSession(const Json& recordId) {
  // The sign is dropped, so record -1700 reads LOCAL-1700. Beyond 9.2e18 the integer cast would be
  // undefined, and the number is formatted as a quantity instead.
  double n = std::fabs(std::trunc(business_api::number(recordId)));
  std::string digits = n < 9.2e18 ? std::to_string(static_cast<long long>(n)) : business_api::quantity(n);
  return "LOCAL-" + digits;
}

// The documents must not hold the new copy yet, since a new id is chosen against them. A session
// already on the receipt stays.
Json localCopy(const Json& receipt, const Json& request, const Json& documents) {
  Json copy = receipt;
  copy["record_id"] = localRecordId(request, documents);
  const Json& session = member(receipt, "session");
  if (session.is_null() || (session.is_string() && session.get<std::string>().empty())) {
    copy["session"] = localSession(copy["record_id"]);
  }
  // This flag makes the copy win over the service's version in lists and details until
  // syncUnlocked replaces the document.
  copy["offline"] = true;
  copy["sync_status"] = "pending";
  return copy;
}

// Parts that are absent or of the wrong type become empty and the others stay, so the code below
// can index all three without checking.
Json normalised(Json journal) {
  if (!journal.is_object()) journal = Json::object();
  if (!journal["documents"].is_object()) journal["documents"] = Json::object();
  if (!journal["queue"].is_array()) journal["queue"] = Json::array();
  if (!journal["links"].is_object()) journal["links"] = Json::object();
  return journal;
}

// The ids under which the service may still list a document that waits here
// as a local version: the local id itself and the record that an earlier send
// of that document made. The list shows the local version alone.
std::unordered_set<std::string> waitingLocally(const Json& journal) {
  // If document -17 waits and an earlier save of it made record 42, both "-17" and "42" are in the
  // set.
  std::unordered_set<std::string> ids;
  for (const auto& [docId, document] : journal["documents"].items()) {
    if (!isTrue(document, "offline")) continue;
    ids.insert(docId);
    const Json& link = member(journal["links"], docId.c_str());
    if (link.is_object() && link.contains("record_id")) ids.insert(idText(link["record_id"]));
  }
  return ids;
}

// The local answer of a list or detail that the service did not answer.
Json localAnswer(const std::string& action, const Json& journal, const std::string& id, const Json& request) {
  const Json& documents = journal["documents"];
  if (action == "proforma_detail") {
    const Json& stored = member(documents, id.c_str());
    // A document known only from a list has no lines, so it cannot answer for a detail.
    if (stored.is_object() && member(stored, "lines").is_array()) {
      Json copy = stored;
      copy["local_copy"] = true;
      return copy;
    }
    throw ApiFailure(kNotDownloaded, 0);
  }
  const std::unordered_set<std::string> waiting = waitingLocally(journal);
  Json found = Json::array();
  for (const auto& [docId, document] : documents.items()) {
    if (!isTrue(document, "offline") && waiting.count(docId)) continue;
    if (matches(document, request)) found.push_back(asRow(document));
  }
  // With 250 matches, offset 100 gives 100 rows and more is true (250 > 200); offset 200 gives the
  // last 50 and more is false.
  const std::size_t offset = offsetOf(request);
  Json rows = Json::array();
  for (std::size_t i = offset; i < found.size() && rows.size() < kLocalPage; ++i) rows.push_back(found[i]);
  Json answer = Json::object();
  answer["rows"] = std::move(rows);
  answer["more"] = found.size() > offset + kLocalPage;
  answer["local_copy"] = true;
  return answer;
}

QCoro::Task<Json> handleUnlocked(BusinessApi api, std::string action, Json request, business_api::Remote remote) {
  Json journal = co_await OfflineProformas::read(api);
  // The local receipt is only for this function: it is removed from what is sent or queued, and
  // read below from the untouched request.
  Json working = request.is_object() ? request : Json::object();
  working.erase("_local_receipt");
  std::string id = idText(member(working, "record_id"));
  Json& documents = journal["documents"];

  // Once a local document has been replaced by the service's record, its old id is gone from the
  // documents. The link leads a screen that still holds that id to the record.
  if (action == "proforma_detail" && !documents.contains(id)) {
    const Json& link = member(journal["links"], id.c_str());
    if (link.is_object() && link.contains("record_id")) {
      working["record_id"] = link["record_id"];
      id = idText(link["record_id"]);
    }
  }

  if (action == "proforma_save") {
    const Json& receipt = member(request, "_local_receipt");
    // Without a local receipt the save goes straight to the service: nothing is queued and a
    // failure reaches the caller.
    if (!receipt.is_object()) co_return co_await remote(working);
    const Json& requestKey = member(working, "request_key");
    const bool keyed = !requestKey.is_null() && !(requestKey.is_string() && requestKey.get<std::string>().empty());
    if (keyed) {
      // A save repeated under the same key gets the first one's receipt, whatever its status, and
      // is not queued twice. A save without a key is always queued.
      for (const Json& entry : journal["queue"]) {
        if (member(member(entry, "request"), "request_key") == requestKey) co_return member(entry, "receipt");
      }
    }
    Json copy = localCopy(receipt, working, documents);
    const std::string documentId = idText(copy["record_id"]);
    Json entry = Json::object();
    entry["document"] = documentId;
    entry["request"] = working;
    entry["receipt"] = copy;
    entry["status"] = "pending";
    // Two saves of one document make two queue entries but one stored document, which shows the
    // latest.
    journal["queue"].push_back(std::move(entry));
    documents[documentId] = copy;
    co_await OfflineProformas::write(api, std::move(journal));
    co_return copy;
  }

  const Json stored = member(documents, id.c_str());
  // A waiting local version answers even online, because the service does not have its changes
  // yet.
  if (action == "proforma_detail" && !stored.is_null() && (isTrue(stored, "offline") || offlineNow(api))) {
    co_return stored;
  }

  Json reply;
  std::exception_ptr failure;
  try {
    // Status 0 sends a known lack of connection down the same path as a call that got no answer.
    if (offlineNow(api)) throw ApiFailure("Connexion Internet indisponible.", 0);
    reply = co_await remote(working);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Only a failure without an answer turns into the local answer.
    if (store_record::apiStatus(failure) != std::optional<std::int64_t>(0)) std::rethrow_exception(failure);
    co_return localAnswer(action, journal, id, working);
  }

  if (action == "proforma_detail") {
    // Stored whole, with its lines, so that this detail can be shown offline later.
    documents[id] = reply;
    co_await OfflineProformas::write(api, std::move(journal));
    co_return reply;
  }

  // The list: the downloaded rows refresh the stored documents, except those
  // that wait as a local version.
  const Json rows = member(reply, "rows").is_array() ? reply["rows"] : Json::array();
  for (const Json& row : rows) {
    const std::string rowId = idText(member(row, "id"));
    Json& document = documents[rowId];
    if (isTrue(document, "offline")) continue;
    if (!document.is_object()) document = Json::object();
    if (row.is_object()) {
      // Merged field by field: replacing the document would lose the lines that an earlier detail
      // brought.
      for (const auto& [name, value] : row.items()) document[name] = value;
    }
    document["record_id"] = member(row, "id");
  }
  const std::size_t offset = offsetOf(working);
  Json answer = reply.is_object() ? reply : Json::object();
  // Counts the service's rows, not those shown: 50 rows at offset 100 give 150 even when two are
  // hidden behind local versions. Otherwise the next page would repeat rows or skip some.
  answer["next_offset"] = static_cast<std::int64_t>(offset + rows.size());
  Json shown = Json::array();
  // Local versions come with the first page only, or they would show again on each page.
  if (offset == 0) {
    for (const auto& [docId, document] : documents.items()) {
      if (isTrue(document, "offline") && matches(document, working)) shown.push_back(asRow(document));
    }
  }
  const std::unordered_set<std::string> waiting = waitingLocally(journal);
  for (const Json& row : rows) {
    if (!waiting.count(idText(member(row, "id")))) shown.push_back(row);
  }
  answer["rows"] = std::move(shown);
  co_await OfflineProformas::write(api, std::move(journal));
  co_return answer;
}

// Sends one save at a time and writes the journal before and after each send. If the program stops
// between the send and the second write, the next pass repeats the same stored body.
QCoro::Task<void> syncUnlocked(BusinessApi api) {
  Json journal = co_await OfflineProformas::read(api);
  Json& queue = journal["queue"];
  for (std::size_t index = 0; index < queue.size(); ++index) {
    Json& entry = queue[index];
    const std::string status = catalog_cache::textOf(member(entry, "status"));
    if (status == "synced") continue;
    // Later saves wait behind a refused one until it is retried.
    if (status == "conflict") break;
    const std::string documentId = catalog_cache::textOf(member(entry, "document"));

    // The body is fixed once, at the first attempt, and later attempts reuse it. It cannot be
    // fixed when the save is queued, because the record id and revision may come from an earlier
    // save still waiting: after the first save of -17 made record 42, the second is sent for 42
    // with that reply's revision.
    if (!member(entry, "sent").is_object()) {
      Json sent = store_record::objectOf(entry, "request");
      const Json& link = member(journal["links"], documentId.c_str());
      if (link.is_object()) {
        // An earlier save of this document already made the service's record.
        sent["record_id"] = member(link, "record_id");
        sent["revision"] = member(link, "revision");
      } else if (business_api::number(member(sent, "record_id")) < 0) {
        sent["record_id"] = 0;
        sent["revision"] = "";
      }
      entry["sent"] = std::move(sent);
      co_await OfflineProformas::write(api, journal);
    }

    Json body = queue[index]["sent"];
    // Set on a copy, so the flag is not stored with the fixed body.
    body["_sync_proforma"] = true;
    Json reply;
    std::exception_ptr failure;
    try {
      reply = co_await api.call("proforma_save", std::move(body));
    } catch (...) {
      // The failure is handled after the block because a coroutine cannot await the journal's
      // write inside a catch.
      failure = std::current_exception();
    }

    Json& done = queue[index];
    Json& documents = journal["documents"];
    if (failure) {
      std::optional<std::int64_t> code = store_record::apiStatus(failure);
      // A 503 or a failure without a status leaves the save pending; a 409 makes it a conflict.
      // Either way the pass ends here, so no later save overtakes this one.
      const std::string next = code && !OfflineProformas::passing(*code) ? "conflict" : "pending";
      const std::string text = store_record::failureText(failure);
      done["error"] = text;
      done["status"] = next;
      if (documents.contains(documentId) && documents[documentId].is_object()) {
        documents[documentId]["sync_error"] = text;
        documents[documentId]["sync_status"] = next;
      }
      co_await OfflineProformas::write(api, std::move(journal));
      co_return;
    }

    // Set before the search below, which would otherwise find this entry itself still waiting.
    done["status"] = "synced";
    done.erase("error");
    journal["links"][documentId] = reply;
    bool waiting = false;
    for (const Json& other : queue) {
      if (catalog_cache::textOf(member(other, "document")) == documentId &&
          catalog_cache::textOf(member(other, "status")) != "synced") {
        waiting = true;
        break;
      }
    }
    const Json& serviceId = member(reply, "record_id");
    // While another save of the document waits, the local version stays, as it holds newer
    // changes. Otherwise the reply takes its place under the service's id; for a document that
    // already had that id, this replaces the copy and its offline flag.
    if (!waiting && !serviceId.is_null()) {
      documents.erase(documentId);
      documents[idText(serviceId)] = reply;
    }
    co_await OfflineProformas::write(api, journal);
  }
}

QCoro::Task<void> reopenConflicts(BusinessApi api) {
  Json journal = co_await OfflineProformas::read(api);
  bool changed = false;
  for (Json& entry : journal["queue"]) {
    if (member(entry, "status") == "conflict") {
      // Only the status changes: the fixed body stays, so the retry sends the same one.
      entry["status"] = "pending";
      changed = true;
    }
  }
  if (changed) co_await OfflineProformas::write(api, std::move(journal));
}

}  // namespace

std::string OfflineProformas::key(const BusinessApi& api) { return store_keys::of(store_keys::kProformas, api); }

Json OfflineProformas::empty() { return normalised(Json::object()); }

bool OfflineProformas::passing(std::int64_t status) {
  return status == 0 || status == 408 || status == 429 || (status >= 500 && status <= 599);
}

QCoro::Task<Json> OfflineProformas::read(BusinessApi api) {
  if (api.identity().empty()) co_return empty();
  std::optional<Json> stored = co_await store_record::readObject(key(api), "Journal local des proformas illisible.");
  co_return normalised(stored ? std::move(*stored) : Json::object());
}

QCoro::Task<void> OfflineProformas::write(BusinessApi api, Json journal) {
  // Signed out, a read gives an empty journal but a write fails, so a save is not reported as kept
  // when it is not.
  if (api.identity().empty()) throw ApiFailure(kSignedOut, 0);
  co_await store_record::writeObject(key(api), std::move(journal));
}

QCoro::Task<Json> OfflineProformas::handle(BusinessApi api, std::string action, Json request,
                                           business_api::Remote remote) {
  // The lock spans the call to the service too: a save made meanwhile would be lost when the
  // journal read before the call is written back.
  return general_lock::locked(
      api, [api, action, request, remote]() { return handleUnlocked(api, action, request, remote); });
}

QCoro::Task<void> OfflineProformas::sync(BusinessApi api) {
  return general_lock::locked(api, [api]() { return syncUnlocked(api); });
}

QCoro::Task<void> OfflineProformas::retry(BusinessApi api) {
  {
    // The inner block releases the lock before sync, which takes it itself, so sync does not wait
    // for its own caller.
    AsyncLock::Guard held = co_await general_lock::acquire(api);
    co_await reopenConflicts(api);
  }
  co_await sync(api);
}

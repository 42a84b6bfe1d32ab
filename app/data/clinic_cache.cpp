/*
 * Keeps one record per patient in the local store and settles it with the service. load sends a
 * waiting draft first and then downloads the snapshot, storing the record after each step, so a
 * failed download does not undo a draft already sent. save builds that draft and refuses while
 * another one waits. load, save and discard hand their work to general_lock::locked, while read
 * and write can be called directly. write also lists the patient in an index, which syncPending
 * walks to send waiting drafts without a patient page being open.
 */
#include "app/data/clinic_cache.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/general_lock.h"
#include "app/data/offline_settings.h"
#include "app/data/store_keys.h"
#include "app/data/store_record.h"

using store_record::member;

namespace {

const char* const kSignedOut = "Reconnectez-vous avant de conserver un dossier.";
const char* const kDraftWaiting = "Synchronisez ou retirez le brouillon précédent avant une autre modification.";
const char* const kOfflineKept = "Hors ligne · dossier enregistré";

// An empty object counts as no draft.
bool hasDraft(const Json& record) {
  const Json& draft = member(record, "pending");
  return draft.is_object() && !draft.empty();
}

QCoro::Task<Json> loadUnlocked(BusinessApi api, std::int64_t patientId) {
  const ClinicCache cache(api, patientId);
  Json record = co_await cache.read();
  std::exception_ptr failure;
  // A draft refused with 422 is final: it waits, shown with the service's
  // text, until the user removes it, and is not sent again.
  const bool refused = hasDraft(record) && business_api::number(member(record, "error_code")) == 422;
  try {
    if (hasDraft(record) && !refused) {
      // Set before the call, so the record stored after a failure carries the time of the attempt
      // too.
      record["attempted_at"] = store_record::isoNow();
      // A copy is sent; the draft stays in the record until the service has accepted it.
      Json draft = record["pending"];
      co_await api.call("clinic_save", std::move(draft));
      record.erase("pending");
      record["synced_at"] = store_record::isoNow();
      record.erase("error_code");
      record.erase("error");
      // Stored before the download starts: if clinic_get then fails, the draft is already gone
      // from the store and is not sent a second time.
      co_await cache.write(record);
    }
    Json params = Json::object();
    params["patient_id"] = patientId;
    Json reply = co_await api.call("clinic_get", std::move(params));
    record["snapshot"] = std::move(reply);
    record["saved_at"] = store_record::isoNow();
    record.erase("offline");
    // A refused draft keeps its error even though the download itself succeeded.
    if (!refused) {
      record.erase("error");
      record.erase("error_code");
    }
    co_await cache.write(record);
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the failure is kept and dealt with
    // below, where the record can be written.
    failure = std::current_exception();
  }
  if (!failure) co_return record;

  std::optional<std::int64_t> status = store_record::apiStatus(failure);
  if (status && (*status == 401 || *status == 403 || *status == 404)) {
    // The downloaded copy goes; the practitioner's unsent changes stay,
    // marked refused, until they are sent again or discarded.
    Json kept = Json::object();
    if (hasDraft(record)) {
      for (const char* name : {"pending", "queued_at", "attempted_at"}) {
        if (record.contains(name)) kept[name] = record[name];
      }
      kept["error"] = store_record::failureText(failure);
      kept["error_code"] = *status;
    }
    co_await cache.write(std::move(kept));
    std::rethrow_exception(failure);
  }
  // Without a downloaded copy there is nothing to show in place of the answer, so the failure goes
  // to the caller and the store stays as it was.
  if (!member(record, "snapshot").is_object()) std::rethrow_exception(failure);
  record["offline"] = true;
  if (!refused) {  // the refusal stays the draft's error
    record["error_code"] = store_record::failureCode(failure);
    record["error"] = OfflineSettings::offline(failure) ? std::string(kOfflineKept) : store_record::failureText(failure);
  }
  co_await cache.write(record);
  co_return record;
}

QCoro::Task<Json> saveUnlocked(BusinessApi api, std::int64_t patientId, Json snapshot, Json changes) {
  const ClinicCache cache(api, patientId);
  Json record = co_await cache.read();
  if (hasDraft(record)) throw ApiFailure(kDraftWaiting, 0);
  // Changes that are not an object give a draft with only the three members below. These are set
  // last, so they replace members of the same name in the changes.
  Json draft = changes.is_object() ? std::move(changes) : Json::object();
  draft["patient_id"] = patientId;
  draft["revision"] = member(snapshot, "revision");
  // The key is stored inside the draft, so each resend of that draft carries the same key.
  draft["request_key"] = business_api::requestKey("clinic");
  // The record is rebuilt rather than edited: of the old one only saved_at survives, and earlier
  // errors and offline marks disappear.
  Json fresh = Json::object();
  if (record.contains("saved_at")) fresh["saved_at"] = record["saved_at"];
  fresh["snapshot"] = std::move(snapshot);
  fresh["pending"] = draft;
  fresh["queued_at"] = store_record::isoNow();
  co_await cache.write(std::move(fresh));
  co_return draft;
}

QCoro::Task<void> discardUnlocked(BusinessApi api, std::int64_t patientId) {
  const ClinicCache cache(api, patientId);
  Json record = co_await cache.read();
  record.erase("pending");
  record.erase("error");
  record.erase("error_code");
  co_await cache.write(std::move(record));
}

QCoro::Task<Json> readIndex(BusinessApi api) {
  std::optional<std::string> text = co_await local_store::read(ClinicCache::indexKey(api));
  if (!text) co_return Json::array();
  Json list = Json::parse(*text, nullptr, false);
  // Failing is preferred to starting from an empty list, which the next write would store over the
  // patients already listed.
  if (list.is_discarded() || !list.is_array()) throw FormatError("Liste locale des dossiers illisible.");
  co_return list;
}

}  // namespace

ClinicCache::ClinicCache(BusinessApi api, std::int64_t patientId) : api_(std::move(api)), patientId_(patientId) {}

std::string ClinicCache::key() const {
  return store_keys::of(store_keys::kClinic, api_, std::to_string(patientId_));
}

std::string ClinicCache::indexKey(const BusinessApi& api) { return store_keys::of(store_keys::kClinicIndex, api); }

QCoro::Task<Json> ClinicCache::read() const {
  // Copies and the key are taken before the first suspension, so the rest of the coroutine no
  // longer needs this object.
  BusinessApi api = api_;
  const std::string recordKey = key();
  if (api.identity().empty()) co_return Json::object();
  std::optional<Json> stored = co_await store_record::readObject(recordKey, "Dossier local illisible.");
  co_return stored ? std::move(*stored) : Json::object();
}

QCoro::Task<void> ClinicCache::write(Json record) const {
  BusinessApi api = api_;
  const std::int64_t patientId = patientId_;
  const std::string recordKey = key();
  // Unlike read, which answers an empty record while signed out, a write fails, so the caller
  // learns that nothing was kept.
  if (api.identity().empty()) throw ApiFailure(kSignedOut, 0);
  Json index = co_await readIndex(api);
  bool known = false;
  for (const Json& id : index) {
    if (business_api::number(id) == static_cast<double>(patientId)) known = true;
  }
  // The index is written before the record. If the second write fails, a listed patient without a
  // record is simply skipped by syncPending; in the other order, a stored draft could be left that
  // syncPending never finds.
  if (!known) {
    index.push_back(patientId);
    co_await local_store::write(indexKey(api), index.dump());
  }
  co_await store_record::writeObject(recordKey, std::move(record));
}

QCoro::Task<Json> ClinicCache::load() const {
  BusinessApi api = api_;
  const std::int64_t patientId = patientId_;
  return general_lock::locked(api, [api, patientId]() { return loadUnlocked(api, patientId); });
}

QCoro::Task<Json> ClinicCache::save(Json snapshot, Json changes) const {
  BusinessApi api = api_;
  const std::int64_t patientId = patientId_;
  return general_lock::locked(
      api, [api, patientId, snapshot, changes]() { return saveUnlocked(api, patientId, snapshot, changes); });
}

QCoro::Task<void> ClinicCache::discard() const {
  BusinessApi api = api_;
  const std::int64_t patientId = patientId_;
  return general_lock::locked(api, [api, patientId]() { return discardUnlocked(api, patientId); });
}

QCoro::Task<std::vector<std::int64_t>> ClinicCache::registered(BusinessApi api) {
  std::vector<std::int64_t> ids;
  if (api.identity().empty()) co_return ids;
  Json index = co_await readIndex(api);
  for (const Json& id : index) ids.push_back(static_cast<std::int64_t>(std::trunc(business_api::number(id))));
  co_return ids;
}

QCoro::Task<void> ClinicCache::syncPending(BusinessApi api) {
  if (api.identity().empty() || api.company().type != BusinessType::Clinic) co_return;
  const std::vector<std::int64_t> ids = co_await registered(api);
  for (std::int64_t patientId : ids) {
    const ClinicCache cache(api, patientId);
    const Json record = co_await cache.read();
    // Only patients with a draft go on to load, so the others cost no request.
    if (!hasDraft(record)) continue;
    // A draft held by a refusal or an error waits for the patient page.
    if (record.contains("error") && business_api::number(member(record, "error_code")) != 0) continue;
    std::exception_ptr failure;
    try {
      co_await cache.load();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      std::optional<std::int64_t> status = store_record::apiStatus(failure);
      // A failure without a service status ends the walk with an exception, and 401 or 403 ends it
      // quietly, as the next patient would be sent with the same api. Another status, such as 404,
      // lets the walk go on.
      if (!status) std::rethrow_exception(failure);
      if (*status == 401 || *status == 403) co_return;
    }
    // load returns normally when it falls back on its stored copy, so no failure shows here. The
    // connection state is checked as well, and at -1 the remaining drafts wait for a later walk.
    ConnectionState* state = api.connection();
    if (state && state->value() == -1) co_return;
  }
}

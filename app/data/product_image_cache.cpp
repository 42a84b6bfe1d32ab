/*
 * load joins a running fetch for the same product and revision or starts one, and fetch chooses
 * between the stored copy and the service. The map from pending is shared by all loads, and each
 * flight removes its own entry when it ends. With an empty identity, the call goes straight to
 * send, with no storing or sharing.
 */
#include "app/data/product_image_cache.h"

#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_keys.h"

namespace {

constexpr auto kFreshFor = std::chrono::seconds(600);

bool holdsCopy(const Json& record) {
  return record.is_object() && record.contains("data") && record["data"].is_object() &&
         record["data"].contains("images") && record["data"]["images"].is_array();
}

// A store failure or broken text counts as having no copy, so a bad cache costs a new request
// instead of an error.
QCoro::Task<std::optional<Json>> readRecord(std::string key) {
  try {
    std::optional<std::string> text = co_await local_store::read(key);
    if (!text) co_return std::nullopt;
    Json record = Json::parse(*text, nullptr, false);
    if (record.is_discarded()) co_return std::nullopt;
    co_return record;
  } catch (...) {
    co_return std::nullopt;
  }
}

QCoro::Task<Json> fetch(std::string key, std::string revision, ProductImageCache::Send send, bool offline) {
  const std::optional<Json> record = co_await readRecord(key);
  const bool copy = record && holdsCopy(*record);
  // Offline, a copy of any age or revision is accepted.
  if (copy && offline) co_return (*record)["data"];
  // Online, the copy must be under the age limit and match the revision, unless the caller gave
  // none. A five-minute-old copy of revision "7" is fetched again when "8" is asked for.
  if (copy && history_cache::isFresh(record->value("saved_at", Json()), kFreshFor) &&
      (revision.empty() || record->value("revision", Json()) == Json(revision)))
    co_return (*record)["data"];

  Json answer;
  bool fallBack = false;
  try {
    answer = co_await send();
  } catch (const ApiFailure& failure) {
    // The copy covers for a missing answer or a server error, such as status 0 or 503. A 404 is
    // passed on even when a copy exists, because the service did answer.
    if (!copy || (failure.status != 0 && failure.status < 500)) throw;
    fallBack = true;
  }
  if (fallBack) co_return (*record)["data"];
  // An answer without an image list is returned but not stored, so it cannot replace a usable
  // copy.
  if (!answer.is_object() || !answer.contains("images") || !answer["images"].is_array()) co_return answer;

  Json stored = Json::object();
  stored["revision"] = revision;
  stored["saved_at"] = history_cache::localIsoNow();
  stored["data"] = answer;
  try {
    co_await local_store::write(key, stored.dump(-1, ' ', false, Json::error_handler_t::replace));
  } catch (...) {
    // the images were shown; only the offline copy is missing
  }
  co_return answer;
}

}  // namespace

std::map<std::string, std::shared_ptr<history_cache::Flight>>& ProductImageCache::pending() {
  static std::map<std::string, std::shared_ptr<history_cache::Flight>> loads;
  return loads;
}

std::string ProductImageCache::key(const std::string& identity, const std::string& companyId, const Json& productId) {
  return store_keys::of(store_keys::kProductImages, identity, companyId, catalog_cache::textOf(productId));
}

QCoro::Task<Json> ProductImageCache::load(std::string identity, std::string companyId, Send send, bool offline,
                                          Json productId, Json revision) {
  if (identity.empty()) co_return co_await send();
  const std::string imageKey = key(identity, companyId, productId);
  const std::string revisionText = catalog_cache::textOf(revision);
  // The revision is part of the flight key but not of the store key: two revisions load
  // separately, yet the later write replaces the same record.
  const std::string flightKey = imageKey + "|" + revisionText;

  std::shared_ptr<history_cache::Flight> flight;
  auto& loads = pending();
  if (auto it = loads.find(flightKey); it != loads.end()) {
    flight = it->second;
  } else {
    flight = history_cache::Flight::start([imageKey, revisionText, send, offline, flightKey]() -> QCoro::Task<Json> {
      // The destructor runs on success and on exception alike, so a failed load does not stay in
      // the map to be joined by later callers.
      struct Leave {
        std::string key;
        ~Leave() { ProductImageCache::pending().erase(key); }
      } leave{flightKey};
      co_return co_await fetch(imageKey, revisionText, send, offline);
    });
    // A fetch that ended at once has already left the map; only a running one is shared.
    if (!flight->done()) loads[flightKey] = flight;
  }
  co_await flight->wait();
  co_return flight->result();
}

QCoro::Task<void> ProductImageCache::invalidate(std::string identity, std::string companyId, Json productId) {
  if (identity.empty()) co_return;
  try {
    co_await local_store::clear(key(identity, companyId, productId));
  } catch (...) {
  }
}

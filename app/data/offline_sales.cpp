// The offline sales queue and the general lock.
#include "app/data/offline_sales.h"

#include <cmath>
#include <map>
#include <memory>
#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/general_lock.h"
#include "app/data/json_fields.h"
#include "app/data/off_thread.h"
#include "app/data/offline_operations.h"
#include "app/data/record_archive.h"

namespace {

const char* const kSignedOut = "Reconnectez votre compte avant une vente hors ligne.";

// Above this size the queue is decoded and encoded on a worker thread, so
// that a long history never holds the screen.
constexpr std::size_t kWorkerBytes = 256 * 1024;
constexpr std::size_t kWorkerEntries = 100;
constexpr std::size_t kWorkerProducts = 1000;

std::string dumpList(Json list) { return list.dump(); }

std::string cutoffOf(const QDateTime& nowUtc) {
  return nowUtc.addDays(-offline_operations::kRetentionDays).toString(Qt::ISODateWithMs).toStdString();
}

bool isOld(const Json& entry, const std::string& cutoff) {
  if (!entry.is_object()) return false;
  auto status = entry.find("status");
  auto at = entry.find("synced_at");
  if (status == entry.end() || *status != "synced" || at == entry.end() || !at->is_string()) return false;
  const std::string& text = at->get_ref<const std::string&>();
  // Stamps of another shape are never old.
  return text.size() == cutoff.size() && text.back() == 'Z' && text < cutoff;
}

bool anyOld(const Json& list, const QDateTime& nowUtc) {
  if (!list.is_array()) return false;
  const std::string cutoff = cutoffOf(nowUtc);
  for (const auto& entry : list) {
    if (isOld(entry, cutoff)) return true;
  }
  return false;
}

// Synced entries older than the cash journal's retention leave the queue
// (their receipts come from the service's history); pending and conflict
// entries stay whatever their age.
Json pruneSynced(Json list, const QDateTime& nowUtc) {
  if (!anyOld(list, nowUtc)) return list;
  const std::string cutoff = cutoffOf(nowUtc);
  Json kept = Json::array();
  for (auto& entry : list) {
    if (!isOld(entry, cutoff)) kept.push_back(std::move(entry));
  }
  return kept;
}

}  // namespace

// The catalogue of a run, read and indexed at its first first attempt only;
// and the queue as the journal's last run of sales stored it.
struct OfflineSales::SnapshotCatalogue {
  bool read = false;
  std::shared_ptr<const Json> catalogue;
  // Into the catalogue, which the pointer above keeps.
  std::shared_ptr<const std::unordered_map<std::string, const Json*>> byId;
  // The queue decoded and the text stored for it; `text` empty when unknown.
  Json list;
  std::string text;
};

std::shared_ptr<OfflineSales::SnapshotCatalogue> OfflineSales::snapshotCatalogue() {
  return std::make_shared<SnapshotCatalogue>();
}

// One lock for every store under the general lock (proformas, settings,
// patient drafts and the screens that read them).
AsyncLock& OfflineSales::locks() { return general_lock::table(); }

std::string OfflineSales::key(const BusinessApi& api) { return general_lock::key(api); }

namespace {

QCoro::Task<Json> decodeQueue(std::optional<std::string> stored) {
  if (!stored) co_return Json::array();
  // Handed back by pointer: a future gives its result as a copy, which for a
  // long queue would be a second decode's worth of work on this thread.
  const bool large = stored->size() >= kWorkerBytes;
  auto text = std::make_shared<const std::string>(std::move(*stored));
  auto parsing = off_thread::run(large, [text] { return std::make_shared<Json>(Json::parse(*text, nullptr, false)); });
  Json list = std::move(*co_await parsing);
  if (!list.is_array()) throw std::runtime_error("File des ventes locales illisible.");
  for (const auto& entry : list) {
    if (!entry.is_object()) throw std::runtime_error("File des ventes locales illisible.");
  }
  co_return list;
}

}  // namespace

QCoro::Task<Json> OfflineSales::_read(BusinessApi api) {
  if (api.identity().empty()) co_return Json::array();
  co_return co_await decodeQueue(co_await local_store::read(key(api)));
}

namespace {

Json requestKeyOf(const Json& entry) { return json_fields::member(json_fields::member(entry, "request"), "request_key"); }
std::string entryKey(const Json& entry) { return catalog_cache::textOf(requestKeyOf(entry)); }

// The queue's history index: {"segments": [{"id", "count", "newest"}]}, the
// segments oldest first.
std::string archiveKey(const BusinessApi& api) { return OfflineSales::key(api) + "|archive"; }

QCoro::Task<Json> readIndex(BusinessApi api) {
  Json index = Json::object();
  if (!api.identity().empty()) {
    std::optional<std::string> stored = co_await local_store::read(archiveKey(api));
    if (stored) index = Json::parse(*stored, nullptr, false);
    if (!index.is_object()) throw std::runtime_error("File des ventes locales illisible.");
  }
  if (!index["segments"].is_array()) index["segments"] = Json::array();
  co_return index;
}

std::vector<std::string> idsOf(const Json& index) {
  std::vector<std::string> ids;
  for (const auto& segment : json_fields::member(index, "segments")) {
    const Json& id = json_fields::member(segment, "id");
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

// The queue's synced history as decoded segments.
QCoro::Task<std::vector<std::shared_ptr<const record_archive::Segment>>> segmentsOf(BusinessApi api) {
  Json index = co_await readIndex(api);
  std::vector<std::string> ids = idsOf(index);
  co_return co_await record_archive::all(OfflineSales::key(api), std::move(ids), entryKey);
}

// The entries of the history that the queue's own record does not hold (a
// crash between the index's write and the queue's leaves an entry in both).
template <typename Visit>
void eachArchived(const std::vector<std::shared_ptr<const record_archive::Segment>>& segments, const Json& list,
                  Visit visit) {
  std::unordered_set<std::string> seen;
  for (const auto& entry : list) seen.insert(entryKey(entry));
  for (const auto& segment : segments) {
    for (const auto& entry : segment->items) {
      if (seen.insert(entryKey(entry)).second) visit(entry);
    }
  }
}

QCoro::Task<Json> readAll(BusinessApi api) {
  Json list = co_await OfflineSales::_read(api);
  auto segments = co_await segmentsOf(api);
  if (segments.empty()) co_return list;
  Json all = Json::array();
  eachArchived(segments, list, [&all](const Json& entry) { all.push_back(entry); });
  for (auto& entry : list) all.push_back(std::move(entry));
  // In the order the sales were queued, as one record kept them.
  auto queuedAt = [](const Json& entry) {
    const Json& at = json_fields::member(entry, "queued_at");
    return at.is_string() ? at.get<std::string>() : std::string();
  };
  std::stable_sort(all.begin(), all.end(),
                   [&queuedAt](const Json& a, const Json& b) { return queuedAt(a) < queuedAt(b); });
  co_return all;
}

}  // namespace

QCoro::Task<Json> OfflineSales::read(BusinessApi api) {
  auto body = [api]() { return readAll(api); };
  auto task = locked(api, std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<bool> OfflineSales::archive(BusinessApi api, Json* list) {
  if (!list->is_array()) co_return false;
  std::size_t count = 0;
  for (const auto& entry : *list) count += json_fields::member(entry, "status") == "synced" ? 1 : 0;
  if (count < record_archive::kBatch) co_return false;
  Json moved = Json::array();
  Json kept = Json::array();
  std::string newest;
  for (auto& entry : *list) {
    if (json_fields::member(entry, "status") != "synced") {
      kept.push_back(std::move(entry));
      continue;
    }
    const Json& at = json_fields::member(entry, "synced_at");
    if (at.is_string() && at.get_ref<const std::string&>() > newest) newest = at.get<std::string>();
    moved.push_back(std::move(entry));
  }
  Json index = co_await readIndex(api);
  // Segments whose every sale went before the retention window leave, as
  // old synced entries leave the queue.
  const std::string cutoff = cutoffOf(app_clock::nowUtc());
  std::vector<std::string> dropped;
  Json segments = Json::array();
  for (auto& segment : index["segments"]) {
    const Json& last = json_fields::member(segment, "newest");
    if (last.is_string() && last.get_ref<const std::string&>().size() == cutoff.size() &&
        last.get_ref<const std::string&>() < cutoff) {
      dropped.push_back(catalog_cache::textOf(json_fields::member(segment, "id")));
      continue;
    }
    segments.push_back(std::move(segment));
  }
  std::string id = co_await record_archive::put(key(api), std::move(moved), entryKey);
  Json segment = Json::object();
  segment["id"] = std::move(id);
  segment["count"] = count;
  segment["newest"] = newest;
  segments.push_back(std::move(segment));
  index["segments"] = std::move(segments);
  // The index first: until the queue is written its entries are read once
  // from the queue itself.
  co_await local_store::write(archiveKey(api), index.dump());
  *list = std::move(kept);
  for (const auto& id : dropped) {
    try {
      co_await record_archive::drop(key(api), id);
    } catch (const std::exception&) {
    }
  }
  co_return true;
}

QCoro::Task<void> OfflineSales::write(BusinessApi api, Json list) {
  if (api.identity().empty()) throw ApiFailure(kSignedOut, 0);
  Json kept = pruneSynced(std::move(list), app_clock::nowUtc());
  std::string text;
  if (kept.size() < kWorkerEntries) {
    text = dumpList(std::move(kept));
  } else {
    text = co_await QtConcurrent::run(dumpList, std::move(kept));
  }
  co_await local_store::write(key(api), std::move(text));
}

namespace {

// The queue's write for a list the caller keeps working on: written from the
// caller's copy unless synced entries leave, so that a long queue is not
// copied whole at each step of a pass.
QCoro::Task<void> writeKeeping(BusinessApi api, const Json* list) {
  if (api.identity().empty()) throw ApiFailure(kSignedOut, 0);
  if (!list->is_array() || list->size() < kWorkerEntries) {
    co_await OfflineSales::write(api, *list);
    co_return;
  }
  std::string text = co_await QtConcurrent::run([list, now = app_clock::nowUtc()]() {
    return anyOld(*list, now) ? pruneSynced(*list, now).dump() : list->dump();
  });
  co_await local_store::write(OfflineSales::key(api), std::move(text));
}

using catalog_cache::textOf;

using json_fields::isTrue;
using json_fields::member;

// UTC, ISO 8601 with milliseconds and "Z".
std::string stamp() { return app_clock::nowUtc().toString(Qt::ISODateWithMs).toStdString(); }

QCoro::Task<void> queue(BusinessApi api, Json request, Json receipt) {
  Json list = co_await OfflineSales::_read(api);
  for (const auto& entry : list) {
    if (requestKeyOf(entry) == member(request, "request_key")) co_return;
  }
  const std::string wanted = textOf(member(request, "request_key"));
  std::vector<std::shared_ptr<const record_archive::Segment>> segments = co_await segmentsOf(api);
  for (const auto& segment : segments) {
    if (segment->keys.count(wanted)) co_return;
  }
  // The synced history leaves before the sale is added, in the same write.
  co_await OfflineSales::archive(api, &list);
  Json entry = Json::object();
  entry["request"] = std::move(request);
  entry["receipt"] = std::move(receipt);
  entry["status"] = "pending";
  entry["queued_at"] = stamp();
  list.push_back(std::move(entry));
  co_await OfflineSales::write(api, std::move(list));
}

using PassCatalogue = OfflineSales::SnapshotCatalogue;

// A frozen sale sent as it was frozen; its entry takes the service's receipt
// and is synced. A failure leaves the entry as it was and is thrown.
QCoro::Task<void> sendFrozen(BusinessApi api, Json* entry, bool journal) {
  Json body = member(*entry, "sent");
  if (journal) body["_journal_sale_sync"] = true;
  Json reply = co_await api.call("sale_checkout", std::move(body));
  (*entry)["receipt"] = std::move(reply);
  (*entry)["status"] = "synced";
  (*entry)["synced_at"] = stamp();
  entry->erase("error_code");
  entry->erase("error");
}

// A failed send marked on its entry: refused for good (409, 422) it waits
// as a conflict, else it stays pending.
void markFailed(Json* entry, const std::string& error, std::int64_t code) {
  (*entry)["error"] = error;
  (*entry)["error_code"] = code;
  (*entry)["status"] = code == 409 || code == 422 ? "conflict" : "pending";
}

// The first attempt fixes what every attempt sends, and what the stock
// screens compare the catalogue with: the state of the sale's own products
// (the only ones the available stock reads). The catalogue is the one the
// catalogue cache keeps decoded; its index by product id is made on a worker
// thread when it is large.
QCoro::Task<void> loadCatalogue(BusinessApi api, std::shared_ptr<PassCatalogue> pass) {
  if (pass->read) co_return;
  std::shared_ptr<const Json> catalogue = co_await CatalogCache::readShared(api);
  static const Json kNoCatalogue;
  const std::size_t count = member(catalogue ? *catalogue : kNoCatalogue, "products").size();
  auto index = [catalogue] {
    const Json& products = member(catalogue ? *catalogue : kNoCatalogue, "products");
    auto byId = std::make_shared<std::unordered_map<std::string, const Json*>>();
    byId->reserve(products.size());
    for (const auto& product : products) byId->emplace(textOf(member(product, "id")), &product);
    return std::shared_ptr<const std::unordered_map<std::string, const Json*>>(std::move(byId));
  };
  auto indexing = off_thread::run(count >= kWorkerProducts, std::move(index));
  pass->byId = co_await indexing;
  pass->catalogue = std::move(catalogue);
  pass->read = true;
}

QCoro::Task<void> freeze(BusinessApi api, Json* entry, std::optional<std::int64_t> registerId,
                         std::shared_ptr<PassCatalogue> pass) {
  co_await loadCatalogue(api, pass);
  Json sent = member(*entry, "request");
  if (!sent.is_object()) sent = Json::object();
  sent.erase("local_journal");
  if (registerId) sent["offline_register_id"] = *registerId;
  Json lines = member(member(*entry, "receipt"), "lines");
  if (!lines.is_array()) lines = Json::array();
  Json snapshot = Json::object();
  for (const auto& line : lines) {
    // Keyed as the available stock looks it up.
    std::string id = std::to_string(static_cast<std::int64_t>(business_api::number(member(line, "product_id"))));
    auto product = pass->byId->find(id);
    if (product == pass->byId->end() || snapshot.contains(id)) continue;
    Json state = Json::object();
    state["revision"] = member(*product->second, "revision");
    state["quantity"] = member(*product->second, "quantity");
    snapshot[id] = std::move(state);
  }
  (*entry)["sent"] = std::move(sent);
  (*entry)["stock_lines"] = std::move(lines);
  (*entry)["stock_snapshot"] = std::move(snapshot);
}

QCoro::Task<void> send(BusinessApi api, OfflineSales::SyncOptions options) {
  Json list = co_await OfflineSales::_read(api);
  // Each step of the pass writes the queue: the synced history goes first.
  const bool archived = co_await OfflineSales::archive(api, &list);
  if (archived) co_await OfflineSales::write(api, list);
  std::shared_ptr<PassCatalogue> pass = options.catalogue ? options.catalogue : std::make_shared<PassCatalogue>();
  auto report = [&list, &options]() {
    if (!options.outcome || !options.onlyKey) return;
    *options.outcome = nullptr;
    for (const auto& entry : list) {
      if (textOf(requestKeyOf(entry)) == *options.onlyKey) {
        *options.outcome = entry;
        return;
      }
    }
  };
  for (auto& entry : list) {
    Json status = member(entry, "status");
    if (status == "synced") continue;
    if (isTrue(member(entry, "request"), "local_journal") && !options.journal) continue;
    if (options.onlyKey && textOf(requestKeyOf(entry)) != *options.onlyKey) continue;
    if (!options.onlyKey && status == "conflict") continue;

    entry["attempted_at"] = stamp();
    std::optional<std::string> error;
    std::int64_t code = -1;
    try {
      if (!entry.contains("sent")) {
        co_await freeze(api, &entry, options.registerId, pass);
        co_await writeKeeping(api, &list);
      }
      co_await sendFrozen(api, &entry, options.journal);
    } catch (const ApiFailure& failure) {
      error = failure.message;
      code = failure.status;
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    if (!error) {
      co_await writeKeeping(api, &list);
      Q_EMIT OfflineSalesEvents::instance().sent(QString::fromStdString(OfflineSales::key(api)));
      continue;
    }
    markFailed(&entry, *error, code);
    co_await writeKeeping(api, &list);
    if (code != 422) {
      report();
      co_return;
    }
  }
  report();
}

// The queue that a run of the journal's sales starts from: the one the
// previous run of the pass left when the store still holds its text.
QCoro::Task<Json> heldQueue(BusinessApi api, PassCatalogue* pass) {
  if (api.identity().empty()) co_return Json::array();
  std::optional<std::string> stored = co_await local_store::read(OfflineSales::key(api));
  if (stored && !pass->text.empty() && *stored == pass->text) {
    pass->text.clear();
    co_return std::move(pass->list);
  }
  pass->text.clear();
  co_return co_await decodeQueue(std::move(stored));
}

// Stores the queue of a run and keeps the text for the next run's check.
QCoro::Task<void> writeHeld(BusinessApi api, const Json* list, PassCatalogue* pass) {
  if (api.identity().empty()) throw ApiFailure(kSignedOut, 0);
  pass->text.clear();
  auto dump = [list, now = app_clock::nowUtc()]() {
    return anyOld(*list, now) ? pruneSynced(*list, now).dump() : list->dump();
  };
  std::string text;
  if (list->size() < kWorkerEntries) {
    text = dump();
  } else {
    text = co_await QtConcurrent::run(dump);
  }
  std::string kept = text;
  co_await local_store::write(OfflineSales::key(api), std::move(text));
  pass->text = std::move(kept);
}

QCoro::Task<std::vector<Json>> sendJournaled(BusinessApi api, std::vector<OfflineSales::JournalSale> sales,
                                             std::shared_ptr<PassCatalogue> pass) {
  std::vector<Json> outcomes(sales.size(), Json(nullptr));
  Json list = co_await heldQueue(api, pass.get());
  // The synced history goes first, as in every pass; the queue is written
  // with the bodies fixed below (its history index is already stored, so
  // until then the moved entries are read once, from the queue).
  bool changed = co_await OfflineSales::archive(api, &list);

  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < list.size(); ++i) at.emplace(entryKey(list[i]), i);
  std::vector<std::optional<std::size_t>> places(sales.size());
  std::optional<std::vector<std::shared_ptr<const record_archive::Segment>>> segments;
  for (std::size_t s = 0; s < sales.size(); ++s) {
    auto found = at.find(sales[s].key);
    if (found != at.end()) {
      places[s] = found->second;
      continue;
    }
    // Moved to the history: it reached the service, though a crash kept the
    // journal from learning it.
    if (!segments) segments = co_await segmentsOf(api);
    for (const auto& segment : *segments) {
      if (!segment->keys.count(sales[s].key)) continue;
      for (const auto& entry : segment->items) {
        if (entry.is_object() && entryKey(entry) == sales[s].key) outcomes[s] = entry;
      }
    }
    if (!outcomes[s].is_null()) continue;
    // A crash between the journal's write and the queue's: queued again from
    // the journal's copies, under the same request key.
    if (!sales[s].request.is_object() || !sales[s].receipt.is_object()) break;
    Json request = sales[s].request;
    request["local_journal"] = true;
    Json entry = Json::object();
    entry["request"] = std::move(request);
    entry["receipt"] = sales[s].receipt;
    entry["status"] = "pending";
    entry["queued_at"] = stamp();
    places[s] = list.size();
    at.emplace(sales[s].key, list.size());
    list.push_back(std::move(entry));
    changed = true;
  }
  // What every first attempt sends is stored before any of them is sent.
  for (std::size_t s = 0; s < sales.size(); ++s) {
    if (!places[s]) continue;
    Json& entry = list[*places[s]];
    if (member(entry, "status") == "synced" || entry.contains("sent")) continue;
    co_await freeze(api, &entry, sales[s].registerId, pass);
    changed = true;
  }
  if (changed) co_await writeHeld(api, &list, pass.get());

  bool sent = false;
  bool attempted = false;
  for (std::size_t s = 0; s < sales.size(); ++s) {
    if (!places[s]) {
      if (outcomes[s].is_null()) break;
      continue;
    }
    Json& entry = list[*places[s]];
    if (member(entry, "status") == "synced") {
      outcomes[s] = entry;
      continue;
    }
    attempted = true;
    entry["attempted_at"] = stamp();
    std::optional<std::string> error;
    std::int64_t code = -1;
    try {
      co_await sendFrozen(api, &entry, true);
      sent = true;
    } catch (const ApiFailure& failure) {
      error = failure.message;
      code = failure.status;
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    if (error) markFailed(&entry, *error, code);
    outcomes[s] = entry;
    if (error) break;
  }
  if (attempted) co_await writeHeld(api, &list, pass.get());
  if (sent) Q_EMIT OfflineSalesEvents::instance().sent(QString::fromStdString(OfflineSales::key(api)));
  // Kept for the next run of the pass, checked against the store then.
  if (!pass->text.empty()) pass->list = std::move(list);
  co_return outcomes;
}

QCoro::Task<Json> adjust(BusinessApi api, Json products) {
  AsyncLock::Guard held = co_await general_lock::acquire(api);
  Json list = co_await OfflineSales::_read(api);
  // The history's synced sales count too while the catalogue still shows
  // the stock they were sold from; they are read where they are kept.
  std::vector<const Json*> entries;
  auto segments = co_await segmentsOf(api);
  eachArchived(segments, list, [&entries](const Json& entry) { entries.push_back(&entry); });
  for (const auto& entry : list) entries.push_back(&entry);
  std::map<std::int64_t, double> sold;
  std::map<std::int64_t, const Json*> byId;
  if (products.is_array()) {
    for (const auto& product : products) {
      byId.emplace(static_cast<std::int64_t>(business_api::number(member(product, "id"))), &product);
    }
  }
  for (const Json* item : entries) {
    const Json& entry = *item;
    Json lines = entry.contains("stock_lines") ? entry["stock_lines"] : member(member(entry, "receipt"), "lines");
    bool synced = member(entry, "status") == "synced";
    for (const auto& line : lines) {
      auto id = static_cast<std::int64_t>(business_api::number(member(line, "product_id")));
      if (synced) {
        // A synced sale counts only while the catalogue still shows the stock
        // it was sold from.
        Json snapshot = member(member(entry, "stock_snapshot"), std::to_string(id).c_str());
        auto product = byId.find(id);
        if (snapshot.is_null() || member(snapshot, "revision").is_null() || product == byId.end()) continue;
        Json revision = member(*product->second, "revision");
        Json then = member(snapshot, "revision");
        bool sameRevision = revision == then || (revision.is_number() && then.is_number() &&
                                                 business_api::number(revision) == business_api::number(then));
        if (!sameRevision || business_api::number(member(*product->second, "quantity")) !=
                                 business_api::number(member(snapshot, "quantity"))) {
          continue;
        }
      }
      sold[id] += business_api::number(member(line, "stock_quantity"));
    }
  }
  Json adjusted = Json::array();
  if (products.is_array()) {
    for (Json product : products) {
      if (isTrue(product, "tracked")) {
        auto id = static_cast<std::int64_t>(business_api::number(member(product, "id")));
        auto total = sold.find(id);
        product["quantity"] = business_api::number(member(product, "quantity")) -
                              (total == sold.end() ? 0.0 : total->second);
      }
      adjusted.push_back(std::move(product));
    }
  }
  co_return adjusted;
}

}  // namespace

QCoro::Task<void> OfflineSales::enqueue(BusinessApi api, Json request, Json receipt) {
  // The journal's step takes its own lock, and must end before the general
  // lock is taken: the journal may hold its lock while it waits for this one.
  Json marked = co_await OfflineOperations::attachSale(api, std::move(request), receipt);
  auto body = [api, marked, receipt]() { return queue(api, marked, receipt); };
  auto task = locked(api, std::move(body));
  co_await std::move(task);
}

QCoro::Task<void> OfflineSales::queueJournaled(BusinessApi api, Json request, Json receipt) {
  auto body = [api, request, receipt]() { return queue(api, request, receipt); };
  auto task = locked(api, std::move(body));
  co_await std::move(task);
}

OfflineSalesEvents& OfflineSalesEvents::instance() {
  static OfflineSalesEvents events;
  return events;
}

QCoro::Task<void> OfflineSales::sync(BusinessApi api, SyncOptions options) {
  auto body = [api, options]() { return send(api, options); };
  auto task = locked(api, std::move(body));
  co_await std::move(task);
}

QCoro::Task<void> OfflineSales::sync(BusinessApi api) { co_await sync(std::move(api), SyncOptions{}); }

QCoro::Task<std::vector<Json>> OfflineSales::syncJournaled(BusinessApi api, std::vector<JournalSale> sales,
                                                           std::shared_ptr<SnapshotCatalogue> pass) {
  if (!pass) pass = snapshotCatalogue();
  auto body = [api, sales, pass]() { return sendJournaled(api, sales, pass); };
  auto task = locked(api, std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<Json> OfflineSales::adjusted(BusinessApi api, Json products) {
  co_return co_await adjust(std::move(api), std::move(products));
}

namespace offline_sales {

namespace {

const char* const kLineCount = "Ajoutez entre 1 et 100 lignes au panier.";
const char* const kInvalidLine = "Quantité, prix ou rabais invalide.";
const char* const kStockUnit = "Unité de stock invalide.";
const char* const kStockWhole = "Quantité de stock non entière.";
const char* const kStockShort = "Stock local insuffisant : ";
const char* const kDiscountRefused = "Rabais non autorisé.";
const char* const kPercentInvalid = "Pourcentage invalide.";
const char* const kDiscountTooHigh = "Rabais supérieur au montant.";
const char* const kPaymentOffline =
    "Hors ligne : saisissez un règlement intégral déjà reçu. Le compte client nécessite Internet.";
const char* const kModesOff = "Ces modes de règlement ne sont pas activés.";
const char* const kOverTotal = "Un règlement non espèces ne peut pas dépasser le total.";
const char* const kReference = "Indiquez la référence du règlement reçu.";
const char* const kBank = "Sélectionnez la banque.";
const char* const kInsurance = "Sélectionnez l’assurance.";
const char* const kCard = "Sélectionnez le type de carte.";

// Two decimals as the service rounds them: printed, then read back.
double round2(double value) { return business_api::number(Json(business_api::amount(Json(value)))); }

double numberOf(const Json& object, const char* key) { return business_api::number(member(object, key)); }

}  // namespace

Json localSaleQuote(const std::vector<BasketLine>& lines, const Json& settings, const Json& request,
                    const std::string& companyName, bool nonCash) {
  if (lines.empty() || lines.size() > 100) throw ApiFailure(kLineCount, 422);
  const std::string currency = business_api::basketCurrency(lines, settings);
  const double rate = numberOf(settings, "rate") > 0 ? numberOf(settings, "rate") : 1.0;
  const bool sellZero = isTrue(settings, "sell_zero");

  std::map<std::string, double> stockByProduct;
  double totals = 0;
  double lineDiscounts = 0;
  Json quoted = Json::array();
  for (const BasketLine& line : lines) {
    const double price = round2(line.price(currency, rate));
    const double total = round2(line.quantity * price);
    const bool percent = line.discountType == "percent";
    const double discount = round2(percent ? total * line.discount / 100 : line.discount);
    const bool valid = std::isfinite(line.quantity) && line.quantity >= 0.001 && line.quantity <= 1000000 &&
                       std::isfinite(price) && price > 0 && std::isfinite(line.discount) &&
                       std::isfinite(discount) && !(percent && line.discount > 100) && discount >= 0 &&
                       discount <= total;
    if (!valid) throw ApiFailure(kInvalidLine, 0);
    if (discount > 0 && (!isTrue(settings, "line_discount_allowed") ||
                         discount > total * numberOf(settings, "line_discount_max") / 100 + 0.005)) {
      throw ApiFailure(kInvalidLine, 0);
    }

    const double factor = numberOf(line.unit, "factor");
    const double stock = line.quantity * factor;
    if (!std::isfinite(stock) || !(factor > 0)) throw ApiFailure(kStockUnit, 422);
    if (!isTrue(line.product, "service") && std::fabs(stock - std::round(stock)) > 0.000001) {
      throw ApiFailure(kStockWhole, 0);
    }
    double& sold = stockByProduct[textOf(member(line.product, "id"))];
    sold += stock;
    if (isTrue(line.product, "tracked") && !sellZero && numberOf(line.product, "quantity") < sold) {
      throw ApiFailure(kStockShort + textOf(member(line.product, "name")), 0);
    }

    Json quotedLine = Json::object();
    quotedLine["product_id"] = static_cast<std::int64_t>(numberOf(line.product, "id"));
    quotedLine["unit_id"] = member(line.unit, "id");
    quotedLine["name"] = member(line.product, "name");
    quotedLine["unit"] = member(line.unit, "name");
    quotedLine["quantity"] = line.quantity;
    quotedLine["stock_quantity"] = stock;
    quotedLine["price"] = price;
    quotedLine["total"] = total;
    quotedLine["discount"] = discount;
    quoted.push_back(std::move(quotedLine));
    totals += total;
    lineDiscounts += discount;
  }

  const double net = round2(totals - lineDiscounts);
  double discount = numberOf(request, "discount");
  if (!std::isfinite(discount) || discount < 0) throw ApiFailure(kDiscountRefused, 0);
  if (discount > 0 && !isTrue(settings, "discount_allowed")) throw ApiFailure(kDiscountRefused, 0);
  if (member(request, "discount_type") == "percent") {
    if (discount > 100) throw ApiFailure(kPercentInvalid, 0);
    discount = net * discount / 100;
  }
  if (discount > net) throw ApiFailure(kDiscountTooHigh, 0);
  const double totalDiscount = round2(round2(discount) + lineDiscounts);

  Json quote = settings.is_object() ? settings : Json::object();
  quote["offline"] = true;
  quote["lines"] = std::move(quoted);
  quote["subtotal"] = round2(totals);
  quote["discount"] = totalDiscount;
  quote["total"] = round2(totals - totalDiscount);
  quote["currency"] = currency;
  Json label = member(settings, "currency");
  quote["currency_label"] = currency == "usd" ? Json("USD") : label.is_null() ? Json("HTG") : label;
  quote["rate"] = rate;
  quote["client_id"] = member(request, "client_id");
  Json clientName = member(request, "client_name");
  quote["client_name"] = clientName.is_null() ? Json("Client comptoir") : clientName;
  Json company = member(settings, "company_name");
  quote["company_name"] = company.is_null() ? Json(companyName) : company;
  quote["payment_modes_enabled"] = nonCash && isTrue(settings, "payment_modes_enabled");
  return quote;
}

void validateLocalReceivedPayment(const Json& request, const Json& quote, bool nonCash, bool allowCredit) {
  const double modeNumber = numberOf(request, "payment_mode");
  const int mode = std::isfinite(modeNumber) && modeNumber >= 0 && modeNumber <= 6 &&
                           modeNumber == std::trunc(modeNumber)
                       ? static_cast<int>(modeNumber)
                       : -1;
  const double amount = numberOf(request, "cash");
  const double total = numberOf(quote, "total");
  if (!std::isfinite(amount) || amount < 0 || (amount < total && !(nonCash && allowCredit)) || mode < 0 ||
      mode > 5 || (mode != 0 && !nonCash)) {
    throw ApiFailure(kPaymentOffline, 0);
  }
  if (mode == 0) return;
  if (!isTrue(quote, "payment_modes_enabled")) throw ApiFailure(kModesOff, 0);
  if (amount > total + 0.005) throw ApiFailure(kOverTotal, 0);
  if (QString::fromStdString(textOf(member(request, "payment_reference"))).trimmed().isEmpty()) {
    throw ApiFailure(kReference, 0);
  }
  if ((mode == 1 || mode == 4 || mode == 5) && !(numberOf(request, "bank") > 0)) throw ApiFailure(kBank, 0);
  if (mode == 1 && !(numberOf(request, "insurance") > 0)) throw ApiFailure(kInsurance, 0);
  if (mode == 2 && !(numberOf(request, "card") > 0)) throw ApiFailure(kCard, 0);
}

}  // namespace offline_sales

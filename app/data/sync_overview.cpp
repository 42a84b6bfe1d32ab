/*
 * Gathers the state of the local stores into one list of items to show, and sends an item back to
 * its store for another try. Each kind of record has a builder that maps it to a SyncItem.
 * SyncOverview::read covers settings and patient drafts under the general lock; all adds sales,
 * cash operations, proformas, calendar entries and a noted refusal, then sorts. The kind and key
 * set by a builder are what retry later uses to choose the store and, for some kinds, the record.
 * Refusals are kept in memory by company.
 */
#include "app/data/sync_overview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "app/core/async_lock.h"
#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/clinic_cache.h"
#include "app/data/general_lock.h"
#include "app/data/offline_operations.h"
#include "app/data/offline_proformas.h"
#include "app/data/offline_sales.h"
#include "app/data/offline_settings.h"
#include "app/data/store_record.h"

namespace {

using catalog_cache::textOf;
using store_record::member;

const char kSettingsKept[] = "Modifications enregistrées sur cet ordinateur.";
const char kDraftKept[] = "Brouillon conservé sur cet ordinateur.";

// A member stored as null counts as absent, so "error": null is no error.
bool present(const Json& record, const char* name) { return !member(record, name).is_null(); }

// The first of the named members that is present, as text; else empty.
std::string firstOf(const Json& record, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (present(record, name)) return textOf(member(record, name));
  }
  return {};
}

// The fallback stands in for an absent or null member only; an empty text is kept as it is.
std::string orElse(const Json& record, const char* name, const char* fallback) {
  return present(record, name) ? textOf(member(record, name)) : std::string(fallback);
}

// 12.5 gives "12.50". A text longer than the buffer is cut, not written past its end.
std::string twoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A sale without a receipt gets an empty object in its place, so its label falls back to "locale"
// and its currency to nothing.
SyncItem saleItem(const Json& entry) {
  const Json& request = member(entry, "request");
  const Json receipt = present(entry, "receipt") ? member(entry, "receipt") : Json::object();
  SyncItem item;
  item.kind = "sale";
  item.key = textOf(member(request, "request_key"));
  item.label = "Vente · " + orElse(receipt, "session", "locale") + " · " +
               twoDecimals(business_api::number(member(receipt, "total"))) + " " +
               orElse(receipt, "currency_label", "");
  item.status = SyncOverview::state(entry, member(entry, "status") != "synced");
  item.error = firstOf(entry, {"error"});
  // The queue's own dates win, the sync first, then the last attempt, then the queueing. The
  // receipt's creation date serves when the entry has none of the three.
  const bool stamped = present(entry, "synced_at") || present(entry, "attempted_at") || present(entry, "queued_at");
  item.date = stamped ? firstOf(entry, {"synced_at", "attempted_at", "queued_at"}) : firstOf(receipt, {"created_at"});
  return item;
}

SyncItem operationItem(const Json& event) {
  SyncItem item;
  item.kind = "operation";
  item.key = textOf(member(event, "key"));
  item.label = sync_overview::operationLabel(event);
  // Anything but "synced" is passed as pending, and state then tells a conflict or an error from a
  // plain wait.
  item.status = SyncOverview::state(event, member(event, "status") != "synced");
  item.error = firstOf(event, {"error"});
  item.date = firstOf(event, {"created_at"});
  return item;
}

SyncItem proformaItem(const Json& entry) {
  SyncItem item;
  item.kind = "proforma";
  item.key = textOf(member(member(entry, "request"), "request_key"));
  item.label = "Proforma · " + textOf(member(entry, "document"));
  // Taken as stored, without SyncOverview::state: a text other than "synced" sorts among the open
  // items.
  item.status = textOf(member(entry, "status"));
  item.error = firstOf(entry, {"error"});
  item.date = firstOf(entry, {"queued_at"});
  return item;
}

SyncItem calendarItem(const Json& entry) {
  const Json& request = member(entry, "request");
  SyncItem item;
  item.kind = "calendar";
  item.key = textOf(member(request, "request_key"));
  // An entry without a start is named by its record id.
  item.label = "Rendez-vous · " + firstOf(request, {"start", "record_id"});
  item.status = textOf(member(entry, "status"));
  item.error = firstOf(entry, {"error"});
  item.date = firstOf(entry, {"synced_at", "queued_at"});
  return item;
}

// Settings and patient drafts share the shape: a pending flag, a note while
// pending without an error, and the same dates.
SyncItem draftItem(std::string kind, std::string key, std::string label, const Json& record, bool pending,
                   const char* note) {
  SyncItem item;
  item.kind = std::move(kind);
  item.key = std::move(key);
  item.label = std::move(label);
  item.status = SyncOverview::state(record, pending);
  // The error is shown only while something is pending, so one left on a synced record stays
  // hidden.
  if (pending) item.error = present(record, "error") ? textOf(member(record, "error")) : std::string(note);
  item.date = firstOf(record, {"synced_at", "attempted_at", "queued_at"});
  return item;
}

// Null, false and an empty object mean no draft; {"name": "x"} is one.
bool draftPending(const Json& record) {
  const Json& draft = member(record, "pending");
  if (draft.is_null() || (draft.is_boolean() && !draft.get<bool>())) return false;
  return !(draft.is_object() && draft.empty());
}

// Expects the caller to hold the general lock, as SyncOverview::read does. Without an account
// identity there is nothing to read and the list is empty.
QCoro::Task<std::vector<SyncItem>> readUnlocked(BusinessApi api) {
  std::vector<SyncItem> items;
  if (api.identity().empty()) co_return items;
  for (const auto& [section, label] : sync_overview::sections()) {
    const Json record = co_await OfflineSettings::read(api, section);
    const Json patch = store_record::objectOf(record, "patch");
    // A section with no waiting change and no past sync has nothing to report.
    if (patch.empty() && !present(record, "synced_at")) continue;
    items.push_back(draftItem("settings", section, "Paramètres · " + label, record, !patch.empty(), kSettingsKept));
  }
  if (api.company().type == BusinessType::Clinic) {
    // Every patient draft is entered in the clinic index when it is written,
    // so the index names all of them: the client list is not read.
    const std::vector<std::int64_t> ids = co_await ClinicCache::registered(api);
    std::vector<std::int64_t> seen;
    for (std::int64_t id : ids) {
      // An id registered twice gives one item, at its first place.
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
      seen.push_back(id);
      const Json record = co_await ClinicCache(api, id).read();
      const bool pending = draftPending(record);
      if (!pending && !present(record, "synced_at")) continue;
      items.push_back(draftItem("clinic", std::to_string(id), "Dossier patient #" + std::to_string(id), record,
                                pending, kDraftKept));
    }
  }
  co_return items;
}

// Lives as long as the process and is not stored: a restart forgets the refusals. Keyed by the
// catalogue's key, with one text per company.
std::map<std::string, std::string>& refusals() {
  static std::map<std::string, std::string> byCompany;
  return byCompany;
}

// The lock is held from the read to the end of the flush, so that the record handed over is not
// outdated by another holder of the lock in between.
QCoro::Task<void> retrySettings(BusinessApi api, std::string section) {
  AsyncLock::Guard held = co_await general_lock::acquire(api);
  Json record = co_await OfflineSettings::read(api, section);
  co_await OfflineSettings::flush(api, section, std::move(record));
}

}  // namespace

namespace sync_overview {

// The first text of a pair is the section name given to OfflineSettings and kept as the item's
// key, which retry needs to find the section again; the second is only shown.
const std::vector<std::pair<std::string, std::string>>& sections() {
  static const std::vector<std::pair<std::string, std::string>> list = {{"company", "Entreprise"},
                                                                        {"operation", "Fonctionnement"},
                                                                        {"print", "Impression"},
                                                                        {"modules", "Modules"},
                                                                        {"whatsapp", "WhatsApp"}};
  return list;
}

// An unknown status is shown as it stands.
std::string statusLabel(const std::string& status) {
  if (status == "pending") return "En attente";
  if (status == "error") return "Erreur";
  if (status == "conflict") return "Conflit";
  if (status == "synced") return "Synchronisé";
  return status;
}

// The forms are tried in turn and the first valid reading wins. A text without a zone is read as
// local time; an empty or unreadable one gives an invalid date, which callers must check.
QDateTime instant(const std::string& text) {
  const QString trimmed = QString::fromStdString(text).trimmed();
  if (trimmed.isEmpty()) return {};
  QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
  if (!parsed.isValid()) parsed = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  if (!parsed.isValid()) parsed = QDateTime::fromString(trimmed, QStringLiteral("yyyy-MM-dd HH:mm"));
  return parsed;
}

std::string operationLabel(const Json& event) {
  const std::string action = textOf(member(event, "action"));
  if (action == "cash_open") return "Ouverture de caisse";
  if (action == "cash_close") return "Fermeture de caisse";
  if (action == "sale_checkout") {
    // The session given by the server comes before the one on the receipt; "locale" appears when
    // both are absent.
    if (present(event, "server_session")) return "Vente · " + textOf(member(event, "server_session"));
    return "Vente · " + orElse(member(event, "receipt"), "session", "locale");
  }
  const Json& body = member(event, "body");
  const std::string kind = textOf(member(body, "kind"));
  if (kind == "expense") return "Dépense · " + firstOf(body, {"name"});
  if (kind == "debt") return "Versement sur dette · fiche " + firstOf(body, {"session", "record_id"});
  if (kind == "fund") return "Fond de caisse";
  if (kind == "ending") return "Fin de caisse";
  return "Opération financière";
}

// A later refusal replaces the earlier one of the same company, so the list shows at most one.
void noteRefusal(const BusinessApi& api, std::string text) { refusals()[CatalogCache::key(api)] = std::move(text); }

void clearRefusal(const BusinessApi& api) { refusals().erase(CatalogCache::key(api)); }

std::string refusal(const BusinessApi& api) {
  auto found = refusals().find(CatalogCache::key(api));
  return found == refusals().end() ? std::string() : found->second;
}

// Open items come before synced ones, and within each group the newest is first: an open item of
// Monday precedes a synced one of Tuesday. The sort is stable, so items of equal date keep the
// order in which they were gathered.
void sortItems(std::vector<SyncItem>& items) {
  // Dates of two forms (UTC "…Z" and local time) are compared by the instant
  // they denote, never as text.
  auto when = [](const SyncItem& item) {
    const QDateTime at = instant(item.date);
    // An item without a readable date gets the lowest instant and so ends its group.
    return at.isValid() ? at.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
  };
  // Each date is parsed once here, not again at every comparison.
  std::vector<std::pair<qint64, SyncItem>> keyed;
  keyed.reserve(items.size());
  // The date is read before the item's content moves: std::move is only a cast, and the pair is
  // built after both arguments are evaluated.
  for (SyncItem& item : items) keyed.emplace_back(when(item), std::move(item));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const bool aOpen = a.second.status != "synced";
    const bool bOpen = b.second.status != "synced";
    if (aOpen != bOpen) return aOpen;
    return a.first > b.first;
  });
  items.clear();
  for (auto& [at, item] : keyed) items.push_back(std::move(item));
}

}  // namespace sync_overview

// The order of the tests matters: a 409 usually comes with an error text too and must give
// "conflict", so it is tested before the error. An error with code 500, -1 or no code gives
// "error"; one with code 0 stays "pending".
std::string SyncOverview::state(const Json& record, bool pending) {
  if (!pending) return "synced";
  if (member(record, "status") == "conflict") return "conflict";
  const Json& code = member(record, "error_code");
  if (!code.is_null() && business_api::number(code) == 409) return "conflict";
  if (present(record, "error") && (code.is_null() || business_api::number(code) != 0)) return "error";
  return "pending";
}

QCoro::Task<std::vector<SyncItem>> SyncOverview::read() const {
  // Copied before the first suspension, so that the coroutine no longer needs this object once it
  // resumes.
  BusinessApi api = api_;
  AsyncLock::Guard held = co_await general_lock::acquire(api);
  co_return co_await readUnlocked(api);
}

QCoro::Task<std::vector<SyncItem>> SyncOverview::all() const {
  BusinessApi api = api_;
  // A local object of its own, as the one called on may be gone while the coroutine waits.
  const SyncOverview self(api);
  const Json sales = co_await OfflineSales::read(api);
  // The general lock is taken inside this call and released when it ends; the reads that follow do
  // not run under it.
  std::vector<SyncItem> items = co_await self.read();
  if (sales.is_array()) {
    for (const Json& entry : sales) {
      // Sales flagged as belonging to the local journal get no item from the queue.
      if (store_record::isTrue(member(entry, "request"), "local_journal")) continue;
      items.push_back(saleItem(entry));
    }
  }
  const Json journal = co_await OfflineOperations::read(api);
  // The synced events moved out of the journal come first, then those still in it; both go through
  // the same builder.
  const Json past = co_await OfflineOperations::history(api, journal);
  for (const Json& event : past) items.push_back(operationItem(event));
  const Json& events = member(journal, "events");
  if (events.is_array()) {
    for (const Json& event : events) items.push_back(operationItem(event));
  }
  const Json proformas = co_await OfflineProformas::read(api);
  const Json& queue = member(proformas, "queue");
  if (queue.is_array()) {
    for (const Json& entry : queue) items.push_back(proformaItem(entry));
  }
  const CalendarStore agenda(api);
  const Json document = co_await agenda.read();
  for (const Json& entry : CalendarStore::queue(document)) items.push_back(calendarItem(entry));
  // Without a date, this item sorts last among the open ones. Its kind leads retry to the branch
  // that clears the refusal.
  if (std::string refused = sync_overview::refusal(api); !refused.empty()) {
    items.push_back(SyncItem{"store", "store", "Enregistrement local", "error", std::move(refused), {}});
  }
  sync_overview::sortItems(items);
  co_return items;
}

// Dispatches on the kind set by the builders. Sales, calendar entries, settings and patient files
// are retried by key; the key of an operation or a proforma is not passed on.
QCoro::Task<void> SyncOverview::retry(SyncItem item) const {
  BusinessApi api = api_;
  if (item.kind == "operation") {
    co_await OfflineOperations::retry(api);
    co_await OfflineOperations::sync(api);
  } else if (item.kind == "proforma") {
    co_await OfflineProformas::retry(api);
  } else if (item.kind == "calendar") {
    const CalendarStore agenda(api);
    co_await agenda.sync(item.key);
  } else if (item.kind == "sale") {
    OfflineSales::SyncOptions options;
    // Restricts the sync to this sale; the "store" branch below leaves the option unset.
    options.onlyKey = item.key;
    co_await OfflineSales::sync(api, options);
  } else if (item.kind == "store") {
    // The refused records are the cash journal and the sales queue.
    co_await OfflineOperations::sync(api);
    co_await OfflineSales::sync(api);
    // Reached only when both syncs return: an exception from either leaves the refusal in the
    // list.
    sync_overview::clearRefusal(api);
  } else if (item.kind == "settings") {
    co_await retrySettings(api, item.key);
  } else {
    // The remaining kind built here is "clinic", whose key is the patient id as text: "42" is
    // turned back into the number 42.
    const std::int64_t id = static_cast<std::int64_t>(std::trunc(business_api::number(Json(item.key))));
    co_await ClinicCache(api, id).load();
  }
}

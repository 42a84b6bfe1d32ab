// The cash-register and finance journal: record access, lock, the road of the
// cash and finance actions, local sales and retention (the replay is in
// offline_operations_replay.cpp).
#include "app/data/offline_operations.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/clients_cache.h"
#include "app/data/json_fields.h"
#include "app/data/offline_sales.h"
#include "app/data/record_archive.h"
#include "app/data/store_keys.h"

namespace {

using catalog_cache::textOf;
using json_fields::isTrue;
using json_fields::member;

const char* const kSignedOut = "Reconnectez votre compte avant de travailler localement.";
const char* const kNoAccess = "Téléchargez l’état de la caisse avant une vente hors ligne.";
const char* const kOpenRegister = "Ouvrez votre caisse avant de vendre.";
const char* const kCreditNeedsClient = "Le crédit hors ligne nécessite un client téléchargé et une autorisation.";
const char* const kCreditRules = "Actualisez le catalogue pour télécharger les règles de crédit.";
const char* const kCreditClients = "Actualisez les clients avant de vendre à crédit hors ligne.";
const char* const kCreditExceeded = "La limite de crédit du client est dépassée, en incluant les ventes locales.";
// Journal times are the PC's local time in this form.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Above this size a record is decoded, pruned and encoded on a worker thread,
// so that a long history never holds the screen.
constexpr std::size_t kWorkerBytes = 256 * 1024;
constexpr std::size_t kWorkerEvents = 100;

Json parseRecord(std::string text) { return Json::parse(text, nullptr, false); }

// The ids of the record's history segments, in order.
std::vector<std::string> archiveIds(const Json& record) {
  std::vector<std::string> ids;
  for (const auto& segment : member(record, "archive")) {
    const Json& id = member(segment, "id");
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

// The record's text, the history segments that the retention let go and the
// page sets it no longer names.
struct Pruned {
  std::string text;
  std::vector<std::string> dropped;
  offline_operations::DetachedPages pages;
};
Pruned pruneAndDump(Json record, QDateTime now, std::set<std::string> clearedPages) {
  std::vector<std::string> before = archiveIds(record);
  Json kept = offline_operations::prune(std::move(record), now);
  std::vector<std::string> after = archiveIds(kept);
  std::unordered_set<std::string> still(after.begin(), after.end());
  Pruned pruned;
  for (auto& id : before) {
    if (!still.count(id)) pruned.dropped.push_back(std::move(id));
  }
  pruned.pages = offline_operations::detachPages(kept, clearedPages);
  pruned.text = kept.dump();
  return pruned;
}
std::size_t eventCount(const Json& record) {
  if (!record.is_object()) return 0;
  auto events = record.find("events");
  return events != record.end() && events->is_array() ? events->size() : 0;
}

Json syncedKeys(const Json& record) {
  Json keys = Json::array();
  for (const auto& event : member(record, "events")) {
    if (member(event, "status") == "synced") keys.push_back(member(event, "key"));
  }
  return keys;
}


}  // namespace

AsyncLock& OfflineOperations::locks() {
  static AsyncLock table;
  return table;
}

std::string OfflineOperations::key(const BusinessApi& api) { return store_keys::of(store_keys::kOperations, api); }

Json OfflineOperations::emptyRecord() {
  Json record = Json::object();
  record["events"] = Json::array();
  record["cache"] = Json::object();
  record["registers"] = Json::object();
  record["current"] = nullptr;
  return record;
}

QCoro::Task<Json> OfflineOperations::read(BusinessApi api) {
  if (api.identity().empty()) co_return emptyRecord();
  std::optional<std::string> stored = co_await local_store::read(key(api));
  if (!stored) co_return emptyRecord();
  Json record;
  if (stored->size() < kWorkerBytes) {
    record = parseRecord(std::move(*stored));
  } else {
    record = co_await QtConcurrent::run(parseRecord, std::move(*stored));
  }
  if (!record.is_object()) throw std::runtime_error("Journal de caisse local illisible.");
  co_return record;
}

QCoro::Task<void> OfflineOperations::write(BusinessApi api, Json record) {
  if (api.identity().empty()) throw ApiFailure(kSignedOut, 0);
  const std::string base = key(api);
  std::set<std::string>& clearedPages = offline_operations::clearedPages(base);
  Pruned pruned;
  if (eventCount(record) < kWorkerEvents) {
    pruned = pruneAndDump(std::move(record), app_clock::nowLocal(), clearedPages);
  } else {
    pruned = co_await QtConcurrent::run(pruneAndDump, std::move(record), app_clock::nowLocal(), clearedPages);
  }
  co_await local_store::write(base, std::move(pruned.text));
  for (const auto& id : pruned.dropped) {
    // The record no longer names the segment: a segment left behind by a
    // failing clear is never read.
    try {
      co_await record_archive::drop(base, id);
    } catch (const std::exception&) {
    }
  }
  // A set the record no longer names: it stays listed until a write after its clear.
  const std::set<std::string> left(pruned.pages.left.begin(), pruned.pages.left.end());
  for (const auto& id : pruned.pages.clear) {
    try {
      co_await local_store::clear(offline_operations::pagesKey(base, id));
      if (left.count(id)) {
        clearedPages.erase(id);
      } else {
        clearedPages.insert(id);
      }
    } catch (const std::exception&) {
    }
  }
}

std::string offline_operations::eventKey(const Json& event) { return textOf(member(event, "key")); }

QCoro::Task<std::vector<std::shared_ptr<const record_archive::Segment>>> offline_operations::archived(
    BusinessApi api, std::vector<std::string> ids) {
  co_return co_await record_archive::all(OfflineOperations::key(api), std::move(ids), eventKey);
}

QCoro::Task<Json> OfflineOperations::history(BusinessApi api, Json record) {
  Json events = Json::array();
  std::vector<std::shared_ptr<const record_archive::Segment>> segments =
      co_await offline_operations::archived(api, archiveIds(record));
  for (const auto& segment : segments) {
    for (const auto& event : segment->items) events.push_back(event);
  }
  co_return events;
}

QCoro::Task<bool> offline_operations::archive(BusinessApi api, Json* record) {
  if (!record->is_object() || !(*record)["events"].is_array()) co_return false;
  // An event leaves only once no local answer counts it any more: a finance
  // change once every kept reply has seen it, an event of a known register
  // once that register's downloaded state has.
  std::vector<std::unordered_set<std::string>> seenByReplies;
  if ((*record)["cache"].is_object()) {
    for (const auto& entry : (*record)["cache"]) {
      std::unordered_set<std::string> seen;
      for (const auto& key : member(entry, "_journal_seen")) seen.insert(textOf(key));
      seenByReplies.push_back(std::move(seen));
    }
  }
  std::unordered_map<std::string, std::unordered_set<std::string>> seenByRegister;
  if ((*record)["registers"].is_object()) {
    for (auto it = (*record)["registers"].begin(); it != (*record)["registers"].end(); ++it) {
      auto& seen = seenByRegister[it.key()];
      for (const auto& key : member(it.value(), "seen_events")) seen.insert(textOf(key));
    }
  }
  auto archivable = [&](const Json& event) {
    if (member(event, "status") != "synced") return false;
    const std::string key = textOf(member(event, "key"));
    if (member(event, "action") == "finance_save") {
      for (const auto& seen : seenByReplies) {
        if (!seen.count(key)) return false;
      }
    }
    const Json& token = member(event, "register");
    if (token.is_string()) {
      auto reg = seenByRegister.find(token.get<std::string>());
      if (reg != seenByRegister.end() && !reg->second.count(key)) return false;
    }
    return true;
  };
  std::size_t count = 0;
  for (const auto& event : (*record)["events"]) count += archivable(event) ? 1 : 0;
  if (count < record_archive::kBatch) co_return false;

  Json moved = Json::array();
  Json kept = Json::array();
  std::string newest;
  std::set<std::string> registers;
  for (auto& event : (*record)["events"]) {
    if (!archivable(event)) {
      kept.push_back(std::move(event));
      continue;
    }
    const Json& at = member(event, "created_at");
    if (at.is_string() && at.get_ref<const std::string&>() > newest) newest = at.get<std::string>();
    const Json& token = member(event, "register");
    if (token.is_string()) registers.insert(token.get<std::string>());
    moved.push_back(std::move(event));
  }
  // The "seen" lists name events that the answers no longer read once they
  // left: their keys go too, so that no list grows with the history.
  std::unordered_set<std::string> movedKeys;
  for (const auto& event : moved) movedKeys.insert(textOf(member(event, "key")));
  auto forget = [&movedKeys](Json& list) {
    if (!list.is_array()) return;
    Json kept = Json::array();
    for (auto& key : list) {
      if (!movedKeys.count(textOf(key))) kept.push_back(std::move(key));
    }
    list = std::move(kept);
  };
  if ((*record)["cache"].is_object()) {
    for (auto& entry : (*record)["cache"]) {
      if (entry.is_object() && entry.contains("_journal_seen")) forget(entry["_journal_seen"]);
    }
  }
  if ((*record)["registers"].is_object()) {
    for (auto& reg : (*record)["registers"]) {
      if (reg.is_object() && reg.contains("seen_events")) forget(reg["seen_events"]);
    }
  }
  std::string id = co_await record_archive::put(OfflineOperations::key(api), std::move(moved), eventKey);
  Json segment = Json::object();
  segment["id"] = std::move(id);
  segment["count"] = count;
  segment["newest"] = newest;
  segment["registers"] = Json::array();
  for (const auto& token : registers) segment["registers"].push_back(token);
  if (!(*record)["archive"].is_array()) (*record)["archive"] = Json::array();
  (*record)["archive"].push_back(std::move(segment));
  (*record)["events"] = std::move(kept);
  co_return true;
}

bool OfflineOperations::pending(const Json& record) {
  if (!record.is_object()) return false;
  auto events = record.find("events");
  if (events == record.end() || !events->is_array()) return false;
  for (const auto& event : *events) {
    if (!event.is_object() || event.value("status", Json()) != "synced") return true;
  }
  return false;
}

Json OfflineOperations::current(const Json& record) {
  if (!record.is_object()) return nullptr;
  auto token = record.find("current");
  auto registers = record.find("registers");
  if (token == record.end() || !token->is_string() || registers == record.end() || !registers->is_object()) {
    return nullptr;
  }
  auto found = registers->find(token->get<std::string>());
  return found == registers->end() ? Json(nullptr) : *found;
}

std::string OfflineOperations::now() {
  return app_clock::nowLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string OfflineOperations::queryKey(const std::string& action, const Json& params) {
  Json sorted = Json::object();
  if (params.is_object()) {
    std::map<std::string, const Json*> byName;
    for (auto it = params.begin(); it != params.end(); ++it) byName.emplace(it.key(), &it.value());
    for (const auto& [name, value] : byName) sorted[name] = *value;
  }
  return action + "|" + (params.is_object() ? sorted.dump() : params.dump());
}

QCoro::Task<bool> OfflineOperations::localActive(BusinessApi api) {
  Json record = co_await read(api);
  ConnectionState* state = api.connection();
  co_return pending(record) || (state && state->value() == -1);
}

namespace {

// A closure that the service confirmed closes the journal's copy of that
// register at once: nothing recorded afterwards is attached to it.
void markClosed(Json& record, const Json& params, const Json& reply) {
  Json wanted = member(params, "register_id");
  if (wanted.is_null()) wanted = member(params, "report_register_id");
  if (!record["registers"].is_object()) return;
  for (auto& reg : record["registers"]) {
    if (!reg.is_object() || isTrue(reg, "closed")) continue;
    const bool named = wanted.is_null() ? member(reg, "token") == member(record, "current")
                                        : textOf(member(reg, "id")) == textOf(wanted) ||
                                              (reg.contains("server_id") && textOf(reg["server_id"]) == textOf(wanted));
    if (!named) continue;
    reg["closed"] = true;
    const Json at = member(reply, "closed_at");
    reg["fin"] = at.is_string() ? at : Json(OfflineOperations::now());
  }
}

// Steps 1 to 5 of the journal's road, inside the journal lock.
QCoro::Task<Json> road(BusinessApi api, std::string action, Json params, business_api::Remote remote) {
  auto way = std::make_shared<OfflineRoad>();
  Json record = co_await offline_operations::readHeld(api);
  way->params = params.is_object() ? params : Json::object();
  way->queryKey = OfflineOperations::queryKey(action, params);
  if (action == "cash_open" && member(way->params, "request_key").is_null()) {
    way->params["request_key"] = business_api::requestKey("open");
  }
  ConnectionState* state = api.connection();
  way->local = OfflineOperations::pending(record) || (state && state->value() == -1);
  way->remote = remote;

  if (!way->local && action != "finance_save") {
    std::optional<Json> reply;
    try {
      reply = co_await remote(way->params);
    } catch (const ApiFailure& failure) {
      if (failure.status != 0) throw;
      way->attempted = true;
    }
    if (reply) {
      Json entry = *reply;
      if (!entry.is_object()) entry = Json::object();
      entry["_journal_seen"] = syncedKeys(record);
      entry["_journal_at"] = OfflineOperations::now();
      // Erased first so that the cache keeps its entries in order of refresh.
      if (!record["cache"].is_object()) record["cache"] = Json::object();
      record["cache"].erase(way->queryKey);
      record["cache"][way->queryKey] = std::move(entry);
      if (action == "cash_close" && isTrue(*reply, "closed")) markClosed(record, way->params, *reply);
      if (action == "cash_register_status" || action == "cash_open") {
        record["access"] = *reply;
        if (isTrue(*reply, "open")) {
          Json reg = member(*reply, "register");
          if (!reg.is_object()) reg = Json::object();
          std::string token = "server:" + textOf(member(reg, "id"));
          reg["token"] = token;
          reg["report"] = member(*reply, "local_report");
          reg["seen_events"] = syncedKeys(record);
          Json unfinished = member(*reply, "unfinished");
          reg["unfinished"] = unfinished.is_array() ? unfinished : Json::array();
          reg["closed"] = false;
          if (!record["registers"].is_object()) record["registers"] = Json::object();
          record["registers"][token] = std::move(reg);
          record["current"] = token;
        } else {
          record["current"] = nullptr;
        }
      }
      co_await OfflineOperations::write(api, std::move(record));
      co_return std::move(*reply);
    }
  }

  way->record = std::move(record);
  if (action == "finance_list" || action == "finance_save") {
    co_return co_await offline_operations::answerFinance(api, action, way);
  }
  co_return co_await offline_operations::answerCash(api, action, way);
}

QCoro::Task<Json> attach(BusinessApi api, Json request, Json receipt) {
  Json record = co_await offline_operations::readHeld(api);
  Json requestKey = member(request, "request_key");
  for (const auto& event : member(record, "events")) {
    if (member(event, "key") == requestKey) {
      // Already attached (a retried enqueue): the queue must still store the
      // request as the journal's, so that only the journal's replay sends it.
      request["local_journal"] = true;
      request["offline_recorded_at"] = member(member(event, "body"), "offline_recorded_at");
      co_return request;
    }
  }
  const std::vector<std::string> ids = archiveIds(record);
  std::vector<std::shared_ptr<const record_archive::Segment>> past = co_await offline_operations::archived(api, ids);
  const std::string keyText = textOf(requestKey);
  for (const auto& segment : past) {
    if (!segment->keys.count(keyText)) continue;
    for (const auto& event : segment->items) {
      if (member(event, "key") != requestKey) continue;
      request["local_journal"] = true;
      request["offline_recorded_at"] = member(member(event, "body"), "offline_recorded_at");
      co_return request;
    }
  }
  if (!record.contains("access") || record["access"].is_null()) throw ApiFailure(kNoAccess, 0);
  Json current = OfflineOperations::current(record);
  if (isTrue(record["access"], "enabled") && (current.is_null() || isTrue(current, "closed"))) {
    throw ApiFailure(kOpenRegister, 0);
  }
  if (business_api::number(member(receipt, "debt")) > 0) {
    Json client = nullptr;
    std::optional<Json> clients = co_await ClientsCache(api).read();
    std::string clientId = textOf(member(request, "client_id"));
    if (clients) {
      for (const auto& candidate : member(*clients, "clients")) {
        if (textOf(member(candidate, "id")) == clientId) {
          client = candidate;
          break;
        }
      }
    }
    // The client's sales that went to the service are in the history too.
    const std::string clientText = textOf(member(request, "client_id"));
    Json events = Json::array();
    for (const auto& segment : past) {
      for (const auto& event : segment->items) {
        if (member(event, "action") == "sale_checkout" && textOf(member(member(event, "body"), "client_id")) == clientText)
          events.push_back(event);
      }
    }
    for (const auto& event : member(record, "events")) events.push_back(event);
    offline_operations::validateLocalCredit(receipt, client, events);
  }
  request["local_journal"] = true;
  request["offline_recorded_at"] = member(receipt, "created_at");
  Json event = Json::object();
  event["key"] = requestKey;
  event["action"] = "sale_checkout";
  event["body"] = request;
  event["receipt"] = receipt;
  event["register"] = member(record, "current");
  event["created_at"] = member(receipt, "created_at");
  event["status"] = "pending";
  // The synced history leaves before the sale is added, in the same write.
  co_await offline_operations::archive(api, &record);
  if (!record["events"].is_array()) record["events"] = Json::array();
  record["events"].push_back(std::move(event));
  co_await OfflineOperations::write(api, std::move(record));
  co_return request;
}


}  // namespace

QCoro::Task<Json> OfflineOperations::handle(BusinessApi api, std::string action, Json params,
                                            business_api::Remote remote) {
  // A gathering of pages downloads them without the lock and takes it once
  // to keep them all.
  if (action == "finance_list" && params.is_object() && params.contains(offline_operations::kGatherRows))
    co_return co_await offline_operations::gatherFinance(std::move(api), std::move(params), std::move(remote));
  auto body = [api, action, params, remote]() { return road(api, action, params, remote); };
  auto task = locked(api, std::move(body));
  co_return co_await std::move(task);
}

QCoro::Task<Json> OfflineOperations::attachSale(BusinessApi api, Json request, Json receipt) {
  auto body = [api, request, receipt]() { return attach(api, request, receipt); };
  auto task = locked(api, std::move(body));
  co_return co_await std::move(task);
}


namespace offline_operations {

namespace {

// A sale's debt in local currency.
double localDebt(const Json& receipt) {
  double debt = business_api::number(member(receipt, "debt"));
  if (member(receipt, "currency") == "usd") debt *= business_api::number(member(receipt, "rate"));
  return debt;
}

}  // namespace

void validateLocalCredit(const Json& receipt, const Json& client, const Json& events) {
  if (!isTrue(receipt, "credit_allowed") || !client.is_object()) throw ApiFailure(kCreditNeedsClient, 422);
  Json limitEnabled = member(receipt, "credit_limit_enabled");
  if (!limitEnabled.is_boolean()) throw ApiFailure(kCreditRules, 422);
  if (!limitEnabled.get<bool>()) return;
  Json sessions = member(client, "credit_sessions");
  if (member(client, "credit_balance").is_null() || !sessions.is_array()) throw ApiFailure(kCreditClients, 422);

  std::unordered_set<std::string> known;
  for (const auto& session : sessions) known.insert(textOf(session));
  const std::string clientId = textOf(member(client, "id"));
  double total = business_api::number(member(client, "credit_balance"));
  if (events.is_array()) {
    for (const auto& event : events) {
      if (member(event, "action") != "sale_checkout") continue;
      if (textOf(member(member(event, "body"), "client_id")) != clientId) continue;
      Json session = member(event, "server_session");
      if (event.contains("server_session") && known.count(textOf(session))) continue;
      total += localDebt(member(event, "receipt"));
    }
  }
  double debt = localDebt(receipt);
  // The limit's own tolerance, plus a hair for the sum's binary rounding, so
  // that a total of exactly the limit plus 0.005 passes.
  double limit = business_api::number(member(client, "credit")) + 0.005 + 1e-9;
  if (!std::isfinite(debt) || debt <= 0 || !(total + debt <= limit)) throw ApiFailure(kCreditExceeded, 422);
}

Json prune(Json record, const QDateTime& now) {
  if (!record.is_object()) return record;
  // Journal times sort as texts; a text of another shape is never old.
  const std::string cutoff = now.addDays(-kRetentionDays).toString(kTimeFormat).toStdString();
  auto older = [&cutoff](const Json& stamp) {
    if (!stamp.is_string()) return false;
    const std::string& text = stamp.get_ref<const std::string&>();
    if (text.size() != cutoff.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      bool digit = text[i] >= '0' && text[i] <= '9';
      if (digit != (cutoff[i] >= '0' && cutoff[i] <= '9')) return false;
      if (!digit && text[i] != cutoff[i]) return false;
    }
    return text < cutoff;
  };

  // Cached replies not refreshed within the window go; an entry stored before
  // replies carried their time starts its window now.
  if (record["cache"].is_object()) {
    Json kept = Json::object();
    for (auto it = record["cache"].begin(); it != record["cache"].end(); ++it) {
      if (!it.value().is_object()) continue;
      if (!it.value().contains("_journal_at")) it.value()["_journal_at"] = now.toString(kTimeFormat).toStdString();
      if (!older(it.value()["_journal_at"])) kept[it.key()] = std::move(it.value());
    }
    record["cache"] = std::move(kept);
  }

  // The register in use keeps all its events.
  Json open = OfflineOperations::current(record);
  const Json openToken = open.is_object() && !isTrue(open, "closed") ? member(open, "token") : Json(nullptr);
  // A finance event stays while a kept reply does not count it as seen: the
  // finance views would lay it over that reply.
  std::vector<std::unordered_set<std::string>> seenByReplies;
  for (const auto& entry : record["cache"]) {
    std::unordered_set<std::string> seen;
    for (const auto& key : member(entry, "_journal_seen")) seen.insert(textOf(key));
    seenByReplies.push_back(std::move(seen));
  }
  auto droppable = [&](const Json& event) {
    if (member(event, "status") != "synced" || !older(member(event, "created_at"))) return false;
    Json token = member(event, "register");
    // A register that is not current was closed here or replaced by the
    // service's later state: it is no longer open.
    if (!token.is_null() && token == openToken) return false;
    if (member(event, "action") == "finance_save") {
      std::string key = textOf(member(event, "key"));
      for (const auto& seen : seenByReplies) {
        if (!seen.count(key)) return false;
      }
    }
    return true;
  };

  // A history segment goes once every event in it could: its newest event is
  // old and none belongs to the register in use (the segments hold only
  // synced events that every kept reply has seen).
  std::unordered_set<std::string> archivedRegisters;
  if (record["archive"].is_array()) {
    Json kept = Json::array();
    for (auto& segment : record["archive"]) {
      bool open = false;
      for (const auto& token : member(segment, "registers")) open = open || (!openToken.is_null() && token == openToken);
      if (!open && older(member(segment, "newest"))) continue;
      for (const auto& token : member(segment, "registers")) archivedRegisters.insert(textOf(token));
      kept.push_back(std::move(segment));
    }
    record["archive"] = std::move(kept);
  }

  std::unordered_set<std::string> keys;
  std::unordered_map<std::string, std::unordered_set<std::string>> keysByRegister;
  if (record["events"].is_array()) {
    Json kept = Json::array();
    for (auto& event : record["events"]) {
      if (droppable(event)) continue;
      std::string key = textOf(member(event, "key"));
      keys.insert(key);
      Json token = member(event, "register");
      if (token.is_string()) keysByRegister[token.get<std::string>()].insert(key);
      kept.push_back(std::move(event));
    }
    record["events"] = std::move(kept);
  }
  // The "seen" lists only ever leave events out: keys of events gone are idle.
  auto keepKnown = [](Json& list, const std::unordered_set<std::string>& known) {
    if (!list.is_array()) return;
    Json kept = Json::array();
    for (auto& key : list) {
      if (known.count(textOf(key))) kept.push_back(std::move(key));
    }
    list = std::move(kept);
  };
  for (auto& entry : record["cache"]) {
    if (entry.contains("_journal_seen")) keepKnown(entry["_journal_seen"], keys);
  }
  // A register's report leaves out only its own events: other keys are idle
  // there. The open register is left exactly as it is. Other registers with
  // no event left, opened before the window, go.
  const std::unordered_set<std::string> none;
  if (record["registers"].is_object()) {
    Json kept = Json::object();
    for (auto it = record["registers"].begin(); it != record["registers"].end(); ++it) {
      Json& reg = it.value();
      if (!openToken.is_null() && openToken == it.key()) {
        kept[it.key()] = std::move(reg);
        continue;
      }
      auto own = keysByRegister.find(it.key());
      bool isCurrent = member(record, "current") == it.key();
      if (!isCurrent && own == keysByRegister.end() && !archivedRegisters.count(it.key()) &&
          older(member(reg, "debut"))) {
        continue;
      }
      if (reg.is_object() && reg.contains("seen_events")) {
        keepKnown(reg["seen_events"], own == keysByRegister.end() ? none : own->second);
      }
      kept[it.key()] = std::move(reg);
    }
    record["registers"] = std::move(kept);
  }
  return record;
}

}  // namespace offline_operations

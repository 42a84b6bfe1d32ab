// The cash-register and finance journal: record access, lock, the road of the
// cash and finance actions, local sales, replay and retention.
#include "app/data/offline_operations.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"

namespace {

const char* const kSignedOut = "Reconnectez votre compte avant de travailler localement.";

}  // namespace

AsyncLock& OfflineOperations::locks() {
  static AsyncLock table;
  return table;
}

std::string OfflineOperations::key(const BusinessApi& api) { return "operations-v1|" + CatalogCache::key(api); }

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
  Json record = Json::parse(*stored, nullptr, false);
  if (!record.is_object()) throw std::runtime_error("Journal de caisse local illisible.");
  co_return record;
}

QCoro::Task<void> OfflineOperations::write(BusinessApi api, Json record) {
  if (api.identity().empty()) throw ApiFailure(kSignedOut, 0);
  Json kept = offline_operations::prune(std::move(record), app_clock::nowLocal());
  co_await local_store::write(key(api), kept.dump());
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

namespace offline_operations {

Json prune(Json record, const QDateTime&) { return record; }

}  // namespace offline_operations

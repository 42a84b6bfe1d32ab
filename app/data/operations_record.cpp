/*
 * read fetches and decodes the journal's record once, and current and pending then work on that
 * value without touching the store. Both accept a malformed record and answer null or false, while
 * read rejects text that is not an object.
 */
#include "app/data/operations_record.h"

#include <stdexcept>

#include "app/core/local_store.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"

namespace operations_record {

std::string key(const BusinessApi& api) { return "operations-v1|" + CatalogCache::key(api); }

Json empty() {
  Json record = Json::object();
  record["events"] = Json::array();
  record["cache"] = Json::object();
  record["registers"] = Json::object();
  record["current"] = nullptr;
  return record;
}

QCoro::Task<Json> read(BusinessApi api) {
  if (api.identity().empty()) co_return empty();
  std::optional<std::string> stored = co_await local_store::read(key(api));
  if (!stored) co_return empty();
  // Parsing is told not to throw. Broken text yields a discarded value, which is not an object, so
  // the one check below covers both cases.
  Json record = Json::parse(*stored, nullptr, false);
  if (!record.is_object()) throw std::runtime_error("Journal de caisse local illisible.");
  co_return record;
}

Json current(const Json& record) {
  if (!record.is_object()) return nullptr;
  auto token = record.find("current");
  auto registers = record.find("registers");
  if (token == record.end() || !token->is_string() || registers == record.end() || !registers->is_object()) {
    return nullptr;
  }
  // A token that names no register gives null, the same as having no current register.
  auto found = registers->find(token->get<std::string>());
  return found == registers->end() ? Json(nullptr) : *found;
}

bool pending(const Json& record) {
  if (!record.is_object()) return false;
  auto events = record.find("events");
  if (events == record.end() || !events->is_array()) return false;
  for (const auto& event : *events) {
    // A malformed event, or one without a status, counts as pending.
    if (!event.is_object() || event.value("status", Json()) != "synced") return true;
  }
  return false;
}

}  // namespace operations_record

#include "app/sale/catalog_sync.h"

#include <charconv>
#include <unordered_map>

#include "app/core/app_clock.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_record.h"

namespace catalog_sync {

namespace {

using store_record::member;

[[noreturn]] void incomplete() { throw ApiFailure("Catalogue incomplet. Réessayez.", 0); }

std::string idText(const Json& id) { return catalog_cache::textOf(id); }

std::int64_t idNumber(const std::string& text) {
  std::int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) incomplete();
  return value;
}

// The reply's product list, which the run takes its products from.
Json& productsOf(Json& reply) {
  if (!reply.is_object()) incomplete();
  auto list = reply.find("products");
  if (list == reply.end() || !list->is_array()) incomplete();
  return *list;
}

const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

void check(const Hooks& hooks) {
  if (hooks.alive && !hooks.alive()) throw Gone{};
}

}  // namespace

AsyncLock& writeLock() {
  static AsyncLock lock;
  return lock;
}

std::string savedAtNow() {
  return app_clock::nowLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

bool isRefusal(const std::exception_ptr& failure) {
  std::optional<std::int64_t> status = store_record::apiStatus(failure);
  return status && *status >= 400 && *status <= 499 && *status != 408 && *status != 429;
}

QCoro::Task<Result> run(BusinessApi api, Json products, Json settings, Hooks hooks) {
  if (hooks.before) co_await hooks.before(api);
  const std::string action = hooks.action;
  Json indexParams = {{"index_only", true}};
  Json first = co_await api.call(action, indexParams);
  Result result;
  Json source;
  std::optional<Json> index;
  if (member(first, "catalog_index").is_object()) {
    // Taken out of the reply (its place stays, for the settings' order) and
    // given to the settings at the end: the index is never copied.
    index = std::move(first["catalog_index"]);
    const Json& stored = member(settings, "catalog_index");
    const Json& previous = stored.is_object() ? stored : emptyObject();
    // The run owns its copy of the current products: unchanged ones are
    // moved into the result, each at most once (index ids are unique).
    std::unordered_map<std::string, Json*> known;
    if (products.is_array()) {
      known.reserve(products.size());
      for (Json& product : products) known[idText(member(product, "id"))] = &product;
    }
    std::vector<std::string> changed;
    for (const auto& [id, revision] : index->items()) {
      auto before = previous.find(id);
      if (!known.count(id) || before == previous.end() || *before != revision) changed.push_back(id);
    }
    std::unordered_map<std::string, Json> fetched;
    source = first;
    for (std::size_t at = 0; at < changed.size(); at += kBatch) {
      Json ids = Json::array();
      for (std::size_t i = at; i < std::min(changed.size(), at + kBatch); ++i) ids.push_back(idNumber(changed[i]));
      Json batchParams = {{"product_ids", ids}, {"limit", static_cast<int>(kBatch)}};
      Json reply = co_await api.call(action, batchParams);
      for (Json& product : productsOf(reply)) {
        if (!product.is_object()) continue;
        // The key first: Json's assignment takes its operand by value, made
        // (moved) before the left side is looked at.
        Json& slot = fetched[idText(member(product, "id"))];
        slot = std::move(product);
      }
      source = std::move(reply);
    }
    Json recheck = co_await api.call(action, indexParams);
    if (member(recheck, "catalog_revision") != member(first, "catalog_revision")) {
      throw ApiFailure("Catalogue modifié pendant la synchronisation. Réessayez.", 0);
    }
    for (const auto& id : changed) {
      if (!fetched.count(id)) incomplete();
    }
    result.products.get_ref<Json::array_t&>().reserve(index->size());
    for (const auto& [id, revision] : index->items()) {
      (void)revision;
      auto f = fetched.find(id);
      if (f != fetched.end()) {
        result.products.push_back(std::move(f->second));
        continue;
      }
      auto k = known.find(id);
      if (k == known.end()) incomplete();
      result.products.push_back(std::move(*k->second));
    }
  } else {
    while (true) {
      Json pageParams = {{"offset", result.products.size()}, {"limit", static_cast<int>(kBatch)}};
      Json reply = co_await api.call(action, pageParams);
      const bool more = store_record::isTrue(reply, "more");
      Json& page = productsOf(reply);
      if (page.empty() && more) incomplete();
      for (Json& product : page) result.products.push_back(std::move(product));
      if (result.products.size() > kMaxProducts) throw ApiFailure("Catalogue trop volumineux.", 0);
      source = std::move(reply);
      if (!more) break;
    }
  }
  check(hooks);
  source.erase("products");
  result.settings = source.is_object() ? std::move(source) : Json::object();

  // The pending switches are read and the record written under the lock
  // that the layout switches' patch takes too, so neither undoes the other.
  const std::string lockKey = CatalogCache::key(api);
  AsyncLock::Guard guard = co_await writeLock().acquire(lockKey);
  if (hooks.settings) result.settings = co_await hooks.settings(api, std::move(result.settings));
  check(hooks);
  if (index) result.settings["catalog_index"] = std::move(*index);
  result.savedAt = savedAtNow();
  // The record lends the result's lists for its text and gives them back:
  // the catalogue is not copied to be stored.
  std::optional<CatalogCache::Prepared> prepared;
  {
    // Every member is in place before the lists move in: an object that
    // grows copies the members it holds.
    Json record = Json::object();
    record["products"] = nullptr;
    record["settings"] = nullptr;
    record["saved_at"] = result.savedAt;
    record["products"] = std::move(result.products);
    record["settings"] = std::move(result.settings);
    try {
      prepared = CatalogCache::prepare(record, lockKey);
    } catch (...) {
    }
    result.products = std::move(record["products"]);
    result.settings = std::move(record["settings"]);
  }
  result.stored = false;
  if (prepared) {
    try {
      co_await CatalogCache::write(api, std::move(*prepared));
      // Signed out, the store writes nothing: nothing was kept on this PC.
      result.stored = !api.identity().empty();
    } catch (...) {
    }
  }
  guard.release();
  check(hooks);
  co_return result;
}

}  // namespace catalog_sync

/*
 * Makes sure a company's catalogue and clients are stored on this PC and returns a sentence with
 * both counts. A stored copy is used as it is; only a missing one is downloaded, the catalogue
 * page by page. The steps run one after the other, and a failure in one ends the preparation,
 * while what earlier steps have stored stays for the next run.
 */
#include "app/shell/windows_offline_preparation.h"

#include "app/core/app_clock.h"
#include "app/data/catalog_cache.h"
#include "app/data/clients_cache.h"

#include "app/data/api_failure.h"

namespace windows_offline_preparation {
namespace {

Caches defaultCaches() {
  Caches c;
  c.readCatalog = [](BusinessApi api) { return CatalogCache::read(std::move(api)); };
  c.writeCatalog = [](BusinessApi api, Json record) { return CatalogCache::write(std::move(api), std::move(record)); };
  // A coroutine rather than a plain forwarding call: the local cache object lives in the
  // coroutine's frame and so outlasts the awaited read. The sync below needs the same.
  c.readClients = [](BusinessApi api) -> QCoro::Task<std::optional<Json>> {
    ClientsCache clients(std::move(api));
    std::optional<Json> record = co_await clients.read();
    co_return record;
  };
  c.syncClients = [](BusinessApi api) -> QCoro::Task<Json> {
    ClientsCache clients(std::move(api));
    Json record = co_await clients.sync(std::nullopt);
    co_return record;
  };
  return c;
}

ApiFailure incomplete() { return ApiFailure("Catalogue incomplet. Relancez la préparation avec Internet.", 0); }

// Counts a list member for the final message; a missing or odd member counts as 0 instead of
// failing.
std::size_t listSize(const Json& record, const char* member) {
  if (!record.is_object()) return 0;
  auto it = record.find(member);
  return it != record.end() && it->is_array() ? it->size() : 0;
}

QCoro::Task<Json> downloadCatalog(BusinessApi api) {
  Json products = Json::array();
  Json last = Json::object();
  bool more = false;
  do {
    // The offset is the number of products received so far, not a page number, so a short page
    // leaves no hole. With 600 products and full pages the offsets are 0, 250 and 500.
    Json params = {{"offset", products.size()}, {"limit", kPageSize}};
    Json reply = co_await api.call("sale_catalog", params);
    if (!reply.is_object() || !reply.contains("products") || !reply["products"].is_array())
      throw std::runtime_error("Réponse du catalogue invalide.");
    Json& page = reply["products"];
    for (const Json& product : page)
      if (!product.is_object()) throw std::runtime_error("Produit du catalogue invalide.");
    more = reply.contains("more") && reply["more"].is_boolean() && reply["more"].get<bool>();
    // An empty page that announces more would repeat the same offset for ever.
    if (page.empty() && more) throw incomplete();
    if (products.size() > kMaxProducts) throw incomplete();
    // Moved out of the reply: the page is not used again.
    for (Json& product : page) products.push_back(std::move(product));
    last = std::move(reply);
  } while (more);
  // What remains of the last reply, without its products, is stored as the catalogue's settings.
  last.erase("products");
  Json catalog = Json::object();
  catalog["products"] = std::move(products);
  catalog["settings"] = std::move(last);
  catalog["saved_at"] = app_clock::nowLocal().toString(Qt::ISODateWithMs).toStdString();
  co_return catalog;
}

}  // namespace

Caches& caches() {
  static Caches current = defaultCaches();
  return current;
}

void setCaches(Caches replacement) { caches() = std::move(replacement); }

QCoro::Task<std::string> prepareWindowsOffline(BusinessApi api) {
  // Works on a copy, so a setCaches() during one of the waits does not change the caches halfway
  // through.
  Caches used = caches();
  std::size_t productCount = 0;
  {
    std::optional<Json> catalog = co_await used.readCatalog(api);
    if (catalog) {
      productCount = listSize(*catalog, "products");
    } else {
      Json downloaded = co_await downloadCatalog(api);
      productCount = listSize(downloaded, "products");
      // Handed over whole: only its size is needed here afterwards.
      co_await used.writeCatalog(api, std::move(downloaded));
    }
  }
  std::optional<Json> clients = co_await used.readClients(api);
  if (!clients) clients = co_await used.syncClients(api);
  // The reply is not used here, but a failed call makes the whole preparation fail.
  co_await api.call("cash_register_status");
  co_return std::to_string(productCount) + " articles et " +
      std::to_string(listSize(*clients, "clients")) + " clients disponibles sur ce PC";
}

}  // namespace windows_offline_preparation

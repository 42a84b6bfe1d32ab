/*
 * Keeps the catalogue for the stock page, corrects its quantities for local sales, and runs the
 * page's actions. products holds the quantities as delivered, while available is the shared,
 * adjusted copy that the table lists; refreshAvailable always derives the second from the first,
 * so sales are never deducted twice. startCatalog loads the stored record and then calls
 * syncCatalog, which actions also call after a change. Coroutines here check a receiver guard
 * after waiting, before they touch members again.
 */
#include "app/stock/stock_page_state.h"

#include <cstdint>
#include <exception>
#include <unordered_map>

#include <QCoreApplication>
#include <QThreadPool>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_sales.h"
#include "app/data/business_api.h"
#include "app/data/store_record.h"
#include "app/sale/catalog_sync.h"

using store_record::member;

namespace {

// A list of 100,000 products takes longer to free than a frame lasts: the
// last holder of a replaced list hands it to a worker thread.
std::shared_ptr<const Json> freedAside(Json list) {
  // The deleter runs when the last shared pointer goes, whoever holds it. Without a pool or an
  // application object there is no worker to rely on, so the list is freed on the spot.
  return std::shared_ptr<const Json>(new Json(std::move(list)), [](const Json* old) {
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || !QCoreApplication::instance()) {
      delete old;
      return;
    }
    pool->start([old] { delete old; });
  });
}

// Ids pass through a number on their way to a whole key, so 7 and 7.0 meet in the same map entry.
std::int64_t wholeOf(const Json& value) { return static_cast<std::int64_t>(business_api::number(value)); }

std::int64_t idOf(const Json& product) { return wholeOf(member(product, "id")); }

// What the local sales not yet counted by the catalogue take off each
// product, by product id: every line of a waiting sale, and the lines of a
// synced one while the catalogue still shows the revision and quantity its
// stock snapshot took.
std::unordered_map<std::int64_t, double> soldLocally(const Json& queue, const Json& products) {
  std::unordered_map<std::int64_t, double> sold;
  if (!queue.is_array()) return sold;
  // Lines come from the entry's own stock_lines when present, otherwise from its receipt. The
  // result is a reference into the queue, which must stay alive while it is used.
  const auto linesOf = [](const Json& entry) -> const Json& {
    return entry.contains("stock_lines") ? entry["stock_lines"] : member(member(entry, "receipt"), "lines");
  };
  // Only the products that synced sales name are looked up, each once.
  std::unordered_map<std::int64_t, const Json*> byId;
  for (const Json& entry : queue) {
    if (member(entry, "status") != "synced") continue;
    // The ids go in with null pointers first, and one pass over the catalogue then fills them in.
    // That avoids searching a long product list for each sale line. An id still null afterwards
    // has no product.
    for (const Json& line : linesOf(entry)) byId.emplace(wholeOf(member(line, "product_id")), nullptr);
  }
  if (!byId.empty() && products.is_array()) {
    for (const Json& product : products) {
      auto slot = byId.find(idOf(product));
      // If an id occurs twice in the catalogue, the first product is kept.
      if (slot != byId.end() && !slot->second) slot->second = &product;
    }
  }
  for (const Json& entry : queue) {
    const bool synced = member(entry, "status") == "synced";
    for (const Json& line : linesOf(entry)) {
      const std::int64_t id = wholeOf(member(line, "product_id"));
      if (synced) {
        const Json& snapshot = member(member(entry, "stock_snapshot"), std::to_string(id).c_str());
        auto product = byId.find(id);
        // With no snapshot revision, or no such product in the catalogue, nothing shows that the
        // synced sale is still uncounted, so its line is not deducted.
        if (snapshot.is_null() || member(snapshot, "revision").is_null() || product == byId.end() ||
            !product->second) {
          continue;
        }
        const Json& revision = member(*product->second, "revision");
        const Json& then = member(snapshot, "revision");
        const bool sameRevision = revision == then || (revision.is_number() && then.is_number() &&
                                                       business_api::number(revision) == business_api::number(then));
        // Say the snapshot took revision 4 and quantity 10 for a sale of 2. While the catalogue
        // still says 4 and 10, the 2 are deducted; once it shows another revision or a quantity of
        // 8, the line is skipped, as deducting it again would count the sale twice.
        if (!sameRevision || business_api::number(member(*product->second, "quantity")) !=
                                 business_api::number(member(snapshot, "quantity"))) {
          continue;
        }
      }
      sold[id] += business_api::number(member(line, "stock_quantity"));
    }
  }
  return sold;
}

}  // namespace

StockPageState::StockPageState(BusinessApi api, QObject* parent) : QObject(parent), api_(std::move(api)) {}

void StockPageState::setAvailable(Json list) {
  available = freedAside(list.is_array() ? std::move(list) : Json::array());
}

// Undoes the deductions of refreshAvailable: it copies the available list and puts back the
// delivered quantity at each noted position. This works only because quantities_ and available are
// replaced together in that method. A product that had no quantity loses the one it was given.
void StockPageState::restoreProducts() {
  Json list = available ? *available : Json::array();
  for (const auto& [at, quantity] : quantities_) {
    // The positions can outlast their list, since a refusal empties available but not quantities_.
    if (at >= list.size() || !list[at].is_object()) continue;
    if (quantity) list[at]["quantity"] = *quantity;
    else list[at].erase("quantity");
  }
  products = std::move(list);
}

QCoro::Task<void> StockPageState::startCatalog() {
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  try {
    std::optional<Json> record = co_await CatalogCache::read(api);
    if (record && guard) {
      products = member(*record, "products").is_array() ? std::move((*record)["products"]) : Json::array();
      settings = store_record::objectOf(*record, "settings");
      const Json& at = member(*record, "saved_at");
      savedAt = at.is_string() ? std::optional<std::string>(at.get<std::string>()) : std::nullopt;
      // Clearing this before the refresh lets the stored catalogue appear without waiting for the
      // synchronisation.
      loading = false;
      co_await refreshAvailable();
    }
  } catch (...) {
    // An unreadable record: the synchronisation follows as without one.
  }
  if (!guard) co_return;
  co_await syncCatalog();
}

QCoro::Task<void> StockPageState::syncCatalog() {
  // One run at a time: a second call returns at once, without waiting for the first. The flag
  // stays set until the summary has been fetched too.
  if (syncing) co_return;
  syncing = true;
  error.reset();
  status = QStringLiteral("Actualisation du catalogue…");
  emit changed();

  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  catalog_sync::Hooks hooks;
  hooks.action = "stock_list";
  hooks.alive = [guard]() { return guard.alive(); };
  std::exception_ptr failure;
  bool synced = false;
  bool lent = false;
  try {
    // The run takes the products rather than a copy of 100,000 of them;
    // a failed run leaves them to be made again from the available list.
    lent = true;
    catalog_sync::Result result = co_await catalog_sync::run(api, std::move(products), settings, hooks);
    if (!guard) co_return;
    lent = false;
    // The counters live in memory only: they stay until the next summary.
    const Json counts = member(settings, "stock_counts");
    products = std::move(result.products);
    settings = std::move(result.settings);
    if (!counts.is_null()) settings["stock_counts"] = counts;
    savedAt = result.savedAt;
    status = result.stored ? QString::number(products.size()) + QStringLiteral(" produits disponibles hors ligne")
                           : QStringLiteral("Catalogue chargé. Sauvegarde sur le téléphone impossible.");
    co_await refreshAvailable();
    if (!guard) co_return;
    synced = true;
  } catch (const catalog_sync::Gone&) {
    // The run gave up because this object no longer exists, so no member may be touched.
    co_return;
  } catch (...) {
    // The failure is handled after the block because C++ does not allow co_await inside a catch
    // handler, and a refusal has to wait for the cache to clear.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure && lent) restoreProducts();
  if (failure) {
    const bool refusal = catalog_sync::isRefusal(failure);
    // A refusal removes the local catalogue from the cache and from memory, so nothing of it stays
    // on view. A failure to clear the cache does not stop the clearing in memory.
    if (refusal) {
      try {
        co_await CatalogCache::clear(api);
      } catch (...) {
      }
      if (!guard) co_return;
      products = Json::array();
      setAvailable(Json::array());
      settings = Json::object();
      savedAt.reset();
    }
    // With a dated local catalogue still in hand, a failed run only changes the status line;
    // without one, or after a refusal, the page shows the error itself.
    if (!savedAt || refusal) {
      error = QString::fromStdString(store_record::failureText(failure));
      status.reset();
    } else {
      status = QStringLiteral("Catalogue local · ") + QString::fromStdString(*savedAt) +
               QStringLiteral(" · Prix et stocks à actualiser");
    }
  }
  // The counters are asked for only after a successful run, and their failure leaves the catalogue
  // result as it stands.
  if (synced) {
    try {
      Json summary = co_await api.call("stock_summary", Json::object());
      if (guard) guard->settings["stock_counts"] = member(summary, "counts");
    } catch (...) {
      // The counters keep their earlier value.
    }
    if (!guard) co_return;
  }
  syncing = false;
  loading = false;
  emit changed();
}

QCoro::Task<void> StockPageState::refreshAvailable() {
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  // The queue read once, the sums by product id, and one copy of the
  // catalogue: what the table lists.
  const Json queue = co_await OfflineSales::read(api);
  if (!guard) co_return;
  // The sums are made after the wait for the queue, from the products present at that moment.
  const std::unordered_map<std::int64_t, double> sold = soldLocally(queue, products);
  Json adjusted = products.is_array() ? products : Json::array();
  quantities_.clear();
  for (std::size_t at = 0; at < adjusted.size(); ++at) {
    Json& product = adjusted[at];
    if (!store_record::isTrue(product, "tracked")) continue;
    auto found = product.find("quantity");
    // The delivered quantity, or its absence, is noted before the next lines overwrite it;
    // restoreProducts depends on this. Untracked products are neither noted nor changed.
    quantities_.emplace_back(at, found == product.end() ? std::nullopt : std::optional<Json>(*found));
    auto total = sold.find(idOf(product));
    // A delivered quantity of 10 with 2 sold locally is listed as 8. The result has no lower limit
    // and can go below zero.
    product["quantity"] = business_api::number(member(product, "quantity")) - (total == sold.end() ? 0.0 : total->second);
  }
  setAvailable(std::move(adjusted));
  const Json& currency = member(settings, "currency");
  currencyLabel = currency.is_null() ? QStringLiteral("HTG") : QString::fromStdString(catalog_cache::textOf(currency));
  emit changed();
}

QCoro::Task<void> StockPageState::windowsAction(QString mode, std::optional<Json> product,
                                                std::shared_ptr<const Json> rows) {
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  // The callbacks are copied so that the one being awaited stays alive if this object is destroyed
  // while its window is open.
  const StockWindows opened = windows;
  std::optional<Json> value;
  // removeProduct synchronises by itself, so this branch leaves before the common check at the
  // end.
  if (mode == "delete") {
    if (product) co_await removeProduct(*product);
    co_return;
  }
  if (mode == "edit" || mode == "add" || mode == "add_service") {
    if (!opened.productEditor) co_return;
    // Only "edit" hands over the product; both ways of adding start from none, even if a row is
    // selected.
    ProductEditorArgs args{api, mode == "edit" ? product : std::nullopt, currencyLabel, mode == "add_service",
                           available};
    value = co_await opened.productEditor(std::move(args));
  } else if (mode == "move") {
    if (!opened.movement || !product) co_return;
    // The movement window opens on "out", and without a product it does not open at all.
    StockMovementArgs args{api, *product, QStringLiteral("out")};
    value = co_await opened.movement(std::move(args));
  } else {
    if (!opened.stockAction) co_return;
    // The goods receipts get the whole catalogue, not the listed rows.
    StockActionArgs args{api, mode, product, currencyLabel,
                         mode == "entry" ? available : (rows ? rows : std::make_shared<const Json>(Json::array()))};
    value = co_await opened.stockAction(std::move(args));
  }
  if (!guard) co_return;
  // Only a plain true counts as a change. A window closed with false or with no value causes no
  // synchronisation.
  if (value && *value == Json(true)) co_await syncCatalog();
}

// Asks first, then deletes and synchronises. The product is taken by value because the coroutine
// needs it after the question and the caller's copy may be gone by then.
QCoro::Task<void> StockPageState::removeProduct(Json product) {
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  // This shared pointer keeps the host alive through the waits. Without a host there is no way to
  // ask, so nothing is deleted.
  std::shared_ptr<ScreenHost> screen = host;
  if (!screen) co_return;
  ScreenQuestion question;
  question.title = QStringLiteral("Retirer cet article ?");
  question.text = QString::fromStdString(catalog_cache::textOf(member(product, "name"))) +
                  QStringLiteral(" ne sera plus proposé à la vente. Les anciennes fiches seront conservées.");
  question.cancel = QStringLiteral("Annuler");
  question.accept = QStringLiteral("Retirer");
  const bool yes = co_await screen->confirm(question);
  if (!yes || !guard) co_return;
  Json params = Json::object();
  params["product_id"] = member(product, "id");
  params["revision"] = member(product, "revision");
  // The key is made after the user agrees, so each confirmed removal is a request of its own.
  params["request_key"] = business_api::requestKey("delete");
  std::optional<QString> failure;
  try {
    co_await api.call("stock_delete", params);
  } catch (...) {
    failure = QString::fromStdString(store_record::failureText(std::current_exception()));
  }
  if (!guard) co_return;
  // A failed deletion is told to the user and ends here, leaving the listed catalogue unchanged.
  if (failure) {
    screen->say(*failure);
    co_return;
  }
  co_await syncCatalog();
}

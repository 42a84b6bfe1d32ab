#include "app/stock/stock_page_state.h"

#include <exception>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_sales.h"
#include "app/data/store_record.h"
#include "app/sale/catalog_sync.h"

using store_record::member;

StockPageState::StockPageState(BusinessApi api, QObject* parent) : QObject(parent), api_(std::move(api)) {}

void StockPageState::setAvailable(Json list) {
  available = std::make_shared<const Json>(list.is_array() ? std::move(list) : Json::array());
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
  try {
    catalog_sync::Result result = co_await catalog_sync::run(api, products, settings, hooks);
    if (!guard) co_return;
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
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    const bool refusal = catalog_sync::isRefusal(failure);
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
    if (!savedAt || refusal) {
      error = QString::fromStdString(store_record::failureText(failure));
      status.reset();
    } else {
      status = QStringLiteral("Catalogue local · ") + QString::fromStdString(*savedAt) +
               QStringLiteral(" · Prix et stocks à actualiser");
    }
  }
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
  Json adjusted = co_await OfflineSales::adjusted(api, products);
  if (!guard) co_return;
  setAvailable(std::move(adjusted));
  const Json& currency = member(settings, "currency");
  currencyLabel = currency.is_null() ? QStringLiteral("HTG") : QString::fromStdString(catalog_cache::textOf(currency));
  emit changed();
}

QCoro::Task<void> StockPageState::windowsAction(QString mode, std::optional<Json> product,
                                                std::shared_ptr<const Json> rows) {
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
  const StockWindows opened = windows;
  std::optional<Json> value;
  if (mode == "delete") {
    if (product) co_await removeProduct(*product);
    co_return;
  }
  if (mode == "edit" || mode == "add" || mode == "add_service") {
    if (!opened.productEditor) co_return;
    ProductEditorArgs args{api, mode == "edit" ? product : std::nullopt, currencyLabel, mode == "add_service",
                           available};
    value = co_await opened.productEditor(std::move(args));
  } else if (mode == "move") {
    if (!opened.movement || !product) co_return;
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
  if (value && *value == Json(true)) co_await syncCatalog();
}

QCoro::Task<void> StockPageState::removeProduct(Json product) {
  auto guard = receiverGuard(this);
  const BusinessApi api = api_;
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
  params["request_key"] = business_api::requestKey("delete");
  std::optional<QString> failure;
  try {
    co_await api.call("stock_delete", params);
  } catch (...) {
    failure = QString::fromStdString(store_record::failureText(std::current_exception()));
  }
  if (!guard) co_return;
  if (failure) {
    screen->say(*failure);
    co_return;
  }
  co_await syncCatalog();
}

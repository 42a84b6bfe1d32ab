#include "app/sale/sale_page_state.h"

#include <QTimer>

#include "app/core/receiver_guard.h"
#include "app/data/catalog_cache.h"
#include "app/data/offline_sales.h"
#include "app/data/pending_sale.h"
#include "app/data/store_record.h"
#include "app/sale/sale_rules.h"
#include "app/sale/windows_closure_guard.h"
#include "app/sale/windows_sale_preference.h"

namespace {
using business_api::number;
using store_record::member;

std::string keyOf(const Json& product, const char* name) {
  return catalog_cache::searchKey(catalog_cache::textOf(member(product, name)));
}
}  // namespace

namespace sale_page {

ClientPicker& clientPicker() {
  static ClientPicker picker;
  return picker;
}

Json filterCatalog(const Json& products, const std::string& searchMode, bool searchCategories, const QString& search,
                   const QString& nameFilter, const QString& codeFilter, const QString& categoryFilter) {
  const std::string text = search.toStdString();
  Json out = Json::array();
  if (searchMode == "scanner") {
    const std::string wanted = catalog_cache::searchKey(text);
    for (const Json& p : products) {
      if (search.trimmed().isEmpty() || keyOf(p, "code").find(wanted) != std::string::npos) out.push_back(p);
    }
  } else if (!searchCategories) {
    const std::vector<std::string> words = catalog_cache::searchWords(text);
    for (const Json& p : products) {
      const std::string hay = catalog_cache::searchKey(catalog_cache::textOf(member(p, "name")) + " " +
                                                       catalog_cache::textOf(member(p, "code")));
      bool all = true;
      for (const auto& w : words) {
        if (hay.find(w) == std::string::npos) {
          all = false;
          break;
        }
      }
      if (all) out.push_back(p);
    }
  } else {
    out = catalog_cache::searchCatalog(products, text);
  }
  if (searchMode == "advanced") {
    const std::string n = catalog_cache::searchKey(nameFilter.toStdString());
    const std::string c = catalog_cache::searchKey(codeFilter.toStdString());
    const std::string g = catalog_cache::searchKey(categoryFilter.toStdString());
    Json kept = Json::array();
    for (Json& p : out) {
      if (keyOf(p, "name").find(n) != std::string::npos && keyOf(p, "code").find(c) != std::string::npos &&
          keyOf(p, "category").find(g) != std::string::npos) {
        kept.push_back(std::move(p));
      }
    }
    out = std::move(kept);
  }
  return out;
}

}  // namespace sale_page

SalePageState::SalePageState(SaleArgs args, QObject* parent) : QObject(parent), args_(std::move(args)) {}

SalePageState::~SalePageState() {
  if (started_) WindowsClosureGuard::untrack(args_.api, this);
}

std::string SalePageState::currency() const {
  if (args_.converted && number(member(*args_.converted, "converted_session")) > 0) {
    return catalog_cache::textOf(member(*args_.converted, "currency"));
  }
  return business_api::basketCurrency(lines, settings);
}

double SalePageState::rate() const {
  const double r = number(member(settings, "rate"));
  return r > 0 ? r : 1;
}

QString SalePageState::label() const {
  if (currency() == "usd") return QStringLiteral("USD");
  const Json& c = member(settings, "currency");
  return sale_page::imageCurrency(c.is_null() ? Json("HTG") : c);
}

bool SalePageState::marketSaleEnabled() const { return sale_page::switchOn(member(settings, "market_sale_enabled")); }

bool SalePageState::imageSaleEnabled() const {
  return marketSaleEnabled() || sale_page::switchOn(member(settings, "image_sale_enabled"));
}

void SalePageState::showMessage(const QString& text) {
  if (dialogs.message) dialogs.message(text);
}

void SalePageState::start() {
  if (started_) return;
  started_ = true;
  if (args_.initialLines) {
    for (const auto& line : *args_.initialLines) lines.push_back(line);
  }
  WindowsClosureGuard::track(args_.api, this, [this]() { return !lines.empty(); });
  settings = args_.initialSettings.value_or(Json::object());
  WindowsSalePreference::install();
  restore();
  startCatalog();
  connect(WindowsSalePreference::listenable(args_.api), &SwitchNotifier::changed, this,
          &SalePageState::imagePreferenceChanged);
  connect(WindowsSalePreference::marketListenable(args_.api), &SwitchNotifier::changed, this,
          &SalePageState::marketPreferenceChanged);
  emit changed();
}

QCoro::Task<void> SalePageState::add(Json product, bool chooseUnit) {
  if (paying) co_return;
  if (receipt) {
    showMessage(QStringLiteral("Cliquez sur Nouvelle fiche pour ajouter des produits."));
    co_return;
  }
  if (restoring || pendingSale) {
    showMessage(QStringLiteral("Vérifiez d’abord la vente en attente."));
    co_return;
  }
  const Json units = member(product, "units").is_array() ? product["units"] : Json::array();
  std::optional<Json> unit;
  auto guard = receiverGuard(this);
  if (units.size() != 1 || chooseUnit) {
    if (dialogs.unitSheet) unit = co_await dialogs.unitSheet(product, currency(), rate(), label());
  } else {
    unit = units[0];
  }
  if (!unit || !guard) co_return;
  const std::string previous = currency();
  bool merged = false;
  for (auto& line : lines) {
    if (member(line.product, "id") == member(product, "id") && member(line.unit, "id") == member(*unit, "id")) {
      line.quantity += 1;
      merged = true;
      break;
    }
  }
  if (!merged) {
    BasketLine line;
    line.product = product;
    line.unit = *unit;
    line.quantity = 1;
    lines.push_back(std::move(line));
  }
  business_api::convertBasketRebates(lines, previous, currency(), number(member(settings, "rate")));
  emit changed();
}

void SalePageState::load() {
  filtered = sale_page::filterCatalog(available, searchMode, searchCategories, search, nameFilter, codeFilter,
                                      categoryFilter);
  emit changed();
}

QCoro::Task<void> SalePageState::refreshAvailable() {
  auto guard = receiverGuard(this);
  Json adjusted = co_await OfflineSales::adjusted(args_.api, products);
  if (!guard) co_return;
  available = std::move(adjusted);
  load();
}

QCoro::Task<void> SalePageState::restore() {
  auto guard = receiverGuard(this);
  try {
    std::optional<Json> record = co_await PendingSale::read(PendingSale::key(args_.api));
    if (!guard) co_return;
    if (record && record->is_object() && record->empty()) record.reset();
    pendingSale = record;
    emit changed();
    restoring = false;
    emit changed();
  } catch (...) {
    const QString text = QStringLiteral("Impossible de lire la vente en attente : ") +
                         QString::fromStdString(store_record::failureText(std::current_exception()));
    if (!guard) co_return;
    QTimer::singleShot(0, this, [this, text]() { showMessage(text); });
  }
}

QCoro::Task<void> SalePageState::resume() {
  if (!pendingSale || !dialogs.checkoutPage) co_return;
  CheckoutArgs a;
  a.api = args_.api;
  a.quote = store_record::objectOf(*pendingSale, "quote");
  a.payload = store_record::objectOf(*pendingSale, "payload");
  a.creditAllowed = store_record::isTrue(settings, "credit_allowed");
  a.pending = *pendingSale;
  auto guard = receiverGuard(this);
  std::optional<Json> settled = co_await dialogs.checkoutPage(a);
  if (!guard) co_return;
  if (settled) {
    lines.clear();
    emit changed();
    if (dialogs.receiptPage) co_await dialogs.receiptPage(*settled);
    if (!guard) co_return;
  }
  co_await restore();
  if (!guard) co_return;
  syncCatalog();
}

QCoro::Task<void> SalePageState::startCatalog() {
  auto guard = receiverGuard(this);
  try {
    std::optional<Json> record = co_await CatalogCache::read(args_.api);
    if (record && guard) {
      products = member(*record, "products").is_array() ? (*record)["products"] : Json::array();
      settings = store_record::objectOf(*record, "settings");
      const Json& at = member(*record, "saved_at");
      savedAt = at.is_string() ? std::optional<std::string>(at.get<std::string>()) : std::nullopt;
      localCopy = true;
      loading = false;
      emit changed();
      co_await refreshAvailable();
    }
  } catch (...) {
  }
  if (!guard) co_return;
  co_await syncCatalog();
}

QCoro::Task<void> SalePageState::syncCatalog() {
  if (syncing) co_return;
  syncing = true;
  catalogueError.reset();
  catalogueNotice = QStringLiteral("Actualisation du catalogue…");
  emit changed();

  auto guard = receiverGuard(this);
  catalog_sync::Hooks hooks;
  hooks.action = "sale_catalog";
  hooks.before = [](BusinessApi api) -> QCoro::Task<void> { return OfflineSales::sync(std::move(api)); };
  hooks.settings = [](BusinessApi api, Json result) -> QCoro::Task<Json> {
    std::optional<bool> image = co_await WindowsSalePreference::pending(api);
    if (image) result["image_sale_enabled"] = *image;
    std::optional<bool> market = co_await WindowsSalePreference::pendingMarket(api);
    if (market) result["market_sale_enabled"] = *market;
    co_return result;
  };
  hooks.alive = [guard]() { return guard.alive(); };
  std::exception_ptr failure;
  try {
    catalog_sync::Result result = co_await catalog_sync::run(args_.api, products, settings, hooks);
    if (!guard) co_return;
    products = std::move(result.products);
    settings = std::move(result.settings);
    savedAt = result.savedAt;
    localCopy = false;
    catalogueNotice.reset();
    emit changed();
    co_await refreshAvailable();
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
        co_await CatalogCache::clear(args_.api);
      } catch (...) {
      }
      if (!guard) co_return;
      products = Json::array();
      available = Json::array();
      filtered = Json::array();
      settings = Json::object();
      savedAt.reset();
    }
    if (!savedAt || refusal) {
      catalogueError = QString::fromStdString(store_record::failureText(failure));
      catalogueNotice.reset();
    } else {
      localCopy = true;
      catalogueNotice = QStringLiteral("Catalogue local · ") + QString::fromStdString(*savedAt) +
                        QStringLiteral(" · Prix et stocks à actualiser");
    }
  }
  syncing = false;
  loading = false;
  emit changed();
}

void SalePageState::desktopRegisterOpened() {
  // The basket being made stays: only the shown receipt goes.
  receipt.reset();
  generation += 1;
  emit changed();
}

void SalePageState::imagePreferenceChanged() {
  std::optional<bool> value = WindowsSalePreference::listenable(args_.api)->value();
  if (!value) return;
  settings["image_sale_enabled"] = *value;
  emit changed();
}

void SalePageState::marketPreferenceChanged() {
  std::optional<bool> value = WindowsSalePreference::marketListenable(args_.api)->value();
  if (!value) return;
  settings["market_sale_enabled"] = *value;
  emit changed();
}

void SalePageState::desktopCompleted(Json completed) {
  receipt = std::move(completed);
  lines.clear();
  paying = false;
  generation += 1;
  emit changed();
  restore();
}

void SalePageState::newReceipt() {
  receipt.reset();
  generation += 1;
  emit changed();
}

void SalePageState::setPaying(bool value) {
  paying = value;
  emit changed();
}

QCoro::Task<bool> SalePageState::requestLeave() {
  if (lines.empty()) co_return true;
  if (!dialogs.confirmLeave) co_return false;
  auto guard = receiverGuard(this);
  const bool leave = co_await dialogs.confirmLeave();
  if (!leave || !guard) co_return false;
  lines.clear();
  emit changed();
  co_return true;
}

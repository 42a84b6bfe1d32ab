#pragma once
// The stock page without widgets: the catalogue kept on this PC shown at
// once, then brought up to date on "stock_list" (the download shared with
// the sale page), the quantities less the local sales not yet sent, the
// stock counters of "stock_summary", and the dispatcher of the table's
// actions. The windows it opens are typed hooks (StockWindows) that the page
// fills and tests script; messages and questions go through the host.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/data/business_api.h"
#include "app/ui/screen_host.h"
#include "embedding/json.h"

// What the product editor is opened with.
struct ProductEditorArgs {
  BusinessApi api;
  std::optional<Json> product;  // none: a new entry
  QString currency;
  bool service = false;
  // The available list, for the editor's similar-product search.
  std::shared_ptr<const Json> catalogue;
};

// What the stock movement form is opened with.
struct StockMovementArgs {
  BusinessApi api;
  Json product;
  QString kind;  // "out"
};

// What the stock action router is handed for the other modes.
struct StockActionArgs {
  BusinessApi api;
  QString mode;
  std::optional<Json> product;
  QString currency;
  std::shared_ptr<const Json> products;
};

// The windows of the stock actions. Each completes with the value its window
// closed with (none when closed without one); an empty hook opens nothing.
struct StockWindows {
  std::function<QCoro::Task<std::optional<Json>>(ProductEditorArgs args)> productEditor;
  std::function<QCoro::Task<std::optional<Json>>(StockMovementArgs args)> movement;
  std::function<QCoro::Task<std::optional<Json>>(StockActionArgs args)> stockAction;
};

class StockPageState : public QObject {
  Q_OBJECT
 public:
  explicit StockPageState(BusinessApi api, QObject* parent = nullptr);

  const BusinessApi& api() const { return api_; }

  // The catalogue as last read or downloaded (not adjusted).
  Json products = Json::array();
  // The products less the unsent local sales: what the table shows. Replaced
  // whole (never changed in place), so the table keeps what it made of it
  // while the pointer stays.
  std::shared_ptr<const Json> available = std::make_shared<const Json>(Json::array());
  Json settings = Json::object();
  std::optional<std::string> savedAt;
  bool loading = true;
  bool syncing = false;
  std::optional<QString> status;
  std::optional<QString> error;
  QString currencyLabel = QStringLiteral("HTG");

  StockWindows windows;
  // None shows nothing and answers every question as closed.
  std::shared_ptr<ScreenHost> host;

  // The stored catalogue, then one synchronisation; run once, not awaited.
  QCoro::Task<void> startCatalog();
  // One synchronisation; a call while one runs returns at once. Never fails.
  QCoro::Task<void> syncCatalog();
  // The available list and the currency label from the products.
  QCoro::Task<void> refreshAvailable();
  // One action of the table: `rows` are the rows it lists (all pages).
  QCoro::Task<void> windowsAction(QString mode, std::optional<Json> product, std::shared_ptr<const Json> rows);
  // The confirmation, "stock_delete", then a synchronisation.
  QCoro::Task<void> removeProduct(Json product);

 Q_SIGNALS:
  void changed();

 private:
  void setAvailable(Json list);
  // The products again from the available list, while a synchronisation
  // that failed had taken them.
  void restoreProducts();
  BusinessApi api_;
  // Each tracked product's quantity before the local sales were taken off
  // (position in products, the value as stored; none when it had none).
  std::vector<std::pair<std::size_t, std::optional<Json>>> quantities_;
};

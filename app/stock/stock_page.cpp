/*
 * Joins the stock table to the page state and supplies the windows that the state's actions open.
 * Catalogue data flows from the state through render into the table's inputs, while refreshes and
 * row actions flow back through callbacks set here. The callbacks that need the page hold it by a
 * guarded pointer, since they may be called after it is gone.
 */
#include "app/stock/stock_page.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app/stock/stock_window.h"
#include "app/stock/stock_windows.h"
#include "app/stock/windows_stock_workspace.h"
#include "app/ui/widget_screen_host.h"

StockPage::StockPage(BusinessApi api, QWidget* parent) : QWidget(parent) {
  setObjectName("stockPage");
  state_ = new StockPageState(std::move(api), this);
  // The host is set before the table can start an action: removeProduct does nothing without one
  // to ask the question.
  state_->host = std::make_shared<WidgetScreenHost>(this, state_->api());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  workspace_ = new WindowsStockWorkspace(this);
  layout->addWidget(workspace_);

  QPointer<StockPage> self(this);
  StockWindows& windows = state_->windows;
  // The factory is looked up at each call, so one registered after the page was built is still
  // found. This lambda is not itself a coroutine; the fallback one captures nothing, so it cannot
  // outlive its captures.
  windows.productEditor = [self](ProductEditorArgs args) -> QCoro::Task<std::optional<Json>> {
    StockWindowFactories& f = stock_windows::registry();
    if (!self || !f.productEditor) return []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }();
    return stock_window::show(self, f.productEditor(std::move(args)), stock_window::kWidth, stock_window::kHeight);
  };
  windows.movement = [self](StockMovementArgs args) -> QCoro::Task<std::optional<Json>> {
    StockWindowFactories& f = stock_windows::registry();
    if (!self || !f.movement) return []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }();
    return stock_window::show(self, f.movement(std::move(args)), 600, 540);
  };
  windows.stockAction = [self](StockActionArgs args) -> QCoro::Task<std::optional<Json>> {
    StockWindowFactories& f = stock_windows::registry();
    if (!self || !f.stockAction) return []() -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; }();
    return f.stockAction(self, std::move(args));
  };

  WindowsStockWorkspaceState& table = workspace_->state();
  const BusinessApi gateway = state_->api();
  // Only the gateway is captured, so loading images does not depend on the page. A product without
  // an id sends null.
  table.loadImages = [gateway](Json product) -> QCoro::Task<Json> {
    Json params = Json::object();
    params["product_id"] = product.is_object() && product.contains("id") ? product["id"] : Json();
    return gateway.call("stock_images", std::move(params));
  };
  table.onRefresh = [self] {
    if (self) self->state_->syncCatalog();
  };
  table.onAction = [self](QString mode, std::optional<Json> product,
                          std::shared_ptr<const Json> rows) -> QCoro::Task<void> {
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->state_->windowsAction(std::move(mode), std::move(product), std::move(rows));
  };
  connect(state_, &StockPageState::changed, this, &StockPage::render);
  render();
}

void StockPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget is shown again after each hide, but the catalogue start belongs to the first time
  // only.
  if (started_) return;
  started_ = true;
  state_->startCatalog();
}

void StockPage::render() {
  WindowsStockWorkspaceState::Inputs inputs;
  inputs.products = state_->available;
  // The table reads these two: the catalogue's index need not be copied.
  inputs.settings = Json::object();
  // A key absent from the settings stays absent in the inputs instead of becoming null.
  for (const char* key : {"currency", "stock_counts"}) {
    auto found = state_->settings.find(key);
    if (found != state_->settings.end()) inputs.settings[key] = *found;
  }
  inputs.loading = state_->loading;
  inputs.syncing = state_->syncing;
  inputs.error = state_->error;
  inputs.status = state_->status;
  workspace_->state().setInputs(std::move(inputs));
}

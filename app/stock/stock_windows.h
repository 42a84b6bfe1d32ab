#pragma once
// The windows that the stock page's actions open, one factory each, so that
// the screens that belong elsewhere (the product editor and the movement
// form, the stock action router with the receipts, images, histories, trash
// and exports) plug in here and tests put windows of their own. Until a
// screen exists its factory makes a plain form with the screen's title and a
// close button.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "app/stock/stock_page_state.h"
#include "embedding/json.h"

class QWidget;

struct StockWindowFactories {
  // The product editor's form, shown in the stock window (980 by 740).
  std::function<QWidget*(ProductEditorArgs args)> productEditor;
  // The stock movement form, shown in the stock window (600 by 540).
  std::function<QWidget*(StockMovementArgs args)> movement;
  // The router of every other mode: opens its own window over `context` and
  // completes with the value it closed with.
  std::function<QCoro::Task<std::optional<Json>>(QWidget* context, StockActionArgs args)> stockAction;
  // The goods receipts ("entry"): its own window over `context`; completes
  // with true when something was booked.
  std::function<QCoro::Task<std::optional<Json>>(QWidget* context, StockActionArgs args)> receipts;
  // The export form, the body of the stock action dialog in the modes
  // "export", "pdf" and "print". It runs the export itself and closes the
  // window that holds it with stock_window::closeWith when done.
  std::function<QWidget*(StockActionArgs args)> exportForm;
};

namespace stock_windows {
// The factories in use; starts with the plain forms.
StockWindowFactories& registry();
StockWindowFactories defaults();
// A plain form: the title and a "Fermer" button that closes without a value.
QWidget* plainForm(const QString& title);
}  // namespace stock_windows

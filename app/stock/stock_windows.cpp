/*
 * Keeps the process-wide set of factories through which stock windows are made. defaults() ties
 * each one to its real screen, and registry() hands out the one shared set, which callers may
 * change. Some factories only build a form that the caller must put in a window, while the others
 * open their own window and complete with its result.
 */
#include "app/stock/stock_windows.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/stock/product_editor.h"
#include "app/stock/stock_movement_page.h"
#include "app/stock/stock_window.h"
#include "app/stock/windows_stock_action.h"
#include "app/stock/stock_export_form.h"
#include "app/stock/windows_stock_receipts.h"

namespace stock_windows {

QWidget* plainForm(const QString& title) {
  auto* form = new QWidget;
  form->setObjectName("stockPlainForm");
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(24, 24, 24, 24);
  auto* heading = new QLabel(title);
  heading->setObjectName("stockPlainFormTitle");
  heading->setStyleSheet("font-size: 18px; font-weight: 700; color: #1b2733;");
  column->addWidget(heading);
  column->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Fermer"));
  close->setObjectName("stockPlainFormClose");
  // The form is the connection's context, so the handler goes with it. The click has an effect
  // only while the form sits in a StockWindow, whose show() then completes with none.
  QObject::connect(close, &QPushButton::clicked, form, [form] { stock_window::closeWith(form, std::nullopt); });
  column->addWidget(close, 0, Qt::AlignRight);
  return form;
}

StockWindowFactories defaults() {
  StockWindowFactories f;
  // The form is made without a parent; stock_window::show() takes ownership by putting it in its
  // layout.
  f.productEditor = [](ProductEditorArgs args) -> QWidget* {
    return new ProductEditor(args.api, args.product, args.currency, args.service, args.catalogue);
  };
  f.movement = [](StockMovementArgs args) -> QWidget* {
    return new StockMovementPage(args.api, args.product, args.kind);
  };
  // Not a coroutine itself: it passes on the router's task. The router takes its parameters by
  // value, so they outlive `args`, which ends with this call.
  f.stockAction = [](QWidget* context, StockActionArgs args) -> QCoro::Task<std::optional<Json>> {
    return windows_stock_actions::windowsStockAction(context, args.api, args.mode, args.product, args.currency,
                                                     args.products);
  };
  f.receipts = [](QWidget* context, StockActionArgs args) -> QCoro::Task<std::optional<Json>> {
    // A null list becomes an empty array, so the receipts need no null case.
    return windows_stock_receipts::windowsStockReceipts(context, args.api, args.product, args.currency,
                                                        args.products ? *args.products : Json::array());
  };
  f.exportForm = [](StockActionArgs args) -> QWidget* { return new StockExportForm(std::move(args)); };
  return f;
}

StockWindowFactories& registry() {
  // Built on the first call and returned by reference, so a factory replaced here counts for later
  // lookups.
  static StockWindowFactories factories = defaults();
  return factories;
}

}  // namespace stock_windows

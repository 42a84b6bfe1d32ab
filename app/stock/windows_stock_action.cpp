/*
 * Picks the window for a stock action by its mode string. History and sales open in a reader frame
 * and give no result, "entry" goes to the receipts factory of the registry, and any other mode
 * ends in the stock action dialog, whose closing value is passed back. Each path suspends until
 * its window has closed.
 */
#include "app/stock/windows_stock_action.h"

#include <algorithm>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/stock/stock_action_dialog.h"
#include "app/stock/stock_window.h"
#include "app/stock/stock_windows.h"
#include "app/stock/windows_stock_history.h"
#include "app/stock/windows_stock_sales.h"
#include "app/ui/modal_frame.h"

namespace windows_stock_actions {

namespace {

// A frame without its own title around `content`, closed by a click beside it.
QCoro::Task<void> showReader(QWidget* context, QWidget* content, int width, int height) {
  auto* frame = new ModalFrame(context, QString(), width - 48);
  // The content must have its name by now: "stockHistory" gives "stockHistoryFrame".
  frame->setObjectName(content->objectName() + "Frame");
  frame->titleLabel()->hide();
  frame->layout()->setContentsMargins(16, 12, 16, 12);
  frame->body()->addWidget(content, 1);
  frame->setFixedSize(width, height);
  frame->setClosesOnOutsideClick(true);
  QWidget* main = context ? context->window() : nullptr;
  if (main) {
    // Centred over the main window in screen coordinates; without one the frame is not moved.
    const QRect area = main->geometry();
    frame->move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
  }
  co_await ModalFrame::run(frame);
}

}  // namespace

// Parameters are taken by value because the coroutine goes on after the caller's own variables may
// be gone.
QCoro::Task<std::optional<Json>> windowsStockAction(QWidget* context, BusinessApi api, QString mode,
                                                    std::optional<Json> product, QString currency,
                                                    std::shared_ptr<const Json> products) {
  QPointer<QWidget> held(context);
  const QSize area = context && context->window() ? context->window()->size() : QSize(1280, 720);
  if (mode == "history") {
    const int width = std::min(760, area.width() - 40);
    // The 48 px margin takes over below a height of 480: at 720 the result is 648 (90 %), at 400
    // it is 352 rather than 360.
    const int height = std::min(static_cast<int>(area.height() * 0.9), area.height() - 48);
    // Without a product the reader gets an empty object.
    co_await showReader(context, new WindowsStockHistory(api, product.value_or(Json::object())), width, height);
    co_return std::nullopt;
  }
  if (mode == "sales") {
    const int width = std::min(1800, area.width() - 40);
    co_await showReader(context, new WindowsStockSales(api, product.value_or(Json::object())), width,
                        area.height() - 40);
    co_return std::nullopt;
  }
  // The list is never null from here on; a missing one becomes an empty array.
  StockActionArgs args{api, mode, product, currency, products ? products : std::make_shared<const Json>(Json::array())};
  if (mode == "entry") {
    // A copy, kept for the whole wait, so that replacing a factory in the registry meanwhile
    // cannot destroy the function still running.
    const StockWindowFactories factories = stock_windows::registry();
    if (!factories.receipts) co_return std::nullopt;
    co_return co_await factories.receipts(context, std::move(args));
  }
  // 980 by 620 is an upper limit, as show() shrinks it to fit a smaller main window.
  co_return co_await stock_window::show(context, new StockActionDialog(std::move(args)), 980, 620);
}

}  // namespace windows_stock_actions

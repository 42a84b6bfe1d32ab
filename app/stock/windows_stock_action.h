#pragma once
// The router of the stock windows other than the product editor and the
// movement form: the quantity history and the sales of a product (closed by a
// click beside them, no result), the goods receipts ("entry") and the stock
// action dialog (trash, images, exports), whose result is its changed flag.
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "app/data/business_api.h"
#include "embedding/json.h"

class QWidget;

namespace windows_stock_actions {

QCoro::Task<std::optional<Json>> windowsStockAction(QWidget* context, BusinessApi api, QString mode,
                                                    std::optional<Json> product, QString currency,
                                                    std::shared_ptr<const Json> products);

}  // namespace windows_stock_actions

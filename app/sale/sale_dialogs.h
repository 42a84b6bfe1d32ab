#pragma once
// The dialogs of the counter sale: the unit sheet, the line rebate, the
// notes and the confirmations.
#include <optional>
#include <string>
#include <utility>

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include "embedding/json.h"
#include "app/data/business_api.h"

class QWidget;
struct SaleDialogs;

namespace sale_page {

// Shows the sale state's unit sheet and checkout page over `page` (while it
// lives); the receipt page is the page's own. Messages and questions go
// through the state's host (a WidgetScreenHost of the page).
void installPageDialogs(QWidget* page, SaleDialogs& dialogs);

// The unit rows of a product: name, factor in base units, one unit's price.
// `title`: the product's name in bold ("Mesure · " + name for a change);
// `current`: the unit id to tick.
QCoro::Task<std::optional<Json>> unitSheet(QWidget* context, Json product, std::string currency, double rate,
                                           QString label, QString title, Json current = Json());
// "REMISE SUR ARTICLE": the rebate amount, or nothing when closed.
QCoro::Task<std::optional<double>> windowsArticleRebate(QWidget* context, BasketLine line, std::string currency,
                                                        QString label, double rate, double maxPercent);
QCoro::Task<std::optional<std::pair<QString, QString>>> notesDialog(QWidget* context, QString receiptNote,
                                                                    QString cashierNote);
// A question with a cancel and a confirm action: true on confirm.
QCoro::Task<bool> confirmDialog(QWidget* context, QString title, QString text, QString cancel, QString confirm);

}  // namespace sale_page

/*
 * Builds one total row from a caption that may wrap and a formatted amount beside it; both texts
 * are set once here, and the row has no parent until the caller places it.
 */
#include <QHBoxLayout>
#include <QLabel>

#include "app/data/business_api.h"
#include "app/ui/business_widgets.h"

namespace business_widgets {

QWidget* totalRow(const QString& label, double amount, const QString& currency, bool bold) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("totalRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 8, 0, 8);
  auto* caption = new QLabel(label, row);
  caption->setObjectName(QStringLiteral("totalRowLabel"));
  caption->setWordWrap(true);
  layout->addWidget(caption, 1);
  // An empty currency still leaves the blank after the amount.
  const QString text = QString::fromStdString(business_api::amount(Json(amount))) + QLatin1Char(' ') + currency;
  auto* value = new QLabel(text, row);
  value->setTextFormat(Qt::PlainText);
  value->setObjectName(QStringLiteral("totalRowAmount"));
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  value->setStyleSheet(QStringLiteral("font-weight: %1;").arg(bold ? 700 : 500));
  layout->addWidget(value, 0);
  return row;
}

}  // namespace business_widgets

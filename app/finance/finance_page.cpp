/*
 * Picks one child screen from the kind when it is constructed and fills itself with it; kinds
 * other than debt and vault get WindowsFinancePage, and a vault without a maker shows its bare
 * title.
 */
#include "app/finance/finance_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/finance/windows_debts.h"
#include "app/finance/windows_finance_page.h"

FinancePage::FinancePage(BusinessApi api, QString kind, QString title, Maker safes, QWidget* parent)
    : QWidget(parent) {
  setObjectName("financeEntry");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (kind == "debt")
    screen_ = new WindowsDebts(std::move(api), std::move(title));
  else if (kind == "vault")
    screen_ = safes ? safes(std::move(api), std::move(kind), title) : new QLabel(title);
  else
    screen_ = new WindowsFinancePage(std::move(api), std::move(kind), std::move(title));
  layout->addWidget(screen_);
}

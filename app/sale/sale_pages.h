#pragma once
// The pages of other subsystems that the sale screens open. The shell fills
// these factories at start with its own (the sale folder includes no shell
// file); while a factory is empty or gives null, nothing opens.
#include <functional>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"

class QWidget;

struct SalePages {
  // The register report and daily closure screen.
  std::function<QWidget*(BusinessApi api)> cash;
  // The proforma screen.
  std::function<QWidget*(BusinessApi api)> proforma;
};

namespace sale_pages {
SalePages& registry();
// Pushes the page on the navigator around `context` and completes when it
// has left; at once when there is no page or no navigator.
QCoro::Task<void> pushAndWait(QWidget* context, QWidget* page);
}  // namespace sale_pages

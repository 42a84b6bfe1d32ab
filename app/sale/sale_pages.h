#pragma once
// Pages pushed over the sale screens. The pages of other subsystems (cash,
// proforma, clients) are destinations of the screen host.
#include <functional>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"

class QWidget;

namespace sale_pages {
// Pushes the page on the navigator around `context` and completes when it
// has left; at once when there is no page or no navigator.
QCoro::Task<void> pushAndWait(QWidget* context, QWidget* page);
}  // namespace sale_pages

#include "app/services/service_tools_page.h"

#include <QVBoxLayout>

#include "app/services/services_pages.h"

namespace service_tools_page {

bool knownKind(const QString& kind) {
  static const QStringList kinds = {"petty", "expiry", "low",      "loss",      "cashloss",
                                    "events", "cycles", "payments", "movements", "logistics"};
  return kinds.contains(kind);
}

}  // namespace service_tools_page

namespace {

// The screen of a kind; the screens that take no title show their own.
QWidget* screenFor(BusinessApi api, const QString& kind, const QString& title) {
  const ServicesPages& pages = services_pages::registry();
  auto make = [](const auto& factory, auto&&... args) -> QWidget* {
    return factory ? factory(std::forward<decltype(args)>(args)...) : nullptr;
  };
  if (kind == "petty" || kind == "expiry") return make(pages.financialTools, std::move(api), kind, title);
  if (kind == "low" || kind == "loss" || kind == "cashloss") return make(pages.stockTools, std::move(api), kind, title);
  if (kind == "events") return make(pages.eventsReport, std::move(api));
  if (kind == "cycles" || kind == "payments") return make(pages.serviceReports, std::move(api), kind);
  if (kind == "movements") return make(pages.inventoryMovements, std::move(api));
  if (kind == "logistics") return make(pages.logistics, std::move(api));
  return nullptr;
}

}  // namespace

ServiceToolsPage::ServiceToolsPage(BusinessApi api, QString kind, QString title, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)) {
  setObjectName("serviceToolsPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  screen_ = screenFor(std::move(api), kind_, title);
  if (screen_) layout->addWidget(screen_);
}

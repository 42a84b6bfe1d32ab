/*
 * Maps a tool kind to one screen and shows that screen edge to edge in an otherwise empty page.
 * The constructor picks the screen through screenFor, and the layout makes it a child of the page.
 */
#include "app/services/service_tools_page.h"

#include <QVBoxLayout>

#include "app/ui/destinations.h"

namespace service_tools_page {

// The match is exact and case-sensitive. The list is separate from the branches of screenFor, so a
// new kind has to be added in both places.
bool knownKind(const QString& kind) {
  static const QStringList kinds = {"petty", "expiry", "low",      "loss",      "cashloss",
                                    "events", "cycles", "payments", "movements", "logistics"};
  return kinds.contains(kind);
}

}  // namespace service_tools_page

namespace {

// The screen of a kind; the screens that take no title show their own.
QWidget* screenFor(BusinessApi api, const QString& kind, const QString& title) {
  const Json kindAndTitle = {{"kind", kind.toStdString()}, {"title", title.toStdString()}};
  // The lambda moves the api out, so it can serve one call per screenFor; every branch returns
  // straight after using it.
  auto make = [&api](Destination destination, Json args = Json::object()) {
    return screen_destinations::screen(destination, std::move(api), std::move(args));
  };
  if (kind == "petty" || kind == "expiry") return make(Destination::FinancialTools, kindAndTitle);
  if (kind == "low" || kind == "loss" || kind == "cashloss") return make(Destination::StockTools, kindAndTitle);
  if (kind == "events") return make(Destination::EventsReport);
  if (kind == "cycles" || kind == "payments") return make(Destination::ServiceReports, {{"kind", kind.toStdString()}});
  if (kind == "movements") return make(Destination::InventoryMovements);
  if (kind == "logistics") return make(Destination::Logistics);
  return nullptr;
}

}  // namespace

ServiceToolsPage::ServiceToolsPage(BusinessApi api, QString kind, QString title, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)) {
  setObjectName("serviceToolsPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Reads kind_ because the parameter was already moved into it. An unknown kind gives null, and
  // the page then stays empty.
  screen_ = screenFor(std::move(api), kind_, title);
  if (screen_) layout->addWidget(screen_);
}

#pragma once
// The screens that the services hub and the tool screens host open. The
// shell fills these factories at start with its own (this folder includes no
// shell file); while a factory is empty or gives null, nothing opens.
#include <functional>
#include <optional>

#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"

class QWidget;

struct ServicesPages {
  // The counter sale, not as a proforma; `client` becomes the client of its
  // first basket.
  std::function<QWidget*(BusinessApi api, std::optional<Json> client)> sale;
  std::function<QWidget*(BusinessApi api)> proforma;
  // The register report and daily closure.
  std::function<QWidget*(BusinessApi api)> cash;
  // The finance entry: "fund", "ending", "expense", "vault" or "debt".
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> finance;
  // The tool screens host (ServiceToolsPage).
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> serviceTools;
  // The planning screen.
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> calendar;
  std::function<QWidget*(BusinessApi api)> dailySummary;

  // The screens of the tool screens host, one per screen.
  // Petty cash ("petty") and expiries ("expiry").
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> financialTools;
  // Low stock ("low"), losses and surplus ("loss", "cashloss").
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> stockTools;
  std::function<QWidget*(BusinessApi api)> eventsReport;
  // The cycles ("cycles") and payments ("payments") reports.
  std::function<QWidget*(BusinessApi api, QString kind)> serviceReports;
  std::function<QWidget*(BusinessApi api)> inventoryMovements;
  std::function<QWidget*(BusinessApi api)> logistics;
};

namespace services_pages {
ServicesPages& registry();
}  // namespace services_pages

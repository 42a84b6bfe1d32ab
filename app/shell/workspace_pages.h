#pragma once
// The screens that the workspace shows, each made through one factory with
// the arguments its screen takes. Until a screen exists, its factory makes a
// plain page with the screen's title; each screen swaps its own factory in
// (in workspace_pages.cpp), and tests may replace any of them.
#include <cstdint>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/ui/destinations.h"
#include "app/ui/widget_screen_host.h"

class QWidget;

// What the home page of the workspace is made with.
struct HomeArguments {
  QString userName;
  bool clinic = false;
  Json rights = Json::object();
  BusinessApi api;
  // Opens a page inside services or switches destination; completes when
  // what it opened is closed (at once for a switch).
  std::function<QCoro::Task<void>(QString label)> navigate;
};

struct WorkspacePages {
  std::function<QWidget*(HomeArguments arguments)> home;
  std::function<QWidget*(Json rights, std::function<void()> logout, BusinessApi api)> services;
  std::function<QWidget*(BusinessApi api, bool picker, bool closable, QString title)> clients;
  // The record of one patient of a clinic company (by its client id).
  std::function<QWidget*(BusinessApi api, std::int64_t patientId)> patient;
  std::function<QWidget*(BusinessApi api)> stock;
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> calendar;
  std::function<QWidget*(BusinessApi api)> companySettings;
  std::function<QWidget*()> printerSettings;
  std::function<QWidget*(BusinessApi api)> proforma;
  std::function<QWidget*(BusinessApi api)> cash;
  // The screens of the services hub's tiles, one factory per screen; the
  // hub and the home reach them only through these.
  // The counter sale, not as a proforma, with an optional preset client.
  std::function<QWidget*(BusinessApi api, std::optional<Json> client)> sale;
  // The finance entry ("fund", "ending", "expense", "vault", "debt").
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> finance;
  // The tool screens host and the screens it shows by kind.
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> serviceTools;
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> financialTools;
  std::function<QWidget*(BusinessApi api, QString kind, QString title)> stockTools;
  std::function<QWidget*(BusinessApi api)> eventsReport;
  std::function<QWidget*(BusinessApi api, QString kind)> serviceReports;
  std::function<QWidget*(BusinessApi api)> inventoryMovements;
  std::function<QWidget*(BusinessApi api)> logistics;
  std::function<QWidget*(BusinessApi api)> dailySummary;
  // The tool record editor that the planning and the reports open over
  // `context` for a record and an operation ("save", "complete", "delete"…);
  // completes with true when the change was queued.
  std::function<QCoro::Task<bool>(QWidget* context, BusinessApi api, QString kind, QString title, Json meta,
                                  Json record, QString operation)>
      toolEditor;
  std::function<QWidget*(BusinessApi api)> sync;
  std::function<QWidget*(BusinessApi api)> offlineAccess;

  // The screen lock around the workspace: given the workspace's content and
  // the lock data (none when the session has no "lock" map), returns the
  // widget that holds the content. By default the content itself.
  std::function<QWidget*(QWidget* content, std::optional<Json> lock, QWidget* parent)> pinGuard;
  // Header buttons of the lock, the theme and the diagnostics; null to show none.
  std::function<QWidget*(QWidget* parent)> pinCountdown;
  std::function<QWidget*(QWidget* parent)> themeButton;
  std::function<QWidget*(QWidget* parent)> diagnosticsButton;
};

namespace workspace_pages {
using Opener = screen_destinations::Opener;
// The factories in use; starts with the application's own.
WorkspacePages& registry();
// The application's own factories.
WorkspacePages defaults();
// The opener of a destination, with the application's own in place first,
// so that a test may put its own over it.
Opener& opener(Destination destination);
}  // namespace workspace_pages

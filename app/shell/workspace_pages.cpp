#include "app/shell/workspace_pages.h"

#include "app/shell/placeholder_page.h"

namespace workspace_pages {

WorkspacePages defaults() {
  WorkspacePages pages;
  pages.home = [](HomeArguments arguments) -> QWidget* { return new PlaceholderHome(std::move(arguments)); };
  pages.services = [](Json, std::function<void()>, BusinessApi) -> QWidget* {
    return new PlaceholderPage("Services");
  };
  pages.clients = [](BusinessApi, bool, bool, QString title) -> QWidget* { return new PlaceholderPage(title); };
  pages.stock = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Stock"); };
  pages.calendar = [](BusinessApi, QString, QString title) -> QWidget* { return new PlaceholderPage(title); };
  pages.companySettings = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Paramètres"); };
  pages.printerSettings = []() -> QWidget* { return new PlaceholderPage("Imprimante Bluetooth"); };
  pages.proforma = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Proforma"); };
  pages.cash = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Caisse"); };
  pages.sync = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Synchronisation"); };
  pages.offlineAccess = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Données hors ligne"); };
  pages.pinGuard = [](QWidget* content, std::optional<Json>, QWidget*) { return content; };
  pages.pinCountdown = [](QWidget*) -> QWidget* { return nullptr; };
  pages.themeButton = [](QWidget*) -> QWidget* { return nullptr; };
  pages.diagnosticsButton = [](QWidget*) -> QWidget* { return nullptr; };
  return pages;
}

WorkspacePages& registry() {
  static WorkspacePages pages = defaults();
  return pages;
}

}  // namespace workspace_pages

#include "app/shell/workspace_pages.h"

#include "app/printing/printer_settings.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/shell/diagnostics_page.h"
#include "app/shell/placeholder_page.h"
#include "app/shell/windows_theme_controller.h"
#include "app/shell/windows_pin_guard.h"
#include "app/shell/windows_workspace_shell.h"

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
  pages.printerSettings = []() -> QWidget* { return new PrinterSettingsPage; };
  // The print entry of every screen shows the preview page.
  windows_receipt_printer::installPreview();
  pages.proforma = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Proforma"); };
  pages.cash = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Caisse"); };
  pages.sync = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Synchronisation"); };
  pages.offlineAccess = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Données hors ligne"); };
  pages.pinGuard = [](QWidget* content, std::optional<Json> lock, QWidget* parent) -> QWidget* {
    auto* guard = new WindowsPinGuard(content, std::move(lock), parent);
    QPointer<WindowsWorkspaceShell> shell(qobject_cast<WindowsWorkspaceShell*>(parent));
    guard->setMessageHandler([shell](const QString& text) {
      if (shell) shell->showMessage(text);
    });
    return guard;
  };
  // The header is blue in both appearances: its buttons draw in white.
  pages.pinCountdown = [](QWidget* parent) -> QWidget* {
    auto* countdown = new WindowsPinCountdown(parent);
    countdown->setHeaderLook(true);
    return countdown;
  };
  pages.themeButton = [](QWidget* parent) -> QWidget* {
    auto* button = new WindowsThemeButton(parent);
    button->setIconColor(Qt::white);
    return button;
  };
  pages.diagnosticsButton = [](QWidget* parent) -> QWidget* {
    QPointer<QWidget> where(parent);
    // The assistance page covers the whole workspace; its back arrow returns to it.
    auto* button = new DiagnosticsButton(
        [where](DiagnosticsPage* page) {
          WindowsWorkspaceShell* shell = where ? WindowsWorkspaceShell::of(where) : nullptr;
          if (!shell) {
            delete page;
            return;
          }
          QPointer<WindowsWorkspaceShell> guard(shell);
          QObject::connect(page, &DiagnosticsPage::backRequested, shell, [guard, page]() {
            if (guard) guard->uncover(page);
          });
          shell->cover(page);
        },
        parent);
    button->setIconColor(Qt::white);
    return button;
  };
  return pages;
}

WorkspacePages& registry() {
  static WorkspacePages pages = defaults();
  return pages;
}

}  // namespace workspace_pages

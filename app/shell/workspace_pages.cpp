#include "app/shell/workspace_pages.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/clients/clients_page.h"
#include "app/clients/patient_page.h"
#include "app/data/local_network/local_shop_setup_page.h"
#include "app/sale/sale_page.h"
#include "app/shell/diagnostics_page.h"
#include "app/shell/offline_notice.h"
#include "app/shell/page_navigator.h"
#include "app/shell/placeholder_page.h"
#include "app/shell/windows_theme_controller.h"
#include "app/shell/windows_pin_guard.h"
#include "app/shell/windows_workspace_shell.h"

namespace {
// Until the company settings screen exists, its placeholder leads to the
// shop-network set-up page.
QWidget* settingsPlaceholder(BusinessApi api) {
  auto* page = new PlaceholderPage("Paramètres");
  auto* open = new QPushButton("Réseau du magasin", page);
  open->setObjectName("settings-open-shop-network");
  open->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  if (auto* column = qobject_cast<QVBoxLayout*>(page->layout())) column->insertWidget(column->count() - 1, open);
  QObject::connect(open, &QPushButton::clicked, page, [page, api]() {
    auto* setup = new LocalShopSetupPage(api);
    if (PageNavigator* navigator = PageNavigator::of(page)) {
      QPointer<PageNavigator> where(navigator);
      QObject::connect(setup, &LocalShopSetupPage::closeRequested, navigator, [where, setup]() {
        if (where) where->remove(setup);
      });
      navigator->push(setup);
      return;
    }
    // Outside any navigator: a settings window of its own.
    setup->setAttribute(Qt::WA_DeleteOnClose);
    setup->setWindowTitle("Réseau du magasin");
    setup->resize(900, 680);
    QObject::connect(setup, &LocalShopSetupPage::closeRequested, setup, &QWidget::close);
    setup->show();
  });
  return page;
}
}  // namespace

namespace workspace_pages {

WorkspacePages defaults() {
  WorkspacePages pages;
  pages.home = [](HomeArguments arguments) -> QWidget* { return new PlaceholderHome(std::move(arguments)); };
  // Until the services hub exists, the services destination opens the sale.
  pages.services = [](Json, std::function<void()>, BusinessApi api) -> QWidget* {
    return new SalePage(SaleArgs(std::move(api)));
  };
  sale_page::clientPicker() = [](QWidget* context, BusinessApi api) { return clients_page::pickClient(context, api); };
  sale_page::patientRecord() = [](QWidget* parent, BusinessApi api, std::int64_t patientId) {
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(1000, 650);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PatientPage(std::move(api), patientId));
    dialog->open();
  };
  pages.clients = [](BusinessApi api, bool picker, bool closable, QString title) -> QWidget* {
    return new ClientsPage(std::move(api), picker, closable, std::move(title));
  };
  pages.patient = [](BusinessApi api, std::int64_t patientId) -> QWidget* {
    return new PatientPage(std::move(api), patientId);
  };
  // The offline notice of any screen opens the offline-data page over it.
  OfflineNotice::setOpener([](QWidget* notice, BusinessApi api) {
    if (PageNavigator* navigator = PageNavigator::of(notice)) navigator->push(registry().offlineAccess(std::move(api)));
  });
  pages.stock = [](BusinessApi) -> QWidget* { return new PlaceholderPage("Stock"); };
  pages.calendar = [](BusinessApi, QString, QString title) -> QWidget* { return new PlaceholderPage(title); };
  pages.companySettings = [](BusinessApi api) -> QWidget* { return settingsPlaceholder(std::move(api)); };
  pages.printerSettings = []() -> QWidget* { return new PlaceholderPage("Imprimante Bluetooth"); };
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

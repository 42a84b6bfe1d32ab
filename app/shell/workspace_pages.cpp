/*
 * Builds the table of factories that turn arguments into concrete screen widgets, and while doing
 * so fills two shared maps keyed by Destination: openers, which show something themselves, and
 * screens, which hand a widget back to the caller. Most map entries fetch their factory through
 * registry() at the moment they are called, so a factory replaced later is picked up by them too.
 * registry() builds the table on first use and keeps it for the life of the process. opener()
 * forces that first build before it gives out a map entry, because the build would otherwise
 * overwrite whatever had been put there.
 */
#include "app/shell/workspace_pages.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/agenda/calendar_page.h"
#include "app/agenda/windows_events_report.h"
#include "app/cash/cash_page.h"
#include "app/clients/clients_page.h"
#include "app/finance/finance_page.h"
#include "app/finance/windows_daily_summary.h"
#include "app/finance/windows_finance_page.h"
#include "app/finance/windows_financial_tools.h"
#include "app/clients/patient_page.h"
#include "app/settings/company_settings_page.h"
#include "app/sync/local_shop_setup_page.h"
#include "app/sync/sync_page.h"
#include "app/printing/printer_settings.h"
#include "app/proforma/proforma_page.h"
#include "app/printing/windows_payment_print.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/sale_page.h"
#include "app/sale/sale_pages.h"
#include "app/services/service_tools_page.h"
#include "app/services/services_page.h"
#include "app/services/tool_editor.h"
#include "app/services/windows_service_reports.h"
#include "app/shell/diagnostics_page.h"
#include "app/shell/offline_access_page.h"
#include "app/ui/offline_notice.h"
#include "app/ui/page_navigator.h"
#include "app/shell/placeholder_page.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/windows_theme_controller.h"
#include "app/shell/windows_home.h"
#include "app/shell/windows_pin_guard.h"
#include "app/shell/windows_workspace_shell.h"
#include "app/stock/stock_page.h"
#include "app/stock_tools/windows_stock_tools.h"
#include "app/stock_tools/windows_inventory_movements.h"
#include "app/stock_tools/windows_logistics_page.h"


namespace workspace_pages {

// Besides returning the struct, this writes into the shared openers and screens maps, so a second
// call puts these entries back over any replaced since. The lambdas may name registry() because
// they run later; calling registry() directly in this body would re-enter the initialisation of
// its static, which is still waiting for this function to return.
WorkspacePages defaults() {
  WorkspacePages pages;
  pages.home = [](HomeArguments arguments) -> QWidget* { return new WindowsHome(std::move(arguments)); };
  pages.services = [](Json rights, std::function<void()> logout, BusinessApi api) -> QWidget* {
    return new ServicesPage(std::move(rights), std::move(logout), std::move(api));
  };
  // The client is set after construction; with no preset client the optional stays empty and is
  // passed on that way.
  pages.sale = [](BusinessApi api, std::optional<Json> client) -> QWidget* {
    SaleArgs args(std::move(api));
    args.client = std::move(client);
    return new ClassicSalePage(std::move(args));
  };
  // A reference to the shared map, so that the assignments below are seen by whoever looks an
  // opener up; a copy would lose them.
  std::map<Destination, Opener>& open = screen_destinations::openers();
  // Not a coroutine itself: the task of pickClient is handed straight to the caller, with its
  // result. The third argument is ignored.
  open[Destination::ClientPicker] = [](QWidget* context, BusinessApi api, Json) {
    return clients_page::pickClient(context, std::move(api));
  };
  // The task completes as soon as the dialog is shown, since QDialog::open() does not block;
  // awaiting it does not mean that the record was closed. The page is constructed directly here,
  // so replacing pages.patient has no effect on this opener, unlike the one for
  // Destination::Patient.
  open[Destination::PatientRecord] = [](QWidget* context, BusinessApi api, Json args) -> QCoro::Task<std::optional<Json>> {
    // An absent "patient" key gives id 0, and the page is still made with it.
    const std::int64_t patientId = args.value("patient", std::int64_t{0});
    // Parented to the top-level window and not to the context, so the dialog survives the removal
    // of the small widget that asked for it. With no context it has no parent.
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    // No code here keeps the dialog after this block. Without this attribute each closed dialog
    // would stay in memory until its parent window goes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(1000, 650);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout gives the page to the dialog as a child, so it is deleted along with it.
    layout->addWidget(new PatientPage(std::move(api), patientId));
    dialog->open();
    co_return std::nullopt;
  };
  pages.clients = [](BusinessApi api, bool picker, bool closable, QString title) -> QWidget* {
    return new ClientsPage(std::move(api), picker, closable, std::move(title));
  };
  pages.patient = [](BusinessApi api, std::int64_t patientId) -> QWidget* {
    return new PatientPage(std::move(api), patientId);
  };
  // The offline notice of any screen opens the offline-data page over it.
  open[Destination::OfflineAccess] = [](QWidget* notice, BusinessApi api, Json) -> QCoro::Task<std::optional<Json>> {
    // The page is made inside the condition: with no navigator around the notice nothing is built,
    // and so no widget is left without an owner.
    if (PageNavigator* navigator = PageNavigator::of(notice)) navigator->push(registry().offlineAccess(std::move(api)));
    co_return std::nullopt;
  };
  pages.stock = [](BusinessApi api) -> QWidget* { return new StockPage(std::move(api)); };
  pages.calendar = [](BusinessApi api, QString kind, QString title) -> QWidget* {
    // The page receives the editor as a callback that asks registry() at each call, so it follows
    // a toolEditor replaced after the page was opened.
    return new CalendarPage(std::move(api), std::move(kind), std::move(title),
                            [](QWidget* context, BusinessApi api, QString kind, QString title, Json meta, Json record,
                               QString operation) {
                              return registry().toolEditor(context, std::move(api), std::move(kind), std::move(title),
                                                           std::move(meta), std::move(record), std::move(operation));
                            });
  };
  pages.companySettings = [](BusinessApi api) -> QWidget* { return new CompanySettingsPage(std::move(api)); };
  pages.printerSettings = []() -> QWidget* { return new PrinterSettingsPage; };
  // The print entry of every screen shows the preview page.
  windows_receipt_printer::installPreview();
  // Until their screens exist, the tiles' screens are plain pages titled as
  // the tile (or as the screen calls itself when it takes no title).
  pages.proforma = [](BusinessApi api) -> QWidget* { return new ProformaPage(std::move(api)); };
  pages.cash = [](BusinessApi api) -> QWidget* { return new CashPage(std::move(api)); };
  // The finance entry: the journal for the cash kinds, the financial tools for safes and debts.
  pages.finance = [](BusinessApi api, QString kind, QString title) -> QWidget* {
    // The callback resolves financialTools when it is called, for the same reason as the
    // calendar's editor: a replaced factory is honoured even by a page already open.
    return new FinancePage(std::move(api), std::move(kind), std::move(title), [](BusinessApi a, QString k, QString t) {
      return registry().financialTools(std::move(a), std::move(k), std::move(t));
    });
  };
  pages.serviceTools = [](BusinessApi api, QString kind, QString title) -> QWidget* {
    return new ServiceToolsPage(std::move(api), std::move(kind), std::move(title));
  };
  pages.financialTools = [](BusinessApi api, QString kind, QString title) -> QWidget* {
    return new WindowsFinancialTools(std::move(api), std::move(kind), std::move(title));
  };
  pages.stockTools = [](BusinessApi api, QString kind, QString title) -> QWidget* {
    return new WindowsStockTools(std::move(api), std::move(kind), std::move(title));
  };
  pages.eventsReport = [](BusinessApi api) -> QWidget* { return new WindowsEventsReport(std::move(api)); };
  pages.serviceReports = [](BusinessApi api, QString kind) -> QWidget* {
    return new WindowsServiceReports(std::move(api), std::move(kind));
  };
  pages.inventoryMovements = [](BusinessApi api) -> QWidget* { return new WindowsInventoryMovements(std::move(api)); };
  pages.logistics = [](BusinessApi api) -> QWidget* { return new WindowsLogisticsPage(std::move(api)); };
  pages.dailySummary = [](BusinessApi api) -> QWidget* { return new WindowsDailySummary(std::move(api)); };
  // Returns the task of ToolEditor::open unchanged, so its true or false reaches the awaiting
  // caller.
  pages.toolEditor = [](QWidget* context, BusinessApi api, QString kind, QString title, Json meta, Json record,
                        QString operation) {
    return ToolEditor::open(context, std::move(api), std::move(kind), std::move(title), std::move(meta),
                            std::move(record), std::move(operation));
  };
  // The hub and the tool screens host place these screens themselves.
  std::map<Destination, screen_destinations::Screen>& screen = screen_destinations::screens();
  using screen_destinations::text;
  screen[Destination::Sale] = [](BusinessApi api, Json args) {
    std::optional<Json> client;
    // Presence of the key decides, not its value: {} leaves the optional empty, while {"client":
    // null} gives an optional that holds a JSON null.
    if (args.contains("client")) client = args["client"];
    return registry().sale(std::move(api), std::move(client));
  };
  // Destinations whose factory takes nothing but the api drop the Json argument, so extra keys
  // sent to them have no effect.
  screen[Destination::Proforma] = [](BusinessApi api, Json) { return registry().proforma(std::move(api)); };
  screen[Destination::Cash] = [](BusinessApi api, Json) { return registry().cash(std::move(api)); };
  screen[Destination::Finance] = [](BusinessApi api, Json args) {
    return registry().finance(std::move(api), text(args, "kind"), text(args, "title"));
  };
  screen[Destination::ServiceTools] = [](BusinessApi api, Json args) {
    return registry().serviceTools(std::move(api), text(args, "kind"), text(args, "title"));
  };
  screen[Destination::Calendar] = [](BusinessApi api, Json args) {
    return registry().calendar(std::move(api), text(args, "kind"), text(args, "title"));
  };
  screen[Destination::DailySummary] = [](BusinessApi api, Json) { return registry().dailySummary(std::move(api)); };
  screen[Destination::FinancialTools] = [](BusinessApi api, Json args) {
    return registry().financialTools(std::move(api), text(args, "kind"), text(args, "title"));
  };
  screen[Destination::StockTools] = [](BusinessApi api, Json args) {
    return registry().stockTools(std::move(api), text(args, "kind"), text(args, "title"));
  };
  screen[Destination::EventsReport] = [](BusinessApi api, Json) { return registry().eventsReport(std::move(api)); };
  screen[Destination::ServiceReports] = [](BusinessApi api, Json args) {
    return registry().serviceReports(std::move(api), text(args, "kind"));
  };
  screen[Destination::InventoryMovements] = [](BusinessApi api, Json) {
    return registry().inventoryMovements(std::move(api));
  };
  screen[Destination::Logistics] = [](BusinessApi api, Json) { return registry().logistics(std::move(api)); };
  pages.sync = [](BusinessApi api) -> QWidget* { return new SyncPage(std::move(api)); };
  pages.offlineAccess = [](BusinessApi api) -> QWidget* { return new OfflineAccessPage(std::move(api)); };
  // "Consulter" of the synchronisation screen opens these screens.
  open[Destination::Calendar] = [](QWidget* context, BusinessApi api, Json args) -> QCoro::Task<std::optional<Json>> {
    const QString kind = QString::fromStdString(args.value("kind", std::string()));
    const QString title = QString::fromStdString(args.value("title", std::string()));
    co_await page_navigator::openAndWait(context, registry().calendar(std::move(api), kind, title));
    co_return std::nullopt;
  };
  // Goes through registry().patient, so a replaced factory applies here.
  open[Destination::Patient] = [](QWidget* context, BusinessApi api, Json args) -> QCoro::Task<std::optional<Json>> {
    const std::int64_t id = args.value("patient", std::int64_t{0});
    co_await page_navigator::openAndWait(context, registry().patient(std::move(api), id));
    co_return std::nullopt;
  };
  open[Destination::CompanySettings] = [](QWidget* context, BusinessApi api, Json) -> QCoro::Task<std::optional<Json>> {
    co_await page_navigator::openAndWait(context, registry().companySettings(std::move(api)));
    co_return std::nullopt;
  };
  // The sale screens open the cash and proforma pages on their navigator.
  open[Destination::Cash] = [](QWidget* context, BusinessApi api, Json) -> QCoro::Task<std::optional<Json>> {
    co_await sale_pages::pushAndWait(context, registry().cash(std::move(api)));
    co_return std::nullopt;
  };
  open[Destination::Proforma] = [](QWidget* context, BusinessApi api, Json) -> QCoro::Task<std::optional<Json>> {
    co_await sale_pages::pushAndWait(context, registry().proforma(std::move(api)));
    co_return std::nullopt;
  };
  open[Destination::PaymentPrint] = [](QWidget* context, BusinessApi, Json args) -> QCoro::Task<std::optional<Json>> {
    // An absent receipt becomes an empty object, not a null; a receipt that is present is passed
    // on whatever its type.
    Json receipt = args.contains("receipt") ? args["receipt"] : Json::object();
    co_await windows_payment_print::printAfterWindowsPayment(context, std::move(receipt));
    co_return std::nullopt;
  };
  pages.pinGuard = [](QWidget* content, std::optional<Json> lock, QWidget* parent) -> QWidget* {
    auto* guard = new WindowsPinGuard(content, std::move(lock), parent);
    // The cast gives null when the parent is not a workspace shell, and the QPointer becomes null
    // when the shell is destroyed. In both cases the handler drops the message instead of
    // following a bad pointer.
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
    // The button's callback runs at some later click, so the parent is watched through a QPointer
    // and not kept as a raw pointer.
    QPointer<QWidget> where(parent);
    // The assistance page covers the whole workspace; its back arrow returns to it.
    auto* button = new DiagnosticsButton(
        [where](DiagnosticsPage* page) {
          // The shell is looked up at the click, so the button need not be inside a shell when it
          // is built.
          WindowsWorkspaceShell* shell = where ? WindowsWorkspaceShell::of(where) : nullptr;
          if (!shell) {
            // The callback has to dispose of the page it was given: without a shell nothing would
            // take it over, so it is deleted here.
            delete page;
            return;
          }
          QPointer<WindowsWorkspaceShell> guard(shell);
          // The shell is the context object, so Qt drops the connection when the shell is
          // destroyed. The raw page pointer can be captured because the page is the sender: the
          // lambda runs only on its own signal.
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

// Returned by reference, so assigning to a member replaces that factory for every later lookup.
// The static is built once, on the first call.
WorkspacePages& registry() {
  static WorkspacePages pages = defaults();
  return pages;
}

// The result of registry() is discarded: the call is there because building the table fills the
// openers map. If a replacement were stored before that first build, the build would overwrite it.
// A destination that has no opener, such as Sale, which is set only among the screens here, gets a
// new empty entry from the map's operator[], so test it before calling it.
Opener& opener(Destination destination) {
  registry();
  return screen_destinations::openers()[destination];
}

}  // namespace workspace_pages

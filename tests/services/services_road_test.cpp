// The services hub from the program's first screen against the fake
// service: sign in, open the shop, choose Services, open and close every
// tile in turn (its screen, or its placeholder titled as the tile, as a page
// or in the full-window dialog), pick a client for a sale; and the same in an
// offline session, where every tile still opens and nothing is sent.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/clients/windows_clients_pane.h"
#include "app/data/cache_handoffs.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/services/service_dialog_frame.h"
#include "app/services/service_tools_page.h"
#include "app/services/services_page.h"
#include "app/services/services_page_state.h"
#include "app/services/windows_services.h"
#include "app/shell/main.h"
#include "app/ui/page_navigator.h"
#include "app/shell/placeholder_page.h"
#include "app/proforma/proforma_page.h"
#include "app/finance/finance_page.h"
#include "app/finance/windows_daily_summary.h"
#include "app/finance/windows_debts.h"
#include "app/finance/windows_finance_page.h"
#include "app/stock_tools/windows_stock_tools.h"
#include "app/finance/windows_financial_tools.h"
#include "app/shell/windows_home.h"
#include "app/shell/windows_offline_login.h"
#include "app/shell/windows_workspace_shell.h"
#include "app/shell/workspace_flow.h"
#include "app/shell/workspace_pages.h"
#include "app/shell/workspace_sync.h"
#include "tests/sale/sale_road_service.h"
#include "tests/support/program_road.h"

using test_support::await;
using test_support::FakeReply;
using test_support::until;

namespace {

// What each tile shows, and whether in the full-window dialog.
struct Expected {
  const char* label;
  const char* shows;
  bool dialog;
};
const std::vector<Expected> kTiles = {
    {"Vente", "sale", false},
    {"Proforma", "Proforma", false},
    {"Fermeture", "CashPage", true},
    {"Sorties", "Sorties", false},
    {"Fond de caisse", "Fond de caisse", false},
    {"Fin de caisse", "Fin de caisse", false},
    {"Petite caisse", "tools:Petite caisse", true},
    {"Coffres", "Coffres", true},
    {"Dettes", "Dettes", true},
    {"Expirations", "tools:Expirations", true},
    {"Stocks faibles", "tools:Stocks faibles", true},
    {"Pertes et surplus", "tools:Pertes et surplus", true},
    {"Événements", "tools:WindowsEventsReport", true},
    {"Cycles", "tools:WindowsServiceReports", true},
    {"Tâches", "CalendarPage", false},
    {"Versements", "tools:WindowsServiceReports", true},
    {"Clients", "clients", true},
    {"Mouvement de stock", "tools:WindowsInventoryMovements", true},
    {"Logistique", "tools:WindowsLogisticsPage", true},
    {"Bilan de la journée", "Bilan de la journée", false},
};

// What a screen is, for the table above.
QString shown(QWidget* screen) {
  if (!screen) return "none";
  if (auto* placeholder = qobject_cast<PlaceholderPage*>(screen)) return placeholder->title();
  if (auto* tools = qobject_cast<ServiceToolsPage*>(screen)) return "tools:" + shown(tools->screen());
  if (qobject_cast<ClassicSalePage*>(screen)) return "sale";
  if (qobject_cast<ProformaPage*>(screen)) return "Proforma";
  // The finance entry shows the screen of its kind, titled as its tile.
  if (auto* entry = qobject_cast<FinancePage*>(screen)) return shown(entry->screen());
  if (auto* finance = qobject_cast<WindowsFinancePage*>(screen)) return finance->state().title();
  if (auto* stockTools = qobject_cast<WindowsStockTools*>(screen)) return stockTools->title();
  if (auto* debts = qobject_cast<WindowsDebts*>(screen)) return debts->state().title();
  if (qobject_cast<WindowsDailySummary*>(screen)) return "Bilan de la journée";
  // So do the financial tools.
  if (auto* tools = qobject_cast<WindowsFinancialTools*>(screen)) return tools->state().title();
  if (qobject_cast<WindowsClientsPane*>(screen)) return "clients";
  return screen->metaObject()->className();
}

Json allRights() {
  return Json{{"services", true},  {"stock", true},    {"voircalendrier", true},
              {"parametre", true}, {"credit", true},   {"fermeture", true}};
}

Json selectReply() {
  Json reply = test_support::opened("7", true);
  reply["permissions"] = allRights();
  return reply;
}

Json clientRow(int id, const char* prenom, const char* nom) {
  return Json{{"id", id}, {"prenom", prenom}, {"nom", nom}, {"telephone", "3400"}, {"compteclient", 0.0}};
}

class ServicesRoad : public test_support::ProgramRoad {
 protected:
  ServicesRoad() {
    restoreAfter(workspace_pages::opener(Destination::PaymentPrint));
    restoreAfter(workspace_pages::registry());
    atEnd([] { WindowsClientsPaneState::setDebounce(250, 300); });
    serveSignIn(selectReply());
    workspace_sync::install();
    // The background run is not the subject here.
    quietBackground();
    workspace_pages::opener(Destination::PaymentPrint) = [](QWidget*, BusinessApi, Json) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    WindowsClientsPaneState::setDebounce(1, 1);
    // The home and the hub reach the proforma and cash screens through the
    // same factories: count what each opens.
    WorkspacePages& pages = workspace_pages::registry();
    pages.proforma = [this, inner = pages.proforma](BusinessApi api) {
      ++proformas;
      return inner(std::move(api));
    };
    pages.cash = [this, inner = pages.cash](BusinessApi api) {
      ++cashes;
      return inner(std::move(api));
    };

    answer("cash_register_status", FakeReply::json(Json{{"enabled", true},
                                                        {"open", true},
                                                        {"number", 3},
                                                        {"register", {{"id", 9}, {"caisse", 3}}},
                                                        {"local_report", {{"payments", Json::array()}}}}));
    answer("sale_history", FakeReply::json(Json{{"sales", Json::array()}}));
    answer("clients_list", FakeReply::json(Json{{"clients", Json::array({clientRow(4, "Anne", "Durand"),
                                                                         clientRow(5, "Marc", "Joseph")})},
                                                {"more", false},
                                                {"can_add", true},
                                                {"can_edit", true}}));
    sale_road::serve(service, shop);
  }

  WindowsWorkspaceShell* shell() { return find<WindowsWorkspaceShell>("desktop-workspace"); }

  // Opens every tile in turn from the hub and closes it again.
  void openEveryTile(ServicesPage* hub, PageNavigator* services) {
    for (const Expected& e : kTiles) {
      const QString label = QString::fromUtf8(e.label);
      SCOPED_TRACE(e.label);
      ASSERT_EQ(services->top(), hub);
      click("service-" + label);
      if (e.dialog) {
        ASSERT_TRUE(until([&] { return hub->openDialog() && hub->openDialog()->isVisible(); }));
        ServiceDialogFrame* frame = hub->openDialog();
        EXPECT_EQ(shown(frame->screen()), QString::fromUtf8(e.shows));
        EXPECT_EQ(services->count(), 1);
        // The dialog covers the window less 12 px on each side.
        const QWidget* window = hub->window();
        EXPECT_EQ(frame->panel()->geometry(), window->rect().adjusted(12, 12, -12, -12));
        QPointer<QWidget> screen = frame->screen();
        // A click outside closes it, and its screen with it.
        QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(until([&] { return !hub->openDialog() && screen.isNull(); }));
      } else {
        ASSERT_TRUE(until([&] { return services->count() == 2; }));
        EXPECT_EQ(shown(services->top()), QString::fromUtf8(e.shows));
        // Choosing the destination again returns to the hub.
        click("desktop-nav-Services");
        ASSERT_TRUE(until([&] { return services->count() == 1; }));
      }
      EXPECT_TRUE(hub->isVisible());
    }
  }

  std::shared_ptr<sale_road::Shop> shop = std::make_shared<sale_road::Shop>();
  int proformas = 0, cashes = 0;
};

TEST_F(ServicesRoad, EveryTileOpensFromTheHubAndAPickedClientStartsTheSale) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  ASSERT_NO_FATAL_FAILURE(signIn(app));

  click("desktop-nav-Services");
  auto* hub = find<ServicesPage>("servicesPage");
  ASSERT_NE(hub, nullptr);
  PageNavigator* services = shell()->navigator("Services");
  ASSERT_NE(services, nullptr);
  // The demo's rights: every tile, in table order.
  QStringList labels;
  for (ServiceTile* tile : hub->view()->tiles()) labels << tile->label();
  ASSERT_EQ(labels.size(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(labels[i], QString::fromUtf8(kTiles[i].label));

  openEveryTile(hub, services);
  EXPECT_EQ(proformas, 1);
  EXPECT_EQ(cashes, 1);

  // "Clients": the pane in pick mode without its close button; the chosen
  // client is the client of the sale's first basket.
  click("service-Clients");
  ASSERT_TRUE(until([&] { return hub->openDialog(); }));
  auto* pane = qobject_cast<WindowsClientsPane*>(hub->openDialog()->screen());
  ASSERT_NE(pane, nullptr);
  // The rows are made again at each load: take the button once it is settled.
  ASSERT_TRUE(until([&] { return pane->state()->ready() && !pane->state()->loading(); }));
  auto* pick = find<QPushButton>("clients-pick-1");
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->text(), "Choisir pour une vente");
  EXPECT_EQ(pane->findChild<QWidget*>("clients-close"), nullptr);
  pick->click();
  ASSERT_TRUE(until([&] { return !hub->openDialog() && services->count() == 2; }));
  auto* sale = qobject_cast<ClassicSalePage*>(services->top());
  ASSERT_NE(sale, nullptr);
  ASSERT_TRUE(until([&] { return sale->workspace()->cart() && sale->workspace()->cart()->client.has_value(); }));
  EXPECT_EQ((*sale->workspace()->cart()->client)["id"], 5);
  EXPECT_EQ((*sale->workspace()->cart()->client)["nom"], "Joseph");
  click("desktop-nav-Services");
  ASSERT_TRUE(until([&] { return services->count() == 1; }));

  // The home's quick links open the same proforma and closure screens.
  click("desktop-nav-Accueil");
  auto* home = find<WindowsHome>("windowsHome");
  ASSERT_NE(home, nullptr);
  QTest::mouseClick(home->findChild<QWidget*>("homeLink-Proforma"), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return services->count() == 2; }));
  EXPECT_EQ(shown(services->top()), "Proforma");
  click("desktop-nav-Accueil");
  QTest::mouseClick(home->findChild<QWidget*>("homeLink-Fermeture"), Qt::LeftButton);
  ASSERT_TRUE(until([&] { return services->count() == 3; }));
  EXPECT_EQ(shown(services->top()), "CashPage");
  EXPECT_EQ(proformas, 2);
  EXPECT_EQ(cashes, 2);
  // The closure's requests wait behind the journal's earlier work: let them
  // reach this test's service rather than the next one's.
  EXPECT_TRUE(until([&] { return sent("cash_status") >= 2; }));
}

TEST_F(ServicesRoad, OfflineEveryTileStillOpensAndTheHubSendsNothing) {
  await(WindowsOfflineLogin::remember("ana@example.com", "pw",
                                      Json{{"email", "ana@example.com"},
                                           {"companies", Json::array({test_support::companyJson("7", "Boutique")})}}));
  await(WindowsOfflineLogin::saveProfile(WindowsOfflineLogin::identity("ana@example.com"), selectReply()));
  // The service cannot be reached.
  answer("bootstrap", FakeReply::hangUpNow());
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  WorkspaceFlowState* flow = app.home()->state();
  flow->setEmail("ana@example.com");
  flow->setPassword("pw");
  await(flow->login());
  ASSERT_TRUE(flow->offlineSession().has_value()) << flow->errorText().value_or("");
  ASSERT_TRUE(flow->companies().has_value());
  await(flow->open(flow->companies()->at(0)));
  ASSERT_TRUE(flow->openCompany().has_value()) << flow->errorText().value_or("");
  service.clearRequests();

  click("desktop-nav-Services");
  auto* hub = find<ServicesPage>("servicesPage");
  ASSERT_NE(hub, nullptr);
  EXPECT_EQ(hub->view()->tiles().size(), 20);
  openEveryTile(hub, shell()->navigator("Services"));
  // The hub sends nothing; the financial tools ask for their own lists when
  // they open (petty cash and the expiries from the service, the safes and
  // debts through the gateway's journal, which tries the service and reads
  // the register's access first). Whether these arrive before this check
  // depends on the network, so each one that did is checked.
  for (const auto& r : service.requests()) {
    const std::string kind = r.json().value("kind", "");
    const bool list = (r.action() == "tools_list" && (kind == "petty" || kind == "expiry")) ||
                      (r.action() == "finance_list" && (kind == "vault" || kind == "debt")) ||
                      r.action() == "cash_register_status";
    EXPECT_TRUE(list)
        << r.action() << " " << r.body.toStdString();
  }
}

TEST_F(ServicesRoad, TheHubAloneSendsNothing) {
  BusinessApi api(WorkspaceApi::create(), Company{"7", "Boutique", BusinessType::Shop, false, ""});
  ServicesPage hub(allRights(), [] {}, api);
  hub.resize(1280, 720);
  hub.show();
  test_support::spin(std::chrono::milliseconds(50));
  EXPECT_EQ(hub.view()->tiles().size(), 20);
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace

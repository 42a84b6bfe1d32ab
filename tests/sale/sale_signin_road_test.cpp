// The counter sale from the program's first screen, through the widgets
// against the fake service: sign in, open the shop, open the sale from the
// services hub, fill the basket from the catalogue rows (a second
// unit, a line rebate), pay in dollars and local currency, check out. Then the
// same with the service stopped: the sale is journaled on this PC and the
// program's own background synchronisation sends it once the service is back.
#include <cstdlib>
#include <memory>

#include <set>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "app/data/business_api.h"
#include "app/data/cache_handoffs.h"
#include "app/data/offline_sales.h"
#include "app/sale/basket/cart_page_state.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/shell/workspace_pages.h"
#include "app/shell/main.h"
#include "app/shell/workspace_flow.h"
#include "app/shell/workspace_sync.h"
#include "tests/sale/sale_road_service.h"
#include "tests/support/program_road.h"

using test_support::await;
using test_support::FakeReply;
using test_support::until;

namespace {

// Column of the product name in the classic catalogue rows: a click adds it.
constexpr int kNameColumn = 1;

class SaleSignInRoad : public test_support::ProgramRoad {
 protected:
  SaleSignInRoad() {
    restoreAfter(workspace_pages::opener(Destination::PaymentPrint));
    // What the application's start installs.
    serveSignIn(test_support::opened("7", false));
    workspace_sync::install();
    // Counts the background runs at their first step.
    WorkspaceSyncSteps& steps = WorkspaceFlowState::syncSteps();
    steps.offlineSettings = [inner = steps.offlineSettings, runs = runs](BusinessApi api) {
      ++*runs;
      return inner(std::move(api));
    };
    // Printing after the payment is its own subsystem's: only noted here.
    workspace_pages::opener(Destination::PaymentPrint) = [this](QWidget*, BusinessApi, Json args) -> QCoro::Task<std::optional<Json>> {
      printed.push_back(args["receipt"]);
      co_return std::nullopt;
    };

    // The shop's register is open.
    answer("cash_register_status",
           FakeReply::json(Json{{"enabled", true},
                                {"open", true},
                                {"number", 3},
                                {"register", {{"id", 9}, {"caisse", 3}, {"debut", "2026-12-19 08:00:00"}}},
                                {"local_report", {{"payments", Json::array()}}}}));
    answer("sale_history", FakeReply::json(Json{{"sales", Json::array()}}));
    sale_road::serve(service, shop);
  }

  // A widget of the current basket, once shown (a new receipt's basket
  // replaces the last one, which stays on screen until it is deleted).
  template <typename T>
  T* basket(const QString& name) {
    T* found = nullptr;
    until([&]() {
      CartPageState* cart = page ? page->workspace()->cart() : nullptr;
      found = cart && cart->parent() ? cart->parent()->findChild<T*>(name) : nullptr;
      return found && found->isVisible();
    });
    if (!found) ADD_FAILURE() << "no basket widget " << name.toStdString();
    return found;
  }
  double articles() const {
    double sum = 0;
    for (const BasketLine& l : sale->lines) sum += l.quantity;
    return sum;
  }
  // Clicks the product name of a catalogue row; returns once the basket took
  // the product or the unit sheet asks for its unit.
  void clickRow(int row) {
    auto* list = find<QTableView>("saleCatalogueList");
    ASSERT_NE(list, nullptr);
    // The page takes products once the last payment step has ended.
    ASSERT_TRUE(until([&]() { return !sale->paying && !sale->receipt && !sale->restoring; }));
    const double before = articles();
    // A sheet closed a moment ago may still be on screen until it is
    // deleted: only a sheet opened by this click counts.
    std::set<QWidget*> earlier;
    for (QWidget* top : QApplication::topLevelWidgets())
      for (QWidget* sheet : top->findChildren<QWidget*>("unitSheet")) earlier.insert(sheet);
    const QRect cell = list->visualRect(list->model()->index(row, kNameColumn));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(until([&]() {
      if (articles() != before) return true;
      for (QWidget* top : QApplication::topLevelWidgets())
        for (QWidget* sheet : top->findChildren<QWidget*>("unitSheet"))
          if (sheet->isVisible() && !earlier.count(sheet)) return true;
      return false;
    }));
  }
  Json journal() { return await(OfflineSales::read(api())); }
  BusinessApi api() const { return BusinessApi(flow->session(), *flow->openCompany()); }

  std::shared_ptr<int> runs = std::make_shared<int>(0);
  std::vector<Json> printed;
  std::shared_ptr<sale_road::Shop> shop = std::make_shared<sale_road::Shop>();
  WorkspaceFlowState* flow = nullptr;
  ClassicSalePage* page = nullptr;
  SalePageState* sale = nullptr;
};

TEST_F(SaleSignInRoad, SellsFromTheSignInScreenOnlineThenOfflineAndTheBackgroundRunSendsItOnce) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  flow = app.home()->state();

  // Sign in and open the shop.
  ASSERT_NO_FATAL_FAILURE(signIn(app));

  // The services hub's "Vente" tile opens the sale in its classic layout.
  click("desktop-nav-Services");
  click("service-Vente");
  page = find<ClassicSalePage>("salePage");
  ASSERT_NE(page, nullptr);
  sale = page->state();
  ASSERT_TRUE(until([&]() { return !sale->syncing && !sale->restoring && sale->filtered.size() == 3; }));

  clickRow(0);  // Riz, its only unit
  clickRow(1);  // Savon: the unit sheet
  click("unitRow1");  // its second unit, the box of 12
  ASSERT_TRUE(until([&]() { return sale->lines.size() == 2; }));
  clickRow(2);  // Huile
  ASSERT_TRUE(until([&]() { return sale->lines.size() == 3; }));
  basket<QPushButton>("lineRebate2")->click();
  type("rebatePercent", "10");  // 10 % of 400
  click("rebateApply");
  ASSERT_TRUE(until([&]() { return sale->lines[2].discount == 40; }));
  EXPECT_EQ(sale->lines[1].unit["id"], 21);
  ASSERT_TRUE(until([&]() { return basket<QLabel>("cartToPay")->text() == "HTG 1060.00"; }));
  // A picture of the filled basket when a folder is named for it.
  if (const char* shots = std::getenv("TAVRINO_SALE_SHOTS")) {
    QCoreApplication::sendPostedEvents();  // the last layout pass
    QCoreApplication::processEvents();
    app.grab().save(QString::fromLocal8Bit(shots) + "/signin_road_basket.png");
  }

  // 5 dollars at 130 and 410 in local currency: 1060.00 exactly.
  typeIn(basket<QLineEdit>("tenderUsd"), "5");
  typeIn(basket<QLineEdit>("tenderBase"), "410");
  basket<QPushButton>("cartPay")->click();
  ASSERT_TRUE(until([&]() { return sale->receipt.has_value(); }));

  ASSERT_EQ(service.requestsFor("sale_quote").size(), 1u);
  ASSERT_EQ(service.requestsFor("sale_checkout").size(), 1u);
  const Json quoted = service.requestsFor("sale_quote")[0].json();
  const Json checkout = service.requestsFor("sale_checkout")[0].json();
  ASSERT_EQ(quoted["lines"].size(), 3u);
  const Json expectedLines = Json::array({{{"product_id", 1}, {"unit_id", 10}, {"quantity", 1.0}},
                                          {{"product_id", 2}, {"unit_id", 21}, {"quantity", 1.0}},
                                          {{"product_id", 3}, {"unit_id", 30}, {"quantity", 1.0}}});
  for (std::size_t i = 0; i < 3; ++i) {
    for (const auto& [key, value] : expectedLines[i].items()) EXPECT_EQ(quoted["lines"][i][key], value) << i << key;
  }
  EXPECT_EQ(business_api::amount(quoted["lines"][2]["discount"]), "40.00");
  EXPECT_EQ(quoted["client_name"], "Client comptoir");
  EXPECT_EQ(business_api::amount(shop->quote(quoted)["total"]), "1060.00");
  EXPECT_EQ(business_api::amount(checkout["cash"]), "1060.00");
  EXPECT_EQ(business_api::amount(checkout["cash_base"]), "410.00");
  EXPECT_EQ(business_api::amount(checkout["cash_usd"]), "5.00");
  EXPECT_EQ(checkout["quote_hash"], "q-1");
  EXPECT_EQ(checkout["lines"], quoted["lines"]);
  EXPECT_EQ(checkout["request_key"].get<std::string>().rfind("sale:", 0), 0u);
  EXPECT_TRUE(sale->lines.empty());
  // The ticket is printed on the turn after the receipt is shown.
  ASSERT_TRUE(until([&]() { return printed.size() == 1; }));

  // The service goes away: the next sale is journaled on this PC.
  service.stop();
  click("saleNewReceipt");
  ASSERT_TRUE(until([&]() { return !sale->receipt.has_value(); }));
  clickRow(2);  // Huile
  typeIn(basket<QLineEdit>("tenderBase"), "400");
  basket<QPushButton>("cartPay")->click();
  ASSERT_TRUE(until([&]() { return sale->receipt.has_value(); }));
  EXPECT_EQ(sale->receipt->at("offline"), true);
  EXPECT_EQ(sale->receipt->at("session").get<std::string>().rfind("LOCAL-", 0), 0u);
  EXPECT_EQ(business_api::amount(sale->receipt->at("total")), "400.00");
  const Json queued = journal();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["status"], "pending");
  const Json key = queued[0]["request"]["request_key"];
  EXPECT_EQ("LOCAL-" + key.get<std::string>().substr(5), sale->receipt->at("session"));
  EXPECT_EQ(service.requestsFor("sale_checkout").size(), 1u);

  // Back: the program's own periodic run sends the sale, once.
  flow->setSyncInterval(std::chrono::milliseconds(50));
  service.start();
  ASSERT_TRUE(until([&]() { return service.requestsFor("sale_checkout").size() == 2; }));
  const int sentAt = *runs;
  ASSERT_TRUE(until([&]() { return *runs >= sentAt + 2; }));  // a whole later run has ended
  EXPECT_EQ(service.requestsFor("sale_checkout").size(), 2u);
  EXPECT_EQ(journal()[0]["status"], "synced");
  const Json sent = service.requestsFor("sale_checkout")[1].json();
  EXPECT_EQ(sent["request_key"], key);
  EXPECT_EQ(business_api::amount(sent["cash"]), "400.00");
  EXPECT_EQ(sent["offline"], true);
}

}  // namespace

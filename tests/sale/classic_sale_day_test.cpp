// A day at the counter in the classic layout: a cash sale with change, a card
// sale and a sale recorded while the service cannot be reached, each through
// the checkout into the workspace, then the receipts list and the prints.
#include <gtest/gtest.h>

#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "app/sale/checkout_page_state.h"
#include "app/sale/sale_page_state.h"
#include "app/sale/windows_classic_workspace.h"
#include "tests/sale/sale_fixture.h"

using namespace sale_test;

namespace {

class ClassicSaleDay : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    savedPrint = WindowsClassicWorkspace::paymentPrint();
    WindowsClassicWorkspace::paymentPrint() = [this](QWidget*, Json receipt) -> QCoro::Task<void> {
      printed.push_back(receipt);
      co_return;
    };
    script["sale_history"] = [this](const Json&) { return Json{{"sales", history}}; };
    script["cash_register_status"] = [](const Json&) { return Json{{"enabled", false}}; };
    script["sale_checkout"] = [this](const Json& request) {
      Json receipt = {{"session", 500 + static_cast<int>(history.size())},
                      {"request_key", request["request_key"]},
                      {"total", 1000.0},
                      {"paid", request.value("cash_base", 0.0)},
                      {"change", request.value("cash_base", 0.0) - 1000.0},
                      {"payment_mode", request["payment_mode"]}};
      history.insert(history.begin(), receipt);
      return receipt;
    };
  }
  void TearDown() override {
    WindowsClassicWorkspace::paymentPrint() = savedPrint;
    SaleTest::TearDown();
  }
  CheckoutArgs checkout(bool offline) {
    CheckoutArgs a;
    a.api = api;
    a.quote = Json{{"total", 1000.0}, {"currency", "base"}, {"currency_label", "HTG"}, {"rate", 1}};
    if (offline) {
      a.quote["offline"] = true;
      a.quote["payment_modes_enabled"] = true;
    } else {
      a.quote["quote_hash"] = "h";
    }
    a.payload = Json{{"client_id", 0}, {"lines", Json::array()}};
    return a;
  }
  void settle() {
    for (int i = 0; i < 30; ++i) test_support::spin(std::chrono::milliseconds(5));
  }
  static std::vector<std::string> sessions(const Json& receipts) {
    std::vector<std::string> out;
    for (const Json& r : receipts) out.push_back(catalog_cache::textOf(r["session"]));
    return out;
  }

  Json history = Json::array();
  std::vector<Json> printed;
  WindowsClassicWorkspace::PaymentPrint savedPrint;
};

TEST_F(ClassicSaleDay, ThreeSalesListedAndPrintedOnce) {
  SalePageState state{SaleArgs(api)};
  state.loading = false;
  state.restoring = false;
  WindowsClassicWorkspace workspace(&state);
  settle();

  CheckoutPageState cash(checkout(false));
  cash.onCompleted = [&](Json r) { workspace.desktopCompleted(r); };
  cash.setCashBase("1200");
  await(cash.submit());
  ASSERT_FALSE(cash.error) << cash.error->toStdString();

  CheckoutPageState card(checkout(false));
  card.onCompleted = [&](Json r) { workspace.desktopCompleted(r); };
  card.paymentMode = 2;
  card.reference = "CB-1";
  card.setCashBase("1000");
  await(card.submit());
  ASSERT_FALSE(card.error) << card.error->toStdString();

  CheckoutPageState offline(checkout(true));
  offline.onCompleted = [&](Json r) { workspace.desktopCompleted(r); };
  offline.setCashBase("1000");
  await(offline.submit());
  ASSERT_FALSE(offline.error) << offline.error->toStdString();
  settle();
  await(workspace.loadDesktopSales());

  ASSERT_EQ(printed.size(), 3u);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[1]["change"], 200.0);
  // The local receipt comes first, waiting for its synchronisation.
  ASSERT_EQ(state.receipts.size(), 3u);
  const Json local = state.receipts[0];
  EXPECT_TRUE(catalog_cache::textOf(local["session"]).rfind("LOCAL-", 0) == 0);
  EXPECT_EQ(sessions(state.receipts), (std::vector<std::string>{catalog_cache::textOf(local["session"]), "501", "500"}));
  EXPECT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0]["status"], "pending");

  // Back online: the journal sends it; the service lists it under its own number once.
  script["sale_checkout"] = [this](const Json& request) {
    Json receipt = {{"session", 502}, {"request_key", request["request_key"]}, {"total", 1000.0}};
    history.insert(history.begin(), receipt);
    return receipt;
  };
  // As the background synchronisation does: the cash journal, then the sales journal.
  await(OfflineOperations::sync(api));
  await(OfflineSales::sync(api));
  EXPECT_EQ(queue()[0]["status"], "synced");
  await(workspace.loadDesktopSales());
  EXPECT_EQ(sessions(state.receipts), (std::vector<std::string>{"502", "501", "500"}));
  // The same sale handed over again prints nothing more.
  workspace.desktopCompleted(printed[0]);
  settle();
  EXPECT_EQ(printed.size(), 3u);
}

}  // namespace

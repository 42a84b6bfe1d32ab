// The receipts list after an offline sale was sent: the service's receipt
// once, with its number and without the waiting mark, whatever the service
// wraps or echoes.
#include <gtest/gtest.h>

#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "app/sale/classic/windows_classic_sale.h"
#include "tests/sale/sale_fixture.h"

using namespace sale_test;

namespace {

class OfflineReceipts : public SaleTest {
 protected:
  // An offline sale as the checkout records it, then the service back and
  // the background pass.
  void sellOfflineThenSync() {
    Json request = {{"request_key", "sale:9:1"}, {"client_id", 0}, {"offline", true}, {"cash", 150.0}};
    Json local = {{"session", "LOCAL-9:1"}, {"request_key", "sale:9:1"}, {"offline", true},
                  {"total", 150.0},          {"created_at", "2026-12-19 09:30:00"},
                  {"lines", Json::array({{{"product_id", 1}, {"stock_quantity", 1.0}}})}};
    await(OfflineSales::enqueue(api, request, local));
    // A service that echoes the request into its receipt, as the demo does.
    service.handle("sale_checkout", [](const test_support::RecordedRequest& r) {
      Json receipt = r.json();
      receipt["session"] = 1001;
      receipt["total"] = 150.0;
      return test_support::FakeReply::json(Json{{"receipt", receipt}});
    });
    await(OfflineOperations::sync(api));
    await(OfflineSales::sync(api));
    ASSERT_EQ(queue()[0]["status"], "synced");
  }
};

TEST_F(OfflineReceipts, ASentSaleIsListedOnceWithTheServicesNumberAndNoWaitingMark) {
  sellOfflineThenSync();
  const Json sent = {{"session", 1001}, {"request_key", "sale:9:1"}, {"offline", true}, {"total", 150.0}};
  // The history: with the sale; without it yet; with another sale under the
  // same number (a service that numbered again from the start).
  const Json other = {{"session", 1001}, {"request_key", "sale:8:7"}, {"total", 20.0}};
  const std::vector<std::pair<Json, std::size_t>> histories = {
      {Json::array({sent}), 1}, {Json::array(), 1}, {Json::array({other}), 2}};
  for (const auto& [history, count] : histories) {
    service.handle("sale_history", [history](const test_support::RecordedRequest&) {
      return test_support::FakeReply::json(Json{{"sales", history}});
    });
    Json receipts = await(windows_classic_sale::loadDesktopSales(api));
    ASSERT_EQ(receipts.size(), count) << receipts.dump();
    int ours = 0;
    for (const Json& receipt : receipts) {
      EXPECT_TRUE(receipt.contains("session")) << receipt.dump();
      if (receipt.value("request_key", "") != "sale:9:1") continue;
      ++ours;
      EXPECT_EQ(receipt["session"], 1001);
      EXPECT_NE(receipt.value("offline", Json(false)), true);
      EXPECT_EQ(receipt["total"], 150.0);
    }
    EXPECT_EQ(ours, 1) << receipts.dump();
  }
}

}  // namespace

#include <QWidget>

#include "app/sale/sale_page_state.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "tests/support/await.h"

namespace {

// The receipt still on screen when the background pass sends its sale gives
// way to the service's copy, without leaving the page; the service's history
// may or may not repeat the request key.
TEST_F(OfflineReceipts, TheShownLocalReceiptTurnsIntoTheServicesOnceItsSaleIsSent) {
  for (const bool historyHasKey : {false, true}) {
    SCOPED_TRACE(historyHasKey ? "history with the key" : "history without the key");
    storeJournal([] {
      Json record = OfflineOperations::emptyRecord();
      record["access"] = {{"enabled", false}};
      return record;
    }());
    await(OfflineSales::write(api, Json::array()));
    Json listed = {{"session", 1001}, {"total", 150.0}, {"currency_label", "HTG"}};
    if (historyHasKey) listed["request_key"] = "sale:9:1";
    service.handle("sale_history", [](const test_support::RecordedRequest&) {
      return test_support::FakeReply::json(Json{{"sales", Json::array()}});
    });
    SalePageState state{SaleArgs(api)};
    auto* workspace = new WindowsClassicWorkspace(&state);
    QWidget window;
    workspace->setParent(&window);
    state.start();
    Json request = {{"request_key", "sale:9:1"}, {"client_id", 0}, {"offline", true}, {"cash", 150.0}};
    Json local = {{"session", "LOCAL-9:1"}, {"request_key", "sale:9:1"}, {"offline", true},
                  {"total", 150.0},          {"created_at", "2026-12-19 09:30:00"},
                  {"lines", Json::array({{{"product_id", 1}, {"stock_quantity", 1.0}}})}};
    await(OfflineSales::enqueue(api, request, local));
    state.receipt = local;
    Q_EMIT state.changed();

    service.handle("sale_history", [listed](const test_support::RecordedRequest&) {
      return test_support::FakeReply::json(Json{{"sales", Json::array({listed})}});
    });
    service.handle("sale_checkout", [](const test_support::RecordedRequest& r) {
      Json receipt = r.json();
      receipt.erase("request_key");
      receipt["session"] = 1001;
      return test_support::FakeReply::json(Json{{"receipt", receipt}});
    });
    await(OfflineOperations::sync(api));
    await(OfflineSales::sync(api));
    ASSERT_TRUE(test_support::spinUntil([&] { return state.receipt && (*state.receipt)["session"] == 1001; }))
        << (state.receipt ? state.receipt->dump() : "none");
    EXPECT_NE(state.receipt->value("offline", Json(false)), true);
    int ours = 0;
    for (const Json& receipt : state.receipts) ours += receipt.value("request_key", "") == "sale:9:1";
    EXPECT_EQ(ours, 1) << state.receipts.dump();
  }
}

}  // namespace

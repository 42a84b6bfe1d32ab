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

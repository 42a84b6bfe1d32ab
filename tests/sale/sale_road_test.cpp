// The whole road through the widgets against the fake service: the
// catalogue, three products (one by its second unit, one with a line
// rebate), a payment in dollars and local currency, the checkout; then the
// same with the service stopped, journaled and sent once when it is back.
#include <cmath>

#include <gtest/gtest.h>

#include <QLineEdit>
#include "app/sale/basket/cart_page.h"
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/data/offline_sales.h"
#include "app/sale/sale_page.h"
#include "app/ui/page_navigator.h"
#include "tests/sale/sale_fixture.h"
#include "tests/sale/sale_road_service.h"

using namespace sale_test;
using test_support::until;

namespace {

class SaleRoad : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    script.clear();  // everything goes to the fake service here
    sale_road::serve(service, shop);
    window.resize(1280, 800);
    window.show();
  }

  // The one visible widget of that name (a replaced basket goes later, so
  // the wait lasts until it is gone).
  template <typename T>
  T* find(const char* name) {
    T* found = nullptr;
    test_support::spinUntil([&]() {
      int shown = 0;
      for (T* w : window.findChildren<T*>(name)) {
        if (w->isVisible()) {
          found = w;
          ++shown;
        }
      }
      return shown == 1;
    });
    if (!found) ADD_FAILURE() << "no widget " << name;
    return found;
  }
  // A widget of the current basket, once shown (a new receipt's basket
  // replaces the last one, which stays on screen until it is deleted).
  template <typename T>
  T* basket(SalePage* page, const char* name) {
    T* found = nullptr;
    test_support::spinUntil([&]() {
      found = page->cart() ? page->cart()->findChild<T*>(name) : nullptr;
      return found && found->isVisible();
    });
    if (!found) ADD_FAILURE() << "no basket widget " << name;
    return found;
  }
  double articles() const {
    double sum = 0;
    for (const BasketLine& l : s->lines) sum += l.quantity;
    return sum;
  }
  // Activates a catalogue row; returns once the basket took the product or
  // the unit sheet asks for its unit.
  void activate(QListWidget* list, int row) {
    // The page takes products once the last payment step has ended.
    ASSERT_TRUE(until([&]() { return !s->paying && !s->receipt && !s->restoring; }));
    const double before = articles();
    emit list->itemActivated(list->item(row));
    ASSERT_TRUE(until([&]() {
      auto* sheet = window.findChild<QWidget*>("unitSheet");
      return articles() != before || (sheet && sheet->isVisible());
    }));
  }
  void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }

  std::shared_ptr<sale_road::Shop> shop = std::make_shared<sale_road::Shop>();
  PageNavigator window;
  SalePageState* s = nullptr;
};

TEST_F(SaleRoad, SellsOnlineThenOfflineAndSendsTheJournalOnce) {
  auto* page = new SalePage(SaleArgs(api));
  window.push(page);
  s = page->state();
  ASSERT_TRUE(until([&]() { return !s->syncing && s->filtered.size() == 3 && !s->restoring; }));
  auto* list = find<QListWidget>("saleCatalogue");

  activate(list, 0);                    // Riz, its only unit
  activate(list, 1);                    // Savon: the unit sheet
  find<QPushButton>("unitRow1")->click();  // Caisse
  ASSERT_TRUE(until([&]() { return s->lines.size() == 2; }));
  activate(list, 2);                    // Huile
  ASSERT_TRUE(until([&]() { return s->lines.size() == 3; }));
  find<QPushButton>("lineRebate2")->click();  // 10 % of 400
  typeInto(find<QLineEdit>("rebatePercent"), "10");
  find<QPushButton>("rebateApply")->click();
  ASSERT_TRUE(until([&]() { return s->lines[2].discount == 40; }));
  EXPECT_EQ(s->lines[1].unit["id"], 21);

  CartPageState* cart = page->cart()->state();
  EXPECT_NEAR(cart->toPay(), 150 + 550 + 400 - 40, 1e-9);  // 1060.00
  typeInto(find<QLineEdit>("tenderUsd"), "5");               // 650.00
  typeInto(find<QLineEdit>("tenderBase"), "410");
  find<QPushButton>("cartPay")->click();
  ASSERT_TRUE(until([&]() { return s->receipt.has_value(); }));

  ASSERT_EQ(service.requestsFor("sale_quote").size(), 1u);
  ASSERT_EQ(service.requestsFor("sale_checkout").size(), 1u);
  Json quote = service.requestsFor("sale_quote")[0].json();
  Json checkout = service.requestsFor("sale_checkout")[0].json();
  ASSERT_EQ(quote["lines"].size(), 3u);
  EXPECT_EQ(quote["lines"][1]["unit_id"], 21);
  EXPECT_EQ(quote["lines"][2]["discount"], 40.0);
  EXPECT_EQ(business_api::amount(checkout["cash"]), "1060.00");
  EXPECT_EQ(checkout["cash_base"], 410.0);
  EXPECT_EQ(checkout["cash_usd"], 5.0);
  EXPECT_EQ(checkout["quote_hash"], "q-1");
  EXPECT_EQ(checkout["request_key"].get<std::string>().rfind("sale:", 0), 0u);
  EXPECT_TRUE(s->lines.empty());

  // The service goes away: the next sale is journaled on this PC.
  service.stop();
  find<QPushButton>("saleNewReceipt")->click();
  activate(list, 0);
  ASSERT_TRUE(until([&]() { return s->lines.size() == 1; }));
  cart = page->cart()->state();
  typeInto(basket<QLineEdit>(page, "tenderBase"), "150");
  basket<QPushButton>(page, "cartPay")->click();
  ASSERT_TRUE(until([&]() { return s->receipt.has_value(); }));
  EXPECT_EQ(s->receipt->at("offline"), true);
  EXPECT_EQ(s->receipt->at("session").get<std::string>().rfind("LOCAL-", 0), 0u);
  Json journal = queue();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0]["status"], "pending");

  // The background synchronisation's order: the cash journal (which
  // replays the sales it recorded), then the sales journal; twice.
  service.start();
  for (int run = 0; run < 2; ++run) {
    await(OfflineOperations::sync(api));
    await(OfflineSales::sync(api));
  }
  ASSERT_EQ(service.requestsFor("sale_checkout").size(), 2u);
  Json sent = service.requestsFor("sale_checkout")[1].json();
  EXPECT_EQ(sent["request_key"], journal[0]["request"]["request_key"]);
  EXPECT_EQ(queue()[0]["status"], "synced");
}

}  // namespace

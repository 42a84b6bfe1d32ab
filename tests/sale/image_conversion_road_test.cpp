// A proforma converted into a sale and paid in the image layout, through the
// widgets against the fake service: the basket holds the proforma's lines
// (one of them fractional), "Payer" quotes it, the keypad takes the cash and
// the receipt panel follows; the quote and the checkout carry the
// proforma's session and its global rebate.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/sale/checkout/receipt_page.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/shell/workspace_pages.h"
#include "app/sale/image/windows_image_cart.h"
#include "app/sale/image/windows_image_sale.h"
#include "app/ui/page_navigator.h"
#include "tests/sale/sale_fixture.h"

using namespace sale_test;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::spinUntil;

namespace {

// Plays the service for one shop of two products. The quote is worked out from the catalogue and
// the lines sent, the checkout answers with a receipt for a fixed total, and the receipts handed
// to the print page are kept for the test to count.
class ImageConversionRoad : public SaleTest {
 protected:
  // The base setup runs first, because the script cleared next and the service handlers replaced
  // here belong to it.
  void SetUp() override {
    SaleTest::SetUp();
    script.clear();  // everything goes to the fake service here
    // Stands in for the print page: it records the receipt and returns no result, so no dialog
    // holds up the test. restoreAfter covers the opener because it is shared beyond this test.
    restoreAfter(workspace_pages::opener(Destination::PaymentPrint)) = [this](QWidget*, BusinessApi, Json args) -> QCoro::Task<std::optional<Json>> {
      printed.push_back(args["receipt"]);
      co_return std::nullopt;
    };
    catalogue = Json::array({product(1, "Riz", Json::array({unit(10, 150)})),
                             product(2, "Savon", Json::array({unit(20, 50)}))});
    const Json settings = {{"currency", "HTG"}, {"rate", 130}, {"image_sale_enabled", true}, {"discount_allowed", true}};
    // The lambda reads the member at each request, so the served list and the prices used by the
    // quote come from the same data.
    test_support::serveCatalogue(service, [this] { return catalogue; }, settings);
    service.handle("sale_product_images", [](const RecordedRequest&) { return FakeReply::json({{"images", Json::array()}}); });
    service.handle("cash_register_status", [](const RecordedRequest&) { return FakeReply::json({{"enabled", false}}); });
    service.handle("sale_history", [](const RecordedRequest&) { return FakeReply::json({{"sales", Json::array()}}); });
    // Prices come from the catalogue, not from the request: 2 x 150 + 1.5 x 50 = 375, less the
    // global rebate of 30, gives 345. A line whose product or unit is not found adds nothing to
    // the subtotal.
    service.handle("sale_quote", [this](const RecordedRequest& r) {
      const Json body = r.json();
      double subtotal = 0, rebates = 0;
      for (const Json& l : body["lines"]) {
        for (const Json& p : catalogue) {
          if (p["id"] != l["product_id"]) continue;
          for (const Json& u : p["units"]) {
            if (u["id"] == l["unit_id"]) subtotal += business_api::number(l["quantity"]) * u["price"].get<double>();
          }
        }
        // Rebates on single lines are summed apart from the global one, which is taken off only in
        // the total.
        rebates += business_api::number(l["discount"]);
      }
      const double total = subtotal - rebates - business_api::number(body["discount"]);
      return FakeReply::json({{"total", total}, {"subtotal", subtotal}, {"discount", rebates}, {"currency", "base"},
                              {"currency_label", "HTG"}, {"rate", 130}, {"quote_hash", "q-1"}});
    });
    // The total of 345 is fixed, so it fits only the basket of this test; 350 in cash gives a
    // change of 5. The request key is sent back as it came.
    service.handle("sale_checkout", [](const RecordedRequest& r) {
      const Json body = r.json();
      const double paid = business_api::number(body["cash"]);
      return FakeReply::json({{"receipt",
                               {{"session", 601}, {"request_key", body["request_key"]}, {"total", 345.0},
                                {"paid", paid}, {"change", paid - 345}, {"currency_label", "HTG"},
                                {"created_at", "2026-12-19 10:15:00"}, {"lines", Json::array()}}}});
    });
    window.resize(1280, 800);
    window.show();
  }
  // Returns null while no visible window has that name, so callers can poll it until the dialog
  // opens.
  static QDialog* openDialog(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == name && w->isVisible()) return qobject_cast<QDialog*>(w);
    }
    return nullptr;
  }

  Json catalogue;
  PageNavigator window;
  // One entry for each time the print page was asked for.
  std::vector<Json> printed;
};

// Follows the whole sale through its widgets and then reads the requests sent, because a lost
// session or rebate would show only there.
TEST_F(ImageConversionRoad, APaidConversionSendsItsSessionAndItsRebate) {
  SaleArgs args(api);
  // The products are taken from the served catalogue so that their ids match those the quote looks
  // up.
  BasketLine rice = line(unit(10, 150), 2);
  rice.product = catalogue[0];
  BasketLine soap = line(unit(20, 50), 1.5);  // a proforma may sell by the fraction
  soap.product = catalogue[1];
  args.initialLines = std::vector<BasketLine>{rice, soap};
  // What ties the sale to its proforma: session 77 and the global rebate of 30 must both reach the
  // service.
  args.converted = Json{{"converted_session", 77}, {"discount", 30}, {"currency", "base"}, {"client_id", 0}};
  auto* page = new ClassicSalePage(std::move(args));
  window.push(page);

  // The image layout and its cart do not exist at once, and the basket is not to be read while the
  // state is still restoring.
  ASSERT_TRUE(spinUntil([&] { return page->imageSale() && page->imageSale()->cart() && !page->state()->restoring; }));
  WindowsImageSale* image = page->imageSale();
  EXPECT_EQ(image->findChildren<QWidget*>("image-cart-row").size(), 2);
  auto* pay = image->findChild<QPushButton*>("image-cart-pay");
  ASSERT_NE(pay, nullptr);
  ASSERT_TRUE(spinUntil([&] { return pay->isEnabled(); }));  // the fractional line does not block it
  pay->click();

  QDialog* dialog = nullptr;
  ASSERT_TRUE(spinUntil([&] { return (dialog = openDialog("image-checkout-dialog")) != nullptr; }));
  // An ASSERT inside a lambda leaves only the lambda, so a missing key is reported but the test
  // goes on.
  auto key = [&](const char* label) {
    auto* k = dialog->findChild<QPushButton*>(QStringLiteral("image-key-") + label);
    ASSERT_NE(k, nullptr) << label;
    k->click();
  };
  auto* total = dialog->findChild<QLabel*>("image-payment-total");
  ASSERT_NE(total, nullptr);
  // The 345.00 is the total of the quote, with the rebate already taken off.
  EXPECT_TRUE(total->text().startsWith("345.00")) << total->text().toStdString();
  key("3");
  key("5");
  key("0");
  EXPECT_EQ(dialog->findChild<QLineEdit*>("image-cash-base")->text().toStdString(), "350");
  dialog->findChild<QPushButton*>("image-payment-submit")->click();

  ASSERT_TRUE(spinUntil([&] { return page->state()->receipt.has_value(); }));
  EXPECT_EQ((*page->state()->receipt)["session"], 601);
  // Exactly one print is expected, and it may come after the receipt is set, hence the wait.
  ASSERT_TRUE(spinUntil([&] { return image->findChild<ImagePaidReceipt*>() != nullptr && printed.size() == 1; }));
  // The paid lines must leave the basket, or they could be sold a second time.
  EXPECT_TRUE(page->state()->lines.empty());

  const std::vector<Json> quotes = bodiesOf("sale_quote");
  const std::vector<Json> checkouts = bodiesOf("sale_checkout");
  // One request of each kind: a repeated quote or checkout fails here, before the bodies are
  // indexed.
  ASSERT_EQ(quotes.size(), 1u);
  ASSERT_EQ(checkouts.size(), 1u);
  // Both bodies are checked, since a quote with the rebate and a checkout without it would
  // disagree on the total.
  for (const Json& sent : {quotes[0], checkouts[0]}) {
    EXPECT_EQ(business_api::number(sent["converted_session"]), 77) << sent.dump();
    EXPECT_EQ(business_api::number(sent["discount"]), 30) << sent.dump();
    ASSERT_EQ(sent["lines"].size(), 2u);
    EXPECT_EQ(business_api::number(sent["lines"][1]["quantity"]), 1.5);
  }
  // The cash sent is the 350 typed on the keypad, not the 345 due.
  EXPECT_EQ(business_api::number(checkouts[0]["cash"]), 350);
}

}  // namespace

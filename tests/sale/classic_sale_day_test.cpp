// A day at the counter in the classic layout, through the widgets against the
// fake service: a cash sale with change, a card sale and a sale recorded
// while the service is stopped; then the receipts list, and the journal sent
// once the service is back. Each completed sale is printed once on the
// remembered Bluetooth printer, down to the host's printer channel.
#include <algorithm>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "app/data/offline_operations.h"
#include "app/data/offline_sales.h"
#include "app/printing/windows_payment_print.h"
#include "app/printing/windows_ticket_printer.h"
#include "app/sale/classic/classic_sale_page.h"
#include "app/sale/sale_rules.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/shell/workspace_pages.h"
#include "app/ui/page_navigator.h"
#include "tests/printing/printer_screens_fixture.h"
#include "tests/sale/sale_fixture.h"
#include "tests/sale/sale_widget_helpers.h"

using namespace sale_test;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

namespace {

class ClassicSaleDay : public SaleTest {
 protected:
  void SetUp() override {
    SaleTest::SetUp();
    // The print after a payment is a destination that the shell fills at start.
    workspace_pages::registry();
    script.clear();  // everything goes to the fake service
    catalogue = Json::array({product(1, "Riz", Json::array({unit(10, 400)})),
                             product(2, "Savon", Json::array({unit(20, 300)})),
                             product(3, "Huile", Json::array({unit(30, 250)}))});
    Json settings = {{"currency", "HTG"}, {"rate", 130},       {"offline_enabled", true},
                     {"payment_modes_enabled", true}, {"usd_payment_allowed", false}};
    test_support::serveCatalogue(service, [this] { return catalogue; }, settings);
    service.handle("sale_product_images", [](const RecordedRequest&) { return FakeReply::json({{"images", Json::array()}}); });
    service.handle("cash_register_status", [](const RecordedRequest&) { return FakeReply::json({{"enabled", false}}); });
    service.handle("sale_quote", [this](const RecordedRequest& r) {
      const double total = priced(r.json());
      return FakeReply::json({{"total", total}, {"subtotal", total}, {"discount", 0.0}, {"currency", "base"},
                              {"currency_label", "HTG"}, {"rate", 130}, {"quote_hash", "q"}});
    });
    // The service numbers the sales it records and lists them newest first.
    service.handle("sale_checkout", [this](const RecordedRequest& r) {
      const Json body = r.json();
      const int mode = body.value("payment_mode", 0);
      const double total = priced(body), cash = body.value("cash", 0.0);
      Json lines = Json::array();
      for (const Json& l : body["lines"])
        for (const Json& p : catalogue)
          if (p["id"] == l["product_id"]) {
            const double price = p["units"][0]["price"].get<double>();
            lines.push_back({{"name", p["name"]}, {"unit", p["units"][0]["name"]}, {"quantity", l["quantity"]},
                             {"price", price}, {"total", price * l["quantity"].get<double>()}});
          }
      Json receipt = {{"session", 500 + static_cast<int>(history.size())},
                      {"request_key", body["request_key"]},
                      {"lines", lines},
                      {"total", total},
                      {"paid", std::min(cash, total)},
                      {"change", std::max(cash - total, 0.0)},
                      {"cash_base", body["cash_base"]},
                      {"payment_mode", mode},
                      {"payment_label", sale_page::paymentModeLabels().value(mode).toStdString()},
                      {"payment_reference", body["payment_reference"]}};
      history.insert(history.begin(), receipt);
      // The whole reply is the receipt.
      return FakeReply::json(receipt);
    });
    service.handle("sale_history", [this](const RecordedRequest&) { return FakeReply::json({{"sales", history}}); });

    // The PC's remembered Bluetooth printer, listed by the host; every
    // ticket sent is recorded with the receipt that the print dialog shows.
    printer_screens::store(messenger, windows_ticket_printer::kPrinterKey,
                           R"({"transport":"bluetooth","name":"MTP","address":"0011"})");
    messenger.setHandler(embedding::kBluetoothPrinterChannel,
                         [this](const std::string& method, const Json& arguments, embedding::Responder reply) {
                           if (method == "devices")
                             return reply.success(Json::array({printer_screens::bluetoothDevice("MTP", "0011")}));
                           if (method != "print") return reply.notImplemented();
                           auto* dialog = printer_screens::openDialog<PaymentPrint>("paymentPrint");
                           auto* session = dialog ? dialog->findChild<QLabel*>("paymentPrintSession") : nullptr;
                           printed.push_back(session ? session->text().toStdString() : "?");
                           EXPECT_EQ(arguments.value("address", Json()), "0011");
                           EXPECT_FALSE(arguments["bytes"].get_binary().empty());
                           reply.success();
                         });

    window.resize(1280, 800);
    window.show();
    page = new ClassicSalePage(SaleArgs(api));
    window.push(page);
    state = page->state();
    ASSERT_TRUE(until([this] { return !state->syncing && !state->restoring && state->filtered.size() == 3; }));
  }

  double priced(const Json& request) const {
    double total = 0;
    for (const Json& l : request["lines"])
      for (const Json& p : catalogue)
        if (p["id"] == l["product_id"]) total += l["quantity"].get<double>() * p["units"][0]["price"].get<double>();
    return total;
  }
  template <typename T>
  T* visible(const char* name) {
    T* found = nullptr;
    test_support::spinUntil([&] {
      found = window.findChild<T*>(name);
      return found && found->isVisible();
    });
    EXPECT_TRUE(found) << name;
    return found;
  }
  // A click on the product's name cell of the catalogue list.
  void addRow(int row) {
    auto* list = visible<QTableView>("saleCatalogueList");
    ASSERT_TRUE(list);
    const std::size_t before = state->lines.size();
    const QModelIndex name = list->model()->index(row, 1);
    list->scrollTo(name);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(name).center());
    ASSERT_TRUE(until([&] { return state->lines.size() == before + 1; }));
  }
  void typeInto(QLineEdit* edit, const QString& text) {
    ASSERT_TRUE(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  // The basket's tender field, then its pay button.
  void payCash(const QString& tender) {
    typeInto(visible<QLineEdit>("tenderBase"), tender);
    visible<QPushButton>("cartPay")->click();
  }
  // Waits for the print of the sale just completed, and for its dialog to close.
  void printedOnce(std::size_t count) {
    ASSERT_TRUE(until([&] { return printed.size() >= count && !printer_screens::openDialog("paymentPrint"); }));
    if (auto* d = printer_screens::openDialog<PaymentPrint>("paymentPrint"))
      ADD_FAILURE() << "print dialog: " << d->sending() << " " << d->error().value_or(QString("-")).toStdString();
    EXPECT_EQ(printed.size(), count);
  }
  using Texts = std::vector<std::string>;
  Texts tabs() {
    Texts out;
    for (auto* tab : window.findChildren<QPushButton*>("saleReceiptTab"))
      if (!tab->isHidden()) out.push_back(tab->text().toStdString());
    return out;
  }
  // Presses the receipt tab of that label.
  void pressTab(const std::string& label) {
    for (auto* t : window.findChildren<QPushButton*>("saleReceiptTab"))
      if (!t->isHidden() && t->text().toStdString() == label) return t->click();
    ADD_FAILURE() << "no tab " << label;
  }
  // The receipt panel on show: its session pill, and whether it says "waiting".
  std::pair<std::string, bool> shownReceipt() {
    auto* panel = visible<QWidget>("saleReceiptPanel");
    if (!panel) return {};
    auto* pill = panel->findChild<QLabel*>("receiptSession");
    auto* waiting = panel->findChild<QLabel*>("receiptOffline");
    return {pill ? pill->text().toStdString() : std::string(),
            waiting && waiting->text() == "En attente de synchronisation" && waiting->isVisibleTo(panel)};
  }

  Json catalogue;
  Json history = Json::array();
  Texts printed;
  PageNavigator window;
  ClassicSalePage* page = nullptr;
  SalePageState* state = nullptr;
};

TEST_F(ClassicSaleDay, ThreeSalesListedPrintedOnceAndTheOfflineOneSentWhenTheServiceIsBack) {
  // 1. Cash with change: 400 + 300 paid with 1000.
  addRow(0);
  addRow(1);
  payCash("1000");
  ASSERT_TRUE(until([&] { return state->receipt.has_value(); }));
  printedOnce(1);
  ASSERT_EQ(history.size(), 1u);
  Json sent = service.requestsFor("sale_checkout")[0].json();
  EXPECT_EQ(sent["payment_mode"], 0);
  EXPECT_EQ(sent["cash"], 1000.0);
  EXPECT_EQ(sent["cash_base"], 1000.0);
  EXPECT_EQ(state->receipt->at("change"), 300.0);
  EXPECT_EQ(shownReceipt().first, "Fiche #500");
  EXPECT_TRUE(state->lines.empty());

  // 2. Card: the mode chosen from the basket, the card and its reference in the checkout form.
  visible<QPushButton>("saleNewReceipt")->click();
  addRow(2);
  typeInto(visible<QLineEdit>("tenderBase"), "250");
  visible<QPushButton>("cartMode")->click();
  visible<QPushButton>("choice2")->click();  // "Carte"
  QDialog* form = openDialog("checkoutDialog");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->findChild<QLabel*>("checkoutTitle")->text(), "Règlement · Carte");
  auto* card = form->findChild<QComboBox*>("checkoutCard");
  ASSERT_TRUE(card && card->isVisibleTo(form));
  card->setCurrentIndex(2);
  emit card->activated(2);  // "VISA"
  typeInto(form->findChild<QLineEdit*>("checkoutReference"), "CB-1");
  press(form, "checkoutSubmit");
  ASSERT_TRUE(until([&] { return history.size() == 2 && state->receipt && state->receipt->value("session", Json()) == 501; }));
  printedOnce(2);
  sent = service.requestsFor("sale_checkout")[1].json();
  EXPECT_EQ(sent["payment_mode"], 2);
  EXPECT_EQ(sent["card"], 2);
  EXPECT_EQ(sent["payment_reference"], "CB-1");
  EXPECT_EQ(sent["cash"], 250.0);

  // An older receipt shown again from the tabs prints nothing.
  ASSERT_TRUE(until([&] { return tabs() == Texts{"• 501", "• 500"}; }));
  pressTab("• 500");
  EXPECT_EQ(shownReceipt().first, "Fiche #500");

  // 3. The service goes away: the sale is recorded on this PC.
  service.stop();
  visible<QPushButton>("saleNewReceipt")->click();
  addRow(1);
  payCash("500");
  ASSERT_TRUE(until([&] { return state->receipt && state->receipt->value("offline", false); }));
  printedOnce(3);
  const std::string local = state->receipt->at("session").get<std::string>();
  ASSERT_EQ(local.rfind("LOCAL-", 0), 0u);
  EXPECT_EQ(state->receipt->at("change"), 200.0);
  EXPECT_EQ(printed, (Texts{"Fiche #500", "Fiche #501", "Fiche #" + local}));
  ASSERT_EQ(queue().size(), 1u);
  EXPECT_EQ(queue()[0]["status"], "pending");
  // Without the history the list holds what this PC knows.
  ASSERT_TRUE(until([&] { return tabs() == Texts{"• " + local}; }));
  EXPECT_FALSE(state->receiptsError);

  // The service is back: the three receipts, the local one first and waiting.
  service.start();
  await(page->workspace()->loadDesktopSales());
  ASSERT_TRUE(until([&] { return tabs() == Texts{"• " + local, "• 501", "• 500"}; }));
  pressTab("• 501");
  EXPECT_EQ(shownReceipt(), std::make_pair(std::string("Fiche #501"), false));
  pressTab("• " + local);
  EXPECT_EQ(shownReceipt(), std::make_pair("Fiche #" + local, true));

  // As the background synchronisation does: the cash journal, then the sales journal.
  await(OfflineOperations::sync(api));
  await(OfflineSales::sync(api));
  EXPECT_EQ(queue()[0]["status"], "synced");
  ASSERT_EQ(service.requestsFor("sale_checkout").size(), 3u);
  EXPECT_EQ(service.requestsFor("sale_checkout")[2].json()["request_key"], queue()[0]["request"]["request_key"]);
  await(page->workspace()->loadDesktopSales());
  // Listed once, under the service's number, and no longer waiting.
  test_support::spinUntil([&] { return tabs() == Texts{"• 502", "• 501", "• 500"}; });
  EXPECT_EQ(tabs(), (Texts{"• 502", "• 501", "• 500"}));
  pressTab("• 502");
  EXPECT_EQ(shownReceipt(), std::make_pair(std::string("Fiche #502"), false));
  EXPECT_EQ(printed.size(), 3u);
}

}  // namespace

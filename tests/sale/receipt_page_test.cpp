/*
 * Checks how a sale's receipt is put into words, first through the formatting helpers and then
 * through the two widgets that show it. The widgets are built from one sample sale and read back
 * through their labels' object names, so renaming a label breaks these tests. The page and the
 * paid panel treat the same sale differently: the page keeps the date as recorded, the panel
 * rewrites it.
 */
#include "app/sale/checkout/receipt_page.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace {

QString labelText(QWidget* w, const char* name) {
  auto* l = w->findChild<QLabel*>(name);
  return l ? l->text() : QStringLiteral("<none>");
}

// Entities are decoded and then tags removed, which leaves HTG. "&amp;amp;" needs two decodings to
// become "&". A missing or blank label falls back to GDES.
TEST(ReceiptHelpers, CurrencyLabel) {
  EXPECT_EQ(sale_page::imageCurrency(std::nullopt), "GDES");
  EXPECT_EQ(sale_page::imageCurrency(QString("&lt;b&gt;HTG&lt;/b&gt;")), "HTG");
  EXPECT_EQ(sale_page::imageCurrency(QString("&amp;amp;")), "&");
  EXPECT_EQ(sale_page::imageCurrency(QString("   ")), "GDES");
  EXPECT_EQ(sale_page::imageCurrency(QString(" USD ")), "USD");
}

TEST(ReceiptHelpers, BalanceRoundsToCentsFirst) {
  struct Case {
    double value;
    const char* caption;
    const char* figure;
  };
  // 0.004 rounds to 0.00 before the caption is chosen, so it is no change to hand back. A negative
  // value loses its sign: -50 reads as a balance of 50.00.
  for (const Case& c : {Case{0.004, "Balance", "0.00 HTG"}, Case{12.5, "Monnaie", "12.50 HTG"},
                        Case{-50, "Balance", "50.00 HTG"}}) {
    // The row has no parent widget, so the test owns it and must delete it.
    std::unique_ptr<QWidget> row(sale_page::imageBalance("HTG", c.value));
    EXPECT_EQ(labelText(row.get(), "imageBalanceLabel"), c.caption) << c.value;
    EXPECT_EQ(labelText(row.get(), "imageBalanceAmount"), c.figure) << c.value;
  }
}

TEST(ReceiptHelpers, QuantitiesAndDates) {
  EXPECT_EQ(sale_page::receiptQuantity(2), "2");
  EXPECT_EQ(sale_page::receiptQuantity(2.0), "2");
  EXPECT_EQ(sale_page::receiptQuantity(1.5), "1.5");
  EXPECT_EQ(sale_page::paidReceiptDate("2024-03-05 14:07:09"), "05/03/2024 14:07");
  // Text that is not a date comes back unchanged.
  EXPECT_EQ(sale_page::paidReceiptDate("hier"), "hier");
}

// The figures agree: 250 + 120 = 370, and 400 paid leaves 30 in change.
Json receipt(bool offline, bool withPayment) {
  Json r = {{"session", "LOCAL-4"},
            {"offline", offline},
            {"currency_label", "HTG"},
            {"company_name", "Boutique"},
            {"client_name", "Marie"},
            {"created_at", "2024-03-05 14:07:09"},
            {"lines", Json::array({{{"name", "Riz"}, {"quantity", 2}, {"unit", "sac"}, {"price", 125}, {"total", 250}},
                                   {{"name", "Huile"}, {"quantity", 1.5}, {"unit", "l"}, {"price", 80}, {"total", 120}}})},
            {"total", 370},
            {"paid", 400},
            {"change", 30}};
  // Without a payment the key is absent, not empty; the page then creates no payment label, while
  // the panel shows a default text.
  if (withPayment) r["payment_label"] = "Espèces";
  return r;
}

TEST(ReceiptPageView, ShowsTheRecordedSale) {
  ReceiptPage offline(receipt(true, false));
  EXPECT_EQ(labelText(&offline, "receiptPageState"), "✔  Vente enregistrée sur cet ordinateur · À synchroniser");
  EXPECT_EQ(labelText(&offline, "receiptPageDate"), "2024-03-05 14:07:09");
  EXPECT_EQ(labelText(&offline, "receiptPagePayment"), "<none>");
  QStringList details;
  for (QLabel* l : offline.findChildren<QLabel*>("receiptPageLineDetail")) details << l->text();
  EXPECT_EQ(details, (QStringList{"2 × sac · 125.00 HTG", "1.5 × l · 80.00 HTG"}));

  ReceiptPage online(receipt(false, true));
  EXPECT_EQ(labelText(&online, "receiptPageState"), "✔  Vente enregistrée");
  EXPECT_EQ(labelText(&online, "receiptPagePayment"), "Règlement : Espèces");
}

TEST(PaidReceiptPanel, ShowsDateChangeAndDefaultPayment) {
  ImagePaidReceipt panel(receipt(false, false), [] {});
  EXPECT_EQ(labelText(&panel, "paidReceiptDate"), "05/03/2024 14:07");
  EXPECT_EQ(labelText(&panel, "imageBalanceLabel"), "Monnaie");
  EXPECT_EQ(labelText(&panel, "imageBalanceAmount"), "30.00 HTG");
  bool found = false;
  // The default text is searched for among all labels, by its content and not by an object name.
  for (QLabel* l : panel.findChildren<QLabel*>()) found = found || l->text() == "Paiement enregistré";
  EXPECT_TRUE(found);
}

}  // namespace

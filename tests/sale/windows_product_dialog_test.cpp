/*
 * Checks WindowsProductDialog in its two forms, chosen by the last constructor argument: true
 * loads a product's images, false its sales history. Each dialog test first gives the fake service
 * a reply, then builds and shows the dialog and waits for a named child widget, since the answer
 * comes in later. The rules for one history row are tested apart, through historyCells.
 */
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "app/sale/windows_product_dialog.h"
#include "tests/sale/screen_fixture.h"
#include "tests/support/test_images.h"

namespace {

using test_support::FakeReply;

TEST(ProductHistoryCells, QuantityAndPriceRules) {
  // The cells are date, session, quantity, price and total. A qtmesure other than 0 wins over
  // quantite, so the second sale shows 1.5 and not 9; a dollar other than 0 wins over prix, giving
  // 2.50 USD, while the total stays in the currency passed in. Missing fields become empty text or
  // zero.
  const struct {
    Json sale;
    QStringList expected;
  } cases[] = {
      {Json{{"date", "2024-05-01"}, {"session", 812}, {"qtmesure", 0}, {"quantite", 3}, {"dollar", 0}, {"prix", 150}, {"total", 450}},
       {"2024-05-01", "812", "3", "150.00 HTG", "450.00 HTG"}},
      {Json{{"date", "2024-05-02"}, {"session", "A-9"}, {"qtmesure", 1.5}, {"quantite", 9}, {"dollar", 2.5}, {"prix", 330}, {"total", "495"}},
       {"2024-05-02", "A-9", "1.5", "2.50 USD", "495.00 HTG"}},
      {Json::object(), {"", "", "0", "0.00 HTG", "0.00 HTG"}},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsProductDialog::historyCells(c.sale, "HTG"), c.expected) << c.sale.dump();
}

class ProductDialog : public cache_test::GatewayTest {};

TEST_F(ProductDialog, ImagesViewShowsEachTileAndBrokenOnesApart) {
  const std::string png = test_support::pngBytes(16).toBase64().toStdString();
  const std::string notImage = QByteArray("plain text").toBase64().toStdString();
  // Two entries hold a real picture. The other three fail in different ways: text that is not
  // base64, base64 of something that is no image, and no data at all. Each still gets a tile, and
  // a primary of false earns no mark.
  Json images = Json::array({Json{{"data", png}, {"primary", true}}, Json{{"data", "***not base64***"}},
                             Json{{"data", notImage}}, Json{{"primary", false}}, Json{{"data", png}}});
  service.reply("sale_product_images", FakeReply::json(Json{{"images", images}}));
  WindowsProductDialog dialog(api, Json{{"id", 7}, {"name", "Riz"}}, true);
  dialog.show();
  ASSERT_TRUE(test_support::until([&] { return dialog.findChild<QWidget*>("product-dialog-images") != nullptr; }));
  EXPECT_EQ(dialog.findChild<QLabel*>("product-dialog-title")->text(), QString::fromUtf8("Images — Riz"));
  EXPECT_EQ(dialog.findChildren<QLabel*>("product-image-picture").size(), 2);
  EXPECT_EQ(dialog.findChildren<QLabel*>("product-image-broken").size(), 3);
  EXPECT_EQ(dialog.findChildren<QLabel*>("product-image-primary").size(), 1);
  EXPECT_EQ(service.requestsFor("sale_product_images").at(0).json()["product_id"], 7);
}

TEST_F(ProductDialog, FailureStaysUntilRetryAnswersThenHistoryShows) {
  service.reply("sale_product_history", FakeReply::json(Json{{"error", "Service indisponible."}}, 500));
  WindowsProductDialog dialog(api, Json{{"id", 4}, {"name", "Savon"}}, false);
  dialog.show();
  ASSERT_TRUE(test_support::until([&] { return dialog.findChild<QPushButton*>("errorPanelRetry") != nullptr; }));
  auto* message = dialog.findChild<QLabel*>("errorPanelMessage");
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(message->text().isEmpty());

  Json sales = Json::array({Json{{"date", "2024-05-01"}, {"session", 1}, {"quantite", 2}, {"prix", 10}, {"total", 20}}});
  // Takes over from the failing reply before the retry is clicked. The 100 ms delay keeps the
  // request open long enough for the check made right after the click.
  service.handle("sale_product_history", [sales](const test_support::RecordedRequest&) {
    return FakeReply::json(Json{{"currency", "HTG"}, {"sales", sales}}).after(std::chrono::milliseconds(100));
  });
  dialog.findChild<QPushButton*>("errorPanelRetry")->click();
  // The failure is still shown while the new request runs.
  EXPECT_NE(dialog.findChild<QLabel*>("errorPanelMessage"), nullptr);
  ASSERT_TRUE(test_support::until([&] { return dialog.findChild<QTableWidget*>("product-dialog-history") != nullptr; }));
  auto* table = dialog.findChild<QTableWidget*>("product-dialog-history");
  EXPECT_EQ(table->rowCount(), 1);
  // Column 3 is the price; this sale has no dollar, so prix is shown in the currency sent with the
  // reply.
  EXPECT_EQ(table->item(0, 3)->text(), "10.00 HTG");
}

TEST_F(ProductDialog, EmptyRepliesShowTheirTexts) {
  // An empty list in a successful reply is not a failure, so it gets a text of its own.
  service.reply("sale_product_images", FakeReply::json(Json{{"images", Json::array()}}));
  WindowsProductDialog dialog(api, Json{{"id", 3}, {"name", "Sel"}}, true);
  dialog.show();
  ASSERT_TRUE(test_support::until([&] { return dialog.findChild<QLabel*>("product-dialog-empty") != nullptr; }));
  EXPECT_EQ(dialog.findChild<QLabel*>("product-dialog-empty")->text(),
            QString::fromUtf8("Aucune photo disponible pour ce produit."));
}

}  // namespace

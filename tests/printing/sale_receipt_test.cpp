/*
 * Checks the on-screen sale receipt and the dialog that changes its date. A panel is built from a
 * receipt document and an optional BusinessApi, and its labels are read back by object name. The
 * date button opens a dialog that posts to sale_date_save on a fake service; a successful reply
 * updates the panel's receipt and is announced by a signal, while a refused one leaves the dialog
 * open for another try. The format helpers for money and dates are tested on their own.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

#include "app/core/app_clock.h"
#include "app/data/business_api.h"
#include "app/printing/windows_sale_receipt.h"
#include "app/ui/business_widgets.h"
#include "tests/printing/printer_screens_fixture.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"

using namespace printer_screens;
using test_support::await;
using test_support::FakeReply;
using namespace windows_sale_receipt;

namespace {

// The subtotal deliberately differs from the sum of the lines, 3000 + 30, so a panel that added
// them up itself would fail. The second line gives quantity and price as text and has no discount
// keys.
Json receipt() {
  return Json::parse(R"({
    "client_name": "Marie Joseph", "session": 1042, "cashier": "Ana", "created_at": "2025-03-05 14:07:33",
    "currency_label": "HTG",
    "lines": [
      {"name": "Consultation", "unit": "séance", "quantity": 2, "price": 1500, "total": 3000, "discount_percent": 10, "discount": 300},
      {"name": "Gaze", "unit": "boîte", "quantity": "1.5", "price": "20", "total": 30}
    ],
    "subtotal": 1234567.5, "discount": 300, "total": 2730, "paid": 3000, "debt": 0,
    "payment_label": "Espèces", "paid_base": 2000, "paid_usd": 10, "rate": 100
  })");
}

// Returns the cells as one flat list in child order, so expected values are written row after row.
QStringList cellTexts(QWidget* table) {
  QStringList out;
  for (QLabel* l : table->findChildren<QLabel*>("receiptCell")) out << l->text();
  return out;
}

class SaleReceiptTest : public ::testing::Test {
 protected:
  // use is declared after service, so it is destroyed first, while the service it refers to still
  // exists. The session gets its identity before the API is built on it.
  SaleReceiptTest() : use(service) {
    Company c;
    c.id = "12";
    c.name = "Boutique";
    session->setIdentity("https://shop.test|anne@shop.test");
    api.emplace(session, c);
    screen.resize(1000, 700);
    screen.show();
  }
  // Runs even when an ASSERT ends a test early, so a clock set by one test does not leak into the
  // next.
  ~SaleReceiptTest() override { app_clock::reset(); }
  test_support::FakeService service;
  test_support::UseFakeService use;
  test_support::TestMessenger messenger;
  std::shared_ptr<WorkspaceApi> session = WorkspaceApi::create();
  std::optional<BusinessApi> api;
  QWidget screen;
};

}  // namespace

// Text that is no number shows as 0.00, but a date that does not parse is returned unchanged.
// Seconds are dropped from the date text, and both a blank and a T are accepted before the time.
TEST(SaleReceiptTexts, MoneyAndDates) {
  EXPECT_EQ(moneyText(Json(1234567.5)), "1,234,567.50");
  EXPECT_EQ(moneyText(Json(-1234.5)), "-1,234.50");
  EXPECT_EQ(moneyText(Json(999)), "999.00");
  EXPECT_EQ(moneyText(Json("abc")), "0.00");
  EXPECT_EQ(dateText("2025-03-05 14:07:33"), "5 mars 2025 à 14h :07");
  EXPECT_EQ(dateText("2025-12-25T08:00:00.000"), "25 décembre 2025 à 08h :00");
  EXPECT_EQ(dateText("hier soir"), "hier soir");
  EXPECT_EQ(dateText(""), "");
}

TEST_F(SaleReceiptTest, PanelShowsTheReceipt) {
  WindowsSaleReceipt panel(api, receipt(), &screen);
  panel.show();
  EXPECT_EQ(panel.findChild<QLabel*>("receiptSession")->text(), "Fiche #1042");
  EXPECT_EQ(panel.findChild<QLabel*>("receiptAgent")->text(), "AG : Ana");
  auto* date = panel.findChild<QToolButton*>("receiptDate");
  EXPECT_EQ(date->text(), "5 mars 2025 à 14h :07");
  EXPECT_TRUE(date->isEnabled());
  EXPECT_FALSE(panel.findChild<QLabel*>("receiptOffline"));
  // Seven cells per line. Prices here have no thousands separator, unlike the payment cells below,
  // and missing discounts show a dash.
  EXPECT_EQ(cellTexts(panel.findChild<QWidget*>("receiptLines")),
            QStringList({"Consultation", "séance", "2", "1500.00", "3000.00", "10.00", "300.00", "Gaze", "boîte", "1.5",
                         "20.00", "30.00", "—", "—"}));
  // The sum of the quantities, 2 + 1.5, not the number of lines.
  EXPECT_EQ(panel.findChild<QLabel*>("receiptTotal-ARTICLES")->text(), "3.5");
  EXPECT_EQ(panel.findChild<QLabel*>("receiptTotal-SOUS-TOTAL")->text(), "HTG 1,234,567.50");
  // The amounts fit together: 2,000.00 in base currency plus 10 USD at a rate of 100 makes
  // 3,000.00.
  EXPECT_EQ(cellTexts(panel.findChild<QWidget*>("receiptPayments")),
            QStringList({"Espèces", "2025-03-05 14:07:33", "3,000.00", "2,000.00", "10.00", "100.00", "Ana"}));
  // The header and the lines scroll sideways rather than shrink.
  EXPECT_GE(panel.findChild<QWidget*>("receiptLines")->minimumWidth(), 620);
}

TEST_F(SaleReceiptTest, PanelFallbacks) {
  Json offline = receipt();
  offline["offline"] = true;
  offline["sync_error"] = "Stock insuffisant";
  offline.erase("paid_usd");
  offline.erase("client_name");
  WindowsSaleReceipt local(api, offline);
  EXPECT_TRUE(local.findChild<QLabel*>("receiptOffline"));
  EXPECT_FALSE(local.findChild<QToolButton*>("receiptDate")->isEnabled());
  EXPECT_EQ(local.findChild<QLabel*>("receiptSyncError")->text(), "Stock insuffisant");
  EXPECT_EQ(local.findChild<business_widgets::ElidedLabel*>("receiptClient")->fullText(), "Client comptoir");
  // Without paid_usd the third cell shows a dash as well, although "paid" still holds 3000; the
  // base amount and the rate stay.
  EXPECT_EQ(cellTexts(local.findChild<QWidget*>("receiptPayments")),
            QStringList({"Espèces", "2025-03-05 14:07:33", "—", "2,000.00", "—", "100.00", "Ana"}));

  // Without an API there is nowhere to send a new date, so the button is disabled even for a
  // receipt that is not offline.
  WindowsSaleReceipt noGateway(std::nullopt, receipt());
  EXPECT_FALSE(noGateway.findChild<QToolButton*>("receiptDate")->isEnabled());

  Json unpaid = receipt();
  unpaid["paid"] = 0;
  unpaid["created_at"] = "bientôt";
  WindowsSaleReceipt none(api, unpaid);
  EXPECT_TRUE(cellTexts(none.findChild<QWidget*>("receiptPayments")).isEmpty());
  EXPECT_EQ(none.findChild<QToolButton*>("receiptDate")->text(), "bientôt");
}

// Two replies are queued, first a refusal with status 422, then a success, so one dialog goes
// through failure and retry.
TEST_F(SaleReceiptTest, DateDialogSendsTheHeldDateAndKeepsItForARetry) {
  service.reply("sale_date_save", FakeReply::json({{"error", "Fiche verrouillée"}}, 422));
  service.reply("sale_date_save", FakeReply::json({{"created_at", "2025-03-05 14:07:33"}}));
  WindowsSaleReceipt panel(api, receipt(), &screen);
  panel.show();
  QString changed;
  QObject::connect(&panel, &WindowsSaleReceipt::createdAtChanged, [&](const QString& v) { changed = v; });
  panel.findChild<QToolButton*>("receiptDate")->click();
  ReceiptDateDialog* dialog = nullptr;
  ASSERT_TRUE(test_support::until([&] { return (dialog = openDialog<ReceiptDateDialog>("receiptDateDialog")) != nullptr; }));
  EXPECT_EQ(dialog->findChild<QPushButton*>("receiptDateDay")->text(), "5/3/2025");
  EXPECT_EQ(dialog->findChild<QPushButton*>("receiptDateTime")->text(), "14:07");

  click(dialog, "receiptDateSave");
  EXPECT_TRUE(dialog->saving());
  EXPECT_EQ(dialog->findChild<QPushButton*>("receiptDateSave")->text(), "Enregistrement…");
  // While saving, neither "Annuler" nor a back request nor a click outside closes it.
  EXPECT_FALSE(dialog->findChild<QPushButton*>("receiptDateCancel")->isEnabled());
  dialog->reject();
  // Clicks the barrier near its corner, outside the dialog, to try the third way of closing it.
  QTest::mouseClick(panel.window()->findChild<QWidget*>("printDialogBarrier"), Qt::LeftButton, {}, QPoint(3, 3));
  ASSERT_TRUE(test_support::until([&] { return !dialog->saving(); }));
  ASSERT_TRUE(openDialog<ReceiptDateDialog>("receiptDateDialog"));
  EXPECT_TRUE(dialog->error()->startsWith("Fiche verrouillée"));
  EXPECT_EQ(service.requestsFor("sale_date_save").at(0).json()["session"], 1042);
  // The seconds, 33, are sent although the dialog shows only 14:07: an untouched date goes out as
  // it was.
  EXPECT_EQ(service.requestsFor("sale_date_save").at(0).json()["created_at"], "2025-03-05 14:07:33");

  click(dialog, "receiptDateSave");
  ASSERT_TRUE(test_support::until([&] { return !changed.isEmpty(); }));
  EXPECT_EQ(service.requestsFor("sale_date_save").at(1).json()["created_at"], "2025-03-05 14:07:33");
  EXPECT_EQ(panel.receipt()["created_at"], "2025-03-05 14:07:33");
}

// Choosing a day keeps 14:07 but sets the seconds from 33 to 00; choosing a time afterwards keeps
// the chosen day.
TEST_F(SaleReceiptTest, ADayChangeSendsZeroSecondsAndAReplyWithoutDateChangesNothing) {
  service.reply("sale_date_save", FakeReply::json({{"ok", true}}));
  Json r = receipt();
  ReceiptDateDialog dialog(&screen, *api, r);
  dialog.chooseDay(QDate(2025, 3, 7));
  EXPECT_EQ(dialog.createdAtParameter(), "2025-03-07 14:07:00");
  dialog.chooseTime(QTime(9, 5));
  EXPECT_EQ(dialog.createdAtParameter(), "2025-03-07 09:05:00");
  dialog.show();
  await(dialog.save());
  EXPECT_EQ(service.requestsFor("sale_date_save").at(0).json()["created_at"], "2025-03-07 09:05:00");
  // The request succeeded, but the reply has no created_at, so the dialog reports no new date.
  EXPECT_FALSE(dialog.result());

  // A date that does not parse starts on the PC's clock.
  app_clock::set(QDateTime(QDate(2026, 1, 2), QTime(8, 30, 15), Qt::LocalTime));
  r["created_at"] = "???";
  // The clock has to be set before this dialog is built, since it takes its starting date in the
  // constructor. The clock's seconds, 15, are kept until a day or time is chosen.
  ReceiptDateDialog now(&screen, *api, r);
  EXPECT_EQ(now.createdAtParameter(), "2026-01-02 08:30:15");
}

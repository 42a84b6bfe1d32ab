/*
 * Walks the dialog that prints a receipt after a payment through its outcomes: skipped, printed,
 * refused, retried, postponed and cancelled. Tests set up the store and the fake printers before
 * start(), whose coroutine then works from them. A test that has to click keeps the task, polls
 * with until() for the dialog's next state, clicks, and awaits the task last. What the dialog
 * shows is checked before that last await, because the dialog is gone once the coroutine has
 * ended.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <QCoroTimer>

#include "app/printing/windows_payment_print.h"
#include "app/printing/windows_ticket_printer.h"
#include "tests/printing/printer_screens_fixture.h"
#include "tests/printing/printing_fixtures.h"

using namespace printer_screens;
using test_support::await;
namespace wtp = windows_ticket_printer;

namespace {

class PaymentPrintTest : public ::testing::Test {
 protected:
  PaymentPrintTest() { screen.resize(900, 700); screen.show(); }
  void remember(const std::string& record) { store(messenger, wtp::kPrinterKey, record); }
  QCoro::Task<void> start() { return windows_payment_print::printAfterWindowsPayment(&screen, printing_test::sale()); }
  static PaymentPrint* dialog() { return openDialog<PaymentPrint>("paymentPrint"); }
  // All three parts are needed: while the picker is open the dialog is not sending either, but it
  // has no error. The dialog is looked up anew on each call, so one that has closed gives false.
  static bool failed() { return dialog() && !dialog()->sending() && dialog()->error(); }
  // Dereferences the dialog, so a test must have seen it open first.
  static QString text(const char* name) { return dialog()->findChild<QLabel*>(name)->text(); }

  // Declared before bluetooth, whose initializer takes it and registers a handler on it; members
  // are built in declaration order.
  test_support::TestMessenger messenger;
  FakeBluetooth bluetooth{messenger};
  FakeSystem system;
  QWidget screen;
};

}  // namespace

TEST_F(PaymentPrintTest, OnlyFalseTurnsTheDialogOff) {
  store(messenger, wtp::kAutoKey, "false");
  // No printer is remembered yet, so a run that ignored "false" would open the picker and wait for
  // a choice. That the coroutine ends without a click is part of the check.
  await(start(), 2s);
  EXPECT_TRUE(bluetooth.printed.empty());

  bluetooth.devices = Json::array({bluetoothDevice("MTP", "0011")});
  remember(R"({"transport":"bluetooth","name":"MTP","address":"0011"})");
  for (const char* value : {"true", "oui"}) {
    store(messenger, wtp::kAutoKey, value);
    await(start());
  }
  // An unreadable setting counts as on.
  test_support::FaultyStore failing(messenger);
  failing.failure = "Stockage local indisponible";
  // Only this key refuses reads. The remembered printer stays readable, so the run can print
  // without the picker.
  failing.refuseReads(wtp::kAutoKey);
  await(start());
  // One print each for "true", "oui" and the unreadable setting; the run with "false" added none.
  EXPECT_EQ(bluetooth.printed.size(), 3u);
}

TEST_F(PaymentPrintTest, WithoutARememberedPrinterThePickerOpensAndItsChoiceIsStoredBeforePrinting) {
  bluetooth.devices = Json::array({bluetoothDevice("MTP", "0011")});
  auto run = start();
  ASSERT_TRUE(test_support::until([] { return openDialog<TicketPrinterPicker>("ticketPrinterPicker") && openDialog<TicketPrinterPicker>("ticketPrinterPicker")->findChild<QAbstractButton*>("pickerRow"); }));
  // Behind the picker the dialog waits without an error text.
  EXPECT_FALSE(dialog()->sending());
  EXPECT_FALSE(dialog()->findChild<QLabel*>("paymentPrintError")->isVisibleTo(dialog()));
  // Set while the picker is still open, so the print that follows the click fails and the dialog
  // stays up to be inspected.
  bluetooth.printFailure = {{"bluetooth_print", ""}};
  openDialog<TicketPrinterPicker>("ticketPrinterPicker")->findChild<QAbstractButton*>("pickerRow")->click();
  ASSERT_TRUE(test_support::until(failed));
  // The print has failed and the record is there all the same, so storing the choice does not
  // depend on a successful print.
  EXPECT_EQ(Json::parse(*stored(messenger, wtp::kPrinterKey))["address"], "0011");
  // A host failure without a message.
  EXPECT_EQ(*dialog()->error(), "Connexion impossible.");
  EXPECT_EQ(dialog()->windowTitle(), "Paiement enregistré · impression à reprendre");
  click(dialog(), "paymentPrintLater");
  await(std::move(run));
  // The fake records the address before it answers with the failure, so the refused attempt is the
  // one counted and "later" adds no other.
  EXPECT_EQ(bluetooth.printed.size(), 1u);
}

TEST_F(PaymentPrintTest, CancellingThePickerClosesTheDialogWithoutPrinting) {
  // First payment: the picker opens at once.
  auto first = start();
  ASSERT_TRUE(test_support::until([] { return openDialog("ticketPrinterPicker"); }));
  click(openDialog("ticketPrinterPicker"), "pickerCancel");
  await(std::move(first));
  EXPECT_FALSE(dialog());

  // "Changer d’imprimante", then "Annuler": closed, nothing printed.
  system.printers = {{"caisse", "Caisse", "", true}};
  // The refusal keeps the dialog open in its failed form, where the button for changing printer
  // can be clicked.
  system.accept = false;
  remember(R"({"transport":"windows","url":"caisse","name":"Caisse"})");
  auto second = start();
  ASSERT_TRUE(test_support::until(failed));
  click(dialog(), "paymentPrintChange");
  ASSERT_TRUE(test_support::until([] { return openDialog("ticketPrinterPicker"); }));
  click(openDialog("ticketPrinterPicker"), "pickerCancel");
  await(std::move(second));
  EXPECT_FALSE(dialog());
  // This is the refused job: the fake records a job before it returns accept.
  EXPECT_EQ(system.jobs.size(), 1u);
}

TEST_F(PaymentPrintTest, ARefusedJobOffersARetryOnTheSamePrinter) {
  system.printers = {{"caisse", "Caisse", "", true}};
  system.accept = false;
  store(messenger, wtp::kPaperKey, "A4");
  remember(R"({"transport":"windows","url":"caisse","name":"Caisse"})");
  auto run = start();
  ASSERT_TRUE(test_support::until([] { return dialog() != nullptr; }));
  // The sending form names the printer and the width ("A4" prints at 58).
  ASSERT_TRUE(test_support::until([] { return text("paymentPrintTarget") == "Envoi à Caisse · 58 mm" || failed(); }));
  ASSERT_TRUE(test_support::until(failed));
  EXPECT_EQ(*dialog()->error(), wtp::kWindowsRefused);
  EXPECT_TRUE(dialog()->findChild<QLabel*>("paymentPrintReassurance")->isVisibleTo(dialog()));
  EXPECT_EQ(text("paymentPrintSession"), "Fiche #1042");
  // A click outside never closes it.
  QTest::mouseClick(screen.findChild<QWidget*>("printDialogBarrier"), Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_TRUE(dialog());

  // The retry uses the held printer, even after the stored one changed.
  remember(R"({"transport":"windows","url":"autre","name":"Autre"})");
  // The width is read again for each attempt, while the printer is kept from the first one. The
  // first job therefore has 58 mm from "A4" and the retry 80 mm, both on "caisse".
  store(messenger, wtp::kPaperKey, "Ticket 80 mm");
  system.accept = true;
  click(dialog(), "paymentPrintRetry");
  await(std::move(run));
  ASSERT_EQ(system.jobs.size(), 2u);
  EXPECT_EQ(system.jobs[0].format, "Ticket 58 mm");
  EXPECT_EQ(system.jobs[1].printer, "caisse");
  EXPECT_EQ(system.jobs[1].format, "Ticket 80 mm");
}

TEST_F(PaymentPrintTest, NoStoredWidthPrintsTheEightyMillimetreTicketAndSendingRefusesToClose) {
  system.printers = {{"caisse", "Caisse", "", true}};
  remember(R"({"transport":"windows","url":"caisse","name":"Caisse"})");
  // The job is held until the test lets it go.
  bool release = false;
  // Replaces only the print function; the list still comes from FakeSystem, whose destructor puts
  // the whole saved bridge back. The lambda holds release by reference, so the run must be
  // finished before this test returns.
  print_bridge::bridge().printPdf = [&](std::string, std::string, page_formats::PageFormat format,
                                        print_bridge::PdfSource) -> QCoro::Task<bool> {
    // Recorded before the wait, so the test can tell that sending is under way. The PDF source is
    // not called, hence the empty bytes.
    system.jobs.push_back({"caisse", "", format.name, {}});
    while (!release) co_await QCoro::sleepFor(5ms);
    co_return true;
  };
  auto run = start();
  ASSERT_TRUE(test_support::until([&] { return !system.jobs.empty(); }));
  EXPECT_EQ(system.jobs[0].format, "Ticket 80 mm");
  EXPECT_EQ(text("paymentPrintTarget"), "Envoi à Caisse · 80 mm");
  // Both ways of closing are tried, since reject() and close() enter a dialog by different paths.
  dialog()->reject();
  dialog()->close();
  EXPECT_TRUE(dialog());
  // The held job sees this at its next 5 ms wake-up and reports success, which lets the dialog
  // close by itself.
  release = true;
  await(std::move(run));
  EXPECT_FALSE(dialog());
}

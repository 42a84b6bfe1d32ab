/*
 * Drives the receipt preview page through its widgets, with fakes for Bluetooth, the system
 * printers and the stored settings. A page opens on a document, loads its paper format
 * asynchronously and renders a PDF; a click on the send button then leads to a picker, a reprint
 * question, an error or a send. The tests wait on the page's state after asynchronous steps and
 * then compare widget texts, stored values and the jobs the fake received. The last test puts the
 * page in a navigator to check that it cannot be left during a send.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoroTimer>
#include <QLabel>
#include <QPushButton>

#include "app/printing/receipt_printer.h"
#include "app/printing/windows_receipt_printer.h"
#include "app/printing/windows_ticket_printer.h"
#include "app/ui/page_navigator.h"
#include "tests/printing/printer_screens_fixture.h"
#include "tests/printing/printing_fixtures.h"

using namespace printer_screens;
using test_support::await;
namespace wtp = windows_ticket_printer;

namespace {

// Members are destroyed in reverse order: screen goes first and takes any page still parented to
// it along, while the messenger and the fakes still exist. bluetooth is built on messenger and has
// to be declared after it.
class ReceiptPreviewTest : public ::testing::Test {
 protected:
  // The preview has to be installed before a ReceiptPrinterPage is built, since the navigator test
  // looks for the preview page inside one.
  ReceiptPreviewTest() {
    windows_receipt_printer::installPreview();
    screen.resize(1000, 800);
    screen.show();
  }
  WindowsReceiptPrinterPage* open(Json document = printing_test::sale()) {
    auto* page = new WindowsReceiptPrinterPage(std::move(document), &screen);
    page->resize(1000, 800);
    page->show();
    // The format arrives after construction and callers dereference it straight away, so the wait
    // belongs here. ASSERT_TRUE cannot be used in a function that returns a value.
    EXPECT_TRUE(test_support::until([&] { return page->state()->pageFormat().has_value(); }));
    return page;
  }
  test_support::TestMessenger messenger;
  FakeBluetooth bluetooth{messenger};
  FakeSystem system;
  QWidget screen;
};

}  // namespace

TEST_F(ReceiptPreviewTest, StoredFormatOpensThePreviewAndTheChoiceIsStored) {
  for (const char* stored : {"", "Ticket 99 mm", "A4", "Ticket 58 mm"}) {
    // Each round gets its own messenger, so a format stored in one round does not reach the next.
    // A name that matches no format, such as "Ticket 99 mm", falls back to 80 mm.
    test_support::TestMessenger fresh;
    if (*stored) store(fresh, wtp::kPaperKey, stored);
    WindowsReceiptPrinterPage* page = open();
    const std::string expected = (std::string(stored) == "A4" || std::string(stored) == "Ticket 58 mm") ? stored : "Ticket 80 mm";
    EXPECT_EQ(page->state()->pageFormat()->name, expected);
    EXPECT_EQ(page->findChild<QComboBox*>("previewFormat")->currentText().toStdString(), expected);
    delete page;
  }
  WindowsReceiptPrinterPage* page = open();
  auto* format = page->findChild<QComboBox*>("previewFormat");
  ASSERT_TRUE(test_support::until([&] { return !page->pdf().isEmpty(); }));
  const QByteArray eighty = page->pdf();
  format->setCurrentIndex(2);
  // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test emits
  // it itself.
  emit format->activated(2);
  // Both conditions are needed: an empty PDF also differs from the 80 mm one and would end the
  // wait before the A4 bytes are there.
  ASSERT_TRUE(test_support::until([&] { return page->pdf() != eighty && !page->pdf().isEmpty(); }));
  EXPECT_EQ(stored(messenger, wtp::kPaperKey), "A4");
  EXPECT_EQ(page->findChild<QWidget*>("businessBarTitle") ? page->findChild<QLabel*>("businessBarTitle")->text() : QString(),
            "Imprimer · Fiche #1042");

  // On A4 the thermal send refuses, and sends nothing.
  page->findChild<QPushButton*>("previewSend")->click();
  EXPECT_EQ(page->state()->error(), QString::fromUtf8(windows_receipt_printer::kThermalOnly));
  EXPECT_EQ(page->findChild<QLabel*>("previewError")->text(), QString::fromUtf8(windows_receipt_printer::kThermalOnly));
  EXPECT_TRUE(bluetooth.printed.empty());
  delete page;
}

TEST_F(ReceiptPreviewTest, ASecondSendAsksFirstAndCancellingThePickerSendsNothing) {
  bluetooth.devices = Json::array({bluetoothDevice("MTP", "0011")});
  WindowsReceiptPrinterPage* page = open();
  EXPECT_EQ(page->findChild<QPushButton*>("previewChoose")->text(), "Choisir l’imprimante");

  // No printer yet: the picker opens; cancelling it sends nothing and shows no error.
  page->findChild<QPushButton*>("previewSend")->click();
  ASSERT_TRUE(test_support::until([] { return openDialog("ticketPrinterPicker"); }));
  click(openDialog("ticketPrinterPicker"), "pickerCancel");
  // Nothing signals that a send did not happen, so the event loop runs a little to let an unwanted
  // one show up before the checks.
  test_support::spin(30ms);
  EXPECT_FALSE(page->state()->error());
  EXPECT_TRUE(bluetooth.printed.empty());

  // Picked, remembered, sent at 80 mm.
  page->findChild<QPushButton*>("previewSend")->click();
  // The rows may appear later than the dialog, so the wait covers both before the row is clicked.
  ASSERT_TRUE(test_support::until([] {
    auto* p = openDialog("ticketPrinterPicker");
    return p && p->findChild<QAbstractButton*>("pickerRow");
  }));
  openDialog("ticketPrinterPicker")->findChild<QAbstractButton*>("pickerRow")->click();
  ASSERT_TRUE(test_support::until([&] { return page->state()->printed(); }));
  EXPECT_EQ(bluetooth.printed.size(), 1u);
  EXPECT_EQ(Json::parse(*stored(messenger, wtp::kPrinterKey))["address"], "0011");
  EXPECT_EQ(page->findChild<QPushButton*>("previewChoose")->text(), "MTP · Changer");

  // Again: "Réimprimer ce ticket ?"; "Annuler" sends nothing.
  page->findChild<QPushButton*>("previewSend")->click();
  ASSERT_TRUE(test_support::until([] { return openDialog("reprintConfirm"); }));
  EXPECT_EQ(openDialog("reprintConfirm")->windowTitle(), "Réimprimer ce ticket ?");
  click(openDialog("reprintConfirm"), "reprintCancel");
  test_support::spin(30ms);
  EXPECT_EQ(bluetooth.printed.size(), 1u);
  // Cancelling the reprint leaves the printed mark in place, so the next click asks again.
  EXPECT_TRUE(page->state()->printed());

  // "Réimprimer" sends; a host failure stays on the page.
  bluetooth.printFailure = {{"missing", "Imprimante absente. Verifiez son jumelage dans les réglages Bluetooth du système."}};
  page->findChild<QPushButton*>("previewSend")->click();
  ASSERT_TRUE(test_support::until([] { return openDialog("reprintConfirm"); }));
  click(openDialog("reprintConfirm"), "reprintConfirmButton");
  ASSERT_TRUE(test_support::until([&] { return page->state()->error().has_value(); }));
  EXPECT_EQ(*page->state()->error(), "Imprimante absente. Verifiez son jumelage dans les réglages Bluetooth du système.");
  // The count goes from 1 to 2 although printing failed: the fake counts the attempt, which shows
  // that the confirmed reprint did reach the printer side.
  EXPECT_EQ(bluetooth.printed.size(), 2u);
  delete page;
}

TEST_F(ReceiptPreviewTest, ThePageStaysWhileSending) {
  system.printers = {{"caisse", "Caisse", "", true}};
  // With a printer already stored, the click goes straight to sending and no picker opens.
  store(messenger, wtp::kPrinterKey, R"({"transport":"windows","url":"caisse","name":"Caisse"})");
  bool release = false;
  print_bridge::bridge().printPdf = [&](std::string, std::string, page_formats::PageFormat,
                                        print_bridge::PdfSource) -> QCoro::Task<bool> {
    while (!release) co_await QCoro::sleepFor(5ms);
    co_return true;
  };
  PageNavigator navigator;
  // A plain entry underneath gives the preview something to go back to.
  navigator.push(new QWidget);
  auto* entry = new ReceiptPrinterPage(printing_test::sale());
  navigator.push(entry);
  navigator.show();
  auto* page = entry->findChild<WindowsReceiptPrinterPage*>();
  ASSERT_TRUE(page);
  ASSERT_TRUE(test_support::until([&] { return page->state()->pageFormat().has_value(); }));
  page->findChild<QPushButton*>("previewSend")->click();
  // Read right after the click with no wait: the sending state has to be set before control
  // returns to the event loop, or a second click could slip in.
  ASSERT_TRUE(page->state()->sending());
  EXPECT_EQ(page->findChild<QPushButton*>("previewSend")->text(), "Envoi en cours…");
  EXPECT_FALSE(await(navigator.maybePop()));
  EXPECT_EQ(navigator.top(), entry);
  release = true;
  ASSERT_TRUE(test_support::until([&] { return !page->state()->sending(); }));
  EXPECT_TRUE(await(navigator.maybePop()));
}

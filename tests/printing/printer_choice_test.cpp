/*
 * Checks how a ticket printer is found, chosen, remembered and printed to. One kind of JSON record
 * runs through it all: devices() lists records, the picker returns one, remember() stores it,
 * selected() reads it back and printReceipt() uses its transport to pick the Bluetooth channel or
 * the print bridge. The fixture puts fakes behind both routes, so a test can script a failure on
 * one and see what the other does. The picker tests start the choice, drive its widgets while the
 * task is pending, and await the result last.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include "app/core/channel.h"
#include "app/printing/windows_ticket_printer.h"
#include "tests/printing/printer_screens_fixture.h"
#include "tests/printing/printing_fixtures.h"

using namespace printer_screens;
using test_support::await;
namespace wtp = windows_ticket_printer;

namespace {

class PrinterChoiceTest : public ::testing::Test {
 protected:
  // Has the same five fields that devices() gives a system printer, so it can stand for a picked
  // or a stored record.
  static Json windowsRecord(const std::string& url, const std::string& name = "Caisse") {
    Json r = Json::object();
    r["transport"] = "windows";
    r["url"] = url;
    r["name"] = name;
    r["available"] = true;
    r["model"] = "";
    return r;
  }
  test_support::TestMessenger messenger;
  FakeBluetooth bluetooth{messenger};
  FakeSystem system;
};

// Turns the exception of a print into its text, so a failure can be compared in one line. The last
// return matches none of the expected messages, so a print that wrongly succeeds fails the
// comparison.
std::string failureOf(QCoro::Task<void> task) {
  try {
    await(std::move(task));
  } catch (const std::exception& failure) {
    return failure.what();
  }
  return "no failure";
}

}  // namespace

TEST_F(PrinterChoiceTest, SelectedReadsTheNewKeyThenTheOldOne) {
  struct Case {
    std::optional<std::string> current, old;
    std::optional<std::string> name;
  };
  // A new key that does not hold a JSON object counts as absent, and the old key is tried: this
  // covers broken text and also a list, even one with a fitting object inside. When neither key is
  // usable the result is empty, not an exception.
  const std::vector<Case> cases{
      {R"({"transport":"windows","url":"q","name":"Neuve"})", R"({"name":"Ancienne","address":"A1"})", "Neuve"},
      {"pas du JSON", R"({"name":"Ancienne","address":"A1"})", "Ancienne"},
      {R"([{"name":"liste"}])", R"({"name":"Ancienne","address":"A1"})", "Ancienne"},
      {R"([1])", "{cassé", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new messenger for each case keeps the keys of one case out of the next.
    test_support::TestMessenger fresh;
    if (c.current) store(fresh, wtp::kPrinterKey, *c.current);
    if (c.old) store(fresh, wtp::kOldBluetoothKey, *c.old);
    std::optional<Json> got = await(WindowsTicketPrinter::selected());
    // Must stop the test on a mismatch, because the next check dereferences the result.
    ASSERT_EQ(got.has_value(), c.name.has_value()) << c.current.value_or("-");
    if (c.name) {
      EXPECT_EQ(got->value("name", ""), *c.name);
    }
  }
}

TEST_F(PrinterChoiceTest, RememberWritesOnlyTheNewKeyAndIdentityIgnoresOtherFields) {
  store(messenger, wtp::kOldBluetoothKey, R"({"name":"Ancienne","address":"A1"})");
  await(WindowsTicketPrinter::remember(windowsRecord("ipp://caisse")));
  EXPECT_EQ(Json::parse(*stored(messenger, wtp::kPrinterKey))["url"], "ipp://caisse");
  // The old record is compared as raw text, so even rewriting it with the same content in another
  // layout would fail.
  EXPECT_EQ(*stored(messenger, wtp::kOldBluetoothKey), R"({"name":"Ancienne","address":"A1"})");

  // The name differs from the stored record but the identity does not: for a system printer only
  // the transport and the url count.
  EXPECT_EQ(WindowsTicketPrinter::identity(windowsRecord("ipp://caisse", "Autre nom")), "windows:ipp://caisse");
  // A record of the old key has no transport: it is a Bluetooth printer.
  EXPECT_EQ(WindowsTicketPrinter::identity(Json::parse(R"({"name":"x","address":"00AA"})")), "bluetooth:00AA");
  // A transport other than "windows" counts as Bluetooth, and a numeric address is written as
  // text, so 12 becomes "bluetooth:12".
  EXPECT_EQ(WindowsTicketPrinter::identity(Json::parse(R"({"transport":"usb","address":12})")), "bluetooth:12");
}

TEST_F(PrinterChoiceTest, DevicesListBluetoothFirstAndSurviveOneFailingSource) {
  bluetooth.devices = Json::array({bluetoothDevice("MTP-II", "0011")});
  // The second printer is unavailable and must still be listed, with its flag set to false.
  system.printers = {{"caisse", "Caisse", "Epson TM", true}, {"bureau", "bureau", "", false}};
  Json all = await(WindowsTicketPrinter::devices());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["transport"], "bluetooth");
  EXPECT_EQ(all[0]["address"], "0011");
  EXPECT_EQ(all[1], Json::parse(R"({"transport":"windows","url":"caisse","name":"Caisse","available":true,"model":"Epson TM"})"));
  EXPECT_EQ(all[2]["available"], false);

  // One failing source only removes its own printers: two system ones remain here, and one
  // Bluetooth device remains when the system list fails instead.
  bluetooth.devicesFailure = "Bluetooth indisponible";
  EXPECT_EQ(await(WindowsTicketPrinter::devices()).size(), 2u);
  bluetooth.devicesFailure.reset();
  system.listFailure = "CUPS ne répond pas";
  EXPECT_EQ(await(WindowsTicketPrinter::devices()).size(), 1u);
  // listFailure is still set from the step before, so now both sources fail. Only then does
  // devices() throw, and its message carries the system's text, not the Bluetooth one.
  bluetooth.devicesFailure = "Bluetooth indisponible";
  try {
    await(WindowsTicketPrinter::devices());
    FAIL() << "both sources failed";
  } catch (const std::exception& failure) {
    EXPECT_STREQ(failure.what(), "Impossible de rechercher les imprimantes : CUPS ne répond pas");
  }
}

TEST_F(PrinterChoiceTest, WindowsPrintMatchesTheUrlAndNamesTheJob) {
  system.printers = {{"caisse", "Nouveau nom", "", true}, {"pause", "En pause", "", false}};
  Json sale = printing_test::sale();
  // Matched by identifier only: a new display name still prints.
  await(WindowsTicketPrinter::printReceipt(sale, windowsRecord("caisse", "Ancien nom"), 80));
  await(WindowsTicketPrinter::printReceipt(sale, windowsRecord("caisse"), 57));
  // Without a session number the job name falls back to "ticket".
  Json bare = sale;
  bare.erase("session");
  await(WindowsTicketPrinter::printReceipt(bare, windowsRecord("caisse"), 58));
  Json odd = sale;
  // Slashes and the line break each become an underscore while dots stay, so "../../etc/x\n1" ends
  // up as ".._.._etc_x_1" in the job name.
  odd["session"] = "../../etc/x\n1";
  await(WindowsTicketPrinter::printReceipt(odd, windowsRecord("caisse"), 58));
  ASSERT_EQ(system.jobs.size(), 4u);
  EXPECT_EQ(system.jobs[0].name, "TavrinoShop-1042");
  EXPECT_EQ(system.jobs[0].format, "Ticket 80 mm");
  // A width of 57 is printed in the 58 mm format.
  EXPECT_EQ(system.jobs[1].format, "Ticket 58 mm");
  EXPECT_EQ(system.jobs[2].name, "TavrinoShop-ticket");
  EXPECT_EQ(system.jobs[3].name, "TavrinoShop-.._.._etc_x_1");
  // The fake awaits the PDF source before it records the job, so these are the bytes the bridge
  // would be given.
  EXPECT_TRUE(system.jobs[0].pdf.startsWith("%PDF"));

  // accept is still true for this call and the next, so their failures come from looking the url
  // up in the list: first not found, then found but unavailable. Only the third gets its failure
  // from the refused job.
  EXPECT_EQ(failureOf(WindowsTicketPrinter::printReceipt(sale, windowsRecord("retiree"), 80)), wtp::kWindowsMissing);
  EXPECT_EQ(failureOf(WindowsTicketPrinter::printReceipt(sale, windowsRecord("pause"), 80)), wtp::kWindowsOffline);
  system.accept = false;
  EXPECT_EQ(failureOf(WindowsTicketPrinter::printReceipt(sale, windowsRecord("caisse"), 80)), wtp::kWindowsRefused);
  EXPECT_TRUE(bluetooth.printed.empty());
}

TEST_F(PrinterChoiceTest, BluetoothPrintGoesToTheHostAndItsFailurePassesThrough) {
  // Has no transport, like the records of the old key, and so takes the Bluetooth route.
  Json old = Json::parse(R"({"name":"MTP","port":"/dev/rfcomm0","address":"0011"})");
  await(WindowsTicketPrinter::printReceipt(printing_test::sale(), old, 58));
  ASSERT_EQ(bluetooth.printed.size(), 1u);
  EXPECT_EQ(bluetooth.printed[0], "0011");
  bluetooth.printFailure = {{"busy", "Une impression est deja en cours."}};
  try {
    await(WindowsTicketPrinter::printReceipt(printing_test::sale(), old, 58));
    FAIL();
  } catch (const ChannelError& failure) {
    EXPECT_EQ(failure.code, "busy");
    EXPECT_EQ(failure.message, "Une impression est deja en cours.");
  }
  // A failed Bluetooth print must not fall back to a system printer.
  EXPECT_TRUE(system.jobs.empty());
}

TEST_F(PrinterChoiceTest, PickerShowsBothSectionsWithTheirHints) {
  QWidget screen;
  screen.resize(900, 700);
  screen.show();
  auto choice = wtp::chooseWindowsTicketPrinter(&screen);
  TicketPrinterPicker* picker = nullptr;
  // Waits for the memo and not just for the window, since the checks below need the content that
  // follows the search.
  ASSERT_TRUE(test_support::until([&] {
    picker = openDialog<TicketPrinterPicker>("ticketPrinterPicker");
    return picker && picker->findChild<QLabel*>("pickerMemo");
  }));
  // No printer at all: the memo, both headings and both hints, no row.
  for (const char* name : {"pickerBluetoothHeading", "pickerBluetoothHint", "pickerWindowsHeading", "pickerWindowsHint"})
    EXPECT_TRUE(picker->findChild<QLabel*>(name)) << name;
  EXPECT_TRUE(picker->findChildren<QAbstractButton*>("pickerRow").isEmpty());
  // This PC's words, not another platform's.
  EXPECT_EQ(picker->findChild<QLabel*>("pickerWindowsHeading")->text(), "Imprimantes du système · USB / réseau");
  EXPECT_EQ(picker->findChild<QLabel*>("pickerBluetoothHint")->text(),
            "Jumelez votre imprimante Bluetooth dans les réglages Bluetooth du système.");
  for (QLabel* l : picker->findChildren<QLabel*>()) EXPECT_FALSE(l->text().contains("Windows")) << l->text().toStdString();

  // Bluetooth search failing: the system printers, the Bluetooth hint.
  bluetooth.devicesFailure = "Bluetooth indisponible";
  system.printers = {{"caisse", "Caisse", "Epson", true}, {"pause", "Bureau", "HP", false}};
  click(picker, "pickerRefresh");
  // The same dialog is reused after a refresh, but its content is looked up again each time
  // because the rows and hints change with the result.
  ASSERT_TRUE(test_support::until([&] { return picker->findChildren<QAbstractButton*>("pickerRow").size() == 2; }));
  EXPECT_TRUE(picker->findChild<QLabel*>("pickerBluetoothHint"));
  EXPECT_FALSE(picker->findChild<QLabel*>("pickerWindowsHint"));
  QStringList seconds;
  for (QLabel* l : picker->findChildren<QLabel*>("pickerRowSubtitle")) seconds << l->text();
  // An available printer shows its model. For an unavailable one the state takes that place, so
  // "HP" does not appear.
  EXPECT_EQ(seconds, QStringList({"Epson", "Hors ligne / en pause"}));

  // Both failing: the failure's text in place of the list.
  system.listFailure = "CUPS ne répond pas";
  click(picker, "pickerRefresh");
  ASSERT_TRUE(test_support::until([&] { return picker->findChild<QLabel*>("pickerError") != nullptr; }));
  EXPECT_EQ(picker->findChild<QLabel*>("pickerError")->text(), "Impossible de rechercher les imprimantes : CUPS ne répond pas");

  // Back to a list; a row closes the picker with its record (unavailable ones too).
  system.listFailure.reset();
  click(picker, "pickerRefresh");
  // Bluetooth still fails, so the two rows are again the system printers and the second one is the
  // unavailable "pause".
  ASSERT_TRUE(test_support::until([&] { return picker->findChildren<QAbstractButton*>("pickerRow").size() == 2; }));
  picker->findChildren<QAbstractButton*>("pickerRow").at(1)->click();
  std::optional<Json> picked = await(std::move(choice));
  ASSERT_TRUE(picked);
  EXPECT_EQ((*picked)["url"], "pause");
  // The picker itself remembers nothing.
  EXPECT_FALSE(stored(messenger, wtp::kPrinterKey));
}

TEST_F(PrinterChoiceTest, PickerCancelledOrClickedOutsideGivesNothing) {
  QWidget screen;
  screen.resize(900, 700);
  screen.show();
  auto cancelled = wtp::chooseWindowsTicketPrinter(&screen);
  ASSERT_TRUE(test_support::until([] { return openDialog("ticketPrinterPicker"); }));
  click(openDialog("ticketPrinterPicker"), "pickerCancel");
  // Awaited before the second picker opens, so the search by name below cannot find the first one.
  EXPECT_FALSE(await(std::move(cancelled)));

  auto outside = wtp::chooseWindowsTicketPrinter(&screen);
  ASSERT_TRUE(test_support::until([] { return openDialog("ticketPrinterPicker"); }));
  QWidget* barrier = screen.findChild<QWidget*>("printDialogBarrier");
  ASSERT_TRUE(barrier);
  // Unlike the payment dialog, the picker treats a click on the barrier as a cancel.
  QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(await(std::move(outside)));
}

/*
 * Checks the printer settings page against the store: what it shows for given keys, that a change
 * is written at once, and what remains on screen when the store fails. The page starts loading
 * when it is built, so a test creates the messenger, the keys and any read failure first, then the
 * page, then calls loaded(). Changes go through the page's state or a click, and the results are
 * read both from the widgets and from the store.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include "app/printing/printer_settings.h"
#include "app/printing/windows_printer_settings.h"
#include "app/printing/windows_ticket_printer.h"
#include "tests/printing/printer_screens_fixture.h"

using namespace printer_screens;
using test_support::await;
namespace wtp = windows_ticket_printer;

namespace {

struct Shown {
  QString name, kind, paper;
  bool automatic;
};

// Waits for the load to end before reading the widgets, which would otherwise show values from
// before the keys arrived. It uses EXPECT because the ASSERT macros cannot be used in a function
// that returns a value.
Shown loaded(WindowsPrinterSettingsPage& page) {
  EXPECT_TRUE(test_support::until([&] { return !page.state()->loading(); }));
  return {page.findChild<QLabel*>("printerSettingsName")->text(), page.findChild<QLabel*>("printerSettingsKind")->text(),
          page.findChild<QComboBox*>("printerSettingsPaper")->currentText(),
          page.findChild<QCheckBox*>("printerSettingsAutomatic")->isChecked()};
}

}  // namespace

TEST(PrinterSettingsTest, ShowsWhatTheKeysHold) {
  struct Case {
    std::map<std::string, std::string> keys;
    Shown shown;
  };
  // Only the exact text "false" turns automatic printing off, so "FALSE" leaves it on. "A4" shows
  // as 58 mm, while a missing width shows as 80 mm. A record under the old key has no transport
  // and shows as direct Bluetooth.
  const std::vector<Case> cases{
      // Nothing stored: no printer, the 80 mm that the payment print then uses, automatic on.
      {{}, {"Aucune imprimante sélectionnée", "Bluetooth direct ou imprimante du système USB / réseau", "80 mm", true}},
      {{{wtp::kPaperKey, "A4"}, {wtp::kAutoKey, "false"}},
       {"Aucune imprimante sélectionnée", "Bluetooth direct ou imprimante du système USB / réseau", "58 mm", false}},
      {{{wtp::kPaperKey, "Ticket 80 mm"}, {wtp::kAutoKey, "true"},
        {wtp::kPrinterKey, R"({"transport":"windows","url":"q","name":"Caisse"})"}},
       {"Caisse", "Imprimante du système · USB / réseau", "80 mm", true}},
      {{{wtp::kPaperKey, "Ticket 58 mm"}, {wtp::kAutoKey, "FALSE"},
        {wtp::kOldBluetoothKey, R"({"name":"MTP-II","address":"0011"})"}},
       {"MTP-II", "Bluetooth direct", "58 mm", true}},
  };
  for (const Case& c : cases) {
    test_support::TestMessenger messenger;
    for (const auto& [key, value] : c.keys) store(messenger, key, value);
    WindowsPrinterSettingsPage page;
    const Shown shown = loaded(page);
    EXPECT_EQ(shown.name, c.shown.name);
    EXPECT_EQ(shown.kind, c.shown.kind);
    EXPECT_EQ(shown.paper, c.shown.paper);
    EXPECT_EQ(shown.automatic, c.shown.automatic);
    EXPECT_FALSE(page.findChild<QLabel*>("printerSettingsError")->isVisibleTo(&page));
    // Showing the page writes nothing ("A4" stays until a width is picked).
    if (c.keys.count(wtp::kPaperKey)) {
      // A missing key would fail here as well, since an empty optional never equals a text.
      EXPECT_EQ(stored(messenger, wtp::kPaperKey), c.keys.at(wtp::kPaperKey));
    } else {
      EXPECT_FALSE(stored(messenger, wtp::kPaperKey));
    }
  }
}

TEST(PrinterSettingsTest, ChangesAreStoredAtOnceAndAFailedWriteKeepsTheFormerValue) {
  test_support::TestMessenger messenger;
  PrinterSettingsPage entry;
  // The entry page holds the real one as a child, so the test goes through it to reach the state
  // and the controls.
  auto* page = entry.findChild<WindowsPrinterSettingsPage*>();
  ASSERT_TRUE(page);
  loaded(*page);
  auto* paper = page->findChild<QComboBox*>("printerSettingsPaper");
  auto* automatic = page->findChild<QCheckBox*>("printerSettingsAutomatic");
  auto* error = page->findChild<QLabel*>("printerSettingsError");

  await(page->state()->setPaper("Ticket 58 mm"));
  await(page->state()->setAutomatic(false));
  EXPECT_EQ(stored(messenger, wtp::kPaperKey), "Ticket 58 mm");
  EXPECT_EQ(stored(messenger, wtp::kAutoKey), "false");
  EXPECT_EQ(paper->currentText(), "58 mm");
  EXPECT_FALSE(automatic->isChecked());

  // Created after the two good writes, so "Ticket 58 mm" and "false" are the former values that
  // must survive.
  test_support::FaultyStore failing(messenger);
  failing.failure = "Stockage local indisponible";
  failing.refuseWrites(wtp::kAutoKey);
  failing.refuseWrites(wtp::kPaperKey);
  failing.refuseWrites(wtp::kPrinterKey);
  // The click itself ticks the box, so finding it unticked below proves that the page put it back
  // after the failed write. A click gives no task to await, hence the wait for the error.
  automatic->click();
  ASSERT_TRUE(test_support::until([&] { return page->state()->error().has_value(); }));
  EXPECT_FALSE(automatic->isChecked());
  EXPECT_EQ(error->text(), "Stockage local indisponible");
  EXPECT_TRUE(error->isVisibleTo(page));
  // The failed write does not throw out of the await: the state keeps the error and the box goes
  // on showing the former width.
  await(page->state()->setPaper("Ticket 80 mm"));
  EXPECT_EQ(paper->currentText(), "58 mm");
  Json record = Json::parse(R"({"transport":"windows","url":"q","name":"Caisse"})");
  await(page->state()->usePrinter(record));
  EXPECT_EQ(page->findChild<QLabel*>("printerSettingsName")->text(), "Aucune imprimante sélectionnée");

  // A write that works again clears the error.
  failing.heal();
  await(page->state()->usePrinter(record));
  EXPECT_EQ(page->findChild<QLabel*>("printerSettingsName")->text(), "Caisse");
  EXPECT_FALSE(page->state()->error());
  EXPECT_EQ(Json::parse(*stored(messenger, wtp::kPrinterKey))["url"], "q");
}

TEST(PrinterSettingsTest, AFailedLoadShowsItsTextAndKeepsTheControls) {
  test_support::TestMessenger messenger;
  store(messenger, wtp::kAutoKey, "false");
  test_support::FaultyStore failing(messenger);
  failing.failure = "Stockage local indisponible";
  // Only the width is unreadable, yet the stored "false" is not shown either: after a failed load
  // automatic printing appears on. The width appears as 58 mm, not as the 80 mm of a missing key.
  failing.refuseReads(wtp::kPaperKey);
  WindowsPrinterSettingsPage page;
  const Shown shown = loaded(page);
  EXPECT_EQ(page.state()->error(), QString("Stockage local indisponible"));
  EXPECT_EQ(shown.paper, "58 mm");
  EXPECT_TRUE(shown.automatic);
  EXPECT_TRUE(page.findChild<QAbstractButton*>("printerSettingsChange")->isEnabled());
}

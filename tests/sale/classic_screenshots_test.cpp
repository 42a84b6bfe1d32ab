// Pictures of the classic sale screen for a look by eye, run by hand under a
// display: QT_QPA_PLATFORM=xcb TAVRINO_SHOTS=<folder> test_sale --gtest_also_run_disabled_tests
//   --gtest_filter='*Screenshots*' (xvfb-run -a -s "-screen 0 1280x720x24").
#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/sale/sale_page_state.h"
#include "app/sale/windows_cash_register_bar.h"
#include "app/sale/classic/windows_classic_workspace.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/sale/sale_widget_helpers.h"
#include "tests/support/await.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

// Each picture is taken from the screen by shot(), while the gateway fixture underneath supplies
// the service answers and the messenger the test relies on.
class ClassicScreenshots : public sale_test::ClassicGatewayTest {
 protected:
  // Runs the event loop for 400 ms so that layout and painting settle, then blocks until
  // ImageMagick's import has ended, so the window cannot change during the capture. The crop
  // starts at the screen's top left corner, so the subject must stand at 0,0: a size of 1024 by
  // 640 gives the geometry 1024x640+0+0.
  void shot(const QString& name, QSize size) {
    test_support::spin(std::chrono::milliseconds(400));
    // The root window is captured rather than one widget, so that a dialog, which is a window of
    // its own, appears over the sale.
    QProcess::execute("/usr/bin/import", {"-window", "root", "-crop",
                                          QString("%1x%2+0+0").arg(size.width()).arg(size.height()),
                                          folder + "/" + name + ".png"});
  }
  // Read when the fixture is built; it is empty if the variable is unset, and the test then stops
  // before any picture.
  QString folder = qEnvironmentVariable("TAVRINO_SHOTS");
};

// Twelve products with one unit each, varied by index so that the rows differ. For i = 3: id 4,
// untracked, quantity 40 - 9 = 31, and unit 40, "pce", at 5318.75.
Json catalogue() {
  const char* names[] = {"Riz parfumé 25 kg", "Huile de cuisine 1 l", "Sucre blanc", "Farine de blé",
                         "Lait en poudre", "Savon de Marseille", "Pâtes spaghetti", "Café moulu 250 g",
                         "Eau minérale 1,5 l", "Sel fin", "Haricots rouges", "Sardines en boîte"};
  // Two long prices, to see them whole in the narrow price cell.
  auto price = [](int i) { return i == 2 ? 117.5 : i == 3 ? 5318.75 : 125.0 + i * 35; };
  Json list = Json::array();
  // The bound must match the entries of names, since a longer loop would read past the array.
  for (int i = 0; i < 12; ++i)
    list.push_back(Json{{"id", i + 1},
                        {"name", names[i]},
                        {"tracked", i % 5 != 3},
                        {"quantity", 40 - i * 3},
                        {"units", Json::array({{{"id", (i + 1) * 10}, {"name", i % 2 ? "pce" : "sac"}, {"price", price(i)}}})}});
  return list;
}

// GoogleTest skips a test with the DISABLED_ prefix unless told otherwise. Each pass builds a new
// state and window for one theme and one size and takes eleven pictures, so the four passes give
// 44.
TEST_F(ClassicScreenshots, DISABLED_Capture) {
  ASSERT_FALSE(folder.isEmpty());
  WindowsThemeController::instance().attachApplication(false);
  // The print after payment is not the subject here.
  Json off = Json::object();
  off["key"] = "windows-print-auto";
  off["value"] = "false";
  ASSERT_TRUE(messenger.call(embedding::kCatalogChannel, "write", off).isValue());
  // The answers set before the loops serve all four passes; only the register status is changed
  // along the way.
  answer("sale_history", Json{{"sales", Json::array({{{"session", 1043}, {"client_name", "Marie"}, {"total", 370.0}},
                                                     {{"session", 1042}, {"total", 125.0}},
                                                     {{"session", 1041}, {"total", 80.0}},
                                                     {{"session", 1040}, {"total", 60.0}}})}});
  answer("settings_get", Json{{"revision", 3}, {"values", {{"tauxachatdollar", 130}, {"tauxventedollar", 132.5}}}});
  const Json open = {{"enabled", true}, {"open", true}, {"number", 4}, {"can_close", true}, {"can_view_history", true}};
  // The name goes into the picture's file name. A null status stands for a reply still on its way,
  // and "open" comes last so that the receipt and the rates are pictured with the register open
  // again.
  const std::pair<const char*, Json> registers[] = {
      {"checking", Json()},
      {"closed", Json{{"enabled", true}, {"open", false}, {"can_view_history", true}}},
      {"local", Json{{"enabled", true}, {"open", true}, {"number", "LOCAL-1"}, {"offline", true},
                     {"sync_message", "1 opération(s) à synchroniser"}}},
      {"offline_open", Json{{"enabled", true}, {"open", true}, {"number", "LOCAL-2"}, {"offline", true}}},
      {"error", Json{{"error", "Téléchargez l’état de votre caisse avant de travailler hors ligne."}}},
      {"open", open}};
  // Kept outside both loops, so that each pass completes a sale with a session and a request key
  // of its own.
  int sale = 0;
  for (auto mode : {WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark}) {
    await(WindowsThemeController::instance().select(mode));
    const QString theme = mode == WindowsThemeController::Mode::Dark ? "dark" : "light";
    for (QSize size : {QSize(1280, 720), QSize(1024, 640)}) {
      const QString tag = QString("%1_%2x%3").arg(theme).arg(size.width()).arg(size.height());
      answer("cash_register_status", open);
      // Declared before the window, so destroyed after it: the workspace holds a pointer to this
      // state. Its fields are filled by hand in place of a load, hence the two flags cleared
      // below.
      SalePageState state{SaleArgs(api)};
      state.loading = false;
      state.restoring = false;
      state.settings = Json{{"currency", "HTG"}, {"rate", 132.5}, {"rate_buy", 130.0}};
      state.available = catalogue();
      // filtered holds positions in available, not products. Listing them all means no filter, and
      // the list must be rebuilt whenever available is replaced.
      for (std::size_t i = 0; i < state.available.size(); ++i) state.filtered.push_back(i);
      // The repeated 1 gives the same product two separate lines: four lines for three products.
      for (int i : {0, 1, 1, 4}) {
        BasketLine line;
        line.product = state.available[i];
        line.unit = state.available[i]["units"][0];
        state.lines.push_back(line);
      }
      QWidget window;
      window.setProperty("page", true);
      auto* workspace = new WindowsClassicWorkspace(&state, &window);
      // shot() crops from the screen's corner, so the window has to start there.
      window.move(0, 0);
      window.resize(size);
      // The window is given no layout here, so the workspace must be sized by hand as well.
      workspace->resize(size);
      window.show();
      // The fields were written directly, which tells nobody; the signal makes the widgets read
      // them.
      emit state.changed();
      shot("classic_basket_" + tag, size);

      workspace->findChild<QToolButton*>("saleSearchOptionsToggle")->click();
      shot("classic_search_options_" + tag, size);
      workspace->findChild<QPushButton*>("saleSearchAdvanced")->click();
      shot("classic_search_advanced_" + tag, size);
      // Simple search comes back and the options are folded again, so the register pictures start
      // from the layout of the basket picture.
      workspace->findChild<QPushButton*>("saleSearchSimple")->click();
      workspace->findChild<QToolButton*>("saleSearchOptionsToggle")->click();

      auto* bar = workspace->findChild<WindowsCashRegisterBar*>();
      for (const auto& [name, status] : registers) {
        if (status.is_null()) {
          // The status not yet answered.
          service.handle("cash_register_status", [open](const RecordedRequest&) {
            return FakeReply::json(open).after(std::chrono::seconds(3));
          });
          // Started but not awaited: the reply is held for 3 s while shot() waits only 0.4 s, so
          // the picture falls while the request is pending.
          auto pending = bar->loadStatus();
          shot(QString("classic_register_%1_%2").arg(name, tag), size);
          // The late reply must land before the next status is set, or it could arrive during a
          // later picture.
          await(std::move(pending));
          continue;
        }
        // A status with an "error" key is sent as an HTTP 403, the others as a 200.
        answer("cash_register_status", status, status.contains("error") ? 403 : 200);
        await(bar->loadStatus());
        shot(QString("classic_register_%1_%2").arg(name, tag), size);
      }

      // Braced values are evaluated from left to right, so the session reads sale before the key
      // increments it: the first pass gives 1044 with "shot-0", the last 1047 with "shot-3".
      workspace->desktopCompleted(Json{{"session", 1044 + sale},
                                       {"request_key", "shot-" + std::to_string(sale++)},
                                       {"currency_label", "HTG"},
                                       {"client_name", "Marie"},
                                       {"cashier", "Anne"},
                                       {"created_at", "2026-12-19 10:42:00"},
                                       {"lines", Json::array({{{"name", "Riz parfumé 25 kg"}, {"quantity", 1}, {"unit", "sac"},
                                                               {"price", 125.0}, {"total", 125.0}},
                                                              {{"name", "Huile de cuisine 1 l"}, {"quantity", 2}, {"unit", "pce"},
                                                               {"price", 160.0}, {"total", 320.0}}})},
                                       {"subtotal", 445.0},
                                       {"total", 445.0},
                                       {"paid", 500.0},
                                       {"change", 55.0},
                                       {"payment_label", "Espèces"}});
      // The end of a sale reloads the stock from the store, which holds no
      // catalogue here: the list is put back for the picture.
      test_support::spinUntil([&] { return !state.restoring && state.available.empty(); }, std::chrono::seconds(5));
      state.available = catalogue();
      // Without the clear, positions left from before would list products twice.
      state.filtered.clear();
      for (std::size_t i = 0; i < state.available.size(); ++i) state.filtered.push_back(i);
      emit state.changed();
      shot("classic_receipt_" + tag, size);

      // The task stays pending while its dialog is open, so it is awaited only after the cancel
      // button is pressed.
      auto rates = workspace->editDesktopRates();
      QDialog* dialog = sale_test::openDialog("saleRatesDialog");
      ASSERT_NE(dialog, nullptr);
      // Centred within the cropped area, not the screen: a dialog 400 wide in a window of 1280
      // starts at x = 440.
      dialog->move((size.width() - dialog->width()) / 2, (size.height() - dialog->height()) / 2);
      shot("classic_rates_" + tag, size);
      sale_test::press(dialog, "saleRatesCancel");
      await(std::move(rates));
      window.hide();
    }
  }
}

}  // namespace

// Pictures of the six stock windows at the widths of a 1280 and a 1000 px
// screen, light and dark, for looking at by hand (disabled in the suite):
//   xvfb-run -a -s "-screen 0 1280x900x24" env QT_QPA_PLATFORM=xcb TAVRINO_SHOTS=<folder>
//     build/tests/stock_windows/test_stock_windows --gtest_also_run_disabled_tests --gtest_filter='StockWindowsShots*'
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include "app/stock/product_editor.h"
#include "app/stock/stock_action_dialog.h"
#include "app/stock/stock_movement_page.h"
#include "app/stock/windows_stock_history.h"
#include "app/stock/windows_stock_sales.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::FakeReply;
using test_support::until;

// Fills six windows with invented data and saves a picture of each, for every pairing of theme and
// screen width: 2 x 2 x 6 = 24 files. The replies are set once at the start, then each window is
// built, waited for, grabbed and destroyed in turn. The theme is chosen before the windows are
// built, and the light one is put back at the end. This helper supplies image data as base64 PNG
// text.
std::string picture(Qt::GlobalColor colour) {
  QImage image(160, 120, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

// Adds nothing to its base, but gives the captures a name of their own for the test filter.
class StockWindowsShots : public test_support::SignedInCompany {};

TEST_F(StockWindowsShots, DISABLED_Capture) {
  const QString folder = qEnvironmentVariable("TAVRINO_SHOTS");
  // Running without the variable fails at once instead of writing pictures to an unintended place.
  // The folder must already exist, since saving a picture creates none.
  ASSERT_FALSE(folder.isEmpty());
  Json trash = Json::array();
  for (int i = 1; i <= 6; ++i)
    trash.push_back({{"id", i}, {"name", "Article retiré " + std::to_string(i)}, {"code", "P0" + std::to_string(i)},
                     {"category", "Épicerie"}, {"revision", 1}});
  // "more" is true here and in the movements, so that both windows are pictured with further pages
  // to offer.
  answer("stock_trash", Json{{"products", trash}, {"more", true}});
  // Two valid pictures, one of them primary, and a third whose data is no image, to show how the
  // window draws an unreadable one.
  answer("stock_images", Json{{"images", {{{"id", 1}, {"primary", true}, {"data", picture(Qt::darkCyan)}},
                                          {{"id", 2}, {"primary", false}, {"data", picture(Qt::darkYellow)}},
                                          {{"id", 3}, {"primary", false}, {"data", "bad"}}}}});
  Json items = Json::array();
  // The remainders vary the rows: every fourth, from i = 0, is an entry, quantities cycle from 1
  // to 5, and every third row has a comment. This puts notes with and without a comment side by
  // side.
  for (int i = 0; i < 30; ++i)
    items.push_back({{"id", i}, {"origin", "sale"}, {"type", i % 4 ? "Vente" : "Entrée"}, {"quantity", 1 + i % 5},
                     {"source", "Fiche #" + std::to_string(5000 + i)}, {"comment", i % 3 ? "" : "Client régulier"},
                     {"date", "2026-03-02 10:15"}, {"agent", "Marie"}});
  answer("stock_movements", Json{{"items", items}, {"more", true}, {"saved_at", "2026-03-02T10:20:00"}});
  Json lines = Json::array();
  // Each sale shows another case: i = 0 is complete, i = 1 has a dollar price and no client, i = 2
  // has no agent. Totals follow the quantity, 832.5, 1665 and 2497.5, and the discounts are 0, 5
  // and 10.
  for (int i = 0; i < 3; ++i)
    lines.push_back({{"session", 7000 + i}, {"qtmesure", 1 + i}, {"unit_name", "pièce"}, {"quantite", 1 + i},
                     {"dollar", i == 1 ? 2.5 : 0.0}, {"prix", 832.5}, {"total", 832.5 * (1 + i)}, {"Rabais", i * 5},
                     {"agent_name", i == 2 ? "" : "Marie"}, {"client_name", i == 1 ? "" : "Paul Désir"},
                     {"phone", "+509 3712 4455"}, {"date", "2026-03-0" + std::to_string(2 + i) + " 11:20"},
                     {"movement", {{"avant", 80 - i}, {"apres", 79 - i}}}});
  // Five months are enough for a second page in the month selector. The same three sales fill both
  // groups, as only the layout matters.
  answer("stock_sales", Json{{"detailed", true},
                             {"product", {{"name", "Classeur – grand format"}, {"category", "Papeterie"}, {"reference", "P01360"}}},
                             {"summary", {{"records", 19}, {"quantity", 38}, {"amount", 31555}, {"discount", 80}}},
                             {"months", {"2026-03", "2026-02", "2026-01", "2025-12", "2025-11"}},
                             {"month_offset", 0},
                             {"groups", {{{"month", "2026-03"}, {"sales", lines}}, {{"month", "2026-02"}, {"sales", lines}}}}});
  // The second unit has a price of its own: a carton costs 9573.75, less than twelve pieces at
  // 832.5, which would be 9990.
  const Json product = {{"id", 4},           {"name", "Classeur – grand format"}, {"code", "P01360"},
                        {"category", "Papeterie"}, {"price", 832.5}, {"usd", 6.28}, {"purchase_price", 600},
                        {"quantity", 77},    {"limit", 5}, {"location", "Rayon 5"}, {"revision", 1},
                        {"units", {{{"id", 1}, {"name", "pièce"}, {"factor", 1}, {"price", 832.5}, {"default", true}},
                                   {{"id", 2}, {"name", "carton de 12"}, {"factor", 12}, {"price", 9573.75}}}}};
  WindowsThemeController::instance().attachApplication(false);
  for (auto mode : {WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark}) {
    // The theme change is awaited, so that no window is built halfway through it.
    test_support::await(WindowsThemeController::instance().select(mode));
    const QString theme = mode == WindowsThemeController::Mode::Dark ? "dark" : "light";
    for (int screen : {1280, 1000}) {
      // The 1280 screen gives 980, its limit; the 1000 screen gives 1000 - 48 = 952.
      const int inner = std::min(980, screen - 48);
      // Takes ownership of the window and deletes it on return, so the caller's pointer must not
      // be used afterwards. `ready` runs only inside, while the window still exists. A failed wait
      // leaves this lambda alone, and the loop goes on to the next window.
      auto shoot = [&](QWidget* w, QSize size, const QString& name, std::function<bool()> ready) {
        std::unique_ptr<QWidget> owned(w);
        w->resize(size);
        w->setAutoFillBackground(true);
        w->show();
        ASSERT_TRUE(until(ready)) << name.toStdString();
        // Lets pending layout and paint events run after the data has arrived, before the grab.
        QApplication::processEvents();
        // Folder, name and theme fill the first three places and the width the fourth, as in
        // stock_editor_light_1280.png.
        w->grab().save(QString("%1/stock_%2_%3_%4.png").arg(folder, name, theme).arg(screen));
      };
      auto* editor = new ProductEditor(api, product, "HTG", false, nullptr);
      // The editor and the movement form are built from the product passed in, so there is no load
      // to wait for.
      shoot(editor, QSize(inner, 672), "editor", [] { return true; });
      auto* move = new StockMovementPage(api, product, "out");
      shoot(move, QSize(600, 540), "movement", [] { return true; });
      auto* trashDialog = new StockActionDialog(StockActionArgs{api, "trash", std::nullopt, "HTG", nullptr});
      shoot(trashDialog, QSize(inner, 620), "trash", [trashDialog] { return !trashDialog->state().loading; });
      auto* images = new StockActionDialog(StockActionArgs{api, "images", product, "HTG", nullptr});
      shoot(images, QSize(inner, 620), "images", [images] { return !images->state().loading; });
      auto* history = new WindowsStockHistory(api, product);
      // Both screens give the same width here: 760 is below 1240 and 960 alike, and less 32 it
      // leaves 728.
      shoot(history, QSize(std::min(760, screen - 40) - 32, 620), "history", [history] { return !history->state().busy; });
      auto* sales = new WindowsStockSales(api, product);
      // This width does follow the screen: 1208 and 928.
      shoot(sales, QSize(screen - 72, 660), "sales", [sales] { return !sales->state().loading; });
    }
  }
  // The controller is shared by the whole process, so the dark theme would otherwise carry over to
  // tests run afterwards.
  test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light));
}

}  // namespace

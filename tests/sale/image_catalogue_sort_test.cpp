/*
 * Checks the order of the image sale's catalogue, the cleaning of its currency label, the wording
 * of its balance and the repainting of its panels. The sorter is tested from two sides: sorted
 * products are compared with expected ids, then the positions computed together for a list with
 * those computed key by key. The label and balance cases are plain tables with no widget. The
 * panel test changes the application's theme, palette and messenger, and puts them back at its
 * end.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>

#include "app/sale/image/image_catalogue_sort.h"
#include "app/core/channel.h"
#include "app/sale/image/sale_page_image_helpers.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/windows_desktop_style.h"
#include "app/ui/windows_theme_controller.h"

namespace {

// Gives bare ids, so the text "12" and the number 12 look alike; the table below adds quotes
// itself where that difference matters.
std::vector<std::string> ids(const Json& products) {
  std::vector<std::string> out;
  for (const Json& p : products) out.push_back(p["id"].is_string() ? p["id"].get<std::string>() : p["id"].dump());
  return out;
}

TEST(ImageCatalogueSort, OrdersByKey) {
  const Json products = Json::parse(R"([
    {"id": 9, "name": "Pain"},
    {"id": "12", "name": "  Elan "},
    {"id": 3, "name": "Élan"},
    {"id": 7, "name": "elan"},
    {"id": 5},
    {"id": 11, "name": "Zeste"}
  ])");
  // Ids 3, 7 and "12" share one name once accents, case and outer spaces are dropped. The unknown
  // key expects the same order as name_asc.
  const struct {
    std::string key;
    std::vector<std::string> expected;
  } cases[] = {
      // Text ids compare as numbers: "12" before 11 and 9.
      {"newest", {"\"12\"", "11", "9", "7", "5", "3"}},
      // Same normalised name: ascending ids, in both directions; no name sorts as empty.
      {"name_asc", {"5", "3", "7", "\"12\"", "9", "11"}},
      {"name_desc", {"11", "9", "3", "7", "\"12\"", "5"}},
      {"unknown", {"5", "3", "7", "\"12\"", "9", "11"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const Json& p : image_catalogue_sort::sortImageCatalogue(products, c.key))
      got.push_back(p["id"].is_string() ? "\"" + p["id"].get<std::string>() + "\"" : p["id"].dump());
    EXPECT_EQ(got, c.expected) << c.key;
  }
  EXPECT_EQ(ids(products).front(), "9");  // the input is left as it was
}

// The orders made at once for a list are the orders made one by one (a
// letter past U+FFFF sorts by its UTF-16 units, before U+FFE0).
TEST(ImageCatalogueSort, OrdersMadeAtOnceAreTheOrdersOfEachKey) {
  // Adds the awkward entries: one that is no object, two products sharing id 7, and one without an
  // id.
  const Json products = Json::parse(R"([
    {"id": 9, "name": "Pain"},
    {"id": "12", "name": "  Elan "},
    {"id": 3, "name": "Élan"},
    {"id": 7, "name": "elan"},
    {"id": 5},
    "not a product",
    {"id": 11, "name": "Zeste"},
    {"id": 4, "name": "\uffe0 large"},
    {"id": 2, "name": "\ud83c\udf4e pomme"},
    {"id": 7, "name": "Pain"},
    {"name": "Pain"}
  ])");
  const image_catalogue_sort::Orders orders(products);
  for (const char* key : {"newest", "name_asc", "name_desc", "unknown"})
    EXPECT_EQ(orders.of(key), image_catalogue_sort::sortedOrder(products, key)) << key;
  // The 7 is a position in the list, that of id 4, not an id. The apple is stored as D83C DF4E,
  // and D83C is below FFE0.
  EXPECT_EQ(orders.of("name_asc").back(), 7u);  // U+FFE0 after the apple
  // An input that is not a list gives an empty order.
  EXPECT_TRUE(image_catalogue_sort::Orders(Json::object()).of("newest").empty());
}

TEST(ImageCurrency, CleansTheLabel) {
  // Entities are decoded before tags are removed, so the escaped bold tag goes too. "&amp;amp;"
  // takes two decodings to become "&", and a label left blank falls back to GDES.
  const struct {
    std::optional<std::string> given;
    std::string expected;
  } cases[] = {
      {std::nullopt, "GDES"},      {"&lt;b&gt;HTG&lt;/b&gt;", "HTG"}, {"&amp;amp;", "&"},
      {"   ", "GDES"},             {"<i></i>", "GDES"},               {" USD&nbsp;", "USD"},
      {"a < b", "a < b"},
  };
  for (const auto& c : cases) EXPECT_EQ(sale_page::imageCurrency(c.given), c.expected) << c.given.value_or("none");
}

TEST(ImageBalance, RoundsToCentsBeforeChoosingTheLabel) {
  // 0.004 rounds to zero and stays "Balance", while 0.005 becomes 0.01 and turns to "Monnaie".
  // Halves round away from zero, and the figure drops the minus sign.
  const struct {
    double value;
    const char* label;
    const char* figure;
  } cases[] = {
      {0.004, "Balance", "0.00 HTG"},
      {12.5, "Monnaie", "12.50 HTG"},
      {-50, "Balance", "50.00 HTG"},
      {0.005, "Monnaie", "0.01 HTG"},
      {-0.005, "Balance", "0.01 HTG"},
  };
  for (const auto& c : cases) {
    const auto text = sale_page::imageBalanceText("HTG", c.value);
    EXPECT_EQ(text.label.toStdString(), c.label) << c.value;
    EXPECT_EQ(text.figure.toStdString(), c.figure) << c.value;
  }
}

// A sale page built in one appearance stays open while the cashier picks the
// other: its panels must take the new surface, not keep the old one.
TEST(ImagePanel, TakesTheSurfaceOfTheAppearanceChosenWhileItIsShown) {
  embedding::LocalMessenger none;
  channel::setMessenger(&none);
  auto& controller = WindowsThemeController::instance();
  const auto before = controller.mode();
  const QPalette palette = QApplication::palette();
  // Pending events run first so that a palette change reaches the panel; the middle pixel avoids
  // the border.
  const auto centre = [](QWidget* widget) {
    QApplication::processEvents();
    return widget->grab().toImage().pixelColor(widget->width() / 2, widget->height() / 2);
  };
  for (auto [first, second] : {std::pair{WindowsThemeController::Mode::Light, WindowsThemeController::Mode::Dark},
                               std::pair{WindowsThemeController::Mode::Dark, WindowsThemeController::Mode::Light}}) {
    controller.select(first);
    QApplication::setPalette(windows_desktop_style::palette(controller.theme()));
    QFrame* panel = sale_page::imagePanel(nullptr);
    panel->resize(200, 120);
    panel->show();
    EXPECT_EQ(centre(panel), desktop_ui::desktopSurface(panel));
    // The same panel is kept on purpose, as a new one would take the new surface anyway.
    controller.select(second);
    QApplication::setPalette(windows_desktop_style::palette(controller.theme()));
    EXPECT_EQ(centre(panel), desktop_ui::desktopSurface(panel));
    // The panel was made without a parent, so nothing else deletes it.
    delete panel;
  }
  controller.select(before);
  QApplication::setPalette(palette);
  // The channel was given the address of a local, so it must be cleared before that local goes.
  channel::setMessenger(nullptr);
}

}  // namespace

// The hub's layout: tiles in table order under their keys, the grid's
// columns by width, the badge, the width ceiling and the tiles' colours.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/services/windows_services.h"
#include "app/ui/windows_theme_controller.h"
#include "tests/support/await.h"
#include "tests/support/test_messenger.h"

namespace {

// The widths sit on both sides of each switch: 1150 and 1149, 900 and 899, 680 and 679, 430 and
// 429. A threshold moved by a single pixel fails here.
TEST(ServicesGrid, ColumnsFollowTheGridWidth) {
  const std::vector<std::pair<int, int>> cases = {{1600, 5}, {1150, 5}, {1149, 4}, {900, 4}, {899, 3}, {680, 3},
                                                  {679, 2},  {430, 2},  {429, 1},  {200, 1}};
  for (const auto& [width, columns] : cases) EXPECT_EQ(windows_services::columns(width), columns) << width;
  // The 9 px gaps are taken off before dividing. Five columns have four gaps, so 1150 gives 1114 /
  // 5 = 222 with the remainder dropped; two columns have one gap, so 430 gives 421 / 2 = 210.
  EXPECT_EQ(windows_services::tileWidth(1150), (1150 - 36) / 5);
  EXPECT_EQ(windows_services::tileWidth(429), 429);
  EXPECT_EQ(windows_services::tileWidth(430), (430 - 9) / 2);
}

// A new fixture is built for each test, but the theme controller is shared by the process, which
// is why the theme alone needs putting back.
class WindowsServicesTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion as well, so a test stopped while in Dark does not change the
  // colours the next one sees.
  void TearDown() override { test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light)); }
  test_support::TestMessenger messenger;
};

TEST_F(WindowsServicesTest, TilesAreLaidOutInRowsOfEqualColumnsNineApart) {
  QStringList routed;
  // The first callback decides which labels get a tile, here all of them; the second receives the
  // label of an activated tile.
  WindowsServices view([](const QString&) { return true; }, [&](const QString& label) { routed << label; });
  ASSERT_EQ(view.tiles().size(), 20);
  EXPECT_EQ(view.tiles()[0]->objectName(), "service-Vente");
  EXPECT_EQ(view.tiles()[3]->objectName(), "service-Sorties");
  // The object name is built from the table key, while the title may be a longer text: "Sorties"
  // is shown as "Sorties de caisse".
  EXPECT_EQ(view.tiles()[3]->title(), "Sorties de caisse");
  EXPECT_EQ(view.tiles()[19]->objectName(), "service-Bilan de la journée");

  // These are widths of the whole view. The expected columns are worked out from the grid's own
  // width, since the page around it can take some of the room.
  for (int width : {1400, 1100, 860, 640, 420}) {
    view.resize(width, 700);
    view.show();
    // The resize reaches the tiles through the event loop, so their geometry is read only after it
    // has run.
    test_support::spin(std::chrono::milliseconds(5));
    QWidget* grid = view.grid();
    const int columns = windows_services::columns(grid->width());
    EXPECT_EQ(view.columnCount(), columns) << width;
    const int w = windows_services::tileWidth(grid->width());
    for (int i = 0; i < view.tiles().size(); ++i) {
      const QRect r = view.tiles()[i]->geometry();
      EXPECT_EQ(r.width(), w) << width << " " << i;
      EXPECT_GE(r.height(), windows_services::kTileMinHeight);
      // With a grid 1150 wide, w is 222 and tile 7 falls in column 7 % 5 = 2, so its x is 2 × 231
      // = 462.
      EXPECT_EQ(r.x(), (i % columns) * (w + 9)) << width << " " << i;
      // Tiles of the first row have nothing above them. The others are measured from the tile one
      // row up in the same column, using its real height, because only a minimum height is fixed.
      if (i >= columns) {
        const QRect above = view.tiles()[i - columns]->geometry();
        EXPECT_EQ(r.y(), above.y() + above.height() + 9) << width << " " << i;
      }
    }
    // The whole grid shows: nothing is cut at its bottom.
    EXPECT_EQ(grid->height(), view.tiles().back()->geometry().bottom() + 1);
    // The badge depends on the panel's width, not the view's, and the limit is strict: at exactly
    // 650 it stays hidden.
    EXPECT_EQ(view.badge()->isVisible(), view.panel()->width() > 650) << width;
  }
  // The loop ended on its narrowest width, so this also proves that the badge comes back when the
  // view grows again.
  view.resize(1280, 700);
  test_support::spin(std::chrono::milliseconds(5));
  EXPECT_TRUE(view.badge()->isVisible());
  EXPECT_EQ(view.badge()->text(), "▦ TABLEAU DE BORD");

  // A mouse click and the space key must both reach the routing callback, once each and in this
  // order; a double call would lengthen the list.
  QTest::mouseClick(view.tile("Pertes et surplus"), Qt::LeftButton);
  view.tile("Clients")->setFocus();
  QTest::keyClick(view.tile("Clients"), Qt::Key_Space);
  EXPECT_EQ(routed, (QStringList{"Pertes et surplus", "Clients"}));
}

TEST_F(WindowsServicesTest, OnlyTheFilteredTilesShowAndTheContentStopsAt1740) {
  const QStringList allowed = {"Vente", "Clients", "Logistique"};
  // The filter alone decides which tiles exist. The routing callback is left empty because no tile
  // is activated in this test.
  WindowsServices view([&](const QString& label) { return allowed.contains(label); }, {});
  QStringList keys;
  for (ServiceTile* tile : view.tiles()) keys << tile->objectName();
  EXPECT_EQ(keys, (QStringList{"service-Vente", "service-Clients", "service-Logistique"}));
  view.resize(2400, 700);
  view.show();
  test_support::spin(std::chrono::milliseconds(5));
  QWidget* column = view.findChild<QWidget*>("servicesColumn");
  ASSERT_TRUE(column);
  EXPECT_EQ(column->width(), 1740);
  // Centred in the page.
  const QPoint left = column->mapTo(&view, QPoint(0, 0));
  // The left margin is compared with what remains on the right, about 330 each if the page spans
  // the full 2400. The tolerance covers an uneven split of the spare pixels.
  EXPECT_NEAR(left.x(), view.width() - (left.x() + column->width()), 2);
  EXPECT_EQ(view.findChild<QLabel*>("servicesBanner")->text(), "TAVRINO SHOP · GESTION QUOTIDIENNE");
  EXPECT_EQ(view.findChild<QLabel*>("servicesHeading")->font().pixelSize(), 30);
  EXPECT_EQ(view.findChild<QLabel*>("servicesPicture")->size(), QSize(50, 50));
}

TEST_F(WindowsServicesTest, TheSquareAndGlyphFollowTheAppearance) {
  WindowsServices view([](const QString&) { return true; }, {});
  ServiceTile* sale = view.tile("Vente");
  EXPECT_EQ(sale->accent(), QColor("#278468"));
  // A colour stores its alpha in whole steps, so 0.12 may come back slightly off; in 8 bits it
  // would be 31 / 255 = 0.1216.
  EXPECT_NEAR(sale->squareColour().alphaF(), 0.12, 0.005);
  EXPECT_EQ(windows_services::glyphColour(QColor("#278468"), false), QColor("#278468"));
  // The same tile object is asked again after the switch, so its square has to follow the theme
  // without the view being rebuilt.
  test_support::await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Dark));
  EXPECT_NEAR(sale->squareColour().alphaF(), 0.22, 0.005);
  // 40 % of the way to white: 0x27 + 0.4 × (255 − 0x27) = 125, and so on.
  EXPECT_EQ(windows_services::glyphColour(QColor("#278468"), true), QColor(125, 181, 164));
}

}  // namespace

// The sign-in screen's sizes worked out from the room alone, without a window.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/shell/windows_login_metrics.h"

namespace {

using windows_login_metrics::forArea;
using windows_login_metrics::Metrics;

TEST(LoginMetrics, SizesFollowTheArea) {
  struct Case {
    QSize area;
    int bar, windowHeight;
    bool compact, twoColumn;
    int side, cardWidth, storySide, rowWidth;
  };
  const Case cases[] = {
      // The program's usual window: two columns, compact, the square follows the height.
      {{1280, 660}, 0, 720, true, true, 48, 564, 540, 1240},
      // Just below and at the two-column breakpoint; at 1000 the square yields to the card.
      {{999, 800}, 0, 900, false, false, 24, 600, 0, 648},
      {{1000, 800}, 0, 900, false, true, 48, 424, 424, 960},
      // The vertical bar narrows the row and the square, never the breakpoint or the card.
      {{1000, 800}, 15, 900, false, true, 48, 424, 409, 945},
      // A narrow window keeps the card's least width (the centre scrolls).
      {{320, 600}, 0, 600, true, false, 24, 280, 0, 328},
      // A wide one stops the row at 1740 and the square at 600.
      {{2560, 1380}, 0, 1440, false, true, 48, 600, 600, 1796},
      // A short one keeps the square at 240.
      {{1400, 200}, 0, 260, true, true, 48, 600, 240, 1360},
  };
  for (const Case& c : cases) {
    const Metrics m = forArea(c.area, c.bar, c.windowHeight);
    SCOPED_TRACE(testing::Message() << c.area.width() << "x" << c.area.height() << " bar " << c.bar);
    EXPECT_EQ(m.compact, c.compact);
    EXPECT_EQ(m.twoColumn, c.twoColumn);
    EXPECT_EQ(m.side, c.side);
    EXPECT_EQ(m.room, std::min(windows_login_metrics::kShadowRoom, c.side));
    EXPECT_EQ(m.cardWidth, c.cardWidth);
    EXPECT_EQ(m.columnWidth, c.cardWidth + 2 * m.room);
    EXPECT_EQ(m.storySide, c.storySide);
    EXPECT_EQ(m.rowWidth, c.rowWidth);
  }
}

TEST(LoginMetrics, CardSizesScaleAndNeverVanish) {
  using windows_login_metrics::px;
  EXPECT_EQ(px(18, 12, false, 1.0), 18);
  EXPECT_EQ(px(18, 12, true, 1.0), 12);
  EXPECT_EQ(px(18, 12, false, 0.75), 14);  // 13.5 rounds up
  EXPECT_EQ(px(56, 44, true, 0.8), 35);
  EXPECT_EQ(px(1, 1, true, 0.4), 1);
}

}  // namespace

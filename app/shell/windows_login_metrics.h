#pragma once
// The sizes of the sign-in screen (windows_login_view) worked out from the
// room it has, without a window: the breakpoints, the side margins, the
// widths of the form card and of the story square, and the card's scaled
// sizes. The view applies what these give.
#include <QSize>

namespace windows_login_metrics {

// Room kept around the form card for its shadow, which its column would
// otherwise cut.
constexpr int kShadowRoom = 28;

// Less than 900 logical pixels high (the window's height).
constexpr bool compactFor(int windowHeight) { return windowHeight < 900; }
// The story panel beside the form card (a centre area at least 1000 px wide).
constexpr bool twoColumnFor(int centreWidth) { return centreWidth >= 1000; }

struct Metrics {
  bool compact = false;
  bool twoColumn = false;
  // The content's and the header's margin at each side.
  int side = 0;
  // How far the card's column reaches into that margin for the shadow.
  int room = 0;
  int cardWidth = 0;
  // The card's column: the card with its shadow's room at each side.
  int columnWidth = 0;
  // The story square's side; 0 in one column (the panel is hidden).
  int storySide = 0;
  // The fixed width of the row that holds the story and the card's column.
  int rowWidth = 0;
};

// `area`: the centre's scroll area; `verticalBar`: the width its vertical
// bar takes while it shows (0 otherwise); `windowHeight`: the window's.
Metrics forArea(QSize area, int verticalBar, int windowHeight);

// A size of the form card: `normal` or `compactSize` by compactness, times
// the card's scale, never below 1 px.
int px(int normal, int compactSize, bool compact, double scale);

}  // namespace windows_login_metrics

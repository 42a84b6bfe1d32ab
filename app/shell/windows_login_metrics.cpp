#include "app/shell/windows_login_metrics.h"

#include <algorithm>
#include <cmath>

namespace windows_login_metrics {

Metrics forArea(QSize area, int verticalBar, int windowHeight) {
  Metrics m;
  m.compact = compactFor(windowHeight);
  m.twoColumn = twoColumnFor(area.width());
  // Widths come from what the viewport really offers (less the vertical bar
  // when it shows), so that nothing ever needs a horizontal bar.
  const int usable = area.width() - verticalBar;
  m.side = m.twoColumn ? 48 : 24;
  // The card's column reaches into the side margin by the shadow's room.
  m.room = std::min(kShadowRoom, m.side);
  const int inner = std::min(1740, usable - 2 * m.side);
  if (m.twoColumn) {
    m.cardWidth = std::clamp((area.width() - 152) / 2, 280, 600);
    // The square follows the area's height; it yields to the card when the
    // width is short, rather than push the card out of sight.
    m.storySide = std::max(0, std::min(std::clamp(area.height() - 120, 240, 600), inner - m.cardWidth - 56));
    m.rowWidth = inner + 2 * m.room;
  } else {
    m.cardWidth = std::clamp(inner, 280, 600);
    m.rowWidth = m.cardWidth + 2 * m.room;
  }
  m.columnWidth = m.cardWidth + 2 * m.room;
  return m;
}

int px(int normal, int compactSize, bool compact, double scale) {
  return std::max(1, static_cast<int>(std::lround((compact ? compactSize : normal) * scale)));
}

}  // namespace windows_login_metrics

#pragma once
// How well painted pixels stand out from their background, as the WCAG
// contrast ratio reads it: 1 is none, 21 black on white; body text wants 4.5.
#include <algorithm>
#include <cmath>

#include <QColor>
#include <QImage>
#include <QRect>

namespace test_support {

inline double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrast(const QColor& a, const QColor& b) {
  double x = luminance(a), y = luminance(b);
  if (x < y) std::swap(x, y);
  return (x + 0.05) / (y + 0.05);
}

// The strongest contrast against `background` among the pixels of `area`:
// the ink of a text drawn there, whatever its anti-aliased edges.
inline double strongestContrast(const QImage& image, const QRect& area, const QColor& background) {
  const QRect inside = area.intersected(image.rect());
  double best = 1.0;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      best = std::max(best, contrast(image.pixelColor(x, y), background));
  return best;
}

}  // namespace test_support

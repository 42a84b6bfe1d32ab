/*
 * Draws a moving, fading tail along a card's rounded outline. paint places 35 short segments by
 * the progress, segmentColour gives each its colour, piece cuts its stretch of the outline and
 * strokeTwice lays a glow under a sharp line.
 */
#include "app/sale/image/product_light_painter.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

namespace {

const QColor kPalette[8] = {
    QColor(0x72, 0x5B, 0xFF, 0), QColor(0x72, 0x5B, 0xFF), QColor(0xD5, 0x69, 0xEF), QColor(0xFF, 0x8F, 0xA2),
    QColor(0xFF, 0xD0, 0x75),    QColor(0x83, 0xEC, 0xC3), QColor(0x85, 0xDD, 0xFF), QColor(0xFF, 0xFF, 0xFF),
};

QColor blend(const QColor& a, const QColor& b, double t) {
  auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

// The part of the outline between two lengths, walked in small steps.
QPainterPath piece(const QPainterPath& outline, double length, double from, double to) {
  QPainterPath out;
  if (to <= from || length <= 0) return out;
  // Steps are at most 1.5 units long, so a stretch of 4 units takes 3; the minimum of 2 keeps
  // short ones bent at corners.
  const int steps = std::max(2, static_cast<int>(std::ceil((to - from) / 1.5)));
  for (int i = 0; i <= steps; ++i) {
    const double at = from + (to - from) * i / steps;
    const QPointF point = outline.pointAtPercent(outline.percentAtLength(std::min(at, length)));
    if (i == 0)
      out.moveTo(point);
    else
      out.lineTo(point);
  }
  return out;
}

void strokeTwice(QPainter* painter, const QPainterPath& path, const QColor& colour) {
  // The glow: a wide, faint stroke laid in a few widening passes in place
  // of a true blur.
  QColor glow = colour;
  // Each pass has 0.15 of the colour's alpha; where all three overlap, an opaque colour reaches
  // about 0.39.
  glow.setAlphaF(colour.alphaF() * 0.45 / 3);
  for (double width : {5.0, 7.0, 9.0}) {
    painter->setPen(QPen(glow, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(path);
  }
  painter->setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->drawPath(path);
}

}  // namespace

QColor ProductLightPainter::segmentColour(int segment) {
  // Spreads the segments over the seven gaps between eight colours: segment 5 gives 1.0, exactly
  // the second colour, and segment 34 gives 6.8, four fifths of the way to white.
  const double c = static_cast<double>(segment) / kSegments * 7;
  const int low = static_cast<int>(std::floor(c));
  const int high = std::min(low + 1, 7);
  return blend(kPalette[std::min(low, 7)], kPalette[high], c - low);
}

void ProductLightPainter::paint(QPainter* painter, const QRectF& card) const {
  QPainterPath outline;
  outline.addRoundedRect(card.adjusted(2, 2, -2, -2), 10, 10);
  const double length = outline.length();
  if (!(length > 0)) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setBrush(Qt::NoBrush);
  for (int i = 0; i < kSegments; ++i) {
    // The factor 2 makes two laps while progress goes from 0 to 1. At progress 0 the first segment
    // is at -0.15; fmod keeps that sign, so adding 1 moves it to 0.85.
    double s = std::fmod(2 * progress_ - kTail + i * kTail / kSegments, 1.0);
    if (s < 0) s += 1.0;
    const double start = s * length;
    const double end = start + length * kTail / kSegments;
    const QColor colour = segmentColour(i);
    strokeTwice(painter, piece(outline, length, start, std::min(end, length)), colour);
    // A segment crossing the outline's closing point is drawn in two parts, because piece cannot
    // run past the length.
    if (end > length) strokeTwice(painter, piece(outline, length, 0, end - length), colour);
  }
  painter->restore();
}

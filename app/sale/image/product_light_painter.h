#pragma once
// The coloured comet that runs twice around a card that was just chosen.
#include <QColor>
#include <QRectF>

class QPainter;

class ProductLightPainter {
 public:
  explicit ProductLightPainter(double progress) : progress_(progress) {}

  double progress() const { return progress_; }
  void paint(QPainter* painter, const QRectF& card) const;

  // The colour of segment i of 35 (the tail's transparent end at 0).
  static QColor segmentColour(int segment);

  static constexpr int kSegments = 35;
  static constexpr double kTail = 0.15;

 private:
  double progress_;
};

#pragma once
// Small images for tests that serve a logo or a product picture.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace test_support {

// A PNG of the given size filled with one colour.
inline QByteArray pngBytes(int side = 8, QColor colour = Qt::red) {
  QImage png(side, side, QImage::Format_RGB32);
  png.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  png.save(&buffer, "PNG");
  return bytes;
}

}  // namespace test_support

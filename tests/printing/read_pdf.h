#pragma once
// A PDF read back through Qt PDF, for the tests of what the program writes.
#include <QBuffer>
#include <QByteArray>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRectF>
#include <QString>

namespace printing_test {

struct ReadPdf {
  explicit ReadPdf(const QByteArray& bytes) : data(bytes) {
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    document.load(&buffer);
  }
  QString text(int page) { return document.getAllText(page).text(); }
  // The box of the first occurrence of `needle` on a page, in points.
  QRectF box(int page, const QString& needle) {
    const int at = text(page).indexOf(needle);
    if (at < 0) return {};
    return document.getSelectionAtIndex(page, at, static_cast<int>(needle.size())).boundingRectangle();
  }
  QByteArray data;
  QBuffer buffer;
  QPdfDocument document;
};

}  // namespace printing_test

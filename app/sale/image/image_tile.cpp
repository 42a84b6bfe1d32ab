/*
 * Decodes a Base64 text into a picture, with every failure giving the same null image.
 */
#include "app/sale/image/image_tile.h"

#include <QByteArray>

namespace image_tile {

QImage decode(const Json& data) {
  if (!data.is_string()) return {};
  const QByteArray text = QByteArray::fromStdString(data.get<std::string>()).trimmed();
  if (text.isEmpty()) return {};
  // Without this option Qt skips invalid characters and decodes the rest.
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return {};
  QImage image;
  if (!image.loadFromData(*decoded)) return {};
  return image;
}

}  // namespace image_tile

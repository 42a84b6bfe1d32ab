#pragma once
// Pictures of the catalogue as the service sends them (Base64 in "data").
#include <QImage>

#include "embedding/json.h"

namespace image_tile {

// The picture, or a null image when the value is not a text, not strict
// Base64 or not a decodable image.
QImage decode(const Json& data);

}  // namespace image_tile

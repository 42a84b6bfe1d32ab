#pragma once
// The order of catalogue products in the picture grid and the stock screen.
#include <string>

#include "app/core/json.h"

namespace image_catalogue_sort {

// A new list of the same product maps: "newest" by descending id, otherwise
// by normalised name (reversed for "name_desc"), ties by ascending id.
Json sortImageCatalogue(const Json& products, const std::string& sortKey);

}  // namespace image_catalogue_sort

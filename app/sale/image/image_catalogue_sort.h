#pragma once
// The order of catalogue products in the picture grid and the stock screen.
#include <cstddef>
#include <string>
#include <vector>

#include "embedding/json.h"

namespace image_catalogue_sort {

// A new list of the same product maps: "newest" by descending id, otherwise
// by normalised name (reversed for "name_desc"), ties by ascending id.
Json sortImageCatalogue(const Json& products, const std::string& sortKey);

// The same order as positions in products. Products equal in every key
// keep their list order, so any part of the list taken in list order comes
// out in the order of the whole.
std::vector<std::size_t> sortedOrder(const Json& products, const std::string& sortKey);

// Every order of one list, made at once (one sort by name serves both
// directions), so that a later choice of the sort costs nothing.
class Orders {
 public:
  Orders() = default;
  explicit Orders(const Json& products);
  // sortedOrder(products, sortKey) of the list it was made from.
  const std::vector<std::size_t>& of(const std::string& sortKey) const;

 private:
  std::vector<std::size_t> newest_, byName_, byNameDescending_;
};

}  // namespace image_catalogue_sort

/*
 * Puts products in order without moving any JSON while sorting: light entries of place, id and
 * normalised name are sorted, and the products are then copied in that order. The place is the
 * last tie-break, so equal ids and names keep their list order.
 */
#include "app/sale/image_catalogue_sort.h"

#include <algorithm>

#include <QString>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"

namespace image_catalogue_sort {

namespace {
struct Entry {
  std::size_t at;
  double id;
  QString name;  // normalised; compared by UTF-16 code units
};
}  // namespace

std::vector<std::size_t> sortedOrder(const Json& products, const std::string& sortKey) {
  std::vector<Entry> entries;
  // Anything but an array leaves no entries, so the sorted result is an empty array.
  if (products.is_array()) {
    entries.reserve(products.size());
    std::size_t at = 0;
    for (const Json& p : products) {
      const Json id = p.is_object() && p.contains("id") ? p["id"] : Json();
      QString name;
      // Names are normalised once here, not at each comparison; "newest" never compares them and
      // skips the work.
      if (sortKey != "newest") {
        const std::string raw = p.is_object() && p.contains("name") ? catalog_cache::textOf(p["name"]) : std::string();
        name = QString::fromStdString(catalog_cache::searchKey(raw));
      }
      entries.push_back({at++, business_api::number(id), std::move(name)});
    }
  }
  if (sortKey == "newest") {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      if (a.id != b.id) return a.id > b.id;
      return a.at < b.at;
    });
  } else {
    const bool descending = sortKey == "name_desc";
    std::sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
      const int order = QString::compare(a.name, b.name, Qt::CaseSensitive);
      // Only the name order is reversed: two equal names with ids 4 and 9 come as 4, 9 both ways.
      if (order != 0) return descending ? order > 0 : order < 0;
      if (a.id != b.id) return a.id < b.id;
      return a.at < b.at;
    });
  }
  std::vector<std::size_t> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) out.push_back(e.at);
  return out;
}

Json sortImageCatalogue(const Json& products, const std::string& sortKey) {
  Json out = Json::array();
  for (std::size_t at : sortedOrder(products, sortKey)) out.push_back(products[at]);
  return out;
}

}  // namespace image_catalogue_sort

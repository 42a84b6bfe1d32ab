/*
 * Orders catalogue products by sorting small entries instead of the products themselves. entriesOf
 * reduces each product to its place, id and normalised name, one of the sorts arranges the
 * entries, and placesOf turns them back into positions. sortedOrder does this for one key, while
 * Orders keeps the results for three orders.
 */
#include "app/sale/image/image_catalogue_sort.h"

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

// With named false the names stay empty, which spares the normalisation when the order compares
// ids alone.
std::vector<Entry> entriesOf(const Json& products, bool named) {
  std::vector<Entry> entries;
  if (!products.is_array()) return entries;
  entries.reserve(products.size());
  std::size_t at = 0;
  for (const Json& p : products) {
    const Json* id = nullptr;
    QString name;
    if (p.is_object()) {
      if (auto found = p.find("id"); found != p.end()) id = &*found;
      if (named) {
        if (auto found = p.find("name"); found != p.end())
          name = QString::fromStdString(catalog_cache::searchKey(catalog_cache::textOf(*found)));
      }
    }
    // The place advances for elements that are not objects too, so every result stays a valid
    // index into products.
    entries.push_back({at++, id ? business_api::number(*id) : business_api::number(Json()), std::move(name)});
  }
  return entries;
}

std::vector<std::size_t> placesOf(const std::vector<Entry>& entries) {
  std::vector<std::size_t> out;
  out.reserve(entries.size());
  for (const Entry& e : entries) out.push_back(e.at);
  return out;
}

void sortNewest(std::vector<Entry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.id != b.id) return a.id > b.id;
    // std::sort is not stable; the place as last key keeps equal ids in list order.
    return a.at < b.at;
  });
}

void sortByName(std::vector<Entry>& entries, bool descending) {
  std::sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
    const int order = QString::compare(a.name, b.name, Qt::CaseSensitive);
    // Only the name comparison is turned round for descending; the tie rules below stay ascending.
    if (order != 0) return descending ? order > 0 : order < 0;
    if (a.id != b.id) return a.id < b.id;
    return a.at < b.at;
  });
}

}  // namespace

std::vector<std::size_t> sortedOrder(const Json& products, const std::string& sortKey) {
  std::vector<Entry> entries = entriesOf(products, sortKey != "newest");
  if (sortKey == "newest")
    sortNewest(entries);
  else
    sortByName(entries, sortKey == "name_desc");
  return placesOf(entries);
}

Orders::Orders(const Json& products) {
  std::vector<Entry> entries = entriesOf(products, true);
  sortByName(entries, false);
  byName_ = placesOf(entries);
  // Descending names with ties still by ascending id and place: the runs of
  // one name in the reverse order of the runs, each run as it is.
  byNameDescending_.reserve(entries.size());
  // For names a, a, b with ids 1, 2, 3, walking back from the end gives b3, then the run a1, a2.
  for (std::size_t end = entries.size(); end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 && entries[begin - 1].name == entries[end - 1].name) --begin;
    for (std::size_t i = begin; i < end; ++i) byNameDescending_.push_back(entries[i].at);
    end = begin;
  }
  // This reorders entries in place, so both name orders must be taken before it.
  sortNewest(entries);
  newest_ = placesOf(entries);
}

const std::vector<std::size_t>& Orders::of(const std::string& sortKey) const {
  if (sortKey == "newest") return newest_;
  if (sortKey == "name_desc") return byNameDescending_;
  // Any unknown key falls back to ascending names, as in sortedOrder.
  return byName_;
}

Json sortImageCatalogue(const Json& products, const std::string& sortKey) {
  Json out = Json::array();
  for (std::size_t at : sortedOrder(products, sortKey)) out.push_back(products[at]);
  return out;
}

}  // namespace image_catalogue_sort

#include "app/sale/image_catalogue_sort.h"

#include <algorithm>
#include <vector>

#include <QString>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"

namespace image_catalogue_sort {

namespace {
struct Entry {
  const Json* product;
  double id;
  QString name;  // normalised; compared by UTF-16 code units
};
}  // namespace

Json sortImageCatalogue(const Json& products, const std::string& sortKey) {
  std::vector<Entry> entries;
  if (products.is_array()) {
    entries.reserve(products.size());
    for (const Json& p : products) {
      const Json id = p.is_object() && p.contains("id") ? p["id"] : Json();
      QString name;
      if (sortKey != "newest") {
        const std::string raw = p.is_object() && p.contains("name") ? catalog_cache::textOf(p["name"]) : std::string();
        name = QString::fromStdString(catalog_cache::searchKey(raw));
      }
      entries.push_back({&p, business_api::number(id), std::move(name)});
    }
  }
  if (sortKey == "newest") {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id > b.id; });
  } else {
    const bool descending = sortKey == "name_desc";
    std::sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
      const int order = QString::compare(a.name, b.name, Qt::CaseSensitive);
      if (order != 0) return descending ? order > 0 : order < 0;
      return a.id < b.id;
    });
  }
  Json out = Json::array();
  for (const Entry& e : entries) out.push_back(*e.product);
  return out;
}

}  // namespace image_catalogue_sort

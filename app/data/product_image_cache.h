#pragma once
// The image list of each product, tied to the product's revision, so that
// images show offline and the catalogue warm-up costs nothing for products
// that did not change.
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/history_cache.h"

class ProductImageCache {
 public:
  using Send = std::function<QCoro::Task<Json>()>;

  // The image answer: from a fresh or offline copy, else from the service.
  // Loads of one product and revision running at the same time share one.
  static QCoro::Task<Json> load(std::string identity, std::string companyId, Send send, bool offline, Json productId,
                                Json revision);
  // "product-images-v1|identity|company|product".
  static std::string key(const std::string& identity, const std::string& companyId, const Json& productId);
  // Removes the stored images of a product; never fails.
  static QCoro::Task<void> invalidate(std::string identity, std::string companyId, Json productId);

  // Loads in flight, by image key, "|" and revision.
  static std::map<std::string, std::shared_ptr<history_cache::Flight>>& pending();
};

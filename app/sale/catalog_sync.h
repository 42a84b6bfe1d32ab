#pragma once
// The catalogue download shared by the sale page ("sale_catalog") and the
// stock page ("stock_list"): incremental by the service's revision index in
// batches of 250 ids with a revision re-check, or paged 250 at a time up to
// 100,000 products for a service without the index. The result is built
// whole before anyone shows it, and stored through CatalogCache.
#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>

#include "app/core/async_lock.h"
#include "embedding/json.h"
#include "app/data/business_api.h"

namespace catalog_sync {

constexpr std::size_t kBatch = 250;
constexpr std::size_t kMaxProducts = 100'000;

// The page stopped listening (closed): the run ends without touching it.
struct Gone {};

struct Hooks {
  std::string action = "sale_catalog";
  // Run before the download (the sale page sends its queued sales first).
  std::function<QCoro::Task<void>(BusinessApi api)> before;
  // Changes the result settings before they are stored (the sale page's
  // pending layout switches).
  std::function<QCoro::Task<Json>(BusinessApi api, Json settings)> settings;
  // Whether the page is still shown; checked after each long wait.
  std::function<bool()> alive;
};

struct Result {
  Json products = Json::array();
  Json settings = Json::object();
  std::string savedAt;
  // A record was written (false when the write failed or, signed out,
  // wrote nothing).
  bool stored = false;
};

// Downloads, stores and gives the new catalogue. products and settings are
// the page's current ones. Throws the failure of the run (ApiFailure with the
// texts of the catalogue checks), or Gone.
QCoro::Task<Result> run(BusinessApi api, Json products, Json settings, Hooks hooks);

// Whether a failure of the run is a refusal that removes the stored copy
// (an ApiFailure from 400 to 499, neither 408 nor 429).
bool isRefusal(const std::exception_ptr& failure);

// "saved_at" of this moment: local "yyyy-MM-dd HH:mm".
std::string savedAtNow();

// The lock under which the stored catalogue of a namespace key is changed:
// the download's write and the layout switches' patch never interleave.
AsyncLock& writeLock();

}  // namespace catalog_sync

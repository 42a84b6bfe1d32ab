#pragma once
// The demo service's stock page: "stock_list" (the revision index, batches
// of ids and pages) over the company's catalogue dressed with stock limits,
// shelf places and expiry dates, "stock_summary" with the trash count, and
// "stock_delete", which moves a product to the trash (once per request key).
#include <map>
#include <string>

#include "tools/demo_service/demo_service.h"

namespace demo {

class StockBook {
 public:
  static bool handles(const std::string& action);
  // `products` is the company's shared catalogue (a removal takes from it).
  Response answer(const std::string& action, const std::string& company, Json& products, const Json& params);
  // The company's removed products (the stock windows restore from it).
  Json& trash(const std::string& company) { return trash_[company]; }

 private:
  Response list(const std::string& company, const Json& products, const Json& params);
  Response summary(const std::string& company, const Json& products);
  Response remove(const std::string& company, Json& products, const Json& params);
  // The stock fields the sale catalogue lacks, the same at every start.
  static Json dressed(const Json& product);

  std::map<std::string, Json> trash_;       // company -> removed products
  std::map<std::string, Response> done_;    // request key -> first answer
};

}  // namespace demo

#pragma once
// The catalogue cache of one account and company. Its key is also the
// namespace key that names the account and company in most local records.
#include <string>

class BusinessApi;

class CatalogCache {
 public:
  // The account identity of the session, "|" and the company id.
  static std::string key(const BusinessApi& api);
};

/*
 * Joins the fields of a record's key with "|", the longer forms building on namespaceKey so that
 * the account and company part is spelled once. The name "clients", identity "a" and company "7"
 * give "clients|a|7", and the part "x" makes it "clients|a|7|x".
 */
#include "app/data/store_keys.h"

#include "app/data/business_api.h"

namespace store_keys {

std::string namespaceKey(std::string_view identity, std::string_view companyId) {
  std::string key(identity);
  key += '|';
  key += companyId;
  return key;
}

std::string namespaceKey(const BusinessApi& api) { return namespaceKey(api.identity(), api.company().id); }

std::string of(std::string_view name, std::string_view identity, std::string_view companyId) {
  // No leading bar for an empty name: "a|7", not "|a|7".
  if (name.empty()) return namespaceKey(identity, companyId);
  std::string key(name);
  key += '|';
  key += namespaceKey(identity, companyId);
  return key;
}

std::string of(std::string_view name, std::string_view identity, std::string_view companyId, std::string_view part) {
  std::string key = of(name, identity, companyId);
  key += '|';
  key += part;
  return key;
}

std::string of(std::string_view name, const BusinessApi& api) { return of(name, api.identity(), api.company().id); }

std::string of(std::string_view name, const BusinessApi& api, std::string_view part) {
  return of(name, api.identity(), api.company().id, part);
}

}  // namespace store_keys

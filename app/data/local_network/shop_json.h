#pragma once
// Member reads of the shop-network records and answers.
#include "app/core/json.h"

namespace shop_json {

// The member, or null when absent (or when the value is not an object).
inline Json member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

// True only for the JSON value true.
inline bool isTrue(const Json& object, const char* key) { return member(object, key) == Json(true); }

}  // namespace shop_json

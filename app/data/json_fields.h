#pragma once
// Reading members of the journals' JSON maps.
#include "embedding/json.h"

namespace json_fields {

// True only when the member holds the JSON value true.
inline bool isTrue(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// A member of an object, or null; by reference, since records are large.
inline const Json& member(const Json& object, const char* key) {
  static const Json none;
  if (!object.is_object()) return none;
  auto it = object.find(key);
  return it == object.end() ? none : *it;
}

}  // namespace json_fields

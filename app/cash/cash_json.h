#pragma once
// Reading the closure replies: the page state and its view read the same maps.

#include <QString>

#include "embedding/json.h"
#include "app/data/json_fields.h"

namespace cash_json {

using json_fields::member;

// A value as the screen writes it: text as it is, null as nothing, others as JSON.
inline QString text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
  return QString::fromStdString(value.dump());
}

// A member that is a list, or an empty list.
inline const Json& list(const Json& object, const char* name) {
  static const Json empty = Json::array();
  const Json& value = member(object, name);
  return value.is_array() ? value : empty;
}

}  // namespace cash_json

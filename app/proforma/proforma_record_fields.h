#pragma once
// Reading the records of the proforma workspace: shared by the parts of its
// state (document, load, actions).
#include <string>

#include "app/data/json_fields.h"
#include "app/proforma/windows_proforma_workspace_state.h"

namespace proforma {

inline const Json& listOf(const Json& object, const char* name) {
  static const Json empty = Json::array();
  const Json& value = json_fields::member(object, name);
  return value.is_array() ? value : empty;
}

inline bool sameId(const Json& a, const Json& b) { return text(a) == text(b); }

inline bool hasRecordId(const Json& record) { return !json_fields::member(record, "record_id").is_null(); }

// The line's own number closes its cells' keys.
inline std::string lineKey(const char* prefix, const Line& line) {
  return std::string(prefix) + text(json_fields::member(line.data, "product_id")).toStdString() + ":" +
         text(json_fields::member(line.data, "unit_id")).toStdString() + ":" + std::to_string(line.serial);
}

}  // namespace proforma

#pragma once
// Reading the loosely typed maps of a patient record as texts.
#include <string>

#include <QString>

#include "embedding/json.h"
#include "app/data/catalog_cache.h"

namespace patient_text {
// The member's text form: a text as it is, absent or null as "", else its JSON text.
inline std::string field(const Json& map, const char* key) {
  return map.is_object() ? catalog_cache::textOf(map.value(key, Json())) : std::string();
}
// The list under the key, or an empty list.
inline Json list(const Json& map, const char* key) {
  if (map.is_object() && map.contains(key) && map[key].is_array()) return map[key];
  return Json::array();
}
// The map under the key, or an empty map.
inline Json object(const Json& map, const char* key) {
  if (map.is_object() && map.contains(key) && map[key].is_object()) return map[key];
  return Json::object();
}
inline std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }
inline QString qt(const std::string& text) { return QString::fromStdString(text); }
inline QString qt(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }
}  // namespace patient_text

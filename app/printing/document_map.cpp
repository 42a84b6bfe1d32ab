/*
 * Reads JSON values without demanding a shape. Each reader that takes a key goes through member,
 * whose null for a missing level lets callers chain lookups, and then converts what it found.
 */
#include "app/printing/document_map.h"

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"

namespace document_map {

const Json& member(const Json& record, const char* key) {
  // Static, so that the returned reference stays valid. A found member refers into the record
  // instead and must not outlive it.
  static const Json kNull;
  if (!record.is_object()) return kNull;
  auto it = record.find(key);
  return it == record.end() ? kNull : *it;
}

bool has(const Json& record, const char* key) { return !member(record, key).is_null(); }

std::string text(const Json& value) { return catalog_cache::textOf(value); }

std::string text(const Json& record, const char* key) { return text(member(record, key)); }

std::string textOr(const Json& record, const char* key, const std::string& fallback) {
  // An empty text counts as present and is kept.
  return has(record, key) ? text(record, key) : fallback;
}

bool isTrue(const Json& record, const char* key) {
  const Json& value = member(record, key);
  return value.is_boolean() && value.get<bool>();
}

double number(const Json& record, const char* key) { return business_api::number(member(record, key)); }

double geometry(const Json& value) {
  if (value.is_number() || value.is_string()) return business_api::number(value);
  return 0.0;
}

double geometry(const Json& record, const char* key) { return geometry(member(record, key)); }

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\n\r\f\v";
  auto begin = text.find_first_not_of(blanks);
  // Returns before substr, which would throw on npos for a blank text.
  if (begin == std::string::npos) return {};
  auto end = text.find_last_not_of(blanks);
  return text.substr(begin, end - begin + 1);
}

}  // namespace document_map

#pragma once
// Loose readers of the document map and of the layout rows: printed documents
// come from the service, a local quote or a report, so every value is read in
// the most forgiving way (amounts through business_api::number, texts through
// their text form).
#include <string>

#include "embedding/json.h"

namespace document_map {

// The member, or null when the record is not a map or lacks it.
const Json& member(const Json& record, const char* key);
// Whether the record has the key with a value other than null.
bool has(const Json& record, const char* key);
// Text form: a text as it is, null or absent as empty, a number as its digits.
std::string text(const Json& value);
std::string text(const Json& record, const char* key);
// The text, or the fallback when the key is absent or null.
std::string textOr(const Json& record, const char* key, const std::string& fallback);
// True only for the boolean true.
bool isTrue(const Json& record, const char* key);
// business_api::number of the member.
double number(const Json& record, const char* key);
// A geometry field of a layout row or cell: a number or a number text, any
// other value 0.
double geometry(const Json& value);
double geometry(const Json& record, const char* key);
// Trimmed of ASCII white space.
std::string trimmed(const std::string& text);

}  // namespace document_map

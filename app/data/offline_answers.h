#pragma once
// Small readers shared by the journal's local cash and finance answers.
#include <string>
#include <vector>

#include "embedding/json.h"
#include "app/data/json_fields.h"

namespace offline_answers {

// The member (null when absent or not an object) and the test for true.
using json_fields::isTrue;
using json_fields::member;
// The member read with business_api::number (absent: 0).
double numberOf(const Json& object, const char* key);
// The member's text form (catalog_cache::textOf).
std::string textOf(const Json& object, const char* key);
// The list member, or an empty list when it is not a list.
const Json& listOf(const Json& object, const char* key);
// The keys of the record's events whose status is "synced".
Json syncedKeys(const Json& record);
// True when the value is a list holding that text.
bool holds(const Json& list, const Json& value);
// A number as a payment mode: truncated towards zero (not finite: 0).
long long modeOf(const Json& value);
bool startsWith(const std::string& text, const std::string& prefix);
// Empty or only white space.
bool blank(const std::string& text);
// Equal in their text forms (an id 7 and a text "7" name one row).
bool sameText(const Json& a, const Json& b);

// Finance rows and lists.
// "expense", "fund" and "ending": the kinds of the register's cash records.
bool cashKind(const std::string& kind);
// The date member of a row of that kind.
const char* dateField(const std::string& kind);
// The local base amount of a downloaded row: an expense's total less its
// dollar part, the local-currency amount of the other kinds.
double localBase(const Json& row, const std::string& kind);
// The request's rate, else the fallback: a rate that is not above 0 is no rate.
double rateOr(const Json& request, double fallback);
// A balance rounded to the cent, as amount() writes it (never -0): sums of
// payments leave binary residues that must not keep a settled debt open.
double cents(double value);
// A payment of base and usd in the currency of a debt sheet (its own rate,
// else the list's; "devicefiche" 1 is a dollar sheet).
double inSheetCurrency(const Json& debt, const Json& list, double base, double usd);
// The cached replies of "finance_list" of that kind, in the cache's order.
std::vector<Json> cachedLists(const Json& cache, const std::string& kind);
// Those of them whose query asks for that date.
std::vector<Json> cachedListsOfDay(const Json& cache, const std::string& kind, const std::string& date);
bool isDeletion(const Json& body);

}  // namespace offline_answers

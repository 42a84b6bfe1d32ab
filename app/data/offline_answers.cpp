/*
 * Helpers that read loosely typed JSON rows and do the money arithmetic for cash and finance
 * answers. The readers give a neutral value for absent members, so callers need not test each one
 * first. The amount helpers build on them to split, convert and round sums, and the list helpers
 * pick cached finance replies by the query stored in their keys. They keep no state beyond
 * constant values.
 */
#include "app/data/offline_answers.h"

#include <cmath>

#include <QString>

#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"

namespace offline_answers {

double numberOf(const Json& object, const char* key) { return business_api::number(member(object, key)); }

std::string textOf(const Json& object, const char* key) { return catalog_cache::textOf(member(object, key)); }

const Json& listOf(const Json& object, const char* key) {
  // Static because a reference is returned; in the other case the result points into object and
  // must not outlive it.
  static const Json empty = Json::array();
  if (!object.is_object()) return empty;
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? *it : empty;
}

Json syncedKeys(const Json& record) {
  Json keys = Json::array();
  for (const auto& event : listOf(record, "events")) {
    if (member(event, "status") == Json("synced")) keys.push_back(member(event, "key"));
  }
  return keys;
}

bool holds(const Json& list, const Json& value) {
  if (!list.is_array()) return false;
  for (const auto& item : list) {
    // Compared with its JSON type, unlike sameText: the text "7" does not match the number 7.
    if (item == value) return true;
  }
  return false;
}

long long modeOf(const Json& value) {
  double mode = business_api::number(value);
  // The bound keeps the cast within long long, where an oversized double would be undefined
  // behaviour. So 2.9 gives 2, -2.9 gives -2 and 1e16 gives 0.
  if (!std::isfinite(mode) || std::fabs(mode) > 1e15) return 0;
  return static_cast<long long>(std::trunc(mode));
}

// Searching backwards from position 0 tests the start only and does not scan the whole text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool blank(const std::string& text) { return QString::fromStdString(text).trimmed().isEmpty(); }

bool sameText(const Json& a, const Json& b) { return catalog_cache::textOf(a) == catalog_cache::textOf(b); }

bool cashKind(const std::string& kind) { return kind == "expense" || kind == "fund" || kind == "ending"; }

const char* dateField(const std::string& kind) {
  if (kind == "fund") return "datefond";
  if (kind == "ending") return "datefin";
  return "datedepense";
}

double localBase(const Json& row, const std::string& kind) {
  // With "montant" 1000, "dollar" 5 and "taux" 130 the local part is 1000 - 650 = 350.
  if (kind == "expense") return numberOf(row, "montant") - numberOf(row, "dollar") * numberOf(row, "taux");
  return numberOf(row, "gourdes");
}

double rateOr(const Json& request, double fallback) {
  double rate = numberOf(request, "rate");
  return rate > 0 ? rate : fallback;
}

double cents(double value) {
  // Not finite or huge values come back unrounded, without the trip through text.
  if (!std::isfinite(value) || std::fabs(value) >= 1e21) return value;
  const double rounded = business_api::number(business_api::amount(value));
  // Negative zero equals 0, so this test also turns it into plain 0.
  return rounded == 0 ? 0.0 : rounded;
}

// With base 1300, usd 5 and rate 130, a dollar sheet gets 5 + 10 = 15 and a local one 1300 + 650 =
// 1950. The list's rate is used only when the sheet's is null; a sheet rate of 0 is kept.
double inSheetCurrency(const Json& debt, const Json& list, double base, double usd) {
  Json sheetRate = member(debt, "tauxdollar");
  double rate = sheetRate.is_null() ? numberOf(list, "rate") : business_api::number(sheetRate);
  // No local part needs no rate (0 / 0 would make the payment unreadable).
  if (numberOf(debt, "devicefiche") == 1) return usd + (base == 0 ? 0.0 : base / rate);
  return base + usd * rate;
}

namespace {

// The cached finance lists of a kind whose query also passes `keep`.
template <typename Keep>
std::vector<Json> cachedListsWhere(const Json& cache, const std::string& kind, Keep keep) {
  static const std::string prefix = "finance_list|";
  std::vector<Json> lists;
  if (!cache.is_object()) return lists;
  for (const auto& [key, reply] : cache.items()) {
    if (!startsWith(key, prefix)) continue;
    // The rest of the key is the query as JSON. A key that does not parse is skipped, so one bad
    // entry does not lose the other lists.
    Json query = Json::parse(key.substr(prefix.size()), nullptr, false);
    if (query.is_object() && member(query, "kind") == Json(kind) && keep(query)) lists.push_back(reply);
  }
  return lists;
}

}  // namespace

std::vector<Json> cachedLists(const Json& cache, const std::string& kind) {
  return cachedListsWhere(cache, kind, [](const Json&) { return true; });
}

std::vector<Json> cachedListsOfDay(const Json& cache, const std::string& kind, const std::string& date) {
  return cachedListsWhere(cache, kind, [&date](const Json& query) {
    // The type test must come first: the query is const, and reading an absent member with [] is
    // not allowed there.
    return member(query, "date").is_string() && query["date"].get<std::string>() == date;
  });
}

bool isDeletion(const Json& body) { return member(body, "operation") == Json("delete"); }

}  // namespace offline_answers

/*
 * Keeps appointment changes in memory and lays them over the rows the agenda answers. A save
 * stores the request under its record id in one shared, locked map; task lists and the events
 * report then pass the agenda's rows through withChanges, so a status or a move shows up with
 * nothing written back to the agenda. The report gathers its whole date range first, then filters
 * and pages it. answer expects that handles has already accepted the request, because whatever it
 * does not recognise ends up in lookup.
 */
#include "tools/demo_service/demo_planning.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <set>

#include "tools/demo_service/demo_agenda.h"

namespace demo::planning {
namespace {

// Numbers come back as their JSON text, so 12 and "12" both give 12. A missing key, null, boolean,
// array or object gives an empty string, which callers read as "not sent".
std::string text(const Json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return {};
  const Json& v = params[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return {};
}

// std::stol reads the leading digits, so "12.5" gives 12. Text without a number, or a number out
// of range, throws and yields the fallback.
long number(const Json& params, const char* key, long otherwise) {
  const std::string value = text(params, key);
  try {
    return value.empty() ? otherwise : std::stol(value);
  } catch (...) {
    return otherwise;
  }
}

// The changes saved while the service runs, by appointment id.
struct Changes {
  std::mutex lock;
  std::map<std::string, Json> byId;
};
// The map is built on first use and lives until the process ends. Hold the lock for as long as
// anything inside byId is referenced, as withChanges does.
Changes& changes() {
  static Changes shared;
  return shared;
}

Json withChanges(Json row) {
  Changes& saved = changes();
  std::lock_guard<std::mutex> held(saved.lock);
  // The key is the JSON text of the id, so the number 7 and the string "7" are different keys.
  // save builds its key the same way and the two must stay alike.
  auto found = saved.byId.find(row["id"].dump());
  if (found == saved.byId.end()) return row;
  const Json& change = found->second;
  // A status is copied whatever its type, but start and end only when they are strings. A field
  // the change lacks leaves the agenda's value in place.
  if (change.contains("status")) row["values"]["statut"] = change["status"];
  if (change.contains("start") && change["start"].is_string()) row["values"]["date_heure"] = change["start"];
  if (change.contains("end") && change["end"].is_string()) row["values"]["adateheure"] = change["end"];
  return row;
}

std::string nowText() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &utc);
  return out;
}

// December 31 becomes day 32 of month 11 (months count from 0), which timegm carries over to
// January 1 of the next year. Text that is too short or does not parse comes back unchanged.
std::string nextDay(const std::string& day) {
  std::tm date{};
  if (day.size() < 10 || std::sscanf(day.c_str(), "%4d-%2d-%2d", &date.tm_year, &date.tm_mon, &date.tm_mday) != 3)
    return day;
  date.tm_year -= 1900;
  date.tm_mon -= 1;
  date.tm_mday += 1;
  date.tm_hour = 12;
  const std::time_t t = timegm(&date);
  std::tm next{};
  gmtime_r(&t, &next);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &next);
  return out;
}

// The agenda's rows of [from, until), read from its month list.
Json agendaRows(const std::string& from, const std::string& until) {
  Json rows = Json::array();
  // The offset grows by the same 200 that is asked for as page_size, so full pages neither overlap
  // nor leave gaps. The loop ends at the first page whose "more" is not true.
  for (long offset = 0;; offset += 200) {
    Json params = {{"kind", "tasks"}, {"from", from}, {"until", until}, {"offset", offset}, {"page_size", 200}};
    Response page = agenda::answer("tools_list", params);
    for (const Json& row : page.body["rows"]) rows.push_back(withChanges(row));
    if (page.body.value("more", false) != true) break;
  }
  return rows;
}

Response events(const Json& params) {
  // A "date" wins over a range and becomes that day up to, but not including, the next one. Only
  // without it are "from" and "until" used as sent.
  std::string from = text(params, "date");
  std::string until = from.empty() ? text(params, "until") : nextDay(from);
  if (from.empty()) from = text(params, "from");
  // Ids are compared as text, so 12 and "12" select the same product. An empty set means no
  // product filter, just as a client_id of 0 or less means no client filter.
  std::set<std::string> products;
  if (params.contains("product_ids") && params["product_ids"].is_array())
    for (const Json& id : params["product_ids"]) products.insert(id.is_string() ? id.get<std::string>() : id.dump());
  const long client = number(params, "client_id", 0);
  Json all = Json::array();
  for (Json row : agendaRows(from, until)) {
    if (client > 0 && row["values"]["idPatient"] != client) continue;
    // The demo's products are the agenda's services, numbered by name.
    const std::string product = std::to_string(std::hash<std::string>{}(row.value("product_name", "")) % 1000);
    if (!products.empty() && !products.count(product)) continue;
    row["actions"] = Json::array({"web_status"});
    row["values"]["note"] = "Apporter le dernier bilan.";
    all.push_back(row);
  }
  // Paging comes after filtering, so total_count counts the matches. With 250 matches, offset 200
  // and size 100, the page holds 50 rows and "more" is false, since 300 is not below 250.
  const long offset = std::max(0L, number(params, "offset", 0));
  const long size = std::clamp(number(params, "page_size", 100), 1L, 100L);
  Json page = Json::array();
  for (long i = offset; i < static_cast<long>(all.size()) && i < offset + size; ++i) page.push_back(all[i]);
  Response response;
  response.body = {{"rows", page},
                   {"more", offset + size < static_cast<long>(all.size())},
                   {"total_count", all.size()},
                   {"server_now", nowText()}};
  return response;
}

Response save(const Json& params) {
  Response response;
  const std::string operation = text(params, "operation");
  // Only a move needs both times; a status change passes without them.
  if (operation == "web_reschedule" && (text(params, "start").empty() || text(params, "end").empty()))
    return failure(422, "Indiquez le début et la fin.");
  if (params.contains("record_id")) {
    Changes& saved = changes();
    std::lock_guard<std::mutex> held(saved.lock);
    // The whole request is kept and takes the place of any earlier one for the same id.
    saved.byId[params["record_id"].dump()] = params;
  }
  response.body = {{"saved", true}, {"record_id", params.value("record_id", Json(0))}};
  return response;
}

Response lookup(const Json& params) {
  static const char* const clients[] = {"Marie Joseph", "Luc Antoine", "Sophie Jean", "Paul Henri",
                                        "Nadège Pierre", "Jacques Louis", "Rose Marie", "Claire Dumas"};
  static const char* const services[] = {"Consultation générale", "Détartrage", "Contrôle annuel", "Suivi",
                                         "Chirurgie", "Imagerie", "Blanchiment", "Consultation"};
  const bool client = text(params, "entity") == "client";
  std::string search = text(params, "search");
  // std::tolower is undefined for negative values, hence the unsigned char parameter.
  std::transform(search.begin(), search.end(), search.begin(), [](unsigned char c) { return std::tolower(c); });
  Json rows = Json::array();
  for (int i = 0; i < 8; ++i) {
    std::string name = client ? clients[i] : services[i];
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!search.empty() && lower.find(search) == std::string::npos) continue;
    // Clients are numbered 101 to 108 by position. Services use the same hash formula as events
    // does on product_name; change one without the other and a product picked here no longer
    // filters the report.
    const long id = client ? 101 + i : static_cast<long>(std::hash<std::string>{}(name) % 1000);
    rows.push_back({{"id", id}, {"name", name}});
  }
  Response response;
  response.body = {{"rows", rows}, {"more", false}};
  return response;
}

}  // namespace

bool handles(const std::string& action, const Json& params) {
  const std::string kind = text(params, "kind");
  // The agenda's own lists show the changes saved here.
  if (action == "tools_list") return kind == "events" || kind == "tasks";
  if (action == "tools_save") return kind == "tasks" || kind == "cycles" || kind == "events";
  if (action == "tools_lookup") {
    const std::string entity = text(params, "entity");
    return kind == "events" && (entity == "client" || entity == "product");
  }
  return false;
}

Response answer(const std::string& action, const Json& params) {
  if (action == "tools_list" && text(params, "kind") == "tasks") {
    Response response = agenda::answer(action, params);
    for (Json& row : response.body["rows"]) row = withChanges(row);
    return response;
  }
  if (action == "tools_list") return events(params);
  if (action == "tools_save") return save(params);
  return lookup(params);
}

}  // namespace demo::planning

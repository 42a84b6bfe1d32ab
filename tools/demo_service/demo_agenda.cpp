/*
 * Makes up the agenda on request and stores nothing between calls. A date becomes a day number,
 * the day number picks and shifts rows of a fixed slot table, and list() cuts the resulting rows
 * into one page. Parameters are read through small helpers that fall back to a default when a
 * value is missing or has the wrong type. handles() has to be asked first, because answer() treats
 * whatever is not "tools_list" as a lookup.
 */
#include "tools/demo_service/demo_agenda.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace demo::agenda {
namespace {

struct Responsible {
  int id;
  const char* name;
};
const std::vector<Responsible>& responsibles() {
  static const std::vector<Responsible> list = {{7, "Dr Paul Étienne"},   {8, "Dr Anne Pierre"},
                                                {9, "Mme Rose Michel"},   {10, "M. Jean Baptiste"},
                                                {11, "Dr Carine Louis"},  {12, "Mme Nadia Charles"}};
  return list;
}

// Rows of the table fill these fields by position, so a change of order here must be made there
// too. The start is counted in minutes from midnight and the length in minutes.
struct Slot {
  int startMinute, length, responsible, status, type;
  const char* title;
  const char* client;
  const char* product;
};
// One day's appointments; the weekday shifts them so that days differ.
const std::vector<Slot>& daySlots() {
  // The position in this list goes into the appointment id, the patient id and the phone number,
  // so new rows belong at the end. The first row starts at minute 390 (06:30) and ends at 450
  // (07:30).
  static const std::vector<Slot> slots = {
      {6 * 60 + 30, 60, 7, 1, 1, "Ouverture du cabinet", "Equipe", "Préparation"},
      {9 * 60, 60, 7, 0, 1, "Consultation", "Marie Joseph", "Consultation générale"},
      {9 * 60 + 30, 60, 8, 1, 1, "Détartrage", "Luc Antoine", "Détartrage"},
      {10 * 60, 60, 7, 3, 1, "Contrôle", "Sophie Jean", "Contrôle annuel"},
      {11 * 60, 5, 9, 1, 1, "Appel rapide", "Paul Henri", "Suivi"},
      {13 * 60, 90, 8, 4, 1, "Extraction", "Nadège Pierre", "Chirurgie"},
      {13 * 60 + 30, 45, 7, 2, 1, "Radio panoramique", "Jacques Louis", "Imagerie"},
      {14 * 60, 30, 10, 0, 3, "Cycle blanchiment", "Rose Marie", "Blanchiment"},
      {15 * 60 + 30, 90, 11, 1, 1, "Visite tardive", "Claire Dumas", "Consultation"},
  };
  return slots;
}

// Takes a JSON number or a string that starts with one. Text that is not a number, or too large
// for an int, makes std::stoi throw and gives the default.
int number(const Json& params, const char* key, int otherwise) {
  if (!params.is_object() || !params.contains(key)) return otherwise;
  const Json& v = params[key];
  if (v.is_number()) return v.get<int>();
  if (v.is_string()) {
    try {
      return std::stoi(v.get<std::string>());
    } catch (...) {
    }
  }
  return otherwise;
}

std::string text(const Json& params, const char* key) {
  if (!params.is_object() || !params.contains(key) || !params[key].is_string()) return {};
  return params[key].get<std::string>();
}

// Days from 1970-01-01 of a civil date, and back (proleptic Gregorian).
long daysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last. For 1970-01-01 the year becomes
  // 1969, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
std::string civil(long z) {
  z += 719468;
  // Division rounds towards zero, so days before the epoch of this count are shifted first to land
  // in the right 400-year block.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March: 0 becomes 3, and 10 becomes January, for which the next line
  // moves the year on by one.
  const long m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
  // Large enough for three 64-bit numbers of 20 characters, two dashes and the closing null.
  char out[64];
  std::snprintf(out, sizeof out, "%04ld-%02ld-%02ld", y, m, d);
  return out;
}
// Reads the first ten characters, so a date followed by a time is accepted as well. On failure day
// is left untouched.
bool parseDate(const std::string& value, long& day) {
  int y = 0, m = 0, d = 0;
  if (value.size() < 10 || std::sscanf(value.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  day = daysFromCivil(y, m, d);
  return true;
}

// The hour wraps at midnight: minute 1470 gives "00:30".
std::string clock(int minutes) {
  char out[24];
  std::snprintf(out, sizeof out, "%02d:%02d", minutes / 60 % 24, minutes % 60);
  return out;
}

std::string nameOf(int responsible) {
  for (const auto& r : responsibles())
    if (r.id == responsible) return r.name;
  return {};
}

// The appointments of one day, numbered from the day so ids stay stable.
Json dayRows(long day) {
  Json rows = Json::array();
  // Day 0 was a Thursday: (0 + 10) % 7 = 3. Adding 10 also keeps the result positive for days
  // before 1970.
  const int weekday = static_cast<int>(((day % 7) + 10) % 7);  // 0 = Monday
  if (weekday == 6) return rows;                               // closed on Sunday
  const auto& slots = daySlots();
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    // Saturdays keep the morning only.
    if (weekday == 5 && s.startMinute >= 12 * 60) continue;
    // Monday to Saturday start 0, 15, 30, 0, 15 and 30 minutes later than the table says. The
    // Saturday test above uses the unshifted time.
    const int start = s.startMinute + (weekday % 3) * 15;
    const int end = start + s.length;
    const std::string date = civil(day);
    // An end at or after midnight needs the next day's date, since clock() wraps the hour.
    const std::string endDate = end >= 24 * 60 ? civil(day + 1) : date;
    // Each day has room for 20 ids: day 20000, slot 3 gives 400003. The index also counts slots
    // skipped on Saturday, so a slot's number does not depend on the filter.
    const int id = static_cast<int>(day % 100000) * 20 + static_cast<int>(i);
    Json values = {{"date_heure", date + " " + clock(start)},
                   {"adateheure", endDate + " " + clock(end)},
                   {"statut", s.status},
                   {"type", s.type},
                   {"idDocteur", s.responsible},
                   {"idPatient", 100 + static_cast<int>(i)},
                   {"note", ""}};
    rows.push_back({{"id", id},
                    {"revision", "r1"},
                    {"title", s.title},
                    {"actions", Json::array({"edit", "web_status", "web_reschedule"})},
                    {"client_name", s.client},
                    {"client_phone", "+509 3700 00" + std::to_string(10 + i)},
                    {"product_name", s.product},
                    {"responsible_name", nameOf(s.responsible)},
                    {"values", values}});
  }
  return rows;
}

Json meta() {
  return {{"can_write", true}, {"opening", "07:00"}, {"closing", "16:00"}, {"currency", "HTG"}};
}

Response list(const Json& params) {
  Response response;
  const int offset = std::max(0, number(params, "offset", 0));
  Json all = Json::array();
  long day = 0;
  // A valid "date" wins over "from" and "until".
  if (parseDate(text(params, "date"), day)) {
    // One responsible's day (the reschedule dialog); without one, nobody's.
    const bool anyone = params.contains("responsible_id") && !params["responsible_id"].is_null();
    const int responsible = number(params, "responsible_id", -1);
    for (const Json& row : dayRows(day))
      if (anyone && row["values"]["idDocteur"] == responsible) all.push_back(row);
  } else {
    // "from" is included and "until" is not, so 2025-12-01 to 2026-01-01 gives 31 days. At most 62
    // days are built, and an unreadable or reversed range gives no rows.
    long from = 0, until = 0;
    if (parseDate(text(params, "from"), from) && parseDate(text(params, "until"), until))
      for (long d = from; d < until && d < from + 62; ++d)
        for (const Json& row : dayRows(d)) all.push_back(row);
  }
  const int pageSize = std::clamp(number(params, "page_size", 200), 1, 200);
  Json page = Json::array();
  for (int i = offset; i < static_cast<int>(all.size()) && i < offset + pageSize; ++i) page.push_back(all[i]);
  Json body = meta();
  body["rows"] = page;
  // With 250 rows and pages of 200, offset 0 reports more and offset 200 returns the last 50
  // without.
  body["more"] = offset + pageSize < static_cast<int>(all.size());
  body["total_count"] = all.size();
  response.body = body;
  return response;
}

std::string folded(std::string value) {
  // std::tolower is undefined for negative values, hence the unsigned char.
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value;
}

Response lookup(const Json& params) {
  Response response;
  const std::string search = folded(text(params, "search"));
  const int offset = std::max(0, number(params, "offset", 0));
  Json matching = Json::array();
  for (const auto& r : responsibles())
    if (search.empty() || folded(r.name).find(search) != std::string::npos)
      matching.push_back({{"id", r.id}, {"name", r.name}});
  Json page = Json::array();
  // Pages are fixed at 50 names; an empty search has matched everyone.
  for (int i = offset; i < static_cast<int>(matching.size()) && i < offset + 50; ++i) page.push_back(matching[i]);
  response.body = {{"rows", page}, {"more", offset + 50 < static_cast<int>(matching.size())}};
  return response;
}

}  // namespace

// The same actions with another kind or entity are declined.
bool handles(const std::string& action, const Json& params) {
  if (action == "tools_list") return text(params, "kind") == "tasks";
  if (action == "tools_lookup") return text(params, "entity") == "responsible";
  return false;
}

Response answer(const std::string& action, const Json& params) {
  return action == "tools_list" ? list(params) : lookup(params);
}

}  // namespace demo::agenda

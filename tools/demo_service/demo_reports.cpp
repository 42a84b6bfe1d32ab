/*
 * Answers the demo's cycle, payment, save and lookup requests from one in-memory book and a few
 * fixed tables. The dispatcher asks handles() first, because that is where a save is claimed or
 * left to another module; answer() then picks a function without repeating the test. Listing a
 * month creates its demo cycles on the first view, and saves change or remove cycles in the same
 * book, so a later listing shows the result. Payments are built afresh for the day asked and read
 * nothing from the book.
 */
#include "tools/demo_service/demo_reports.h"

#include <map>
#include <set>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QString>

namespace demo::reports {
namespace {

// A refusal as the service writes it (self-contained, so that screen tests
// can serve these answers without the whole demo service).
Response failure(int status, const std::string& message) {
  static int references = 0;
  Response response;
  response.status = status;
  response.body = {{"error", message}, {"reference", "DEMO-R" + std::to_string(++references)}};
  return response;
}

// Accepts an integer as well as a string, so a record_id of 12 and "12" read the same. A missing
// key, a fraction, a boolean or a null gives an empty text, which callers treat as not given.
std::string text(const Json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return {};
  const Json& v = params[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  return {};
}
// Parses what text() returns. stoll throws on an empty or non-numeric text and on a number beyond
// long long; the catch turns these into 0, which callers read as "no id". Leading digits are
// enough: "12abc" gives 12.
long long whole(const Json& params, const char* key) {
  try {
    return std::stoll(text(params, key));
  } catch (...) {
    return 0;
  }
}

struct Client {
  int id;
  const char* name;
  const char* phone;
};
// The demo's first clients (and, for the clinic, patients), as its directory names them.
const std::vector<Client>& clients() {
  // These rows equal the first six that makeClients() generates in demo_service.cpp, with the same
  // ids, names and phones. Change both together, or the reports will name another person for the
  // same id.
  static const std::vector<Client> list = {{1, "Marie Joseph", "+509 30 00 1000"},  {2, "Jean Joseph", "+509 31 07 1017"},
                                           {3, "Rose Joseph", "+509 32 14 1034"},   {4, "Paul Pierre", "+509 33 21 1051"},
                                           {5, "Nadège Pierre", "+509 34 28 1068"}, {6, "Frantz Pierre", "+509 35 35 1085"}};
  return list;
}
const std::vector<std::pair<int, const char*>>& products() {
  static const std::vector<std::pair<int, const char*>> list = {
      {201, "Détartrage"}, {202, "Blanchiment"}, {203, "Contrôle annuel"}, {204, "Soin orthodontique"}};
  return list;
}

// A cycle appointment made by the demo or by "web_cycle_save".
struct Cycle {
  int id;
  int client;
  std::string product;
  std::string date;  // "yyyy-MM-dd HH:mm" or a day "00"
  int status;
  int revision = 1;
};

struct Book {
  std::map<int, Cycle> cycles;
  std::set<std::string> months;  // months whose demo cycles exist
  std::map<std::string, Json> answered;  // by request key
  std::set<int> removed;                 // deleted cycles, still this book's
  // Incremented before use, so the first id handed out is 9001. Demo cycle ids are built from year
  // and month and have seven digits, so the two ranges stay apart.
  int nextId = 9000;
};
Book& book() {
  static Book b;
  return b;
}

const char* kLabels[] = {"Non-confirmé", "Heure confirmée", "Renvoyé", "Effectué", "Terminé"};

const Client* clientOf(int id) {
  for (const Client& c : clients())
    if (c.id == id) return &c;
  return nullptr;
}

// The month's demo cycles, made once.
void seedMonth(const QDate& first) {
  const std::string key = first.toString("yyyy-MM").toStdString();
  // insert() tells whether the month is new. Remembering the month, rather than looking for its
  // cycles, keeps a deleted demo cycle from coming back when the month is listed again.
  if (!book().months.insert(key).second) return;
  // March 2025 gives 202503 and the ids 2025030 to 2025037. The factor 10 leaves one digit for i,
  // so more than ten cycles a month would run into the next month's ids.
  const int base = first.year() * 100 + first.month();
  for (int i = 0; i < 8; ++i) {
    const Client& c = clients()[static_cast<std::size_t>(i) % clients().size()];
    // Falls on days 3, 6, 9 and so on up to 24 for i = 7, so the cycles stay inside the month even
    // in February.
    const QDate day = first.addDays(2 + i * 3);
    const int status = i % 5;
    // A cycle without a fixed day yet shows its month only.
    const std::string date = i == 6 ? first.toString("yyyy-MM-00").toStdString()
                                    : (day.toString("yyyy-MM-dd ") + QString("%1:00").arg(8 + i, 2, 10, QChar('0'))).toStdString();
    Cycle cycle{base * 10 + i, c.id, products()[static_cast<std::size_t>(i) % products().size()].second, date, status};
    book().cycles[cycle.id] = cycle;
  }
}

Json rowOf(const Cycle& c) {
  const Client* client = clientOf(c.client);
  return {{"id", c.id},
          {"revision", "r" + std::to_string(c.revision)},
          {"title", c.product},
          {"actions", Json::array({"web_status", "delete"})},
          {"client_name", client ? client->name : ""},
          {"client_phone", client ? client->phone : ""},
          {"product_name", c.product},
          {"status_label", kLabels[c.status % 5]},
          {"values", {{"date_heure", c.date}, {"statut", c.status}, {"type", 3}, {"idPatient", c.client}}}};
}

std::string nowText() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString(); }

Response cycles(const Json& params) {
  Response response;
  const long long client = whole(params, "client_id");
  // A client with a page size of 1 asks for the last cycle, not for a list, so the rows stay empty
  // and the date goes out apart. Dates are compared as text, which follows time order because
  // year, month and day have a fixed width. No month is seeded on this path.
  if (client > 0 && whole(params, "page_size") == 1) {
    std::string last;
    for (const auto& [id, c] : book().cycles)
      if (c.client == client && c.date > last) last = c.date;
    response.body = {{"rows", Json::array()}, {"cycle_days", 30}, {"server_now", nowText()}};
    if (!last.empty()) response.body["cycle_last_date"] = last;
    return response;
  }
  const QDate from = QDate::fromString(QString::fromStdString(text(params, "from")), "yyyy-MM-dd");
  const QDate until = QDate::fromString(QString::fromStdString(text(params, "until")), "yyyy-MM-dd");
  if (from.isValid()) seedMonth(QDate(from.year(), from.month(), 1));
  Json rows = Json::array();
  for (const auto& [id, c] : book().cycles) {
    // The day is replaced by 01 because an undated cycle ends in "-00", which QDate refuses.
    // Filtering is therefore by month: from 2025-03-01 until 2025-04-01, both "2025-03-00" and
    // "2025-03-24 15:00" count as 2025-03-01 and pass, while an April cycle equals the end and is
    // dropped.
    const QDate day = QDate::fromString(QString::fromStdString(c.date.substr(0, 8) + "01"), "yyyy-MM-dd");
    if (!from.isValid() || day < QDate(from.year(), from.month(), 1) || (until.isValid() && day >= until)) continue;
    if (client > 0 && c.client != client) continue;
    rows.push_back(rowOf(c));
  }
  response.body = {{"rows", rows},
                   {"more", false},
                   {"can_write", true},
                   {"can_configure_cycle", true},
                   {"cycle_days", 30},
                   {"cycle_product_id", 201},
                   {"cycle_product_name", "Détartrage"},
                   {"server_now", nowText()}};
  return response;
}

// montant converts the dollar part: 20 dollars at 132.5 add 2650. `at` is a time alone; payments()
// puts the requested day in front of it.
Json payment(const char* at, double gourdes, double dollars, const char* agent) {
  const double rate = 132.5;
  return {{"datepaiement", at},       {"montantgourdes", gourdes}, {"montantdollar", dollars},
          {"tauxdollar", rate},       {"montant", gourdes + dollars * rate}, {"agent_name", agent}};
}

Response payments(const Json& params) {
  const std::string day = text(params, "date");
  Json groups = Json::array();
  double total = 0;
  struct Group {
    int client;
    std::vector<Json> paid;
    std::vector<std::pair<const char*, const char*>> services;
  };
  const std::vector<Group> made = {
      {1, {payment("09:12", 2500.0, 0.0, "Ana"), payment("11:40", 0.0, 20.0, "Ana")},
       {{"Détartrage", "Dr Paul Étienne"}, {"Contrôle annuel", "Dr Anne Pierre"}}},
      {3, {payment("10:05", 1500.0, 0.0, "Rose")}, {{"Consultation générale", "Dr Paul Étienne"}}},
      {1, {payment("15:30", 750.0, 5.0, "Ana")}, {{"Soin orthodontique", "Dr Carine Louis"}}},
  };
  // The groups come to 2500 + 2650 = 5150, then 1500, then 750 + 662.5 = 1412.5, so the summary is
  // 8062.5 whatever day is asked. The payments are copied in the loop because the table is const
  // and the day is written into the copy.
  for (const Group& g : made) {
    Json paid = Json::array();
    double sum = 0;
    for (Json p : g.paid) {
      p["datepaiement"] = day + " " + p["datepaiement"].get<std::string>();
      sum += p["montant"].get<double>();
      paid.push_back(p);
    }
    Json services = Json::array();
    for (auto [what, who] : g.services) services.push_back({{"intervention", what}, {"responsible_name", who}});
    total += sum;
    groups.push_back({{"client_id", g.client}, {"client_name", clientOf(g.client)->name}, {"total", sum},
                      {"payments", paid}, {"interventions", services}});
  }
  Response response;
  response.body = {{"groups", groups},
                   {"summary", {{"total", total}}},
                   {"currency", "GDES"},
                   {"more", false},
                   {"without_payment",
                    Json::array({{{"client_name", "Paul Pierre"},
                                  {"interventions", Json::array({{{"intervention", "Radio panoramique"},
                                                                  {"responsible_name", "Dr Anne Pierre"}}})}}})}};
  return response;
}

Response save(const Json& params) {
  Response response;
  const std::string key = text(params, "request_key");
  if (key.empty()) return failure(422, "Identifiant de la demande manquant.");
  // Tested before anything changes, so a repeated request neither adds a second cycle nor raises
  // the revision twice. Refusals are not stored, so the same key can be sent again after a
  // correction.
  if (auto it = book().answered.find(key); it != book().answered.end()) {
    response.body = it->second;
    return response;
  }
  const std::string operation = text(params, "operation");
  const int record = static_cast<int>(whole(params, "record_id"));
  Json result = {{"saved", true}};
  if (operation == "web_cycle_save") {
    const Client* client = clientOf(static_cast<int>(whole(params, "client_id")));
    if (!client) return failure(422, "Choisissez un client.");
    std::string product = "Détartrage";
    for (auto [id, name] : products())
      if (id == whole(params, "product_id")) product = name;
    // The hour is appended to give the "yyyy-MM-dd HH:mm" shape that cycles() cuts and compares.
    // Status 0 is the first label, not confirmed.
    Cycle c{++book().nextId, client->id, product, text(params, "date") + " 09:00", 0};
    book().cycles[c.id] = c;
    result["record_id"] = c.id;
  } else if (text(params, "kind") == "cycles" && record > 0) {
    auto it = book().cycles.find(record);
    if (it == book().cycles.end()) return failure(409, "Ce cycle a été modifié ou supprimé entre-temps.");
    if (operation == "delete") {
      // Remembered so that handles() still claims a later save for this id, which then gets the
      // 409 above instead of passing to another module. The id is read before erase() invalidates
      // the iterator.
      book().removed.insert(it->first);
      book().cycles.erase(it);
    } else {
      it->second.status = static_cast<int>(whole(params, "status")) % 5;
      if (operation == "web_reschedule" && !text(params, "start").empty()) it->second.date = text(params, "start");
      ++it->second.revision;
    }
    result["record_id"] = record;
  } else {
    // The record editor's appointments and tasks.
    result["record_id"] = record > 0 ? record : ++book().nextId;
  }
  book().answered[key] = result;
  response.body = result;
  return response;
}

Response lookup(const Json& params) {
  const std::string entity = text(params, "entity");
  // Both sides are lowered through QString, which handles accented letters. A missing search gives
  // an empty text, which matches each name.
  const QString search = QString::fromStdString(text(params, "search")).toLower();
  Json rows = Json::array();
  if (entity == "client") {
    for (const Client& c : clients())
      if (QString::fromUtf8(c.name).toLower().contains(search)) rows.push_back({{"id", c.id}, {"name", c.name}});
  } else {
    for (auto [id, name] : products())
      if (QString::fromUtf8(name).toLower().contains(search)) rows.push_back({{"id", id}, {"name", name}});
  }
  Response response;
  response.body = {{"rows", rows}, {"more", false}};
  return response;
}

}  // namespace

bool handles(const std::string& action, const Json& params) {
  const std::string kind = text(params, "kind");
  if (action == "tools_list") return kind == "cycles" || kind == "payments";
  // The planning's own tasks and cycles are the planning book's; this book
  // takes the cycles it made and the ones of its report.
  if (action == "tools_save") {
    if (kind != "cycles") return false;
    const int record = static_cast<int>(whole(params, "record_id"));
    // A save is claimed if it creates a cycle, names one that is or was in the book, or repeats an
    // answered key. Another record id gives false, and the dispatcher goes on to the modules after
    // this one.
    return text(params, "operation") == "web_cycle_save" || book().cycles.count(record) > 0 ||
           book().removed.count(record) > 0 || book().answered.count(text(params, "request_key")) > 0;
  }
  if (action == "tools_lookup")
    return kind != "events" && (text(params, "entity") == "client" || text(params, "entity") == "product");
  return false;
}

Response answer(const std::string& action, const Json& params) {
  if (action == "tools_save") return save(params);
  if (action == "tools_lookup") return lookup(params);
  return text(params, "kind") == "cycles" ? cycles(params) : payments(params);
}

}  // namespace demo::reports

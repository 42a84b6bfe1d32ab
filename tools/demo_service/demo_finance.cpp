/*
 * Keeps three journals per company in memory (opening funds, closing amounts and expenses) and
 * lists, adds, edits or deletes their rows. Each request passes the company and kind checks in
 * answer before it reaches list or save. Both work on the same array, seeded on first use and kept
 * newest first. Edits are guarded by a revision number, and saved answers are remembered by
 * request key so that a repeat changes nothing.
 */
#include "tools/demo_service/demo_finance.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QDateTime>

namespace demo {
namespace {

constexpr double kRate = 132.5;
// Stands for the signed-in user: new declarations are stored under this address, and the search
// for the user's own declaration compares against it.
const char* const kAgent = "demo@tavrinoshop.test";

std::string textOf(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

double numberOf(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    try {
      return std::stod(it->get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}

// Each kind keeps its date under a different key, so code shared by the kinds must go through here
// to read, write or sort by date.
const char* dateField(const std::string& kind) {
  return kind == "fund" ? "datefond" : kind == "ending" ? "datefin" : "datedepense";
}

// Counts back from today, with 0 for today. In ISO form, text order is also date order, which the
// sorting and the prefix tests rely on.
std::string day(int back) { return QDate::currentDate().addDays(-back).toString(Qt::ISODate).toStdString(); }

Json declaration(int id, const std::string& kind, int back, double gourdes, double dollar, const char* agent,
                 const char* note) {
  // The amounts stay apart in "gourdes" and "dollar", unlike an expense, whose "montant" combines
  // them. The agent is compared as a std::string so that the text counts, not the pointer.
  Json row = {{"id", id},         {"source", kind},       {"revision", 1},  {"idcomp", 1}, {"gourdes", gourdes},
              {"dollar", dollar}, {"taux", kRate},        {"note", note},   {"agent", agent},
              {"agent_name", agent == std::string(kAgent) ? "Démo" : "Paul"}, {"can_edit", true},
              {"can_delete", true}};
  row[dateField(kind)] = day(back) + (kind == "fund" ? " 07:55:00" : " 18:10:00");
  return row;
}

// "montant" is the whole expense in gourdes, dollars included: 15 dollars at 132.5 are stored as
// 1987.5, with "dollar" keeping the 15.
Json expense(int id, int back, const char* time, const char* reason, double base, double dollar, const char* note) {
  return {{"id", id},
          {"source", "expense"},
          {"revision", 1},
          {"idcomp", 1},
          {"depense", reason},
          {"montant", base + dollar * kRate},
          {"dollar", dollar},
          {"taux", kRate},
          {"note", note},
          {"datedepense", day(back) + " " + time},
          {"email", kAgent},
          {"agent_name", "Démo"},
          {"can_edit", true},
          {"can_delete", true}};
}

// Funds and endings start from yesterday, so today's declaration can still be made, while four
// expenses are dated today. Any kind other than the two declarations gets the expenses.
Json seed(const std::string& kind) {
  Json rows = Json::array();
  if (kind == "fund") {
    for (int back = 0; back < 8; ++back)
      rows.push_back(declaration(100 + back, kind, back + 1, 2500 + back * 250, back % 3 == 0 ? 20 : 0,
                                 back % 2 ? "paul@tavrinoshop.test" : kAgent, back % 3 ? "" : "Billets de 100 comptés"));
  } else if (kind == "ending") {
    for (int back = 1; back < 8; ++back)
      rows.push_back(declaration(200 + back, kind, back, 14850.5 + back * 730, back % 2 ? 35 : 0, kAgent,
                                 back == 1 ? "Écart de 50 signalé" : ""));
  } else {
    const struct {
      int back;
      const char* time;
      const char* reason;
      double base;
      double dollar;
      const char* note;
    } made[] = {{0, "08:40:00", "Transport", 350, 0, "Taxi moto livraison"},
                {0, "10:05:00", "Eau", 125, 0, "2 gallons"},
                {0, "11:30:00", "Carburant génératrice", 0, 15, "Station Delmas"},
                {0, "13:15:00", "Repas", 600, 0, ""},
                {1, "09:00:00", "Fournitures", 1450, 0, "Papier ticket 80 mm"},
                {1, "15:20:00", "Transport", 250, 0, ""},
                {2, "12:00:00", "Réparation", 0, 40, "Climatiseur"},
                {3, "17:45:00", "Eau", 125, 0, ""}};
    int id = 300;
    for (const auto& m : made) rows.push_back(expense(id++, m.back, m.time, m.reason, m.base, m.dollar, m.note));
  }
  // Newest first, as the journal lists them.
  std::sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
    // Date and time are compared as text, which works because both are zero-padded and run from
    // year down to second.
    return textOf(a, dateField(kind)) > textOf(b, dateField(kind));
  });
  return rows;
}

// Gives the part paid in gourdes. For an expense the dollar share is taken out of "montant" at the
// row's own rate, so the result holds even if that rate differs from kRate.
double local(const Json& row, const std::string& kind) {
  return kind == "expense" ? numberOf(row, "montant") - numberOf(row, "dollar") * numberOf(row, "taux")
                           : numberOf(row, "gourdes");
}

}  // namespace

FinanceBook& FinanceBook::shared() {
  static FinanceBook book;
  return book;
}

// Null marks a journal that hasn't been seeded. One whose rows have been deleted is an empty
// array, so it isn't filled again.
Json& FinanceBook::rows(const std::string& company, const std::string& kind) {
  Json& rows = rows_[company][kind];
  if (rows.is_null()) rows = seed(kind);
  return rows;
}

// Any action other than "finance_list" is treated as a save, so the caller must pass on nothing
// but those two.
Response FinanceBook::answer(const std::string& open, const std::string& action, const Json& params) {
  const std::string company = textOf(params, "id");
  if (company.empty() || company != open) return failure(403, "Ouvrez d’abord cette entreprise.");
  const std::string kind = textOf(params, "kind");
  if (kind != "fund" && kind != "ending" && kind != "expense")
    return failure(400, "Ce journal n’est pas disponible sur le service de démonstration.");
  return action == "finance_list" ? list(company, params) : save(company, params);
}

// Goes through the journal once, gathering the matching rows, their totals, the expense reasons
// and the user's own declaration, then cuts out the page.
Response FinanceBook::list(const std::string& company, const Json& params) {
  const std::string kind = textOf(params, "kind");
  const std::string date = textOf(params, "date");
  const bool all = params.value("all_dates", false);
  const int offset = std::max(0, static_cast<int>(numberOf(params, "offset")));
  // A missing page size reads as 0 and is raised to 1, so a caller who leaves it out gets a single
  // row.
  const int size = std::clamp(static_cast<int>(numberOf(params, "page_size")), 1, 100);
  Json matching = Json::array();
  double base = 0, usd = 0;
  Json labels = Json::array();
  Json own = nullptr;
  for (const Json& row : rows(company, kind)) {
    const std::string when = textOf(row, dateField(kind));
    if (kind == "expense") {
      const std::string reason = textOf(row, "depense");
      // Reasons are collected before the date filter, so the list covers the whole journal, each
      // reason once and the most recently used first.
      if (std::find(labels.begin(), labels.end(), Json(reason)) == labels.end()) labels.push_back(reason);
    }
    // Rows run newest first, so the first hit is the latest declaration for the date. It is looked
    // for even when all dates are listed. An empty date is a prefix of every row and matches them
    // all.
    if (when.rfind(date, 0) == 0 && textOf(row, "agent") == kAgent && own.is_null()) own = row;
    if (!all && when.rfind(date, 0) != 0) continue;
    matching.push_back(row);
    // Totals cover all matching rows, not just the page. The seeded expenses of today give 1075
    // gourdes and 15 dollars, an equivalent of 1075 + 1987.5 = 3062.5.
    base += local(row, kind);
    usd += numberOf(row, "dollar");
  }
  Json page = Json::array();
  for (int i = offset; i < std::min<int>(matching.size(), offset + size); ++i) page.push_back(matching[i]);
  Response response;
  response.body = {{"rows", page},
                   {"more", offset + size < static_cast<int>(matching.size())},
                   {"total_count", matching.size()},
                   {"summary", {{"base", base}, {"usd", usd}, {"equivalent", base + usd * kRate}}},
                   {"own_declaration", kind == "expense" ? Json(nullptr) : own},
                   {"rate", kRate},
                   {"currency", "HTG"},
                   {"company_name", "Boutique"},
                   {"expense_labels", labels}};
  return response;
}

// Adds a row when record_id is 0, otherwise edits or deletes that row. The checks come before any
// change to the list, so a refused request leaves the journal as it was.
Response FinanceBook::save(const std::string& company, const Json& params) {
  const std::string key = textOf(params, "request_key");
  if (key.rfind("finance:", 0) != 0) return failure(422, "Identifiant de la demande manquant.");
  // A repeated key returns the first answer at once; without this, a resent request would add a
  // second expense or fail on the raised revision.
  if (auto done = done_.find(key); done != done_.end()) return done->second;
  const std::string kind = textOf(params, "kind");
  Json& list = rows(company, kind);
  const std::string operation = textOf(params, "operation");
  const int recordId = static_cast<int>(numberOf(params, "record_id"));
  const double base = numberOf(params, "base");
  const double usd = numberOf(params, "usd");
  const double rate = numberOf(params, "rate") > 0 ? numberOf(params, "rate") : kRate;
  // Keeps just "YYYY-MM-DD", since the time is added separately below.
  const std::string date = textOf(params, "date").substr(0, 10);

  auto found = std::find_if(list.begin(), list.end(), [&](const Json& row) { return row["id"] == recordId; });
  if (recordId > 0 && found == list.end()) return failure(409, "Cette écriture a changé ou n’existe plus.");
  // Applies to deletions as well as edits. A request without a revision compares as null and is
  // refused, so the caller must send back the one it read.
  if (recordId > 0 && (*found)["revision"] != params.value("revision", Json())) {
    return failure(409, "Cette écriture a été modifiée entre-temps. Rechargez la liste.");
  }
  if (operation == "delete") {
    list.erase(found);
  } else {
    // Either amount may be 0 but not both, and a negative one is refused even if the other
    // outweighs it. The isfinite tests keep NaN and infinity out of the totals.
    if (!(std::isfinite(base) && std::isfinite(usd) && base >= 0 && usd >= 0 && base + usd > 0))
      return failure(422, "Indiquez un montant positif.");
    if (kind == "expense" && textOf(params, "name").empty()) return failure(422, "Indiquez le motif de la dépense.");
    // Allows one declaration per day and kind for the current user; another agent's row for that
    // day doesn't block it. Edits skip the test because they leave the date alone.
    if (recordId == 0 && kind != "expense") {
      for (const Json& row : list) {
        if (textOf(row, dateField(kind)).rfind(date, 0) == 0 && textOf(row, "agent") == kAgent)
          return failure(409, "Une déclaration existe déjà pour cette journée.");
      }
    }
    Json row = recordId > 0 ? *found : Json::object();
    if (recordId == 0) {
      const std::string time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
      // The seed helpers give a new row its full set of keys. Their empty amounts and today's date
      // are placeholders, replaced below by the values from the request.
      row = kind == "expense" ? expense(++nextId_, 0, "00:00:00", "", 0, 0, "")
                              : declaration(++nextId_, kind, 0, 0, 0, kAgent, "");
      row[dateField(kind)] = date + " " + time;
    } else {
      // The raised number is stored as a floating value, but JSON comparison treats 2.0 and 2 as
      // equal, so the revision check still works.
      row["revision"] = numberOf(row, "revision") + 1;
    }
    row["dollar"] = usd;
    row["taux"] = rate;
    row["note"] = textOf(params, "note");
    if (kind == "expense") {
      row["depense"] = textOf(params, "name");
      // Must mirror local, which takes the dollars out again at the same stored rate: 350 gourdes
      // and 2 dollars at 130 are stored as 610, and 610 - 260 gives back 350.
      row["montant"] = base + usd * rate;
    } else {
      row["gourdes"] = base;
    }
    // An edited row keeps its date, so it can stay in place without a new sort.
    if (recordId > 0) {
      *found = row;
    } else {
      list.push_back(row);
      // The new row may carry an earlier date, so it has to be sorted into position. With equal
      // times, the stable sort leaves it after the rows already there.
      std::stable_sort(list.begin(), list.end(), [&](const Json& a, const Json& b) {
        return textOf(a, dateField(kind)) > textOf(b, dateField(kind));
      });
    }
  }
  Response response;
  // For a new row, nextId_ still holds the id given to it above.
  response.body = {{"saved", true}, {"record_id", recordId > 0 ? recordId : nextId_}};
  done_[key] = response;
  return response;
}

}  // namespace demo

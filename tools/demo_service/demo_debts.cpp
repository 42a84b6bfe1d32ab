/*
 * Answers the debt and day-summary requests from memory, with made-up data. A request is first
 * claimed by handles, then answer checks the company and passes it on by action. The debt list and
 * the payment share one array of sheets per company, seeded on first use, so a payment shows in
 * the next list. The day summary and the sheet detail keep no state: their figures follow from the
 * request's date and session.
 */
#include "tools/demo_service/demo_debts.h"

#include <algorithm>
#include <cmath>

#include <QDate>

namespace demo {
namespace {

constexpr double kRate = 132.5;

// Gives numbers as their JSON text and a missing or null key as an empty string, so ids can be
// compared whether they were sent as 7001 or "7001".
std::string textOf(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Falls back to 0 for a missing key, null or unreadable text, so callers can't tell these from a
// real 0. Text is read up to the first character that doesn't fit: "12 HTG" gives 12.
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

double cents(double value) { return std::round(value * 100) / 100; }

bool startsWith(const std::string& value, const std::string& prefix) { return value.rfind(prefix, 0) == 0; }

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which
// the bytes of accented UTF-8 letters can be.
std::string lower(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value;
}

struct Client {
  int id;
  const char* prenom;
  const char* nom;
  const char* phone;
};
// The seeding code below picks clients with % 5, so that divisor must follow the length of this
// table.
const Client kClients[] = {{101, "Marie", "Jean-Baptiste", "509 3412 0001"}, {102, "Jacques", "Pierre", "509 3412 0002"},
                           {103, "Nadège", "Louis", "509 3412 0003"},        {104, "Wilson", "Auguste", "509 3412 0004"},
                           {105, "Rose", "Célestin", "509 3412 0005"}};

// Seeds twenty unpaid sheets, five in each of the last four months, then six settled ones. A debt
// is stored as a negative balance, in dollars when devicefiche is 1 and in gourdes otherwise.
Json book() {
  Json out = Json::array();
  int id = 7000;
  for (int back = 0; back < 4; ++back) {
    const QDate month = QDate::currentDate().addMonths(-back);
    for (int i = 0; i < 5; ++i) {
      // Shifting by the month moves the dollar sheet to another client each time: index 2 this
      // month, index 3 the month before.
      const Client& c = kClients[(i + back) % 5];
      const bool dollars = i % 3 == 2;
      // For i = 1 and back = 2 the debt is 850 + 375 + 240 = 1465 gourdes; for i = 2 and back = 0
      // it is 12.5 + 14 = 26.5 dollars.
      const double owed = dollars ? 12.5 + i * 7 + back : 850.0 + i * 375 + back * 120;
      const QDate day(month.year(), month.month(), std::min(3 + i * 5, month.daysInMonth()));
      // Braced values are evaluated left to right, so "session" already sees the raised id: the
      // first sheet gets id 7001 and session 2401.
      out.push_back({{"id", ++id},           {"source", "fiche"},     {"revision", 1},
                     {"session", 2400 + id % 1000}, {"idclient", c.id}, {"prenom", c.prenom},
                     {"nom", c.nom},         {"telephone", c.phone},  {"devicefiche", dollars ? 1 : 0},
                     {"tauxdollar", kRate},  {"balance", -owed},
                     {"datefin", day.toString(Qt::ISODate).toStdString() + " 10:15:00"},
                     {"datemodi", i == 1 ? "0000-00-00 00:00:00" : day.addDays(1).toString(Qt::ISODate).toStdString()}});
    }
  }
  // Sheets paid earlier.
  for (int i = 0; i < 6; ++i) {
    // The sixth sheet wraps round to the first client. The date lies five months back, outside the
    // four months of debts, and the ids from 7900 stay clear of 7001 to 7020.
    const Client& c = kClients[i % 5];
    out.push_back({{"id", 7900 + i}, {"source", "fiche"}, {"revision", 2}, {"session", 2300 + i}, {"idclient", c.id},
                   {"prenom", c.prenom}, {"nom", c.nom}, {"telephone", c.phone}, {"devicefiche", 0},
                   {"balance", 0.0},
                   {"datefin", QDate::currentDate().addMonths(-5).toString(Qt::ISODate).toStdString() + " 09:00:00"}});
  }
  return out;
}

}  // namespace

// Both the action and the kind must fit, because other kinds use the same action names.
bool DebtBook::handles(const std::string& action, const Json& params) {
  if (action == "finance_list" || action == "finance_save") return textOf(params, "kind") == "debt";
  if (action == "tools_list" || action == "tools_history") return textOf(params, "kind") == "daily";
  return false;
}

DebtBook& DebtBook::shared() {
  static DebtBook one;
  return one;
}

// Seeds a company the first time it is asked for; its dates are then fixed for the life of the
// book. The reference stays valid when other companies are added, since std::map doesn't move its
// elements.
Json& DebtBook::sheets(const std::string& company) {
  auto it = sheets_.find(company);
  if (it == sheets_.end()) it = sheets_.emplace(company, book()).first;
  return it->second;
}

// Refuses a request unless its company is the open one. The last line takes whatever action
// remains as a sheet detail, so handles must have filtered the actions beforehand.
Response DebtBook::answer(const std::string& open, const std::string& action, const Json& params) {
  const std::string company = textOf(params, "id");
  if (company.empty() || company != open) return failure(403, "Ouvrez d’abord cette entreprise.");
  if (action == "finance_list") return list(company, params);
  if (action == "finance_save") return pay(company, params);
  if (action == "tools_list") return daily(company, params);
  return sheet(company, params);
}

// Filters copies of the sheets, sums them by month, then cuts out one page. The stored sheets stay
// unchanged.
Response DebtBook::list(const std::string& company, const Json& params) {
  const std::string status = textOf(params, "status");
  const std::string search = lower(textOf(params, "search"));
  const long long client = static_cast<long long>(numberOf(params, "client_id"));
  const std::string month = textOf(params, "month");
  std::vector<Json> kept;
  for (const Json& s : sheets(company)) {
    // A balance of exactly 0 counts as paid. Each sheet must have "balance" and "idclient",
    // because reading a missing key from a const Json is undefined. Any status other than "paid"
    // selects the debts.
    const bool paid = s["balance"].get<double>() >= 0;
    if ((status == "paid") != paid) continue;
    if (client > 0 && s["idclient"].get<long long>() != client) continue;
    // Name and phone are joined with spaces, so a search for "marie jean" matches across first and
    // last name.
    const std::string who = lower(textOf(s, "prenom") + " " + textOf(s, "nom") + " " + textOf(s, "telephone"));
    if (!search.empty() && who.find(search) == std::string::npos) continue;
    kept.push_back(s);
  }
  Response response;
  Json& body = response.body;
  body = {{"currency", "HTG"}, {"rate", kRate}, {"company_name", "Boutique"}, {"payment_modes_enabled", true}};
  if (status != "paid") {
    // The months, newest first, with their balances.
    Json months = Json::array();
    // Keys are "YYYY-MM", so std::greater puts the newest month first. Each pair holds gourdes,
    // then dollars, and subtracting the negative balances gives positive sums.
    std::map<std::string, std::pair<double, double>, std::greater<>> sums;
    for (const Json& s : kept) {
      auto& sum = sums[textOf(s, "datefin").substr(0, 7)];
      (numberOf(s, "devicefiche") == 1 ? sum.second : sum.first) -= s["balance"].get<double>();
    }
    for (const auto& [m, sum] : sums)
      if (month.empty() || m == month) months.push_back({{"month", m}, {"base", cents(sum.first)}, {"usd", cents(sum.second)}});
    body["months"] = months;
    // Rows are cut to the chosen month after the sums are made. The paid list skips this whole
    // block, so it ignores the month and returns no "months".
    if (!month.empty())
      kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const Json& s) { return !startsWith(textOf(s, "datefin"), month); }),
                 kept.end());
  }
  const std::size_t offset = static_cast<std::size_t>(std::max(0.0, numberOf(params, "offset")));
  const std::size_t size = params.contains("page_size") ? static_cast<std::size_t>(numberOf(params, "page_size")) : 100;
  Json rows = Json::array();
  for (std::size_t i = offset; i < kept.size() && i < offset + size; ++i) rows.push_back(kept[i]);
  body["rows"] = rows;
  // With 20 sheets and a page size of 15, offset 0 leaves more to fetch (15 < 20) and offset 15
  // doesn't (30 is not below 20).
  body["more"] = offset + size < kept.size();
  body["total_count"] = kept.size();
  return response;
}

// Takes a payment off one sheet's debt. A repeated request key gets the first answer back before
// anything is touched, so a resent payment isn't counted twice.
Response DebtBook::pay(const std::string& company, const Json& params) {
  const std::string key = textOf(params, "request_key");
  if (auto done = done_.find(key); !key.empty() && done != done_.end()) return done->second;
  Json* sheet = nullptr;
  for (Json& s : sheets(company))
    if (textOf(s, "id") == textOf(params, "record_id") && textOf(s, "source") == textOf(params, "source")) sheet = &s;
  if (!sheet) return failure(404, "Fiche introuvable.");
  const double base = numberOf(params, "base"), usd = numberOf(params, "usd");
  // Brings both amounts into the sheet's own currency: 5 dollars plus 265 gourdes pay 5 + 2 = 7 on
  // a dollar sheet, and 100 gourdes plus 2 dollars pay 365 on a gourde sheet.
  const double paid = numberOf(*sheet, "devicefiche") == 1 ? usd + base / kRate : base + usd * kRate;
  const double owed = -(*sheet)["balance"].get<double>();
  // Written as a negation so that NaN is refused too.
  if (!(paid > 0)) return failure(422, "Indiquez un montant positif.");
  // The small margin lets a full payment through when the currency conversion leaves a tiny
  // rounding excess.
  if (paid > owed + 0.001) return failure(422, "Le versement dépasse la dette restante.");
  (*sheet)["balance"] = std::min(0.0, cents(-(owed - paid)));
  // The balance must reach exactly 0 for list to move the sheet from the debts to the paid ones.
  // Paying 465 on 1465 leaves -1000, still a debt.
  if (std::abs((*sheet)["balance"].get<double>()) < 0.005) (*sheet)["balance"] = 0.0;
  const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
  (*sheet)["last_payment"] = {{"datepaiement", today}, {"montantgourdes", base}, {"montantdollar", usd},
                              {"modepaiement", params.value("payment_mode", Json(0))}};
  (*sheet)["revision"] = (*sheet)["revision"].get<int>() + 1;
  Response response;
  response.body = {{"saved", true}, {"record_id", (*sheet)["id"]}};
  // Refusals return earlier and aren't stored, so the same key can be used again with a corrected
  // amount.
  if (!key.empty()) done_[key] = response;
  return response;
}

// Builds three agents' receipts from the day of the month alone, so a date gives the same figures
// each time and for each company.
Response DebtBook::daily(const std::string&, const Json& params) {
  std::string date = textOf(params, "date");
  if (date.empty()) date = QDate::currentDate().toString(Qt::ISODate).toStdString();
  // An unreadable date gives day 0, which still produces a valid summary.
  const int seed = QDate::fromString(QString::fromStdString(date), Qt::ISODate).day();
  struct Agent {
    const char* name;
    const char* email;
  };
  const Agent agents[] = {{"Démo Gérant", "demo@tavrinoshop.test"}, {"Anne Caissière", "anne@boutique.test"},
                          {"Paul Vendeur", "paul@boutique.test"}};
  Json list = Json::array();
  double revenue = 0, discount = 0;
  int receipts = 0, partial = 0;
  for (int a = 0; a < 3; ++a) {
    Json sheets = Json::array();
    double r = 0, d = 0;
    // Gives 2 to 8 receipts. On the 15th the three agents get 3, 6 and 2, so the summary counts
    // 11.
    const int count = (seed + a * 3) % 7 + 2;
    for (int i = 0; i < count; ++i) {
      const double total = 250.0 + 125 * ((i + a + seed) % 6);
      const double rebate = (i + a) % 4 == 0 ? 25.0 : 0.0;
      // Such a receipt is half unpaid, yet its full total still goes into the revenue. On the 15th
      // the first agent's first receipt is 625 with a balance of -312.5.
      const double balance = (i + seed) % 5 == 0 ? -(total / 2) : 0.0;
      sheets.push_back({{"session", 3100 + a * 100 + i}, {"balance", balance}, {"discount", rebate}});
      r += total;
      d += rebate;
      if (balance < 0) ++partial;
    }
    receipts += count;
    revenue += r;
    discount += d;
    list.push_back({{"name", agents[a].name}, {"email", agents[a].email}, {"revenue", r}, {"discount", d},
                    {"receipts", count}, {"sheets", sheets}});
  }
  Response response;
  response.body = {{"date", date},
                   {"currency", "HTG"},
                   {"hide_discounts", false},
                   {"summary", {{"revenue", revenue}, {"discount", discount}, {"receipts", receipts}, {"partial", partial}}},
                   {"agents", list}};
  return response;
}

// Returns a fixed sheet whose parts must agree: the lines, 250 and 500, add up to the header's 750
// and to the payment. The session only sets the last digit of the payment's minute, and % 10 keeps
// that to one digit.
Response DebtBook::sheet(const std::string&, const Json& params) {
  const int session = static_cast<int>(numberOf(params, "session"));
  Response response;
  response.body = {
      {"currency", "HTG"},
      {"header", {{"prenom", "Marie"}, {"nom", "Jean-Baptiste"}, {"couttotal", 750.0}, {"devicefiche", 0}}},
      {"lines", Json::array({{{"product_name", "Savon de ménage"}, {"qtmesure", 2}, {"dollar", 0}, {"prix", 125},
                              {"unit_name", "pièce"}, {"total", 250.0}},
                             {{"product_name", "Huile 1 L"}, {"quantite", 1}, {"dollar", 0}, {"prix", 500},
                              {"unit_name", "bouteille"}, {"total", 500.0}}})},
      {"payments", Json::array({{{"modepaiement", "Espèces"},
                                 {"datepaiement", textOf(params, "date") + " 11:0" + std::to_string(session % 10)},
                                 {"montantgourdes", 750.0},
                                 {"montantdollar", 0.0}}})}};
  return response;
}

}  // namespace demo

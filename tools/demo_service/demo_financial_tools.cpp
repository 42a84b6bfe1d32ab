/*
 * Keeps petty cash books and safes in memory for each company and answers the requests that list
 * or change them. answer() is the way in: it checks the company, replays the stored answer of a
 * repeated request key, then hands over to one helper per action. petty() and safes() create and
 * seed a company's records on first access, so a list and a save see the same state whichever
 * comes first. The helpers return failures before they change a balance, and successful answers
 * with a key go into done_. The expiry list alone is rebuilt on each call and depends on no
 * company.
 */
#include "tools/demo_service/demo_financial_tools.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QDateTime>

namespace demo {
namespace {

// Stands in when a request gives no rate above zero; the petty cash and safe lists also report it
// to the client.
constexpr double kRate = 132.5;

// Gives an empty string for a missing or null value and the JSON text of anything that is not a
// string, so an id sent as 7 or as "7" reads the same.
std::string textOf(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Takes numbers and numeric strings, and turns everything else into 0. std::stod stops at the
// first character it can't use, so "12 kg" gives 12, while text with no leading number throws and
// falls through to 0.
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

// Counts backwards from today, so a negative argument gives a future date: day(-12) is twelve days
// ahead.
std::string day(int back) { return QDate::currentDate().addDays(-back).toString(Qt::ISODate).toStdString(); }
std::string now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString(); }
double cents(double value) { return std::round(value * 100) / 100; }

// Builds one movement in the shape the client edits. The amount joins both currencies at kRate:
// base 0 and dollar 5 give 0 + 5 * 132.5 = 662.5. A deposit above zero is what marks a row as
// money coming in; the other methods test "depot" for that.
Json pettyRow(int id, const std::string& when, const char* category, double base, double dollar, const char* note,
              double deposit = 0) {
  Json values = {{"depense", category}, {"depot", deposit},  {"montant", cents(base + dollar * kRate)},
                 {"dollar", dollar},    {"taux", kRate},     {"note", note},
                 {"datedepense", when}};
  return {{"id", id},
          {"revision", 1},
          {"title", category},
          {"actions", Json::array({"edit", "delete"})},
          {"values", values}};
}

Json expiryRow(const char* group, const char* name, int acquiredBack, int remaining, int lifespan = 0) {
  Json row = {{"group", group},
              {"name", name},
              {"acquired", day(acquiredBack)},
              {"remaining_days", remaining}};
  // A lifespan row carries its total span in place of an expiry date. For the other groups the
  // date comes from the remaining days, so -3 gives a date three days ago.
  if (std::string(group) == "lifespan")
    row["lifespan"] = lifespan;
  else
    row["expires"] = day(-remaining);
  return row;
}

// The ids are a string in one entry and a number in the other, so compare them through numberOf(),
// as safeSave() does.
const Json& registers() {
  static const Json list = Json::array({{{"id", "3"}, {"name", "Caisse principale"}}, {{"id", 7}, {"name", "Caisse 2"}}});
  return list;
}

}  // namespace

// FinanceBook::handles() accepts "finance_list" and "finance_save" without looking at the kind, so
// a vault request matches both books, and whichever is asked first gets it.
bool FinancialToolsBook::handles(const std::string& action, const Json& params) {
  const std::string kind = textOf(params, "kind");
  if (action == "tools_list") return kind == "petty" || kind == "expiry";
  if (action == "tools_save") return kind == "petty";
  if (action == "finance_list" || action == "finance_save") return kind == "vault";
  return action == "finance_vault_history";
}

FinancialToolsBook& FinancialToolsBook::shared() {
  static FinancialToolsBook book;
  return book;
}

// The returned reference stays valid when other companies are added later, because std::map
// doesn't move its elements.
FinancialToolsBook::Petty& FinancialToolsBook::petty(const std::string& company) {
  auto found = petty_.find(company);
  if (found != petty_.end()) return found->second;
  Petty& book = petty_[company];
  const struct {
    int back;
    const char* time;
    const char* category;
    double base, dollar;
    const char* note;
    double deposit;
  } seeds[] = {
      {0, "08:20:00", "Approvisionnement", 0, 0, "Remise à niveau du matin", 1500},
      {0, "09:05:00", "Transport", 350, 0, "Taxi moto livraison", 0},
      {0, "10:40:00", "Eau", 125, 0, "Deux gallons", 0},
      {0, "11:15:00", "Fournitures", 0, 5, "Rouleaux de caisse", 0},
      {0, "13:30:00", "Repas", 600, 0, "Déjeuner équipe", 0},
      {1, "09:00:00", "Transport", 250, 0, "Course banque", 0},
      {1, "15:20:00", "Entretien", 900, 0, "Ampoules", 0},
      {2, "10:10:00", "Eau", 125, 0, "", 0},
  };
  // For a deposit the amount is passed as base too, so "montant" and "depot" agree. Seeding
  // doesn't touch the balance, which starts at the struct's 3650. nextId_ is shared by all
  // companies, so a petty cash id is not repeated between them.
  for (const auto& s : seeds)
    book.rows.push_back(pettyRow(nextId_++, day(s.back) + " " + s.time, s.category, s.deposit > 0 ? s.deposit : s.base,
                                 s.dollar, s.note, s.deposit));
  return book;
}

FinancialToolsBook::Safes& FinancialToolsBook::safes(const std::string& company) {
  auto found = safes_.find(company);
  if (found != safes_.end()) return found->second;
  Safes& book = safes_[company];
  book.rows = Json::array({{{"id", 1}, {"montantgdes", 48250.0}, {"montantus", 320.0}},
                           {{"id", 2}, {"montantgdes", 12500.0}, {"montantus", 0.0}},
                           {{"id", 3}, {"montantgdes", 0.0}, {"montantus", 150.0}}});
  // Appends to the safe's list, so the calls below must run from newest to oldest. Kind 1 adds
  // money and 2 takes it out, as in safeSave(). A null register leaves the field out of the entry.
  auto move = [&](long long safe, int back, const char* time, double gdes, double usd, int kind, const char* register_,
                  const char* note) {
    Json m = {{"montantgdes", gdes},  {"montantus", usd},          {"transaction", kind},
              {"agent_name", "Démo"}, {"details", note},          {"datemodi", day(back) + " " + time}};
    if (register_) m["cash_register_name"] = register_;
    book.moves[safe].push_back(std::move(m));
  };
  // The movements of a safe add up to its seeded balance, so change them together. For safe 1:
  // 15000 + 12000 - 5000 + 9800 + 11450 + 5000 = 48250, and 100 + 120 + 100 = 320 in dollars.
  move(1, 0, "18:30:00", 15000, 0, 1, "Caisse principale", "Recette du jour");
  move(1, 1, "18:10:00", 12000, 100, 1, "Caisse principale", "Recette");
  move(1, 1, "12:00:00", 5000, 0, 2, nullptr, "Paiement fournisseur");
  move(1, 2, "18:05:00", 9800, 120, 1, "Caisse 2", "");
  move(1, 3, "18:00:00", 11450, 0, 1, "Caisse principale", "Recette");
  move(1, 4, "17:45:00", 5000, 100, 1, nullptr, "Apport");
  move(1, 5, "10:00:00", 0, 0, 2, nullptr, "Contrôle");
  move(2, 1, "19:00:00", 12500, 0, 1, "Caisse 2", "Fonds de réserve");
  move(3, 6, "09:30:00", 0, 150, 1, nullptr, "Dollars de réserve");
  return book;
}

Response FinancialToolsBook::answer(const std::string& open, const std::string& action, const Json& params) {
  const std::string company = textOf(params, "id");
  if (company.empty() || company != open) return failure(403, "Ouvrez d’abord cette entreprise.");
  const std::string key = textOf(params, "request_key");
  // A repeated key returns the first answer without running the action again, so a retried save
  // can't move money twice. The key alone is looked up, not the action or the parameters, so each
  // new operation needs a new key.
  if (!key.empty()) {
    auto done = done_.find(key);
    if (done != done_.end()) return done->second;
  }
  Response response;
  // The last branch takes whatever is left as a history request, so call this only for requests
  // that handles() accepted.
  if (action == "tools_list")
    response = textOf(params, "kind") == "petty" ? pettyList(company, params) : expiries(params);
  else if (action == "tools_save")
    response = pettySave(company, params);
  else if (action == "finance_list")
    response = safeList(company, params);
  else if (action == "finance_save")
    response = safeSave(company, params);
  else
    response = safeHistory(company, params);
  // Failures are not kept, so the client may correct its input and send the same key again.
  if (!key.empty() && response.status == 200) done_[key] = response;
  return response;
}

Response FinancialToolsBook::pettyList(const std::string& company, const Json& params) {
  Petty& book = petty(company);
  const std::string date = textOf(params, "date");
  const int offset = std::max(0, static_cast<int>(numberOf(params, "offset")));
  // A missing page_size reads as 0 and becomes 1, so a client that wants more rows must ask for
  // them.
  const int size = std::clamp(static_cast<int>(numberOf(params, "page_size")), 1, 100);
  Json matching = Json::array();
  double spent = 0;
  Json labels = Json::array();
  for (const Json& row : book.rows) {
    const Json& v = row["values"];
    const std::string category = textOf(v, "depense");
    // Collected before the date filter, so the labels cover categories from every day of the book,
    // each once.
    if (!category.empty() && std::find(labels.begin(), labels.end(), Json(category)) == labels.end())
      labels.push_back(category);
    // A prefix test: "2030-01-10" matches "2030-01-10 08:20:00", and an empty date matches every
    // row.
    if (textOf(v, "datedepense").rfind(date, 0) != 0) continue;
    matching.push_back(row);
    // Sums the whole selection, not just the page, and leaves deposits out. Today's seeded rows
    // give 350 + 125 + 662.5 + 600 = 1737.5.
    if (numberOf(v, "depot") <= 0) spent += numberOf(v, "montant");
  }
  std::reverse(matching.begin(), matching.end());  // newest first
  Json page = Json::array();
  for (int i = offset; i < static_cast<int>(matching.size()) && i < offset + size; ++i) page.push_back(matching[i]);
  Response response;
  response.body = {{"rows", page},
                   {"more", offset + size < static_cast<int>(matching.size())},
                   {"balance", cents(book.balance)},
                   {"target", book.target},
                   {"summaryspent", cents(spent)},
                   {"currency", "GDES"},
                   {"rate", kRate},
                   {"can_write", true},
                   {"can_manage", true},
                   {"expense_labels", labels},
                   {"company_name", "Boutique Démo Tavrino"}};
  return response;
}

Response FinancialToolsBook::pettySave(const std::string& company, const Json& params) {
  // The required prefix also means the key is never empty here, so answer() stores every
  // successful save.
  if (textOf(params, "request_key").rfind("tool:", 0) != 0) return failure(422, "Identifiant de la demande manquant.");
  Petty& book = petty(company);
  const std::string operation = textOf(params, "operation");
  const double base = numberOf(params, "base");
  const double usd = numberOf(params, "usd");
  // The client's rate wins when it is above zero, so a row keeps the rate it was entered with.
  const double rate = numberOf(params, "rate") > 0 ? numberOf(params, "rate") : kRate;
  const long long id = static_cast<long long>(numberOf(params, "record_id"));
  const std::string date = textOf(params, "date").empty() ? day(0) : textOf(params, "date");
  const std::string when = date + " " + QDateTime::currentDateTime().toString("HH:mm:ss").toStdString();
  Response response;
  if (operation == "replenish") {
    // On an untouched book this is 5000 - 3650 = 1350, recorded as a deposit of that size.
    const double missing = cents(book.target - book.balance);
    if (missing <= 0) return failure(422, "La petite caisse est déjà à son plafond.");
    book.rows.push_back(pettyRow(nextId_++, when, "Approvisionnement", missing, 0, "Remise au plafond", missing));
    book.balance = book.target;
    response.body = {{"saved", true}};
    return response;
  }
  // An id of 0 or a missing one means a new expense, so not finding a row is an error only for a
  // positive id.
  auto found = std::find_if(book.rows.begin(), book.rows.end(),
                            [&](const Json& row) { return row["id"].get<long long>() == id; });
  if (id > 0 && found == book.rows.end()) return failure(409, "Ce mouvement a changé ou n’existe plus.");
  if (operation == "delete") {
    const Json& v = (*found)["values"];
    // Undoes the row's effect on the balance: deleting an expense of 350 puts 350 back, and
    // deleting a deposit takes its amount out.
    book.balance += numberOf(v, "depot") > 0 ? -numberOf(v, "depot") : numberOf(v, "montant");
    book.rows.erase(found);
    response.body = {{"deleted", true}};
    return response;
  }
  const double total = cents(base + usd * rate);
  // Written as a negation so that NaN, which std::stod accepts as text, is refused along with zero
  // and negative totals.
  if (!(total > 0)) return failure(422, "Indiquez un montant.");
  // This check also guarantees that "name" exists, which the const params["name"] lookups below
  // need.
  if (textOf(params, "name").empty()) return failure(422, "Indiquez la catégorie de la dépense.");
  if (id > 0) {
    Json& v = (*found)["values"];
    // Only the difference has to be covered by the balance. Raising an expense from 350 to 500
    // needs 150, and a balance of 3650 becomes 3500.
    const double before = numberOf(v, "depot") > 0 ? -numberOf(v, "depot") : numberOf(v, "montant");
    if (total - before > book.balance) return failure(422, "Solde insuffisant dans la petite caisse.");
    book.balance += before - total;
    v["depense"] = params["name"];
    v["montant"] = total;
    v["dollar"] = usd;
    v["taux"] = rate;
    v["note"] = params.value("note", "");
    (*found)["revision"] = (*found)["revision"].get<int>() + 1;
    response.body = {{"saved", true}, {"record_id", id}};
    return response;
  }
  if (total > book.balance) return failure(422, "Solde insuffisant dans la petite caisse.");
  // pettyRow() computes with kRate, so the rate and the amount are overwritten below. With base
  // 100, 2 dollars and a rate of 130 it would give 365 where the total is 360.
  Json row = pettyRow(nextId_++, when, "", base, usd, "");
  row["values"]["depense"] = params["name"];
  row["values"]["taux"] = rate;
  row["values"]["montant"] = total;
  row["values"]["note"] = params.value("note", "");
  row["title"] = params["name"];
  book.rows.push_back(row);
  book.balance -= total;
  response.body = {{"saved", true}, {"record_id", row["id"]}};
  return response;
}

Response FinancialToolsBook::expiries(const Json& params) {
  const int offset = std::max(0, static_cast<int>(numberOf(params, "offset")));
  Json rows = Json::array({
      expiryRow("product", "Sirop contre la toux 125 ml", 120, 12),
      expiryRow("product", "Lait en poudre 400 g", 200, 4),
      expiryRow("product", "Yaourt nature x4", 10, -3),
      expiryRow("material", "Extincteur CO2 2 kg", 700, 25),
      expiryRow("material", "Trousse de premiers secours", 365, 0),
      expiryRow("lifespan", "Balance électronique", 1400, 45, 1825),
      expiryRow("lifespan", "Imprimante ticket 80 mm", 1000, 95, 1095),
  });
  // Written by hand to match the rows above, where 0 days or fewer counts as expired; change both
  // together. The product group has one row at -3 and two still ahead, at 12 and 4.
  Json counts = Json::array({{{"kind", "product"}, {"expired", 1}, {"warning", 2}},
                             {{"kind", "material"}, {"expired", 1}, {"warning", 1}},
                             {{"kind", "lifespan"}, {"expired", 0}, {"warning", 2}}});
  Response response;
  response.body = {{"rows", offset == 0 ? rows : Json::array()},
                   {"counts", counts},
                   {"logistics_only", false},
                   {"more", false},
                   {"company_name", "Boutique Démo Tavrino"}};
  return response;
}

Response FinancialToolsBook::safeList(const std::string& company, const Json& params) {
  Safes& book = safes(company);
  const int offset = std::max(0, static_cast<int>(numberOf(params, "offset")));
  Json page = Json::array();
  // The page is fixed at 100 rows. safeSave() stops at ten safes, so a request with offset 0 gets
  // them all.
  for (int i = offset; i < static_cast<int>(book.rows.size()) && i < offset + 100; ++i) page.push_back(book.rows[i]);
  Response response;
  response.body = {{"rows", page},
                   {"more", offset + 100 < static_cast<int>(book.rows.size())},
                   {"currency", "GDES"},
                   {"rate", kRate},
                   {"company_name", "Boutique Démo Tavrino"}};
  return response;
}

Response FinancialToolsBook::safeHistory(const std::string& company, const Json& params) {
  Safes& book = safes(company);
  const long long id = static_cast<long long>(numberOf(params, "record_id"));
  auto safe = std::find_if(book.rows.begin(), book.rows.end(),
                           [&](const Json& row) { return row["id"].get<long long>() == id; });
  if (safe == book.rows.end()) return failure(404, "Ce coffre n’existe plus.");
  const int offset = std::max(0, static_cast<int>(numberOf(params, "offset")));
  const int size = std::clamp(static_cast<int>(numberOf(params, "page_size")), 1, 100);
  // Looked up only after the safe was found, so unknown ids add no entries to the map. A safe
  // without movements has a null value here, whose size is 0, and the page stays empty.
  const Json& moves = book.moves[id];
  Json page = Json::array();
  for (int i = offset; i < static_cast<int>(moves.size()) && i < offset + size; ++i) page.push_back(moves[i]);
  Response response;
  response.body = {{"vault", *safe},
                   {"rows", page},
                   {"total_count", moves.size()},
                   {"more", offset + size < static_cast<int>(moves.size())},
                   {"cash_registers", registers()}};
  return response;
}

Response FinancialToolsBook::safeSave(const std::string& company, const Json& params) {
  if (textOf(params, "request_key").rfind("finance:", 0) != 0) return failure(422, "Identifiant de la demande manquant.");
  Safes& book = safes(company);
  const std::string operation = textOf(params, "operation");
  Response response;
  if (operation == "save") {
    if (book.rows.size() >= 10) return failure(422, "Dix coffres au plus par entreprise.");
    // Safes are only appended, so the last one has the highest id; after the three seeded ones the
    // next is 4.
    const long long id = book.rows.empty() ? 1 : book.rows.back()["id"].get<long long>() + 1;
    book.rows.push_back({{"id", id}, {"montantgdes", 0.0}, {"montantus", 0.0}});
    response.body = {{"saved", true}, {"record_id", id}};
    return response;
  }
  const long long id = static_cast<long long>(numberOf(params, "record_id"));
  auto safe = std::find_if(book.rows.begin(), book.rows.end(),
                           [&](const Json& row) { return row["id"].get<long long>() == id; });
  if (safe == book.rows.end()) return failure(409, "Ce coffre n’existe plus.");
  const double gdes = numberOf(params, "base");
  const double usd = numberOf(params, "usd");
  if (!(gdes + usd > 0)) return failure(422, "Saisissez un montant.");
  const bool deposit = operation == "deposit";
  // Each currency must cover its own part; nothing is converted between them. The 0.001 absorbs
  // floating-point residue, so a safe can be emptied exactly, and cents() then rounds that residue
  // away.
  if (!deposit && (gdes > numberOf(*safe, "montantgdes") + 0.001 || usd > numberOf(*safe, "montantus") + 0.001))
    return failure(422, "Le coffre ne contient pas ce montant.");
  (*safe)["montantgdes"] = cents(numberOf(*safe, "montantgdes") + (deposit ? gdes : -gdes));
  (*safe)["montantus"] = cents(numberOf(*safe, "montantus") + (deposit ? usd : -usd));
  Json move = {{"montantgdes", gdes}, {"montantus", usd}, {"transaction", deposit ? 1 : 2}, {"agent_name", "Démo"},
               {"details", params.value("note", "")}, {"datemodi", now()}};
  const long long registerId = static_cast<long long>(numberOf(params, "cash_register_id"));
  // A missing register id reads as 0 and matches no entry, so the movement simply has no register
  // name.
  for (const Json& r : registers())
    if (static_cast<long long>(numberOf(r, "id")) == registerId) move["cash_register_name"] = r["name"];
  Json& moves = book.moves[id];
  moves.insert(moves.begin(), std::move(move));
  response.body = {{"saved", true}, {"record_id", id}};
  return response;
}

}  // namespace demo

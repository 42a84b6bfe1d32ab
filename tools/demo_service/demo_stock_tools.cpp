/*
 * Serves the list, lookup and save actions from one in-memory book per company. answer() finds the
 * book, lets seed() fill it on the first request, then routes by action and kind: reads build
 * fresh rows and mostly cut them in page(), while saves go through the book's table of request
 * keys. Losses and cash entries share an id counter and a revision scheme, in which a change to a
 * stored entry must name its current revision. The catalogue is const throughout, so a confirmed
 * loss leaves the product's quantity as it was.
 */
#include "tools/demo_service/demo_stock_tools.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <vector>

#include <QString>

namespace demo::stock_tools {
namespace {

// Gourdes per dollar. cashList converts with this constant, not with the copy cashRow puts in each
// row, so 5 dollars count as 662.5 gourdes.
constexpr double kRate = 132.5;
constexpr int kLookupPage = 50;
// An exclusive limit: a tracked product with 11 left is listed as low, one with 12 is not.
constexpr int kLowLimit = 12;

// Non-string values come back as their JSON text, so a record_id or revision sent as 7 or as "7"
// compares the same. Missing and null both give an empty string.
std::string text(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Form fields may send numbers as strings. A missing or unreadable value gives 0, which the save
// operations then refuse as an empty quantity or amount. Parsing follows the C locale, so "2.5" is
// read and "2,5" gives 0.
double number(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end()) return 0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    bool ok = false;
    const double v = QString::fromStdString(it->get<std::string>()).toDouble(&ok);
    return ok ? v : 0;
  }
  return 0;
}

long offsetOf(const Json& params) { return std::max(0L, static_cast<long>(number(params, "offset"))); }

// Folds case but keeps accents: "É" matches "é", not "e". Both sides of a search must pass through
// here.
std::string folded(const std::string& value) { return QString::fromStdString(value).toCaseFolded().toStdString(); }

std::string now(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // Room for the short formats used here, of 10 and 8 characters. A format that overflows makes
  // strftime leave the content undefined, so a longer one needs a larger buffer.
  char buffer[32];
  std::strftime(buffer, sizeof buffer, format, &local);
  return buffer;
}

// One company's drafts, operations and cash adjustments.
struct Book {
  // Set at the first request, so sample entries that were deleted do not come back.
  bool seeded = false;
  std::vector<Json> losses;  // each with "status" "draft" or "confirmed"
  std::vector<Json> cash;
  std::map<std::string, Response> done;  // request key -> first answer
  // Shared by losses and cash. With three or more products, seeding gives 700 to 702 to losses and
  // 703 and 704 to cash, and the first saved entry gets 705.
  int next = 700;
};

std::map<std::string, Book>& books() {
  static std::map<std::string, Book> all;
  return all;
}

// Compares ids as JSON text, so 12 and "12" find the same numeric id. The result points into the
// catalogue and is null when nothing matches.
const Json* productOf(const Json& catalogue, const Json& id) {
  const std::string wanted = id.is_string() ? id.get<std::string>() : id.dump();
  for (const Json& p : catalogue) {
    if (p["id"].dump() == wanted) return &p;
  }
  return nullptr;
}

Json actionsFor(const std::string& status) {
  return status == "confirmed" ? Json::array({"reopen"}) : Json::array({"edit", "confirm", "delete"});
}

// A loss row as the list gives it.
Json lossRow(const Json& stored) {
  Json row = stored;
  row["actions"] = actionsFor(stored["status"].get<std::string>());
  return row;
}

// The direction lives in "pertesurplus" alone (1 for surplus), the amounts being stored as given,
// whereas lossValues marks a surplus by its sign.
Json cashRow(int id, int revision, bool surplus, double base, double usd, const std::string& note, const std::string& date) {
  return {{"id", id},
          {"revision", revision},
          {"agent_name", "Démo Tavrino"},
          {"actions", Json::array({"edit", "delete"})},
          {"values",
           {{"pertesurplus", surplus ? 1 : 0},
            {"gourdes", base},
            {"dollar", usd},
            {"taux", kRate},
            {"note", note},
            {"agent", "demo"},
            {"dateperte", date}}}};
}

// Quantities are stored both in the chosen unit and in base units, and the price is per base unit.
// Two of a unit with factor 12 at price 50 give qtmesure 2, quantite 24 and couttotal 1200. A
// surplus turns the two quantities negative but leaves the cost positive. Without a unit the
// factor is 1 and "mesure" is 0.
Json lossValues(const Json& product, const Json& unit, double quantity, bool surplus, const std::string& note) {
  const double factor = unit.is_object() ? unit.value("factor", 1.0) : 1.0;
  const double base = std::fabs(quantity) * factor;
  const double price = product.value("price", 0.0);
  return {{"codeproduit", product["id"]},
          {"mesure", unit.is_object() ? unit["id"] : Json(0)},
          {"qtmesure", surplus ? -std::fabs(quantity) : std::fabs(quantity)},
          {"quantite", surplus ? -base : base},
          {"prix", price},
          {"couttotal", price * base},
          {"raison", note}};
}

void seed(Book& book, const Json& catalogue) {
  if (book.seeded) return;
  book.seeded = true;
  const std::string today = now("%Y-%m-%d");
  for (std::size_t i = 0; i < 3 && i < catalogue.size(); ++i) {
    // Spreads the samples over the catalogue: 20 products give indexes 0, 7 and 14. The modulo
    // keeps small catalogues in range, at the price of repeats.
    const Json& p = catalogue[i * 7 % catalogue.size()];
    const Json& unit = p["units"].empty() ? Json() : p["units"][0];
    const bool confirmed = i == 2;
    book.losses.push_back({{"id", book.next++},
                           {"revision", 1},
                           {"status", confirmed ? "confirmed" : "draft"},
                           {"title", p["name"]},
                           {"unit_name", unit.is_object() ? unit["name"] : Json("pièce")},
                           {"values", lossValues(p, unit, static_cast<double>(i + 1), i == 1,
                                                 i == 0 ? "Sac déchiré" : "Inventaire du soir")}});
  }
  book.cash.push_back(cashRow(book.next++, 1, false, 250, 0, "Erreur de rendu", today + " 10:42:00"));
  book.cash.push_back(cashRow(book.next++, 1, true, 0, 5, "Billet trouvé", today + " 16:05:00"));
}

// A page of rows from `offset`.
Response page(std::vector<Json> rows, const Json& params, int size) {
  // With 23 rows, a size of 10 and offset 20, the page holds 3 rows and "more" is false. An offset
  // past the end gives an empty page, not a failure.
  const long offset = offsetOf(params);
  Response response;
  Json list = Json::array();
  for (long i = offset; i < static_cast<long>(rows.size()) && i < offset + size; ++i) list.push_back(rows[i]);
  response.body = {{"rows", list},
                   {"more", offset + size < static_cast<long>(rows.size())},
                   {"can_write", true},
                   {"currency", "HTG"}};
  return response;
}

Response lowList(const Json& catalogue, const Json& params) {
  std::vector<Json> rows;
  for (const Json& p : catalogue) {
    if (!p.value("tracked", false) || p.value("quantity", 0) >= kLowLimit) continue;
    rows.push_back({{"group", "product"},
                    {"category", p["category"]},
                    {"name", p["name"]},
                    {"quantity", p["quantity"]},
                    {"quantity_label", std::to_string(p.value("quantity", 0)) + " " + p.value("unit", "pièce")},
                    {"limit", kLowLimit},
                    {"unit_name", p.value("unit", "pièce")}});
  }
  // Added after the products, so on a long list they come on the last pages.
  const std::vector<std::pair<const char*, int>> materials = {{"Balance électronique", 0}, {"Chariot", 1}, {"Étiqueteuse", 0}};
  for (const auto& [name, quantity] : materials) {
    rows.push_back({{"group", "material"}, {"category", quantity ? "Manutention" : ""}, {"name", name},
                    {"quantity", quantity}, {"limit", 2}, {"unit_name", "Unité"}});
  }
  return page(std::move(rows), params, 100);
}

Response lossList(Book& book, const Json& params) {
  // A status other than "confirmed", or none, lists the drafts.
  const std::string status = text(params, "status") == "confirmed" ? "confirmed" : "draft";
  std::vector<Json> rows;
  for (auto it = book.losses.rbegin(); it != book.losses.rend(); ++it) {
    if ((*it)["status"] == status) rows.push_back(lossRow(*it));
  }
  return page(std::move(rows), params, 10);
}

Response cashList(Book& book, const Json& params) {
  const std::string date = text(params, "date");
  std::vector<Json> rows;
  double loss = 0, surplus = 0;
  for (auto it = book.cash.rbegin(); it != book.cash.rend(); ++it) {
    const Json& v = (*it)["values"];
    // A prefix match, because the stored value is a date followed by a time. An empty date keeps
    // every entry.
    if (!date.empty() && v["dateperte"].get<std::string>().rfind(date, 0) != 0) continue;
    const double amount = v["gourdes"].get<double>() + v["dollar"].get<double>() * kRate;
    (v["pertesurplus"] == 1 ? surplus : loss) += amount;
    rows.push_back(*it);
  }
  // rows is copied here, not moved, because its size is read below for "total_count". The summary
  // and the count cover the whole filtered list, not just this page.
  Response response = page(rows, params, 10);
  response.body["summary"] = {{"loss", loss}, {"surplus", surplus}, {"net", surplus - loss}};
  response.body["total_count"] = rows.size();
  return response;
}

Response lookup(const Json& catalogue, const Json& params) {
  Response response;
  // An unknown product gives an empty unit list rather than a refusal.
  if (text(params, "entity") == "unit") {
    const Json* product = productOf(catalogue, params.value("product_id", Json()));
    Json rows = Json::array();
    if (product) {
      for (const Json& u : (*product)["units"]) rows.push_back({{"id", u["id"]}, {"name", u["name"]}});
    }
    response.body = {{"rows", rows}, {"more", false}};
    return response;
  }
  const std::string search = folded(text(params, "search"));
  std::vector<Json> rows;
  for (const Json& p : catalogue) {
    const std::string haystack = folded(p.value("name", "") + " " + p.value("code", ""));
    if (search.empty() || haystack.find(search) != std::string::npos)
      rows.push_back({{"id", p["id"]}, {"name", p["name"]}, {"code", p["code"]}});
  }
  Response listed = page(std::move(rows), params, kLookupPage);
  response.body = {{"rows", listed.body["rows"]}, {"more", listed.body["more"]}};
  return response;
}

// The stored entry of a change's row, checked against its revision.
Json* entryOf(std::vector<Json>& list, const Json& params, Response& refusal) {
  const std::string id = text(params, "record_id");
  for (Json& entry : list) {
    if (entry["id"].dump() != id) continue;
    // Guards against overwriting someone else's change: a client holding revision 1 of an entry
    // now at 2 gets 409, while a vanished entry gets 422. The returned pointer goes into the
    // vector, so it must not be used after a push_back or erase.
    if (entry["revision"].dump() != text(params, "revision")) {
      refusal = failure(409, "Cette opération a changé entre-temps. Actualisez la liste.");
      return nullptr;
    }
    return &entry;
  }
  refusal = failure(422, "Cette opération n’existe plus.");
  return nullptr;
}

Response saveLoss(Book& book, const Json& catalogue, const Json& params) {
  const std::string operation = text(params, "operation");
  const bool surplus = text(params, "direction") == "surplus";
  const double quantity = number(params, "quantity");
  const std::string note = text(params, "note");
  Response response;
  response.body = {{"saved", true}};
  // A draft without record_id creates an entry; other requests must name a stored one. A null
  // record_id counts as present, and entryOf then refuses it.
  if (operation == "draft" && !params.contains("record_id")) {
    const Json* product = productOf(catalogue, params.value("product_id", Json()));
    if (!product) return failure(422, "Choisissez un produit.");
    // Written as a negation so that NaN, which string parsing can yield, is refused too.
    if (!(quantity > 0)) return failure(422, "Saisissez une quantité supérieure à zéro.");
    Json unit;
    for (const Json& u : (*product)["units"]) {
      if (u["id"].dump() == text(params, "unit_id")) unit = u;
    }
    book.losses.push_back({{"id", book.next},
                           {"revision", 1},
                           {"status", "draft"},
                           {"title", (*product)["name"]},
                           {"unit_name", unit.is_object() ? unit["name"] : Json("Unite")},
                           {"values", lossValues(*product, unit, quantity, surplus, note)}});
    // The counter moves only now, so the id returned equals the one stored above.
    response.body["record_id"] = book.next++;
    return response;
  }
  Json* entry = entryOf(book.losses, params, response);
  if (!entry) return response;
  Json& e = *entry;
  if (operation == "delete") {
    // Finds the entry by value, which is enough because ids are unique within the book. The erase
    // invalidates e, hence the immediate return.
    book.losses.erase(std::find(book.losses.begin(), book.losses.end(), e));
    return response;
  }
  if (operation == "draft") {
    if (!(quantity > 0)) return failure(422, "Saisissez une quantité supérieure à zéro.");
    // The product comes from the stored entry, so an edit cannot switch a draft to another
    // product.
    const Json* product = productOf(catalogue, e["values"]["codeproduit"]);
    Json unit;
    if (product) {
      for (const Json& u : (*product)["units"]) {
        if (u["id"].dump() == text(params, "unit_id")) unit = u;
      }
      e["values"] = lossValues(*product, unit, quantity, surplus, note);
      e["unit_name"] = unit.is_object() ? unit["name"] : Json("Unite");
    }
  } else if (operation == "confirm") {
    e["status"] = "confirmed";
    e["values"]["raison"] = note;
  } else if (operation == "reopen") {
    e["status"] = "draft";
  } else {
    return failure(400, "Opération inconnue.");
  }
  // Makes entryOf refuse clients that still hold the previous revision.
  e["revision"] = e["revision"].get<int>() + 1;
  response.body["record_id"] = e["id"];
  return response;
}

Response saveCash(Book& book, const Json& params) {
  const std::string operation = text(params, "operation");
  Response response;
  response.body = {{"saved", true}};
  const double base = number(params, "base"), usd = number(params, "usd");
  // Gourdes and dollars are added unconverted, since the test is just for a sum above zero. It
  // runs before the entry is looked up, and a deletion needs no amount.
  if (operation != "delete" && !(base + usd > 0)) return failure(422, "Saisissez un montant.");
  const bool surplus = text(params, "direction") == "surplus";
  if (operation == "save") {
    const std::string date = text(params, "date").empty() ? now("%Y-%m-%d") : text(params, "date");
    book.cash.push_back(cashRow(book.next, 1, surplus, base, usd, text(params, "note"), date + " " + now("%H:%M:%S")));
    response.body["record_id"] = book.next++;
    return response;
  }
  Json* entry = entryOf(book.cash, params, response);
  if (!entry) return response;
  if (operation == "delete") {
    book.cash.erase(std::find(book.cash.begin(), book.cash.end(), *entry));
    return response;
  }
  if (operation != "edit") return failure(400, "Opération inconnue.");
  Json& e = *entry;
  const std::string when = e["values"]["dateperte"].get<std::string>();
  // Rebuilds the row with the new date and the original time: position 10 is where the time
  // begins, with its leading space. The min keeps substr from throwing on a shorter text.
  e = cashRow(e["id"].get<int>(), e["revision"].get<int>() + 1, surplus, base, usd, text(params, "note"),
              text(params, "date") + when.substr(std::min<std::size_t>(when.size(), 10)));
  response.body["record_id"] = e["id"];
  return response;
}

}  // namespace

// answer() relies on this check having passed: it treats a list kind other than "low" and "loss",
// or a save kind other than "loss", as cash.
bool handles(const std::string& action, const Json& params) {
  const std::string kind = text(params, "kind");
  if (action == "tools_list") return kind == "low" || kind == "loss" || kind == "cashloss";
  if (action == "tools_lookup") return kind == "loss";
  if (action == "tools_save") return kind == "loss" || kind == "cashloss";
  return false;
}

Response answer(const std::string& action, const std::string& company, const Json& catalogue, const Json& params) {
  Book& book = books()[company];
  seed(book, catalogue);
  const std::string kind = text(params, "kind");
  if (action == "tools_lookup") return lookup(catalogue, params);
  if (action == "tools_list") {
    if (kind == "low") return lowList(catalogue, params);
    return kind == "loss" ? lossList(book, params) : cashList(book, params);
  }
  const std::string key = text(params, "request_key");
  if (key.empty()) return failure(400, "Clé de requête manquante.");
  if (auto done = book.done.find(key); done != book.done.end()) return done->second;
  Response response = kind == "loss" ? saveLoss(book, catalogue, params) : saveCash(book, params);
  // Refusals are kept as well, so a corrected form must come with a new key.
  book.done[key] = response;
  return response;
}

}  // namespace demo::stock_tools

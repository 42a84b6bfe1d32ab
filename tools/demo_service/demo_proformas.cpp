/*
 * Keeps a book of priced quotes for each company and answers list, detail, save, mail and convert
 * requests on it. answer first calls book, which fills in the company's quotes on first use; these
 * and the saved quotes both go through priced, which takes names and totals from the catalogue and
 * clients handed in with the call. A save raises the quote's revision, and an update, mail or
 * conversion must send the current one or is refused with 409. Record, line and sale counters are
 * shared between companies, while session numbers run per company.
 */
#include "tools/demo_service/demo_proformas.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>

namespace demo {
namespace {

// Start of the newer session numbers: the tenth starting quote takes this plus 42, and the first
// saved quote of a company this plus 43.
constexpr long long kNewNumbers = 500000000000LL;
constexpr std::size_t kPage = 20;
// Base currency per dollar, used by priced when a unit has a price in only one of the two.
constexpr double kRate = 132.5;

// Whole floats lose their fraction, so 12, 12.0 and "12" all give 12. Ids and revisions are
// compared through this text, whichever JSON type the sender used.
std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  if (value.is_number_float() && value.get<double>() == std::floor(value.get<double>()))
    return std::to_string(static_cast<long long>(value.get<double>()));
  return value.dump();
}

// Anything that is neither a number nor text starting with one counts as 0.
double numberOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  try {
    return value.is_string() ? std::stod(value.get<std::string>()) : 0.0;
  } catch (...) {
    return 0.0;
  }
}

// The pointer leads into the list passed in, so it is valid only while that list lives unchanged.
// A list that is not an array gives null, like an id that is not found.
const Json* findId(const Json& list, const Json& id) {
  if (!list.is_array()) return nullptr;
  for (const Json& item : list)
    if (textOf(item.value("id", Json())) == textOf(id)) return &item;
  return nullptr;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

Json row(const Json& record) {
  return {{"id", record["record_id"]},     {"session", record["session"]}, {"client_name", record["client_name"]},
          {"total", record["total"]},      {"currency", record["currency"]}, {"created_at", record["created_at"]}};
}

}  // namespace

bool ProformaBook::handles(const std::string& action) {
  return action == "proforma_save" || action == "proforma_list" || action == "proforma_detail" ||
         action == "proforma_mail" || action == "proforma_convert";
}

// Names, units and prices from the catalogue; totals and the client's name.
Json ProformaBook::priced(const Json& products, const Json& clients, Json record) {
  const bool usd = record.value("currency", std::string("base")) == "usd";
  double subtotal = 0, discounts = 0;
  Json lines = Json::array();
  for (Json line : record.value("lines", Json::array())) {
    const Json* product = findId(products, line.value("product_id", Json()));
    // Const access does not add missing keys, so the catalogue's products must carry "units" and
    // "name".
    const Json* unit = product ? findId((*product)["units"], line.value("unit_id", Json())) : nullptr;
    line["name"] = product ? (*product)["name"] : Json("Article");
    line["unit"] = unit ? (*unit)["name"] : Json("Unité");
    double price = line.contains("price") ? numberOf(line["price"]) : 0;
    // A price sent by the screen stands only when the unit is not in the catalogue. At 132.5, a
    // unit priced 265 in base and without a dollar price costs 2 in dollars, and one priced only
    // at 2 dollars costs 265 in base.
    if (unit) {
      const double base = numberOf(unit->value("price", Json(0))), dollars = numberOf(unit->value("usd", Json(0)));
      price = usd ? (dollars > 0 ? dollars : base / kRate) : (base > 0 ? base : dollars * kRate);
    }
    line["price"] = std::round(price * 100) / 100;
    // A line that already has an id keeps it when the quote is saved again; only a missing or zero
    // id draws a new one.
    if (numberOf(line.value("line_id", Json(0))) == 0) line["line_id"] = nextLine_++;
    line.erase("discount_type");
    subtotal += numberOf(line["price"]) * numberOf(line.value("quantity", Json(1)));
    discounts += numberOf(line.value("discount", Json(0)));
    lines.push_back(std::move(line));
  }
  record["lines"] = lines;
  const double global = numberOf(record.value("discount", Json(0)));
  record["discount"] = global + discounts;
  record["subtotal"] = subtotal;
  record["total"] = std::max(0.0, subtotal - discounts - global);
  const Json* client = findId(clients, record.value("client_id", Json(0)));
  record["client_name"] = client ? Json(textOf((*client)["prenom"]) + " " + textOf((*client)["nom"])) : Json("Client comptoir");
  record["client_phone"] = client ? client->value("telephone", Json("")) : Json("");
  record.erase("discount_type");
  // These belong to the request, not to the quote, and would otherwise be stored and answered with
  // it.
  record.erase("request_key");
  record.erase("offline_expected");
  return record;
}

// The catalogue and clients matter only on a company's first call; afterwards the stored quotes
// are returned as they are. The result is a reference, so what answer writes through it stays in
// the book.
Json& ProformaBook::book(const std::string& company, const Json& products, const Json& clients) {
  auto found = books_.find(company);
  if (found != books_.end()) return found->second;
  Json records = Json::object();
  // Nine older quotes numbered 1 to 9, then one of the newer numbering.
  for (int n = 1; n <= 10; ++n) {
    Json lines = Json::array();
    // Quote 2 gets 1 + 2 % 3 = 3 lines; with 8 products its second line (k = 1) takes product (6 +
    // 5) % 8 = 3 in quantity 1 + 3 % 4 = 4. The check for an empty catalogue also keeps the modulo
    // from dividing by zero.
    for (int k = 0; k < 1 + n % 3 && products.is_array() && !products.empty(); ++k) {
      const Json& p = products[static_cast<std::size_t>((n * 3 + k * 5) % static_cast<int>(products.size()))];
      if (!p["units"].is_array() || p["units"].empty()) continue;
      lines.push_back({{"product_id", p["id"]}, {"unit_id", p["units"][0]["id"]}, {"quantity", 1.0 + (n + k) % 4},
                       {"discount", 0.0}});
    }
    Json record = {{"record_id", n},
                   {"revision", "1"},
                   {"session", n == 10 ? Json(kNewNumbers + 42) : Json(n)},
                   {"lines", lines},
                   {"currency", "base"},
                   {"client_id", n % 4 == 0 ? 0 : n * 7},
                   {"discount", n % 5 == 0 ? 50.0 : 0.0},
                   {"created_at", QDateTime(QDate(2026, 12, n + 5), QTime(9, 30)).toString(Qt::ISODate).toStdString()}};
    records[std::to_string(n)] = priced(products, clients, record);
  }
  // The tenth quote holds 42, so saving goes on from 43.
  nextSession_[company] = kNewNumbers + 43;
  return books_[company] = records;
}

Response ProformaBook::answer(const std::string& action, const std::string& company, const Json& products,
                              const Json& clients, const Json& params) {
  Json& records = book(company, products, clients);
  Response response;
  const std::string id = textOf(params.value("record_id", Json(0)));
  if (action == "proforma_list") {
    // Newest first.
    std::vector<Json> all;
    for (auto it = records.begin(); it != records.end(); ++it) all.push_back(it.value());
    // The records are keyed by text, which would put 10 before 2, so ids are compared as numbers.
    std::sort(all.begin(), all.end(), [](const Json& a, const Json& b) {
      return numberOf(a["record_id"]) > numberOf(b["record_id"]);
    });
    const std::string search = lower(textOf(params.value("search", Json(""))));
    const std::string exact = textOf(params.value("exact_session", Json("")));
    std::vector<Json> matching;
    for (const Json& r : all) {
      const std::string hay = lower(textOf(r["session"]) + " " + textOf(r["client_name"]));
      // An empty search is found in any text and so keeps the quote. A search for 42 matches part
      // of a longer number, whereas exact_session must equal the whole one.
      if (hay.find(search) == std::string::npos) continue;
      if (!exact.empty() && textOf(r["session"]) != exact) continue;
      matching.push_back(row(r));
    }
    const std::size_t offset = static_cast<std::size_t>(std::max(0.0, numberOf(params.value("offset", Json(0)))));
    Json rows = Json::array();
    for (std::size_t i = offset; i < matching.size() && rows.size() < kPage; ++i) rows.push_back(matching[i]);
    // With 45 matches and offset 20, the page holds 20 rows, "more" is true since 40 is below 45,
    // and next_offset is 40.
    response.body = {{"rows", rows}, {"more", offset + kPage < matching.size()}, {"next_offset", offset + rows.size()}};
    return response;
  }
  if (action == "proforma_save") {
    const std::string key = textOf(params.value("request_key", Json("")));
    // A resent save gets its first answer back instead of making a second quote. Refusals return
    // before the answer is stored, so the same key may be sent again after a correction.
    if (!key.empty() && done_.count(company + "|" + key)) return done_[company + "|" + key];
    Json record = params;
    record.erase("id");
    // An id the book does not know makes a new quote, just like 0.
    if (id == "0" || !records.contains(id)) {
      const int made = nextId_++;
      record["record_id"] = made;
      record["session"] = nextSession_[company]++;
      record["created_at"] = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();
    } else {
      const Json& old = records[id];
      if (textOf(params.value("revision", Json(""))) != textOf(old["revision"]))
        return failure(409, "Ce proforma a été modifié entre-temps. Rechargez-le.");
      // Number, session and creation time come from the stored quote, whatever the request says
      // about them.
      record["record_id"] = old["record_id"];
      record["session"] = old["session"];
      record["created_at"] = old["created_at"];
    }
    // A new quote has no prior revision and starts at 0 + 1 = 1; one at revision 3 goes to 4.
    const std::string prior = records.contains(textOf(record["record_id"])) ? textOf(records[textOf(record["record_id"])]["revision"]) : "0";
    record["revision"] = std::to_string(std::stoll(prior.empty() ? "0" : prior) + 1);
    record = priced(products, clients, record);
    records[textOf(record["record_id"])] = record;
    response.body = record;
    if (!key.empty()) done_[company + "|" + key] = response;
    return response;
  }
  if (!records.contains(id)) return failure(422, "Proforma introuvable.");
  const Json& record = records[id];
  if (action == "proforma_detail") {
    response.body = record;
  } else if (action == "proforma_mail") {
    const std::string to = textOf(params.value("recipient", Json("")));
    if (to.find('@') == std::string::npos) return failure(422, "Adresse email invalide.");
    if (textOf(params.value("revision", Json(""))) != textOf(record["revision"]))
      return failure(409, "Ce proforma a été modifié entre-temps. Rechargez-le.");
    response.body = {{"ok", true}, {"recipient", to}};
  } else {
    if (textOf(params.value("revision", Json(""))) != textOf(record["revision"]))
      return failure(409, "Ce proforma a été modifié entre-temps. Rechargez-le.");
    // The sale number goes into the answer's copy only; the quote in the book keeps its revision.
    response.body = record;
    response.body["converted_session"] = nextSale_++;
  }
  return response;
}

}  // namespace demo

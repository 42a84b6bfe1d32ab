/*
 * Keeps the stock receipts of each company, from draft to validated, and moves validated
 * quantities into the caller's products. Both reading and writing go through documents, which
 * creates two sample receipts on a company's first use. Writes need a request key, under which a
 * successful answer is kept and repeated. A save creates or rewrites a draft and raises its
 * revision; validate checks that revision, adds the stock and closes the receipt against further
 * saves and validations.
 */
#include "tools/demo_service/demo_receipts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace demo {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A missing key and a null both give an empty string; a number gives its JSON text, so revisions 1
// and "1" compare equal.
std::string textOf(const Json& map, const char* key) {
  auto found = map.find(key);
  if (found == map.end() || found->is_null()) return "";
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// Null and unreadable text count as 0, which is why a missing id, quantity or price can be passed
// in directly.
double numberOf(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    try {
      return std::stod(value.get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}

// 7 gives BR-0007, and numbers above 9999 simply grow longer. The 16 characters hold any int: 3
// for the prefix, at most 11 for the number and the final zero.
std::string numbered(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "BR-%04d", n);
  return text;
}

Json row(const Json& document) {
  return {{"id", document["record_id"]},
          {"numero", document["number"]},
          {"fournisseur", document["fournisseur"]},
          {"statut", document["status"]}};
}

// The lines as the service keeps them: the product's name and unit beside
// what the screen sent.
Json keptLines(const Json& sent, const Json& products) {
  Json lines = Json::array();
  for (const Json& line : sent) {
    // The copy keeps the fields as sent, including unit_factor, which validate reads later. A line
    // whose product is not in the catalogue stays without the catalogue's name and unit.
    Json kept = line;
    for (const Json& p : products) {
      if (numberOf(p["id"]) != numberOf(line.value("product_id", Json()))) continue;
      kept["name"] = p.value("name", "");
      for (const Json& u : p.value("units", Json::array()))
        if (numberOf(u["id"]) == numberOf(line.value("unit_id", Json()))) kept["unit"] = u.value("name", "");
    }
    lines.push_back(kept);
  }
  return lines;
}

}  // namespace

// One book serves the whole process, so callers see each other's receipts and request keys.
ReceiptBook& ReceiptBook::shared() {
  static ReceiptBook book;
  return book;
}

// Returns the stored array itself, so save and validate change the book through it. The catalogue
// is used only when the samples are made.
Json& ReceiptBook::documents(const std::string& company, const Json& products) {
  auto found = documents_.find(company);
  if (found != documents_.end()) return found->second;
  // Two deliveries from the start: one validated, one draft.
  Json made = Json::array();
  const char* suppliers[] = {"Moulin du Nord", "Distribution Caraïbes"};
  for (int n = 1; n <= 2; ++n) {
    Json lines = Json::array();
    // Services and products without units are passed over, and a receipt takes the first two that
    // remain. A catalogue with none leaves the sample receipts without lines.
    for (std::size_t i = 0; i < products.size() && lines.size() < 2; ++i) {
      const Json& p = products[i];
      if (p.value("service", false) || !p.contains("units") || p["units"].empty()) continue;
      const Json& u = p["units"][0];
      // Receipt 1 is validated with 6 of each product at 90, receipt 2 a draft with 12 at 180.
      // Making receipt 1 leaves the products' quantities alone; only validate raises them.
      lines.push_back({{"product_id", p["id"]}, {"revision", p.value("revision", Json())}, {"name", p["name"]},
                       {"unit_id", u["id"]},    {"unit", u["name"]}, {"unit_factor", u["factor"]},
                       {"quantity", 6.0 * n},   {"buy_price", 90.0 * n}, {"buy_usd", 0.0}});
    }
    made.push_back({{"record_id", n},       {"number", numbered(n)},     {"status", n == 1 ? 1 : 0},
                    {"revision", "1"},      {"fournisseur", suppliers[n - 1]}, {"date", "2026-03-0" + std::to_string(n)},
                    {"lot", "L" + std::to_string(40 + n)}, {"order", "CMD-" + std::to_string(700 + n)},
                    {"location", "Réserve"}, {"comment", ""},           {"lines", lines}});
  }
  // Numbers 1 and 2 are taken by the samples, so the first saved receipt becomes BR-0003.
  next_[company] = 3;
  return documents_.emplace(company, std::move(made)).first->second;
}

// List and detail change nothing and need no key. Whatever action is neither of them nor a save is
// treated as a validation.
Response ReceiptBook::answer(const std::string& company, const std::string& action, Json& products,
                             const Json& params) {
  if (action == "stock_receipts") return list(company, products, params);
  if (action == "stock_receipt_detail") return detail(company, products, params);
  const std::string key = textOf(params, "request_key");
  if (key.empty()) return failure(400, "Clé de requête manquante.");
  // The key counts within its company only. Without this lookup, a resent save of a new receipt
  // would add a second draft, and a resent validation would be refused with 409 although the first
  // had succeeded.
  auto done = done_.find(company + "|" + key);
  if (done != done_.end()) return done->second;
  Response response = action == "stock_receipt_save" ? save(company, products, params)
                                                     : validate(company, products, params);
  // Only what was applied is kept: a refusal may be corrected and sent again.
  if (response.status == 200) done_[company + "|" + key] = response;
  return response;
}

Response ReceiptBook::list(const std::string& company, const Json& products, const Json& params) {
  const Json& all = documents(company, products);
  const std::string search = lower(textOf(params, "search"));
  // Negative or unreadable offsets start at the first receipt; one past the end gives an empty
  // page.
  const std::size_t offset = static_cast<std::size_t>(std::max(0.0, numberOf(params.value("offset", Json(0)))));
  Json found = Json::array();
  // Newest first.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const std::string haystack = lower(textOf(*it, "number") + " " + textOf(*it, "fournisseur"));
    if (search.empty() || haystack.find(search) != std::string::npos) found.push_back(row(*it));
  }
  Json page = Json::array();
  for (std::size_t i = offset; i < found.size() && page.size() < 20; ++i) page.push_back(found[i]);
  Response response;
  // With 45 matches and offset 40, the page holds 5 receipts and "more" is false, since 45 is not
  // below 45.
  response.body = {{"receipts", page}, {"more", offset + page.size() < found.size()}};
  return response;
}

Response ReceiptBook::detail(const std::string& company, const Json& products, const Json& params) {
  // Ids are compared as numbers, so 2 and "2" open the same receipt.
  for (const Json& d : documents(company, products))
    if (numberOf(d["record_id"]) == numberOf(params.value("record_id", Json()))) {
      Response response;
      response.body = d;
      return response;
    }
  return failure(422, "Réception introuvable.");
}

Response ReceiptBook::save(const std::string& company, const Json& products, const Json& params) {
  Json& all = documents(company, products);
  const Json lines = params.value("lines", Json::array());
  if (!lines.is_array() || lines.empty()) return failure(422, "Ajoutez au moins un article.");
  // The lines are checked before anything is written, so a refusal here leaves the receipt as it
  // was.
  for (const Json& line : lines) {
    const double quantity = numberOf(line.value("quantity", Json()));
    // Written as a negation so that a quantity that is not a number is refused too; "quantity <=
    // 0" would let it through. A price of 0 is accepted.
    if (!(quantity > 0) || numberOf(line.value("buy_price", Json())) < 0 || numberOf(line.value("buy_usd", Json())) < 0)
      return failure(422, "Vérifiez les quantités et les prix d’achat.");
  }
  Json* document = nullptr;
  const double id = numberOf(params.value("record_id", Json(0)));
  // An id of 0 or none makes a new receipt. An unknown one is refused, and so is a validated
  // receipt, whose quantities are already in stock.
  if (id > 0) {
    for (Json& d : all)
      if (numberOf(d["record_id"]) == id) document = &d;
    if (!document) return failure(422, "Réception introuvable.");
    if (numberOf((*document)["status"]) == 1) return failure(409, "Cette réception est déjà validée.");
    if (textOf(*document, "revision") != textOf(params, "revision"))
      return failure(409, "Cette réception a été modifiée entre-temps. Rouvrez-la.");
  } else {
    const int n = next_[company]++;
    // Starts at revision "0" because the common path below adds one, so a new receipt is answered
    // with revision "1".
    all.push_back({{"record_id", n}, {"number", numbered(n)}, {"status", 0}, {"revision", "0"}});
    // Taken only after push_back, which may move the array's elements and leave earlier pointers
    // dangling.
    document = &all.back();
  }
  // A field missing from the request is stored as empty text rather than keeping its former value,
  // so the screen must send them all.
  for (const char* key : {"fournisseur", "date", "lot", "order", "location", "comment"})
    (*document)[key] = textOf(params, key);
  (*document)["lines"] = keptLines(lines, products);
  (*document)["revision"] = std::to_string(std::stoi(textOf(*document, "revision")) + 1);
  Response response;
  response.body = *document;
  return response;
}

// The products are changed in place, so the caller's catalogue shows the new stock at once. The
// refusals come before the first change, so a refused validation adds nothing.
Response ReceiptBook::validate(const std::string& company, Json& products, const Json& params) {
  Json& all = documents(company, products);
  const double id = numberOf(params.value("record_id", Json(0)));
  for (Json& d : all) {
    if (numberOf(d["record_id"]) != id) continue;
    if (numberOf(d["status"]) == 1) return failure(409, "Cette réception est déjà validée.");
    if (textOf(d, "revision") != textOf(params, "revision"))
      return failure(409, "Cette réception a été modifiée entre-temps. Rouvrez-la.");
    for (const Json& line : d["lines"])
      for (Json& p : products)
        if (numberOf(p["id"]) == numberOf(line.value("product_id", Json()))) {
          // Stock is counted in the smallest unit: 3 cartons with a factor of 12 add 36. A
          // missing, zero or negative factor counts as 1.
          const double factor = numberOf(line.value("unit_factor", Json(1)));
          const double added = numberOf(line.value("quantity", Json())) * (factor > 0 ? factor : 1);
          p["quantity"] = numberOf(p.value("quantity", Json(0))) + added;
          // Any change of text makes the product's revision differ from the one read before the
          // delivery: "7" becomes "7+".
          p["revision"] = textOf(p, "revision") + "+";
        }
    // From here on save and validate refuse this receipt, so its quantities are added once.
    d["status"] = 1;
    d["revision"] = std::to_string(std::stoi(textOf(d, "revision")) + 1);
    Response response;
    response.body = d;
    return response;
  }
  return failure(422, "Réception introuvable.");
}

}  // namespace demo

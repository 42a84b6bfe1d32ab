/*
 * Lists, counts and deletes the products of one company. The product array belongs to the caller
 * and is passed in at each call; the book itself keeps the deleted products and the replies to
 * finished deletions. Listing and counting work on dressed() copies, so the details added for
 * display do not reach the caller's array.
 */
#include "tools/demo_service/demo_stock.h"

#include <QDate>

namespace demo {

namespace {

// Follows the number of deleted products: "stock-demo-0" at first, "stock-demo-1" after one
// deletion.
std::string revisionOf(const std::string& company, const std::map<std::string, Json>& trash) {
  auto it = trash.find(company);
  return "stock-demo-" + std::to_string(it == trash.end() ? 0 : it->second.size());
}

// Accepts 41 or "41" for product 41; any other JSON type is no match.
bool sameId(const Json& wanted, const Json& id) {
  if (wanted.is_number_integer()) return wanted == id;
  return wanted.is_string() && wanted.get<std::string>() == std::to_string(id.get<int>());
}

}  // namespace

bool StockBook::handles(const std::string& action) {
  return action == "stock_list" || action == "stock_summary" || action == "stock_delete";
}

// Expects an action that handles() accepts, since anything else ends in remove(). products is not
// const because remove() erases from it.
Response StockBook::answer(const std::string& action, const std::string& company, Json& products,
                           const Json& params) {
  if (action == "stock_list") return list(company, products, params);
  if (action == "stock_summary") return summary(company, products);
  return remove(company, products, params);
}

Json StockBook::dressed(const Json& product) {
  Json p = product;
  const int id = p["id"].get<int>();
  const std::string category = p.value("category", std::string());
  p["usd"] = p.value("price_usd", 0.0);
  // A service has no stock, so it gets no limit, place or expiry.
  if (p.value("service", false)) return p;
  // A few goods run low; some food and care products expire soon.
  p["limit"] = id % 9 == 0 ? p.value("quantity", 0) + 5 : 5;
  if (id % 4 == 0) p["location"] = "Rayon " + std::to_string(1 + id % 12);
  if (category == "Épicerie" || category == "Boissons" || category == "Pharmacie") {
    const QDate today = QDate::currentDate();
    // Gives -20 to 179 days for a positive id: product 12 expired 16 days ago (204 % 200 - 20),
    // and product 10 has 150 days left.
    const int days = (id * 17) % 200 - 20;
    p["expiration"] = today.addDays(days).toString(Qt::ISODate).toStdString();
    p["alert_days"] = 30;
  }
  if (id % 7 == 0) p["details"] = "Conditionnement : " + p.value("unit", std::string("pièce"));
  if (id % 11 == 0) p["tracked"] = false;
  return p;
}

Response StockBook::list(const std::string& company, const Json& products, const Json& params) {
  Response response;
  // "total" is the size of the whole catalogue, not of the page.
  const Json settings = {{"currency", "HTG"}, {"usd_rate", 132.5}, {"total", products.size()}};
  if (params.value("index_only", false) == true) {
    Json index = Json::object();
    for (const Json& p : products) index[std::to_string(p["id"].get<int>())] = p["revision"];
    response.body = settings;
    response.body["catalog_index"] = index;
    response.body["catalog_revision"] = revisionOf(company, trash_);
    return response;
  }
  Json page = Json::array();
  bool more = false;
  auto ids = params.find("product_ids");
  if (ids != params.end()) {
    if (!ids->is_array() || ids->size() > 250) return failure(422, "250 articles au plus par requête.");
    // The page follows the catalogue's order. The break keeps an id sent twice from giving two
    // entries, and unknown ids are left out.
    for (const Json& p : products)
      for (const Json& wanted : *ids)
        if (sameId(wanted, p["id"])) {
          page.push_back(dressed(p));
          break;
        }
  } else {
    const std::size_t offset = params.value("offset", 0u);
    const std::size_t limit = std::min<std::size_t>(params.value("limit", 250u), 250);
    for (std::size_t i = offset; i < products.size() && i < offset + limit; ++i) page.push_back(dressed(products[i]));
    // With 600 products, offset 250 gives true (500 < 600) and offset 500 gives false.
    more = offset + limit < products.size();
  }
  response.body = settings;
  response.body["products"] = page;
  response.body["more"] = more;
  return response;
}

Response StockBook::summary(const std::string& company, const Json& products) {
  int low = 0;
  for (const Json& p : products) {
    const Json d = dressed(p);
    // Needs the dressed copy, as "limit" is set there; a missing "tracked" means true.
    if (d.value("tracked", true) && !d.value("service", false) &&
        d.value("quantity", 0.0) <= d.value("limit", 0.0))
      ++low;
  }
  Response response;
  auto it = trash_.find(company);
  response.body = {{"counts",
                    {{"products", products.size()},
                     {"low", low},
                     {"trash", it == trash_.end() ? 0 : it->second.size()}}}};
  return response;
}

Response StockBook::remove(const std::string& company, Json& products, const Json& params) {
  const std::string key = params.value("request_key", std::string());
  if (key.empty()) return failure(422, "Clé de requête manquante.");
  // A repeated request gets its first reply instead of a 422 for a product already gone. Failures
  // are not stored, so their key can be used again.
  if (auto done = done_.find(key); done != done_.end()) return done->second;
  auto wanted = params.find("product_id");
  for (auto it = products.begin(); it != products.end(); ++it) {
    if (wanted == params.end() || !sameId(*wanted, (*it)["id"])) continue;
    // The revision is optional; without it the deletion goes ahead unchecked.
    if (params.contains("revision") && params["revision"] != (*it)["revision"])
      return failure(409, "Cet article a changé depuis son affichage. Actualisez la liste.");
    trash_[company].push_back(*it);
    Response response;
    response.body = {{"ok", true}, {"product_id", (*it)["id"]}};
    // Comes after the copy to the trash and the reply, as erasing ends the use of this iterator.
    products.erase(it);
    done_[key] = response;
    return response;
  }
  return failure(422, "Article introuvable.");
}

}  // namespace demo

/*
 * Answers the windows opened on a stock product: editing, stock moves, trash and restore,
 * pictures, movement history and sales. Products and trash are the caller's JSON arrays, changed
 * in place, while the book holds recorded moves and picture lists under "company|product id" and
 * successful answers under their request key. In answer() the reads return first; the writes need
 * a key and replay a stored success. Saving, moving and restoring stamp a new revision on the
 * product, which save() compares before an edit. The sales and the older movements are computed
 * from the product and today's date, so they need no storage.
 */
#include "tools/demo_service/demo_stock_windows.h"

#include <algorithm>

#include <QBuffer>
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QImage>

namespace demo {

namespace {

// Brings ids to one form: 12, 12.0 and "12" all give "12", so clients may send either type. Null
// and other kinds give an empty string, which image() refuses.
std::string idText(const Json& value) {
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (value.is_number()) return std::to_string(static_cast<long long>(value.get<double>()));
  return value.is_string() ? value.get<std::string>() : std::string();
}

// The pointer goes into the array, so it is stale once the array grows or shrinks.
Json* findProduct(Json& list, const Json& id) {
  const std::string wanted = idText(id);
  for (Json& p : list)
    if (idText(p["id"]) == wanted) return &p;
  return nullptr;
}

// For the read actions, which get the catalogue as const. Here p["id"] cannot insert a missing
// key, so each product must have an id.
const Json* findProduct(const Json& list, const Json& id) {
  const std::string wanted = idText(id);
  for (const Json& p : list)
    if (idText(p["id"]) == wanted) return &p;
  return nullptr;
}

// Takes form values sent as numbers or as strings. What cannot be read becomes 0, so a mistyped
// price is saved as 0 rather than refused.
double number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    bool ok = false;
    const double n = QString::fromStdString(value.get<std::string>()).toDouble(&ok);
    return ok ? n : 0.0;
  }
  return 0.0;
}

// Accepts strings alone: a request key or a moved quantity sent as a JSON number counts as
// missing.
std::string textOf(const Json& params, const char* key) {
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm").toStdString(); }

// The drawn picture of a product that has none of its own yet.
std::string picture(int seed) {
  QImage image(160, 120, QImage::Format_RGB32);
  // The colour depends on the seed alone, so a product keeps its picture. Neighbouring ids lie 47
  // degrees of hue apart: 1 gives 47, 2 gives 94, and 8 gives 376, which wraps to 16.
  image.fill(QColor::fromHsv((seed * 47) % 360, 90, 225));
  // Declared before the buffer that writes into it, so that it outlives the buffer.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

}  // namespace

// One book for the whole process, created at first use; the company in the map keys keeps the
// companies' moves and pictures apart.
StockWindowsBook& StockWindowsBook::shared() {
  static StockWindowsBook book;
  return book;
}

bool StockWindowsBook::handles(const std::string& company, const std::string& action, const Json& params) const {
  // Claimed only once image() has made a list for the product. The lookup uses count so that
  // asking does not create that list.
  if (action == "stock_images") {
    auto it = params.find("product_id");
    return it != params.end() && images_.count(company + "|" + idText(*it)) > 0;
  }
  return action == "stock_save" || action == "stock_move" || action == "stock_trash" || action == "stock_restore" ||
         action == "stock_image_save" || action == "stock_image_primary" || action == "stock_image_delete" ||
         action == "stock_movements" || action == "stock_sales";
}

Response StockWindowsBook::answer(const std::string& action, const std::string& company, Json& products, Json& trash,
                                  const Json& params) {
  // Reads change nothing, so they are answered before the request key is asked for.
  if (action == "stock_trash") return trashList(trash, params);
  if (action == "stock_images") return images(company, params);
  if (action == "stock_movements") return movements(company, products, params);
  if (action == "stock_sales") return sales(products, params);
  const std::string key = textOf(params, "request_key");
  if (key.empty()) return failure(422, "Clé de requête manquante.");
  // done_ is searched by key alone, so a key has to be unique across companies and actions.
  if (auto done = done_.find(key); done != done_.end()) return done->second;
  Response response;
  if (action == "stock_save") response = save(products, params);
  else if (action == "stock_move") response = move(company, products, params);
  else if (action == "stock_restore") response = restore(products, trash, params);
  else response = image(company, action, params);
  // Refusals are not kept: the clerk mends and sends again under the key.
  if (response.status == 200) done_[key] = response;
  return response;
}

Response StockWindowsBook::save(Json& products, const Json& params) {
  if (QString::fromStdString(textOf(params, "name")).trimmed().isEmpty()) return failure(422, "Le nom est obligatoire.");
  Json* product = nullptr;
  // A missing, zero or unreadable product_id means a new product.
  const bool created = number(params.value("product_id", Json(0))) == 0;
  if (created) {
    long long top = 0;
    // Starting from 0 gives the first product of an empty catalogue id 1; with ids 3 and 8 the
    // next is 9.
    for (const Json& p : products) top = std::max(top, p["id"].get<long long>());
    products.push_back({{"id", top + 1}, {"quantity", 0}, {"stock", 0}, {"active", true}});
    // Taken after the push_back, which may move the elements and would leave an earlier pointer
    // dangling.
    product = &products.back();
  } else {
    product = findProduct(products, params["product_id"]);
    if (!product) return failure(422, "Article introuvable.");
    // A request without a revision is compared as "", so it is refused for a product that carries
    // a stamp.
    if (params.value("revision", Json("")) != (*product)["revision"])
      return failure(409, "Cet article a changé depuis son affichage. Actualisez la liste.");
  }
  Json& p = *product;
  // These fields are overwritten even when absent from the request, in which case they become
  // empty, so the form must send them all.
  for (const char* key : {"name", "code", "category", "location", "expiration", "details", "added_date", "metadata"})
    p[key] = textOf(params, key);
  p["price"] = number(params.value("price", Json()));
  p["usd"] = number(params.value("usd", Json()));
  // sales() reads the dollar price under this second name, so the two must change together.
  p["price_usd"] = p["usd"];
  p["limit"] = number(params.value("limit", Json()));
  p["alert_days"] = static_cast<int>(number(params.value("alert_days", Json())));
  p["service"] = params.value("service", false);
  // A service has no stock to watch; the low-stock list of the stock tools skips untracked
  // products.
  p["tracked"] = !p["service"].get<bool>();
  Json codes = Json::array();
  for (const Json& c : params.value("codes", Json::array()))
    if (c.is_string() && !c.get<std::string>().empty()) codes.push_back(c);
  p["codes"] = codes;
  Json units = Json::array();
  int next = 1;
  for (Json u : params.value("units", Json::array())) {
    if (!u.is_object()) continue;
    if (number(u.value("id", Json(-1))) < 0) u["id"] = p["id"].get<long long>() * 100 + 50 + next++;
    // Form strings become numbers here because later readers, such as lossValues in the stock
    // tools, fetch the factor with value(), which throws when it meets a string.
    for (const char* key : {"factor", "price", "usd", "limit"}) u[key] = number(u.value(key, Json(0)));
    units.push_back(u);
  }
  // Replaces the whole list: a unit the form leaves out is removed. The quantity of an existing
  // product is not touched here, as that is move()'s work.
  p["units"] = units;
  p["revision"] = "w" + std::to_string(QDateTime::currentMSecsSinceEpoch());
  Response response;
  response.body = {{"ok", true}, {"product_id", p["id"]}, {"revision", p["revision"]}};
  return response;
}

Response StockWindowsBook::move(const std::string& company, Json& products, const Json& params) {
  Json* product = findProduct(products, params.value("product_id", Json()));
  if (!product) return failure(422, "Article introuvable.");
  bool ok = false;
  const double q = QString::fromStdString(textOf(params, "quantity")).toDouble(&ok);
  if (!ok) return failure(422, "Quantité invalide.");
  const std::string kind = textOf(params, "movement");
  const double before = number((*product)["quantity"]);
  // From 10 with a quantity of 4, "in" gives 14 and "set" gives 4; any other movement takes out
  // and gives 6.
  const double after = kind == "in" ? before + q : kind == "set" ? q : before - q;
  // Emptying the stock to exactly 0 is allowed. The same test refuses a negative "set".
  if (after < 0) return failure(422, "Stock insuffisant pour cette sortie.");
  (*product)["quantity"] = after;
  (*product)["stock"] = after;
  (*product)["revision"] = "m" + std::to_string(QDateTime::currentMSecsSinceEpoch());
  const char* type = kind == "in" ? "Entrée" : kind == "set" ? "Inventaire" : "Sortie";
  Json& list = moves_[company + "|" + idText((*product)["id"])];
  // The map creates a null value for a product's first move, and insert needs an array.
  if (!list.is_array()) list = Json::array();
  // Newest first, the order movements() shows. The id is worked out before the insertion, so the
  // first move gets 1 and the second 2. For "set" the line records the level reached, not the
  // difference.
  list.insert(list.begin(), Json{{"id", static_cast<long long>(list.size()) + 1}, {"origin", "move"}, {"type", type},
                                 {"quantity", kind == "set" ? after : q}, {"source", "Correction"},
                                 {"comment", textOf(params, "reason")}, {"date", now()}, {"agent", "Démo"}});
  Response response;
  response.body = {{"ok", true}, {"quantity", after}};
  return response;
}

Response StockWindowsBook::trashList(const Json& trash, const Json& params) {
  const QString search = QString::fromStdString(textOf(params, "search")).trimmed();
  // Clamped while still a double, because converting a negative one to an unsigned type is
  // undefined.
  const std::size_t offset = static_cast<std::size_t>(std::max(0.0, number(params.value("offset", Json(0)))));
  Json found = Json::array();
  if (trash.is_array())
    for (auto it = trash.rbegin(); it != trash.rend(); ++it) {
      const QString name = QString::fromStdString(it->value("name", std::string()));
      const QString code = QString::fromStdString(it->value("code", std::string()));
      if (search.isEmpty() || name.contains(search, Qt::CaseInsensitive) || code.contains(search, Qt::CaseInsensitive))
        found.push_back(*it);
    }
  Json page = Json::array();
  for (std::size_t i = offset; i < found.size() && page.size() < 20; ++i) page.push_back(found[i]);
  Response response;
  // With 45 matches and offset 40 the page holds 5, and 40 + 5 is not below 45, so "more" is
  // false.
  response.body = {{"products", page}, {"more", offset + page.size() < found.size()}};
  return response;
}

Response StockWindowsBook::restore(Json& products, Json& trash, const Json& params) {
  // The trash stays null, not an empty array, until something fills it.
  if (!trash.is_array()) return failure(422, "Article introuvable dans la corbeille.");
  const std::string wanted = idText(params.value("product_id", Json()));
  for (auto it = trash.begin(); it != trash.end(); ++it) {
    if (idText((*it)["id"]) != wanted) continue;
    // A copy, because the reply still needs the id after the entry is erased.
    Json back = *it;
    // A new stamp makes save() refuse windows opened before the product was removed.
    back["revision"] = "t" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    products.push_back(back);
    trash.erase(it);
    Response response;
    response.body = {{"ok", true}, {"product_id", back["id"]}};
    return response;
  }
  return failure(422, "Article introuvable dans la corbeille.");
}

Response StockWindowsBook::image(const std::string& company, const std::string& action, const Json& params) {
  const std::string product = idText(params.value("product_id", Json()));
  if (product.empty()) return failure(422, "Article introuvable.");
  // Creating this entry makes handles() claim "stock_images" for the product from now on. The
  // drawn picture therefore has to be put in the list at once, or it would vanish from the window
  // after the first picture request.
  Json& list = images_[company + "|" + product];
  if (!list.is_array()) {
    // The drawn picture that the service showed until now.
    list = Json::array();
    const int id = std::atoi(product.c_str());
    // Product 12 gets picture id 120, drawn with seed 12. Ids from 5000 up begin with an empty
    // list.
    if (id < 5000) list.push_back({{"id", id * 10}, {"primary", true}, {"data", picture(id)}});
  }
  const Json image = params.value("image_id", Json());
  if (action == "stock_image_save") {
    const std::string data = textOf(params, "data");
    if (data.empty()) return failure(422, "Image vide.");
    // Measures the decoded bytes, since base64 text is about a third longer. The limit is 2 * 1024
    // * 1024, and a picture of exactly that size passes.
    if (QByteArray::fromBase64(QByteArray::fromStdString(data)).size() > 2097152)
      return failure(422, "2 Mo maximum par image.");
    // empty() is read before the insertion, so the first picture of an empty list becomes the
    // primary one.
    list.push_back({{"id", nextImage_++}, {"primary", list.empty()}, {"data", data}, {"name", textOf(params, "name")}});
  } else if (action == "stock_image_primary") {
    bool found = false;
    for (Json& i : list) {
      const bool mine = idText(i["id"]) == idText(image);
      found = found || mine;
      i["primary"] = mine;
    }
    if (!found) return failure(422, "Image introuvable.");
  } else {
    auto it = std::find_if(list.begin(), list.end(), [&](const Json& i) { return idText(i["id"]) == idText(image); });
    if (it == list.end()) return failure(422, "Image introuvable.");
    // Read before the erase, which invalidates the iterator. If the primary picture goes, the
    // first one left takes its place.
    const bool wasPrimary = it->value("primary", false);
    list.erase(it);
    if (wasPrimary && !list.empty()) list[0]["primary"] = true;
  }
  Response response;
  response.body = {{"ok", true}};
  return response;
}

Response StockWindowsBook::images(const std::string& company, const Json& params) const {
  // Uses find because a const method cannot create the entry; a product without a list gives an
  // empty array.
  auto it = images_.find(company + "|" + idText(params.value("product_id", Json())));
  Response response;
  response.body = {{"product_id", params.value("product_id", Json())},
                   {"images", it == images_.end() ? Json::array() : it->second},
                   {"more", false}};
  return response;
}

Response StockWindowsBook::movements(const std::string& company, const Json& products, const Json& params) const {
  const Json* product = findProduct(products, params.value("product_id", Json()));
  if (!product) return failure(422, "Article introuvable.");
  Json all = Json::array();
  auto recorded = moves_.find(company + "|" + idText((*product)["id"]));
  // Recorded moves go first, so they precede the computed past whatever its dates.
  if (recorded != moves_.end())
    for (const Json& m : recorded->second) all.push_back(m);
  // A past of receipts and sales, the same at every start.
  const int id = (*product)["id"].get<int>();
  const QDate today = QDate::currentDate();
  static const char* agents[] = {"Marie", "Jean", "Sophie"};
  // Each step goes two days back, so the last of the 64 lines is 126 days old. For product 7, i =
  // 3 is a receipt of 24, since 3 + 7 divides by 5, and i = 2 is a sale of 1 + 14 % 4 = 3. Their
  // ids start at 1000, apart from the recorded moves, which count from 1.
  for (int i = 0; i < 64; ++i) {
    const bool entry = (i + id) % 5 == 0;
    all.push_back({{"id", 1000 + i},
                   {"origin", entry ? "receipt" : "sale"},
                   {"type", entry ? "Entrée" : "Vente"},
                   {"quantity", entry ? 24 : 1 + (i * id) % 4},
                   {"source", entry ? "Bon de réception n° " + std::to_string(300 + i) : "Fiche #" + std::to_string(5000 + i)},
                   {"comment", i % 3 == 0 ? "Client régulier" : ""},
                   {"date", today.addDays(-i * 2).toString(Qt::ISODate).toStdString() + " 10:" + (i % 6 < 1 ? "05" : "4" + std::to_string(i % 10))},
                   {"agent", agents[i % 3]}});
  }
  const std::size_t offset = static_cast<std::size_t>(std::max(0.0, number(params.value("offset", Json(0)))));
  Json page = Json::array();
  // Three recorded moves make 67 lines, so offset 50 gives the last 17 and "more" is false.
  for (std::size_t i = offset; i < all.size() && page.size() < 25; ++i) page.push_back(all[i]);
  Response response;
  response.body = {{"items", page}, {"name", (*product)["name"]}, {"more", offset + page.size() < all.size()}};
  return response;
}

Response StockWindowsBook::sales(const Json& products, const Json& params) const {
  const Json* product = findProduct(products, params.value("product_id", Json()));
  if (!product) return failure(422, "Article introuvable.");
  if (params.value("detailed", false) != true) {
    Response plain;
    plain.body = {{"sales", Json::array()}};
    return plain;
  }
  const int id = (*product)["id"].get<int>();
  const double price = number((*product)["price"]);
  const QDate today = QDate::currentDate();
  // Between 2 and 7 months: product 12 gets 2 and product 17 gets 7. Index 0 is the current month.
  const int monthCount = 2 + id % 6;
  Json months = Json::array();
  for (int m = 0; m < monthCount; ++m) months.push_back(today.addMonths(-m).toString("yyyy-MM").toStdString());
  static const char* clients[] = {"Paul Désir", "", "Nadège Louis", "Hôtel Bellevue"};
  static const char* agents[] = {"Marie", "Jean", ""};
  double quantity = 0, amount = 0, discount = 0;
  int records = 0;
  // Called once per month for the summary and again for the months shown, so it must give the same
  // lines for the same m, or the totals would not match the groups.
  auto lines = [&](int m) {
    Json out = Json::array();
    const int count = 2 + (id + m) % 4;
    // Stays above zero: the earliest possible month, m = 6, starts at 20, and five lines take at
    // most 11.
    double stock = 80 - m * 10;
    for (int i = 0; i < count; ++i) {
      const int q = 1 + (i + m) % 3;
      const bool dollars = (i + id) % 4 == 0;
      // Every third line has 10 off its total, not off each piece: 2 pieces at 50 come to 90.
      const double rebate = i % 3 == 0 ? 10 : 0;
      const double total = price * q - rebate;
      Json line = {{"session", 7000 + m * 10 + i},
                   {"qtmesure", q},
                   {"unit_name", "pièce"},
                   {"quantite", q},
                   {"dollar", dollars ? number((*product)["price_usd"]) : 0.0},
                   {"prix", price},
                   {"total", total},
                   {"Rabais", rebate},
                   {"agent_name", agents[i % 3]},
                   {"client_name", clients[i % 4]},
                   {"phone", i % 2 ? "+509 3712 4455" : ""},
                   {"date", today.addMonths(-m).addDays(-i).toString(Qt::ISODate).toStdString() + " 11:2" + std::to_string(i % 10)}};
      if (i % 2 == 0) line["movement"] = {{"avant", stock}, {"apres", stock - q}};
      stock -= q;
      out.push_back(line);
    }
    return out;
  };
  // Sums all the months, so the summary stays the same while the client pages through them.
  for (int m = 0; m < monthCount; ++m)
    for (const Json& l : lines(m)) {
      ++records;
      quantity += number(l["quantite"]);
      amount += number(l["total"]);
      discount += number(l["Rabais"]);
    }
  // Keeps at least one month in view: with 2 months, an offset of 9 becomes 1. The clamped value
  // is sent back as "month_offset".
  const int offset = std::clamp(static_cast<int>(number(params.value("month_offset", Json(0)))), 0, monthCount - 1);
  Json groups = Json::array();
  // Up to three months at a time; of 7 months, offset 5 shows the last two.
  for (int m = offset; m < std::min(offset + 3, monthCount); ++m) groups.push_back({{"month", months[m]}, {"sales", lines(m)}});
  Response response;
  response.body = {{"detailed", true},
                   {"product", {{"name", (*product)["name"]}, {"category", (*product)["category"]}, {"reference", (*product)["code"]}}},
                   {"summary", {{"records", records}, {"quantity", quantity}, {"amount", amount}, {"discount", discount}}},
                   {"currency", "HTG"},
                   {"months", months},
                   {"month_offset", offset},
                   {"groups", groups}};
  return response;
}

}  // namespace demo

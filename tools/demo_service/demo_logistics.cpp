/*
 * Serves an equipment list with its usage history and a computed list of stock movements, all from
 * memory. A caller asks handles() first and then answer(), which picks the helper from the action
 * and kind. Equipment, usage and finished saves live in a single Book made on first use and shared
 * by every caller, whatever the company. save() changes that Book, and listEquipment() and
 * history() read it back. Movements are worked out afresh from each product's position in the list
 * and store nothing.
 */
#include "tools/demo_service/demo_logistics.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <vector>


namespace demo::logistics {

namespace {

// Only strings count: a number under the key gives an empty string, so callers must send text for
// the fields read this way.
std::string text(const Json& params, const char* key) {
  if (!params.is_object() || !params.contains(key) || !params[key].is_string()) return {};
  return params[key].get<std::string>();
}

// Works byte by byte, so a multi-byte letter such as É is not folded to é. The unsigned char
// matters because std::tolower is undefined for negative values other than EOF.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A string is read up to its first non-digit, so "12 kg" gives 12. Text with no leading number or
// a value beyond int makes std::stoi throw, and the fallback is returned.
int integer(const Json& params, const char* key, int fallback = 0) {
  auto it = params.find(key);
  if (it == params.end()) return fallback;
  if (it->is_number()) return it->get<int>();
  if (it->is_string()) {
    try {
      return std::stoi(it->get<std::string>());
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  // The date takes 10 characters plus the terminating null.
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", std::localtime(&now));
  return buffer;
}

struct Book {
  Json equipment = Json::array();
  std::map<int, Json> usage;  // id -> entries, newest first
  std::map<std::string, Response> done;
  // Starts above the seeded ids 1 to 6. Edits draw their revision numbers from it as well, so new
  // ids may skip values.
  int nextId = 20;

  Book() {
    // The type decides two more fields: type 1 gets state 2 and quantity "1", type 0 gets state 0
    // and quantity "40". The lifespan is Json because the rows below pass both numbers and an
    // empty string.
    auto piece = [&](int id, const char* name, const char* code, const char* category, int type, Json lifespan,
                     const char* expiry, const char* location, Json actions) {
      equipment.push_back({{"id", id},
                           {"revision", "r1"},
                           {"responsible_name", "Marie Lebon"},
                           {"actions", actions},
                           {"values",
                            {{"materiel", name},
                             {"codemateriel", code},
                             {"categoriemateriel", category},
                             {"typemateriel", type},
                             {"etatmateriel", type == 1 ? 2 : 0},
                             {"quantitemateriel", type == 1 ? "1" : "40"},
                             {"limitemateriel", "5"},
                             {"localisationmateriel", location},
                             {"expirationmateriel", expiry},
                             {"dureedeviemateriel", lifespan},
                             {"responsablemateriel", "3"},
                             {"notemateriel", ""},
                             {"nombrejouravertissementmateriel", "10"}}}});
    };
    const Json all = Json::array({"use", "edit"});
    piece(1, "Gants en nitrile (boîte)", "GN-100", "Consommables", 0, 0, "2027-06-30", "Réserve A", all);
    piece(2, "Table pliante", "TB-02", "Mobilier", 1, 900, "0000-00-00", "Salle de réunion", all);
    piece(3, "Bouteilles d’eau 50 cl", "EA-50", "Consommables", 0, "", "1970-01-01", "Réserve B", all);
    // The one seeded piece that offers "use" without "edit".
    piece(4, "Chaise de bureau", "CH-11", "Mobilier", 1, 30, "", "Accueil", Json::array({"use"}));
    piece(5, "Camionnette de livraison", "VH-01", "Véhicules", 1, 1460, "2029-01-15", "Parking", all);
    piece(6, "Rallonge électrique 10 m", "RL-10", "", 1, 0, "2028-03-01", "Atelier", all);
    usage[2] = Json::array();
    // Nine entries, newest first, dated from 2026-12-18 down to 2026-12-10. At the default page
    // size of 6, history() gives six with "more" set and then three.
    for (int i = 0; i < 9; ++i)
      usage[2].push_back({{"codemateriel", "TB-02"},
                          {"quantite", 0},
                          {"note", i % 2 ? "Réunion d’équipe" : "Formation des caissiers"},
                          {"responsable", i % 3 ? "Marie Lebon" : "Paul Denis"},
                          {"localisation", "Salle de réunion"},
                          {"agent_name", "demo@tavrinoshop.test"},
                          {"datemodi", "2026-12-" + std::to_string(18 - i) + " 10:30:00"}});
  }
};

Book& book() {
  static Book b;
  return b;
}

Response listEquipment(const Json& params) {
  const std::string search = lower(text(params, "search"));
  const int offset = std::max(0, integer(params, "offset"));
  const int size = std::clamp(integer(params, "page_size", 100), 1, 100);
  Json matching = Json::array();
  for (const Json& row : book().equipment) {
    const Json& v = row["values"];
    // The three fields are joined so that one search covers name, category and code. "mob" finds
    // the table and the office chair through their category.
    const std::string hay = lower(v.value("materiel", "") + " " + v.value("categoriemateriel", "") + " " +
                                  v.value("codemateriel", ""));
    if (search.empty() || hay.find(search) != std::string::npos) matching.push_back(row);
  }
  Json page = Json::array();
  // The bounds are tested before each access, so an offset past the end gives an empty page, not
  // an error.
  for (int i = offset; i < static_cast<int>(matching.size()) && i < offset + size; ++i) page.push_back(matching[i]);
  Response r;
  r.body = {{"rows", page}, {"more", offset + size < static_cast<int>(matching.size())}, {"can_add", true}, {"can_edit", true}};
  return r;
}

// Small square pictures (a disc on a colour), PNG in Base64.
std::string picture(int index) {
  static const char* pictures[] = {
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAXklEQVR42mO4XVJCU8QwasGoBahoQZ01EFHfAoi5mIgKFuAymnhrGCg0naAdDJSbjt+OAbKAVNPx2DEsLSDPdFx2DIQFo5E8MnIyPQo7ehTX9Khw6FRljjZbRi3AiwDTpZbDAIS5QAAAAABJRU5ErkJggg==",
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAX0lEQVR42mO4vbmEpohh1IJRC1BR8wJrIKK+BRBzMREVLMBlNPHWMFBoOkE7GCg3Hb8dA2QBqabjsWNYWkCe6bjsGAgLRiN5ZORkehR29Ciu6VHh0KnKHG22jFqAFwEAoKdSel5oGEsAAAAASUVORK5CYII=",
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAX0lEQVR42mM4fLuEpohh1IJRC1CR6wJrIKK+BRBzMREVLMBlNPHWMFBoOkE7GCg3Hb8dA2QBqabjsWNYWkCe6bjsGAgLRiN5ZORkehR29Ciu6VHh0KnKHG22jFqAFwEAdfg78gdFtpgAAAAASUVORK5CYII=",
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAXklEQVR42mNovl1CU8QwasGoBajIekE+EFHfAoi5mIgKFuAymnhrGCg0naAdDJSbjt+OAbKAVNPx2DEsLSDPdFx2DIQFo5E8MnIyPQo7ehTX9Khw6FRljjZbRi3AiwAweLF7AcC2vgAAAABJRU5ErkJggg==",
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAX0lEQVR42mMoub2Epohh1IJRC1CR9eQFQER9CyDmYiIqWIDLaOKtYaDQdIJ2MFBuOn47BsgCUk3HY8ewtIA803HZMRAWjEbyyMjJ9Cjs6FFc06PCoVOVOdpsGbUALwIA4T043lfZl+QAAAAASUVORK5CYII=",
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAX0lEQVR42mMouXSbpohh1IJRC1CRdcgCIKK+BRBzMREVLMBlNPHWMFBoOkE7GCg3Hb8dA2QBqabjsWNYWkCe6bjsGAgLRiN5ZORkehR29Ciu6VHh0KnKHG22jFqAFwEAweN38tM4/3UAAAAASUVORK5CYII=",
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAX0lEQVR42mMomXybpohh1IJRC1BRgvUCIKK+BRBzMREVLMBlNPHWMFBoOkE7GCg3Hb8dA2QBqabjsWNYWkCe6bjsGAgLRiN5ZORkehR29Ciu6VHh0KnKHG22jFqAFwEAWj7PF3MM9kEAAAAASUVORK5CYII=",
    "iVBORw0KGgoAAAANSUhEUgAAACAAAAAgCAIAAAD8GO2jAAAAX0lEQVR42mOYUnKbpohh1IJRC1DRPOsFQER9CyDmYiIqWIDLaOKtYaDQdIJ2MFBuOn47BsgCUk3HY8ewtIA803HZMRAWjEbyyMjJ9Cjs6FFc06PCoVOVOdpsGbUALwIAl8MW0hn6QmAAAAAASUVORK5CYII=",
  };
  // Wraps around after the eight entries; index must not be negative, and the one caller passes a
  // row number from 0 up.
  return pictures[index % 8];
}

Response listMovements(const Json& params) {
  const std::string day = params.contains("date") ? text(params, "date") : today();
  // A plain text comparison, so only the exact form that today() produces counts as today. Any
  // other text takes the shorter list.
  const bool isToday = day == today();
  const std::string search = lower(text(params, "search"));
  static const char* names[] = {"Savon de Marseille", "Riz long grain 5 kg", "Huile d’arachide 1 L", "Café moulu 250 g",
                                "Sucre roux 1 kg",    "Lait en poudre",      "Pâtes spaghetti",      "Sardines à l’huile",
                                "Thé vert (boîte)",   "Farine de blé 2 kg",  "Sel fin iodé",         "Chocolat noir 70 %"};
  Json rows = Json::array();
  double depart = 0, entrees = 0, ventes = 0, pertes = 0, attendu = 0;
  int ecarts = 0;
  // A past day shows a shorter list; today all products.
  const int count = isToday ? 12 : 7;
  for (int i = 0; i < count; ++i) {
    const std::string name = names[i];
    if (!search.empty() && lower(name).find(search) == std::string::npos) continue;
    // All figures follow from the row number. Row 0 has 20 at the start, 12 in, 2 sold and 1 lost,
    // so 29 are expected.
    const double d = 20 + i * 3.5, e = i % 3 == 0 ? 12 : 0, s = 2 + i % 4, p = i % 5 == 0 ? 1 : 0;
    const double expected = d + e - s - p;
    // Rows 1, 5 and 9 come out 2 short and row 6 has 1.5 too many, so an unfiltered list for today
    // reports four differences. Row 1 expects 20.5 and has 18.5. All values are multiples of 0.5,
    // which a double holds exactly, so the comparison below is reliable.
    const double current = i % 4 == 1 ? expected - 2 : (i == 6 ? expected + 1.5 : expected);
    Json row = {{"product_id", 100 + i}, {"name", name}, {"image_base64", i % 3 == 2 ? "" : picture(i)},
                {"depart", d},           {"entrees", e}, {"ventes", s}, {"pertes", p}, {"attendu", expected}};
    // The counted stock and its difference appear only for today; rows and summary of another day
    // leave those fields out.
    if (isToday) {
      row["actuel"] = current;
      row["ecart"] = current - expected;
      if (current != expected) ++ecarts;
    }
    // Rows skipped by the search never get here, so the summary covers just the rows returned.
    depart += d, entrees += e, ventes += s, pertes += p, attendu += expected;
    rows.push_back(row);
  }
  Response r;
  Json summary = {{"articles", rows.size()}, {"depart", depart}, {"entrees", entrees}, {"ventes", ventes},
                  {"pertes", pertes},        {"attendu", attendu}};
  if (isToday) summary["ecarts"] = ecarts;
  r.body = {{"date", day}, {"is_today", isToday}, {"summary", summary}, {"rows", rows}};
  return r;
}

Response save(const Json& params) {
  Book& b = book();
  const std::string key = text(params, "request_key");
  if (key.empty()) return failure(422, "Clé de requête manquante.");
  // A repeated key gets the first answer back, so a retried save doesn't add a second record.
  // Failures return before the answer is stored at the end, which leaves their key free for
  // another try.
  if (auto it = b.done.find(key); it != b.done.end()) return it->second;
  const std::string operation = text(params, "operation");
  const int id = integer(params, "record_id");
  Response r;
  if (operation == "use") {
    auto piece = std::find_if(b.equipment.begin(), b.equipment.end(), [&](const Json& row) { return row["id"] == id; });
    if (piece == b.equipment.end()) return failure(422, "Matériel introuvable.");
    const Json& v = (*piece)["values"];
    b.usage[id].insert(b.usage[id].begin(), Json{{"codemateriel", v["codemateriel"]},
                                                 {"quantite", params.value("quantity", Json(0))},
                                                 {"note", text(params, "note")},
                                                 {"responsable", text(params, "responsible")},
                                                 {"localisation", text(params, "location")},
                                                 {"agent_name", "demo@tavrinoshop.test"},
                                                 {"datemodi", today() + " 12:00:00"}});
    // Every operation other than "use" goes to the branch below, which edits or adds a piece.
    r.body = {{"ok", true}, {"record_id", id}};
  } else {
    if (text(params, "name").empty()) return failure(422, "Renseignez le nom du matériel.");
    // The values are rebuilt in full, so on an edit a field left out of the request becomes empty
    // instead of keeping its old content. Quantity, limit, lifespan and warning days pass through
    // text() and must come as strings; type, condition and responsible id keep the JSON type they
    // were sent with.
    Json values = {{"materiel", text(params, "name")},
                   {"codemateriel", text(params, "code")},
                   {"categoriemateriel", text(params, "category")},
                   {"typemateriel", params.value("material_type", Json(0))},
                   {"etatmateriel", params.value("condition", Json(0))},
                   {"quantitemateriel", text(params, "quantity")},
                   {"limitemateriel", text(params, "limit")},
                   {"localisationmateriel", text(params, "location")},
                   {"expirationmateriel", text(params, "expiry")},
                   {"dureedeviemateriel", text(params, "lifespan")},
                   {"responsablemateriel", params.value("responsible_id", Json(0))},
                   {"notemateriel", text(params, "note")},
                   {"nombrejouravertissementmateriel", text(params, "warning_days")}};
    auto piece = std::find_if(b.equipment.begin(), b.equipment.end(), [&](const Json& row) { return row["id"] == id; });
    // Only a nonzero id that matches a row is an edit; 0 or an unknown id adds a new piece. The
    // revision changes with each edit: if the first change to the seeded book is an edit, "r1"
    // becomes "r20", and a piece added next gets id 21.
    if (id != 0 && piece != b.equipment.end()) {
      (*piece)["values"] = values;
      (*piece)["revision"] = "r" + std::to_string(b.nextId++);
    } else {
      const int made = b.nextId++;
      b.equipment.push_back({{"id", made}, {"revision", "r1"}, {"actions", {"use", "edit"}}, {"values", values}});
    }
    r.body = {{"ok", true}};
  }
  b.done[key] = r;
  return r;
}

Response history(const Json& params) {
  Book& b = book();
  const int id = integer(params, "record_id");
  const int offset = std::max(0, integer(params, "offset"));
  const int size = std::clamp(integer(params, "page_size", 6), 1, 50);
  // Asking for an id without history creates a null entry, whose size is 0, so the answer has no
  // rows and "more" is false.
  const Json& entries = b.usage[id];
  Json page = Json::array();
  for (int i = offset; i < static_cast<int>(entries.size()) && i < offset + size; ++i) page.push_back(entries[i]);
  Response r;
  r.body = {{"rows", page}, {"more", offset + size < static_cast<int>(entries.size())}};
  // "record" is present only when the id matches a piece, so a client must allow for its absence.
  for (const Json& row : b.equipment)
    if (row["id"] == id) r.body["record"] = row;
  return r;
}

}  // namespace

// Movements can be listed but not saved, and they have no history; those two actions are accepted
// for equipment alone.
bool handles(const std::string& action, const Json& params) {
  const std::string kind = text(params, "kind");
  if (action == "tools_list") return kind == "logistics" || kind == "movements";
  return (action == "tools_save" || action == "tools_history") && kind == "logistics";
}

// Falls through to history() for any other action, so it relies on handles() having accepted the
// request.
Response answer(const std::string& action, const Json& params) {
  if (action == "tools_list") return text(params, "kind") == "movements" ? listMovements(params) : listEquipment(params);
  if (action == "tools_save") return save(params);
  return history(params);
}

}  // namespace demo::logistics

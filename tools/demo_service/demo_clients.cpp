/*
 * Plays the server side of client lists and patient files, in memory. answer() is the way in: it
 * replays a known request, otherwise passes the action to one method and remembers a successful
 * reply. The client array belongs to the caller and is changed in place, while patient files are
 * built per company on first access and then kept in records_. Every save must quote the revision
 * it was based on and produces a new one. One counter, nextEvent_, supplies both the new revisions
 * and the ids of new tooth events.
 */
#include "tools/demo_service/demo_clients.h"

#include <algorithm>

#include <QDate>
#include <QString>

namespace demo {
namespace {

// Lower case without accents, for the demo's own matching.
std::string fold(const Json& value) {
  // Text is taken as it is, null counts as empty, and other values are matched by their JSON form,
  // so the number 48 matches "48".
  QString text = value.is_string() ? QString::fromStdString(value.get<std::string>())
                 : value.is_null() ? QString()
                                   : QString::fromStdString(value.dump());
  // Decomposition splits "é" into "e" and a combining accent; the loop then drops the accent, so
  // "Détartrage" becomes "detartrage".
  text = text.normalized(QString::NormalizationForm_D);
  QString out;
  for (QChar c : text)
    if (c.category() != QChar::Mark_NonSpacing) out += c.toLower();
  return out.trimmed().toStdString();
}

// A missing key and null both give empty text. A number is written out, so 16 and "16" read the
// same.
std::string textOf(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Returns 0 for whatever cannot be read as a number, including a string too large for an int.
// Callers rely on this: save() takes 0 as a new client, and the clinic methods refuse it.
int idOf(const Json& value) {
  if (value.is_number_integer()) return value.get<int>();
  if (value.is_string()) {
    try {
      return std::stoi(value.get<std::string>());
    } catch (...) {
    }
  }
  return 0;
}

Response refuse(int status, const std::string& message) { return failure(status, message); }

// Maps each code to a pair: label at [0], colour at [1]. The same table goes out with every
// patient file and checks the codes that come back, so the two cannot drift apart.
const Json& diagnoses() {
  static const Json map = {{"carie", {"Carie", "#E53935"}},         {"obturation", {"Obturation", "#1E88E5"}},
                           {"couronne", {"Couronne", "#8E24AA"}},   {"extraction", {"Extraction", "#424242"}},
                           {"detartrage", {"Détartrage", "#43A047"}}, {"fracture", {"Fracture", "#FB8C00"}}};
  return map;
}

Json tooth(int id, const char* number, const char* surface, const char* status, const char* code, const char* date,
           const char* note) {
  // The code must be a key of diagnoses(), because looking up a missing key in a const object is
  // undefined.
  const Json& d = diagnoses()[code];
  return {{"id", id},         {"dent_numero", number}, {"surface", surface},       {"statut", status},
          {"diagnostic_libelle", d[0]}, {"couleur", d[1]}, {"date_evenement", date}, {"note", note}};
}

// The chart and history of the first demo patients; the others start empty.
void fillHistory(Json& snapshot, int patientId) {
  // Starting from empty arrays means that a patient without a branch below gets [] for every
  // section, not null.
  Json teeth = Json::array(), care = Json::array(), appointments = Json::array(), prescriptions = Json::array(),
       documents = Json::array();
  if (patientId == 1) {
    teeth = {tooth(101, "16", "mesiale", "diagnostic", "carie", "2025-11-04", "Carie débutante, contrôle à 3 mois."),
             tooth(102, "16", "occlusale", "termine", "obturation", "2025-11-18", "Composite A2."),
             tooth(103, "26", "globale", "planifie", "couronne", "2025-12-02", "Devis remis au patient."),
             tooth(104, "36", "distale", "en_cours", "carie", "2025-12-09", ""),
             tooth(105, "48", "globale", "termine", "extraction", "2025-10-21", "Dent de sagesse incluse.")};
    // The tooth number appears as text, as a number and as 0, and the last row has an empty
    // product with its label under "intervention". A reader of this list has to cope with each
    // form.
    care = {{{"dateintervention", "2025-11-18"}, {"produit", "Obturation composite"}, {"dent", "16"}},
            {{"dateintervention", "2025-10-21"}, {"produit", "Extraction simple"}, {"dent", 48}},
            {{"dateintervention", "2025-09-30"}, {"produit", ""}, {"intervention", "Détartrage complet"}, {"dent", 0}}};
    appointments = {{{"date_heure", "2026-01-06 09:30"}, {"note", "Pose de la couronne 26"}},
                    {{"date_heure", "2025-12-09 14:00"}, {"note", "Soin 36"}}};
    // One row per medicine: two rows with the same number form one prescription. In the first, 3 a
    // day for 7 days makes the quantity of 21.
    prescriptions = {{{"numero", "ORD-2025-118"}, {"dateprescription", "2025-10-21"}, {"medicament", "Amoxicilline 500 mg"},
                      {"posologie", "1 gélule matin, midi et soir"}, {"quantite", 21}, {"unite", "gélules"},
                      {"nombrefoisjour", 3}, {"nombrejour", 7}},
                     {{"numero", "ORD-2025-118"}, {"dateprescription", "2025-10-21"}, {"medicament", "Paracétamol 1 g"},
                      {"posologie", "1 comprimé si douleur"}, {"quantite", 8}, {"unite", "comprimés"},
                      {"nombrefoisjour", 3}, {"nombrejour", 3}}};
    // The second document has no note at all, so the key is optional.
    documents = {{{"titre", "Panoramique initiale"}, {"date_examen", "2025-09-30"}, {"type_examen", "Panoramique"},
                  {"nom_original", "pano_2025-09-30.jpg"}, {"note", "Inclusion de la 48."}},
                 {{"titre", "Rétro-alvéolaire 16"}, {"date_examen", "2025-11-04"}, {"type_examen", "Rétro-alvéolaire"},
                  {"nom_original", "retro_16.png"}}};
  } else if (patientId == 2) {
    teeth = {tooth(201, "11", "vestibulaire", "diagnostic", "fracture", "2025-12-01", "Choc sportif."),
             tooth(202, "21", "globale", "termine", "detartrage", "2025-12-01", "")};
    care = {{{"dateintervention", "2025-12-01"}, {"produit", "Consultation d’urgence"}, {"dent", "11"}}};
    appointments = {{{"date_heure", "2025-12-15 10:00"}, {"note", "Contrôle après fracture"}}};
  } else if (patientId == 3) {
    teeth = {tooth(301, "55", "occlusale", "diagnostic", "carie", "2025-11-25", "Dent de lait."),
             tooth(302, "84", "mesiale", "planifie", "obturation", "2025-11-25", "")};
    appointments = {{{"date_heure", "2025-12-20 08:30"}, {"note", "Première visite de l’enfant"}}};
  }
  snapshot["teeth"] = teeth;
  snapshot["care"] = care;
  snapshot["appointments"] = appointments;
  snapshot["prescriptions"] = prescriptions;
  snapshot["prescriptions_more"] = false;
  snapshot["documents"] = documents;
  snapshot["documents_more"] = false;
}

}  // namespace

// answer() ends in a plain else that runs clinicSave(), so an action added here also needs its own
// branch there.
bool ClientBook::handles(const std::string& action) {
  return action == "clients_list" || action == "clients_get" || action == "clients_save" || action == "clinic_get" ||
         action == "clinic_save";
}

Response ClientBook::answer(const std::string& action, const std::string& company, bool clinic, Json& clients,
                            const Json& params) {
  const std::string key = textOf(params, "request_key");
  if (!key.empty()) {
    // A repeated request gets the first reply back and does not run again. Without this, resending
    // a clinic_save would meet a changed revision and be refused although it had succeeded. The
    // action is part of the key, so one request key can serve different actions.
    auto seen = done_.find(action + "|" + key);
    if (seen != done_.end()) return seen->second;  // the same request sent again
  }
  Response response;
  // The three client actions come before the clinic test, so they work for every company; the two
  // clinic actions are reached only when clinic is true.
  if (action == "clients_list") response = list(clients, params);
  else if (action == "clients_get") response = get(clients, params);
  else if (action == "clients_save") response = save(clients, params);
  else if (!clinic) response = refuse(403, "Les dossiers patients sont réservés aux cliniques.");
  else if (action == "clinic_get") response = clinicGet(company, clients, params);
  else response = clinicSave(company, clients, params);
  // Refusals are not remembered, so the same request key can be used again once the cause is gone.
  if (!key.empty() && response.status < 400) done_[action + "|" + key] = response;
  return response;
}

Response ClientBook::list(const Json& clients, const Json& params) const {
  std::vector<std::string> words;
  {
    const std::string search = fold(params.value("search", Json("")));
    std::size_t start = 0;
    // Splits at spaces and skips the empty pieces that doubled spaces leave.
    while (start < search.size()) {
      std::size_t end = search.find(' ', start);
      if (end == std::string::npos) end = search.size();
      if (end > start) words.push_back(search.substr(start, end - start));
      start = end + 1;
    }
  }
  Json matches = Json::array();
  for (const Json& c : clients) {
    // The fields are joined with a space. Search words contain none, so a word can never match
    // across the end of one field and the start of the next.
    const std::string hay = fold(c.value("prenom", Json("")) ) + " " + fold(c.value("nom", Json(""))) + " " +
                            fold(c.value("telephone", Json("")));
    // Each word may match in a different field, so a first name and part of a phone number can be
    // combined. Without words all_of is true and the client stays in.
    bool keep = std::all_of(words.begin(), words.end(), [&hay](const std::string& w) { return hay.find(w) != std::string::npos; });
    // Column filters narrow the search further: each filled one must be found in its own column.
    for (const char* column : {"nom", "prenom", "telephone", "email"}) {
      const std::string wanted = fold(params.value(column, Json("")));
      if (!wanted.empty() && fold(c.value(column, Json(""))).find(wanted) == std::string::npos) keep = false;
    }
    if (keep) matches.push_back(c);
  }
  const int offset = std::max(0, params.value("offset", 0));
  // Page size is held between 1 and 200, so a page can always move forward.
  const int size = std::clamp(params.value("page_size", 50), 1, 200);
  Json rows = Json::array();
  for (int i = offset; i < static_cast<int>(matches.size()) && static_cast<int>(rows.size()) < size; ++i) {
    // Works on a copy, so the account figures added below never enter the stored client.
    Json row = matches[static_cast<std::size_t>(i)];
    const int id = row["id"].get<int>();
    // The figures follow from the id alone and stay the same on every call. Client 12 gets idcomp
    // 2, an account of 1500 + 120 = 1620, no USD account, a credit of 5000, a base debt of 750.5
    // and no USD debt.
    row["idcomp"] = id % 4 == 0 ? Json(2) : Json(nullptr);
    row["compteclient"] = id % 3 == 0 ? Json(1500.0 + id * 10) : Json(nullptr);
    row["compteclientus"] = id % 5 == 0 ? Json(20.0 + id) : Json(nullptr);
    row["credit"] = id % 2 == 0 ? Json(5000.0) : Json(nullptr);
    row["debt_base"] = id % 6 == 0 ? Json(750.5) : Json(0.0);
    row["debt_usd"] = id % 7 == 0 ? Json(12.0) : Json(0.0);
    rows.push_back(std::move(row));
  }
  Response response;
  // With 120 matches, offset 100 and size 50 return 20 rows, and 150 < 120 is false, so there is
  // no further page.
  response.body = {{"clients", rows},      {"more", offset + size < static_cast<int>(matches.size())},
                   {"total_count", matches.size()}, {"currency", "HTG"},
                   {"can_add", true},      {"can_edit", true}};
  return response;
}

// The revision returned here is what save() expects back when this client is edited. A missing
// client_id reads as 0.
Response ClientBook::get(const Json& clients, const Json& params) const {
  const int id = idOf(params.value("client_id", Json()));
  for (const Json& c : clients)
    if (c["id"] == id) {
      Response response;
      response.body = {{"client", c}, {"revision", c["revision"]}};
      return response;
    }
  return refuse(422, "Client introuvable.");
}

Response ClientBook::save(Json& clients, const Json& params) {
  // Checked before anything is changed, and for edits too: an update must send the name even if
  // only the phone number is new. A name of blanks alone counts as empty.
  const std::string nom = fold(params.value("nom", Json("")));
  if (nom.empty()) return refuse(422, "Le nom du client est obligatoire.");
  const int id = idOf(params.value("client_id", Json(0)));
  Json* target = nullptr;
  if (id != 0) {
    for (Json& c : clients)
      if (c["id"] == id) target = &c;
    if (!target) return refuse(422, "Client introuvable.");
    // The sender must have seen the current state. A request without a revision compares as null
    // and is refused as well.
    if (params.value("revision", Json()) != (*target)["revision"])
      return refuse(409, "Ce client a été modifié entre-temps. Actualisez la liste avant d’enregistrer.");
  } else {
    // One more than the highest id in use, so gaps are not filled; an empty list starts at 1.
    int next = 0;
    for (const Json& c : clients) next = std::max(next, c["id"].get<int>());
    clients.push_back({{"id", next + 1}, {"revision", ""}});
    // Taken after the push, because growing the array can move its elements.
    target = &clients.back();
  }
  // Only the keys that were sent are written, trimmed at both ends; the others keep their value.
  for (const char* key : {"nom", "prenom", "telephone", "email", "adresse", "nifcin"})
    if (params.contains(key)) (*target)[key] = QString::fromStdString(textOf(params, key)).trimmed().toStdString();
  (*target)["revision"] = "r" + std::to_string(nextEvent_++);
  Response response;
  response.body = {{"ok", true}, {"client", *target}};
  return response;
}

// Returns the stored file of a patient, building it on the first call. Name and contact details
// are copied from the client list at that moment; after that the file is kept apart from the list.
Json& ClientBook::record(const std::string& company, const Json& clients, int patientId) {
  auto& book = records_[company];
  auto it = book.find(patientId);
  if (it != book.end()) return it->second;
  Json patient = Json::object();
  for (const Json& c : clients)
    if (c["id"] == patientId)
      for (const char* key : {"nom", "prenom", "telephone", "email", "adresse"})
        if (c.contains(key)) patient[key] = c[key];
  patient["nifcin"] = "";
  patient["datenaissance"] = patientId == 3 ? "2019-04-12" : patientId == 2 ? "1996-08-30" : "1981-02-17";
  patient["sexe"] = patientId % 2 == 0 ? "1" : "2";
  // Patient 1 has the filled-in record and the others mostly neutral values. Flags come both as
  // numbers and as the strings "0" and "1", so a reader must accept either.
  Json medical = {{"groupesang", patientId == 1 ? "O+" : ""},
                  {"motif", patientId == 1 ? "Douleur molaire supérieure gauche" : "Contrôle"},
                  {"observation", patientId == 1 ? "Allergie à la pénicilline signalée en 2019." : ""},
                  {"tensionarterielle", patientId == 1 ? "13/8" : ""},
                  {"occupation", patientId == 1 ? "Enseignante" : ""},
                  {"allergie", patientId == 1 ? 1 : 0},
                  {"hypertension", patientId == 1 ? "1" : "0"},
                  {"carie", 1},
                  {"gengivite", patientId == 2 ? 1 : 0}};
  // Every file starts at revision "c1"; the first successful clinicSave() replaces it.
  Json snapshot = {{"patient", patient},   {"medical", medical}, {"can_edit", true},
                   {"revision", "c1"},     {"diagnoses", diagnoses()},
                   {"legacy_chart", patientId == 1}};
  fillHistory(snapshot, patientId);
  // The reference points at the stored file, not a copy, which is how changes made by clinicSave()
  // persist.
  return book.emplace(patientId, std::move(snapshot)).first->second;
}

// Not const, unlike list() and get(), since reading a file for the first time creates it.
Response ClientBook::clinicGet(const std::string& company, const Json& clients, const Json& params) {
  const int id = idOf(params.value("patient_id", Json()));
  if (id <= 0) return refuse(422, "Patient inconnu.");
  Response response;
  response.body = record(company, clients, id);
  return response;
}

Response ClientBook::clinicSave(const std::string& company, const Json& clients, const Json& params) {
  const int id = idOf(params.value("patient_id", Json()));
  if (id <= 0) return refuse(422, "Patient inconnu.");
  Json& snapshot = record(company, clients, id);
  // Two people may open the same file at "c1". The first save changes the revision, so the second,
  // still quoting "c1", gets 409 and cannot overwrite the first.
  if (params.value("revision", Json()) != snapshot["revision"])
    return refuse(409, "Ce dossier a été modifié ailleurs. Retirez le brouillon et recommencez.");
  // Sent fields are merged one by one into the stored section, and fields left out stay as they
  // were. A section that is missing or not an object is skipped.
  for (const char* section : {"patient", "medical"}) {
    auto changes = params.find(section);
    if (changes == params.end() || !changes->is_object()) continue;
    for (auto it = changes->begin(); it != changes->end(); ++it) snapshot[section][it.key()] = it.value();
  }
  auto events = params.find("events");
  if (events != params.end() && events->is_array()) {
    // Events carry the service's own local date, read once so that all events of one save share
    // it.
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    for (const Json& e : *events) {
      const std::string code = textOf(e, "diagnostic_code");
      if (!diagnoses().contains(code)) return refuse(422, "Diagnostic inconnu.");
      // Events are added to the chart and replace none, so a tooth can have several. Label and
      // colour are looked up from the code and not taken from the request.
      snapshot["teeth"].push_back({{"id", nextEvent_++},
                                   {"dent_numero", textOf(e, "dent_numero")},
                                   {"surface", textOf(e, "surface")},
                                   {"statut", textOf(e, "statut")},
                                   {"diagnostic_libelle", diagnoses()[code][0]},
                                   {"couleur", diagnoses()[code][1]},
                                   {"date_evenement", today},
                                   {"note", textOf(e, "note")}});
    }
  }
  // Changes even when no field or event was sent. The new value goes back in the reply, so the
  // sender can save again without reloading.
  snapshot["revision"] = "c" + std::to_string(nextEvent_++);
  Response response;
  response.body = {{"ok", true}, {"revision", snapshot["revision"]}};
  return response;
}

}  // namespace demo

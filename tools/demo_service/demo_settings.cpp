/*
 * Answers the settings page from a book kept in memory for each company and filled with sample
 * data when that company is first seen. answer() finds the book, then reads from it or hands the
 * change to save(), practitioners() or userSave(). A section not saved yet is rebuilt from
 * defaults at each read; its first save stores all its values, and later reads use that copy.
 * Sections and accounts carry a text revision, which a change must send back as last read or be
 * refused with 409. Accounts, practitioners and logos are held beside the sections, not in them.
 */
#include "tools/demo_service/demo_settings.h"

#include <algorithm>

namespace demo {

namespace {

// The extra keys are copied last, so one named "label" or "type" would replace the argument of
// that name.
Json field(const char* label, const char* type, Json extra = Json::object()) {
  Json f = {{"label", label}, {"type", type}};
  for (auto it = extra.begin(); it != extra.end(); ++it) f[it.key()] = it.value();
  return f;
}

// The keys here match those of valuesOf() for the same section, so a setting added to one needs
// its entry in the other. A section without a branch gives an empty object.
Json fieldsOf(const std::string& section, bool clinic) {
  Json f = Json::object();
  if (section == "company") {
    f["entreprise"] = field(clinic ? "Nom de la clinique" : "Nom de l’entreprise", "text");
    f["adresse"] = field("Adresse", "text");
    f["ville"] = field("Ville", "text");
    f["telephone"] = field("Téléphone", "text");
    f["email"] = field("Courriel", "text");
    f["nif"] = field("NIF", "text");
  } else if (section == "operation") {
    // Each inner pair starts with a string, so the options become an object from currency code to
    // label, not an array of pairs.
    f["monnaie"] = field("Monnaie principale", "select", {{"options", {{"HTG", "Gourde (HTG)"}, {"USD", "Dollar (USD)"}}}});
    f["tauxachatdollar"] = field("Taux d’achat du dollar", "number");
    f["tauxventedollar"] = field("Taux de vente du dollar", "number");
    f["caisseobligatoire"] = field("Ouvrir la caisse avant de vendre", "bool");
    f["heurefermeture"] = field("Heure de fermeture de caisse", "time");
    f["calendrierdebut"] = field("Début du calendrier", "time");
    f["calendrierfin"] = field("Fin du calendrier", "time");
    f["produitcycle"] = field("Service du cycle", "number");
    f["formeventeimage"] = field("Vente par images", "bool");
    f["rabaismax"] = field("Rabais maximal (%)", "number");
  } else if (section == "print") {
    f["visible"] = field("Afficher le logo sur les fiches", "bool");
    f["design"] = field("Présentation des fiches web", "design");
    f["piedpage"] = field("Pied de page des fiches", "text");
  } else if (section == "modules") {
    // "group" is set on the first field of a group alone; the field after it carries none, so the
    // order of these lines matters to a reader of this code.
    f["dentaire.actif"] = field("Odontogramme", "bool", {{"group", "Soins dentaires"}});
    f["dentaire.rappel"] = field("Rappel de contrôle (mois)", "number");
    f["ordonnance.actif"] = field("Ordonnances", "bool", {{"group", "Prescriptions"}});
    f["ordonnance.entete"] = field("En-tête des ordonnances", "text");
  }
  // "whatsapp" keeps the application's own field list.
  return f;
}

// Defaults of a section until its first save. Flags and numbers are text in some places and
// numbers in others ("1" for caisseobligatoire, 0 for formeventeimage), so whatever reads them has
// to accept both.
Json valuesOf(const std::string& section, const Json& company) {
  const std::string name = company.value("name", "");
  if (section == "company")
    return {{"entreprise", name},      {"adresse", "12, rue Capois"}, {"ville", "Port-au-Prince"},
            {"telephone", "+509 3700 0000"}, {"email", "contact@tavrinoshop.test"}, {"nif", "000-111-222-3"}};
  if (section == "operation")
    return {{"monnaie", "HTG"},          {"tauxachatdollar", "130"},  {"tauxventedollar", "132.5"},
            {"caisseobligatoire", "1"},  {"heurefermeture", "18:30:00"}, {"calendrierdebut", "08:00:00"},
            {"calendrierfin", "17:00:00"}, {"produitcycle", 0},        {"formeventeimage", 0},
            {"rabaismax", "10"}};
  if (section == "print") return {{"visible", 1}, {"design", "classic"}, {"piedpage", "Merci de votre visite."}};
  if (section == "modules")
    return {{"dentaire.actif", 1}, {"dentaire.rappel", "6"}, {"ordonnance.actif", 0}, {"ordonnance.entete", ""}};
  // "token" stays empty even after one is sent, because save() skips secret keys; has_token in the
  // reply tells that one was given.
  if (section == "whatsapp")
    return {{"active", 0},   {"public_url", "https://demo.tavrinoshop.test"}, {"country", "509"},
            {"meta_phone", ""}, {"meta_waba", ""}, {"graph", "v19.0"}, {"language", "fr"},
            {"template", "facture_tavrino"}, {"token", ""}, {"auto_paid", 0}, {"auto_debt", 0}};
  return Json::object();
}

// Sections stored as plain key and value pairs. "users" and "practitioners" are not among them:
// they have their own lists, and answer() deals with them before or apart from this test.
bool known(const std::string& section) {
  static const char* const all[] = {"company", "operation", "print", "modules", "whatsapp"};
  return std::any_of(std::begin(all), std::end(all), [&](const char* s) { return section == s; });
}

// Matches anywhere in the key, so "meta_token" counts as secret as well as "token". The test is
// case-sensitive.
bool secretKey(const std::string& key) {
  return key.find("token") != std::string::npos || key.find("secret") != std::string::npos ||
         key.find("password") != std::string::npos;
}

}  // namespace

bool SettingsBook::handles(const std::string& action) {
  return action == "settings_get" || action == "settings_save" || action == "settings_user_save" ||
         action == "settings_logo";
}

// Finds the company's book or makes it with the sample data. The reference stays valid when other
// companies are added, since a std::map does not move its elements. An entry without an id uses
// the book under the empty id.
SettingsBook::Company& SettingsBook::book(const Json& company) {
  const std::string id = company.value("id", "");
  auto found = books_.find(id);
  if (found != books_.end()) return found->second;
  Company& made = books_[id];
  made.users = Json::array(
      {{{"id", 1}, {"revision", "u1-1"}, {"nom", "Démo"}, {"prenom", "Admin"}, {"email", "demo@tavrinoshop.test"},
        {"rabais", 100}, {"effacer", 0}, {"enligne", 1}, {"parametre", 1}, {"services", 1}, {"stock", 1},
        {"fermeture", 1}, {"credit", 1}, {"voircalendrier", 1}},
       {{"id", 2}, {"revision", "u2-1"}, {"nom", "Joseph"}, {"prenom", "Marie"}, {"email", "marie@tavrinoshop.test"},
        {"rabais", 5}, {"effacer", 0}, {"enligne", 1}, {"parametre", 0}, {"services", 1}, {"stock", 0},
        {"fermeture", 0}, {"credit", 1}, {"voircalendrier", 1}},
       {{"id", 3}, {"revision", "u3-1"}, {"nom", "Pierre"}, {"prenom", "Jean"}, {"email", "jean@tavrinoshop.test"},
        {"rabais", 0}, {"effacer", 1}, {"enligne", 0}, {"parametre", 0}, {"services", 1}, {"stock", 1},
        {"fermeture", 0}, {"credit", 0}, {"voircalendrier", 0}}});
  made.people = Json::array({{{"id", 11}, {"nom", "Étienne"}, {"prenom", "Claire"}, {"email", "claire@clinique.test"},
                              {"telephone", "+509 3400 1111"}, {"fonction_clinique", "Dentiste"},
                              {"specialite", "Orthodontie"}, {"couleur_agenda", "#087dc1"}, {"calendrier", 1},
                              {"utilisateur_id", 2}},
                             {{"id", 12}, {"nom", "Louis"}, {"prenom", "Paul"}, {"email", nullptr},
                              {"telephone", ""}, {"fonction_clinique", nullptr}, {"specialite", "Hygiène"},
                              {"couleur_agenda", "#c1087d"}, {"calendrier", 0}, {"utilisateur_id", 0}}});
  // Accounts that can still become practitioners. Account 3 is here because no one in people
  // points to it, while account 2 is already linked to practitioner 11 through utilisateur_id.
  made.available = Json::array({{{"id", 3}, {"prenom", "Jean"}, {"nom", "Pierre"}, {"email", "jean@tavrinoshop.test"}}});
  return made;
}

// Builds the reply for one section, both for "settings_get" and after a save, so the two have the
// same shape. It stores nothing: an unsaved section gets revision "<name>-1" and its defaults
// afresh each time.
Json SettingsBook::section(Company& b, const Json& company, const std::string& name) const {
  const bool clinic = company.value("type", "") == "clinique";
  auto found = b.sections.find(name);
  Json stored = found != b.sections.end() ? found->second
                                          : Json{{"revision", name + "-1"}, {"values", valuesOf(name, company)}};
  Json reply = {{"section", name}, {"revision", stored["revision"]}, {"values", stored["values"]}};
  if (name != "whatsapp") reply["fields"] = fieldsOf(name, clinic);
  if (name == "company") reply["image"] = b.companyLogo;
  if (name == "print") reply["image"] = b.receiptLogo;
  if (name == "operation")
    reply["products"] = Json::array({{{"id", 41}, {"name", "Détartrage"}}, {{"id", 42}, {"name", "Blanchiment"}},
                                     {{"id", 43}, {"name", "Contrôle annuel"}}});
  if (name == "whatsapp") {
    reply["has_token"] = b.hasToken;
    // The identifiers are fixed sample values, shown once hasToken is true and empty before that.
    reply["embedded_signup"] = {{"connected", b.hasToken}, {"waba_id", b.hasToken ? "1029384756" : ""},
                                {"phone_id", b.hasToken ? "5647382910" : ""}};
  }
  return reply;
}

// Expects an action that handles() accepts: whatever is not one of the three tested by name is
// treated as "settings_logo".
Response SettingsBook::answer(const std::string& action, const Json& company, const Json& params) {
  Company& b = book(company);
  const std::string name = params.value("section", "");
  Response response;
  if (action == "settings_get") {
    if (name == "users") {
      // The keys of "rights" are field names of the accounts in b.users, each with the label to
      // show. actor_id 1 is the first sample account.
      response.body = {{"users", b.users},
                       {"actor_id", 1},
                       {"rights",
                        {{"enligne", "Connexion en ligne"}, {"parametre", "Paramètres de l’entreprise"},
                         {"services", "Services et ventes"}, {"stock", "Stock"}, {"fermeture", "Fermeture de caisse"},
                         {"credit", "Ventes à crédit"}, {"voircalendrier", "Calendrier"}}}};
    } else if (name == "practitioners") {
      response.body = {{"people", b.people}, {"available_users", b.available}, {"revision", b.revision}};
    } else if (known(name)) {
      response.body = section(b, company, name);
    } else {
      return failure(422, "Section inconnue.");
    }
    return response;
  }
  // Practitioners are changed by operations on a list, not by a set of values, so they leave the
  // common save path here.
  if (action == "settings_save") return name == "practitioners" ? practitioners(b, params) : save(b, company, params);
  if (action == "settings_user_save") return userSave(b, params);
  // settings_logo
  const bool receipt = params.value("kind", "") == "receipt";
  // A reference, so that clearing or assigning below changes the book itself. Any kind other than
  // "receipt" means the company logo.
  std::string& logo = receipt ? b.receiptLogo : b.companyLogo;
  if (params.value("remove", false)) {
    logo.clear();
  } else {
    const std::string image = params.value("image", "");
    // The limit counts Base64 characters: 2,800,000 of them hold about 2,100,000 bytes of image. A
    // refused image leaves the former logo in place.
    if (image.empty() || image.size() > 2800000) return failure(422, "Logo incorrect.");
    logo = image;
  }
  response.body = {{"ok", true}};
  return response;
}

Response SettingsBook::save(Company& b, const Json& company, const Json& params) {
  const std::string name = params.value("section", "");
  if (!known(name)) return failure(422, "Section inconnue.");
  Json current = section(b, company, name);
  // A missing revision reads as null, which differs from the stored text, so a save without one is
  // refused too.
  if (params.value("revision", Json()) != current["revision"])
    return failure(409, "Ces paramètres ont changé entre-temps. Rechargez-les.");
  const Json values = params.value("values", Json::object());
  if (!values.is_object()) return failure(400, "Valeurs incorrectes.");
  // Starts from all the current values, so a partial save keeps the rest: sending just "rabaismax"
  // leaves "monnaie" as it was.
  Json stored = {{"revision", current["revision"]}, {"values", current["values"]}};
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (secretKey(it.key())) {
      // Only the fact that one was given; the value itself is dropped.
      if (it.value().is_string() && !it.value().get<std::string>().empty()) b.hasToken = true;
      continue;
    }
    stored["values"][it.key()] = it.value();
  }
  const std::string rev = current["revision"].get<std::string>();
  const std::size_t dash = rev.rfind('-');
  // Raises the number after the last dash and keeps what is before it: "print-1" becomes
  // "print-2", and a second save sent with "print-1" then gets a 409.
  stored["revision"] = rev.substr(0, dash + 1) + std::to_string(std::stoi(rev.substr(dash + 1)) + 1);
  b.sections[name] = stored;
  Response response;
  // Built again after storing, so the reply carries the new revision and a has_token that this
  // save may have changed.
  response.body = section(b, company, name);
  return response;
}

Response SettingsBook::practitioners(Company& b, const Json& params) {
  const std::string op = params.value("op", "");
  // Accepts the id as a number or as text: 11 and "11" both find practitioner 11. The pointer goes
  // into b.people, so edits through it change the book; adding to the array could make it dangle.
  auto find = [&](const Json& id) -> Json* {
    for (Json& p : b.people)
      if (p["id"].dump() == id.dump() || (id.is_string() && p["id"].dump() == id.get<std::string>())) return &p;
    return nullptr;
  };
  if (op == "agenda" || op == "unlink" || op == "edit") {
    Json* person = find(params.value("person_id", Json()));
    if (!person) return failure(422, "Praticien introuvable.");
    if (op == "agenda") (*person)["calendrier"] = params.value("enabled", false) ? 1 : 0;
    // 0 stands for no linked account, as in the sample data and in "create".
    if (op == "unlink") (*person)["utilisateur_id"] = 0;
    if (op == "edit")
      for (auto it = params["values"].begin(); it != params["values"].end(); ++it) (*person)[it.key()] = it.value();
  } else if (op == "create") {
    Json person = params.value("values", Json::object());
    // Set after the sent values are copied, so an id among them is replaced by the book's own.
    // nextId starts at 100, above the sample ids, and also numbers new accounts.
    person["id"] = b.nextId++;
    person["calendrier"] = 1;
    person["utilisateur_id"] = 0;
    b.people.push_back(person);
  } else if (op == "associate") {
    const Json id = params.value("user_id", Json());
    // The remaining accounts are gathered in a new array, because erasing from b.available would
    // upset the loop over it. Associating account 3 first makes practitioner 100 with
    // utilisateur_id 3 and leaves the list empty.
    Json kept = Json::array();
    for (const Json& account : b.available) {
      if (account["id"].dump() != id.dump()) {
        kept.push_back(account);
        continue;
      }
      b.people.push_back({{"id", b.nextId++}, {"nom", account["nom"]}, {"prenom", account["prenom"]},
                          {"email", account["email"]}, {"telephone", ""}, {"fonction_clinique", "Praticien"},
                          {"specialite", ""}, {"couleur_agenda", "#087dc1"}, {"calendrier", 1},
                          {"utilisateur_id", account["id"]}});
    }
    b.available = kept;
  } else {
    return failure(400, "Opération inconnue.");
  }
  // Refused operations have returned by now, so they leave the revision as it was.
  ++b.revision;
  Response response;
  response.body = {{"people", b.people}, {"available_users", b.available}, {"revision", b.revision}};
  return response;
}

// Creates an account when user_id is 0 or absent, and otherwise changes the one with that id.
Response SettingsBook::userSave(Company& b, const Json& params) {
  const Json values = params.value("values", Json::object());
  if (!values.is_object()) return failure(400, "Valeurs incorrectes.");
  const Json id = params.value("user_id", Json(0));
  Response response;
  if (id == Json(0)) {
    // The initial password is checked, then dropped: the demo keeps none.
    if (params.value("password", "").size() < 10) return failure(422, "Mot de passe trop court.");
    Json user = values;
    user["id"] = b.nextId++;
    // The revision starts from the new id, so account 100 gets "u100-1".
    user["revision"] = "u" + std::to_string(user["id"].get<int>()) + "-1";
    b.users.push_back(user);
    response.body = {{"saved", true}, {"user_id", user["id"]}};
    return response;
  }
  for (Json& user : b.users) {
    if (user["id"] != id) continue;
    if (params.value("revision", Json()) != user["revision"])
      return failure(409, "Ce compte a changé entre-temps. Rechargez la liste.");
    for (auto it = values.begin(); it != values.end(); ++it) user[it.key()] = it.value();
    // Each change adds a plus sign, "u2-1" then "u2-1+", which is enough to make the earlier
    // revision differ.
    user["revision"] = user["revision"].get<std::string>() + "+";
    response.body = {{"saved", true}};
    // Depends on the key being sent, not on the address being different from the stored one.
    if (values.contains("email")) response.body["warning"] = "Un courriel de confirmation a été envoyé.";
    return response;
  }
  return failure(422, "Compte introuvable.");
}

}  // namespace demo

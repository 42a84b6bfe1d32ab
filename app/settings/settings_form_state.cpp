/*
 * Holds the data and rules of one settings section and tells its view through changed() when to
 * read them again. A successful load or save replaces the reply, the values and the change set
 * together, whereas an edit updates the values and keeps in the change set only what differs from
 * the reply. The asynchronous steps share busy_: save, reload, logo and the pickers return at once
 * while it is set, so load() has to finish before they do anything. After a wait they test a guard
 * on this object before touching a member, because the form may have been closed meanwhile.
 * generation_ rises when values come from somewhere other than typing, so a view can tell a
 * rebuild from a plain refresh.
 */
#include "app/settings/settings_form_state.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "app/core/receiver_guard.h"
#include "app/data/api.h"
#include "app/data/offline_settings.h"
#include "app/settings/settings_texts.h"
#include "app/ui/windows_stock_actions.h"

using settings_texts::qtext;
using settings_texts::settingOn;
using settings_texts::text;

namespace settings_form {

namespace {

Json field(const char* label, const char* type) { return Json{{"label", label}, {"type", type}}; }

// Gives null for a missing key and for a value that is not a map, so callers can look into service
// data without checking its shape first.
Json member(const Json& map, const std::string& key) {
  if (!map.is_object()) return Json();
  auto found = map.find(key);
  return found == map.end() ? Json() : *found;
}

}  // namespace

Json localFields(const std::string& section) {
  Json fields = Json::object();
  if (section == "whatsapp") {
    fields["active"] = field("Activer les envois WhatsApp", "bool");
    fields["public_url"] = field("Adresse HTTPS publique", "text");
    fields["country"] = field("Indicatif du pays", "text");
    fields["meta_phone"] = field("Phone Number ID Meta", "text");
    fields["meta_waba"] = field("ID du compte WhatsApp Business", "text");
    fields["graph"] = field("Version API Meta", "text");
    fields["language"] = field("Langue du modèle", "text");
    fields["template"] = field("Nom du modèle approuvé", "text");
    fields["token"] = field("Nouveau jeton Meta", "password");
    fields["auto_paid"] = field("Envoi automatique des fiches payées", "bool");
    fields["auto_debt"] = field("Envoi automatique des fiches à crédit", "bool");
  } else if (section == "print") {
    fields["visible"] = field("Afficher le logo sur les fiches", "bool");
    fields["design"] = field("Présentation des fiches web", "design");
  }
  return fields;
}

// A "fields" entry that is missing, null or an array falls through to the local list. An empty map
// counts as an answer and shows no field.
Json fieldsOf(const std::string& section, const std::optional<Json>& reply) {
  if (reply) {
    Json fields = member(*reply, "fields");
    if (fields.is_object()) return fields;
  }
  return localFields(section);
}

// The tests run in order and the first match wins, so a key holding both "monnaie" and "cycle"
// lands in "Monnaies et taux". "taux" counts only at the start of the key, and matching is
// case-sensitive.
QString groupOf(const std::string& section, const std::string& key) {
  if (section != "operation") return QStringLiteral("Informations");
  const QString k = QString::fromStdString(key);
  if (k.contains("calendrier")) return QStringLiteral("Calendrier");
  if (k.contains("monnaie") || k.startsWith("taux")) return QStringLiteral("Monnaies et taux");
  if (k.contains("cycle")) return QStringLiteral("Cycle et service");
  if (k.contains("caisse") || k.contains("fermeture")) return QStringLiteral("Caisse et verrouillage");
  return QStringLiteral("Préférences de vente");
}

std::vector<std::pair<QString, std::vector<std::string>>> groups(const std::string& section, const Json& fields) {
  std::vector<std::pair<QString, std::vector<std::string>>> out;
  if (!fields.is_object()) return out;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    // The modules section puts its fields in a single group with an empty title.
    const QString group = section == "modules" ? QString() : groupOf(section, it.key());
    auto found = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == group; });
    if (found == out.end()) {
      out.push_back({group, {}});
      // push_back may move the vector's storage, which invalidates the iterator from the search,
      // so it is taken again from the new end.
      found = out.end() - 1;
    }
    found->second.push_back(it.key());
  }
  return out;
}

// The order matters for "produitcycle": a select, bool or design type wins over the key, but the
// key wins over password, number and time. A "produitcycle" described as a number is therefore
// still a "cycle", and change() does not rewrite its commas. Unknown or missing types become
// "text".
std::string kindOf(const std::string& key, const Json& description) {
  const std::string type = text(member(description, "type"));
  if (type == "select" || type == "bool" || type == "design") return type;
  if (key == "produitcycle") return "cycle";
  if (type == "password" || type == "number" || type == "time") return type;
  return "text";
}

// Seconds are ignored and each part falls back separately: "7:5" gives 7 and 5, "abc:30" gives 8
// and 30, "25:70" is clamped to 23 and 59, and an empty text gives 8 and 0.
std::pair<int, int> timeOf(const Json& value) {
  const QStringList parts = qtext(value).split(':');
  bool ok = false;
  int hour = parts.value(0).trimmed().toInt(&ok);
  // toInt() returns 0 on failure, which would pass for midnight, so the default hour is set
  // explicitly.
  if (!ok) hour = 8;
  int minute = 0;
  if (parts.size() >= 2) {
    minute = parts.value(1).trimmed().toInt(&ok);
    if (!ok) minute = 0;
  }
  return {std::clamp(hour, 0, 23), std::clamp(minute, 0, 59)};
}

// Pads both parts to two digits: 7 and 5 give "07:05:00". The range is not checked here;
// chooseTime() clamps before calling.
std::string timeValue(int hour, int minute) {
  return QStringLiteral("%1:%2:00").arg(hour, 2, 10, QChar('0')).arg(minute, 2, 10, QChar('0')).toStdString();
}

// Ids are compared as text. An id absent from the products still shows its number, as in "Service
// n° 12", so a chosen service does not look like none.
QString cycleLabel(const std::optional<Json>& reply, const Json& value) {
  const std::string wanted = text(value);
  const Json products = reply ? member(*reply, "products") : Json();
  if (products.is_array()) {
    for (const Json& product : products) {
      if (text(member(product, "id")) == wanted) return qtext(member(product, "name"));
    }
  }
  // An empty value counts as none, like "0".
  if (!value.is_null() && !wanted.empty() && wanted != "0") return QStringLiteral("Service n° ") + qtext(value);
  return QStringLiteral("Aucun service");
}

int columnsFor(int width) { return width >= 700 ? 2 : 1; }

QUrl whatsappPage(const QUrl& endpoint) {
  // The relative path replaces the last segment of the endpoint's path: /a/b.php becomes
  // /a/shop/parametre.php.
  QUrl page = endpoint.resolved(QUrl(QStringLiteral("shop/parametre.php")));
  page.setFragment(QStringLiteral("whatsapp"));
  return page;
}

}  // namespace settings_form

// No loading starts here, and busy_ begins as true, so the guarded actions stay refused until a
// first load() ends.
SettingsFormState::SettingsFormState(BusinessApi api, std::string section, bool embedded,
                                     std::function<void(bool)> dirty, std::shared_ptr<ScreenHost> host,
                                     QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      section_(std::move(section)),
      embedded_(embedded),
      dirtyCallback_(std::move(dirty)),
      host_(std::move(host)) {}

void SettingsFormState::report() {
  if (dirtyCallback_) dirtyCallback_(dirty());
}

// The embedded form's edits count in dirty() but do not enter changes_, so save() on this object
// does not send them.
void SettingsFormState::setEmbeddedDirty(bool dirty) {
  embeddedDirty_ = dirty;
  report();
  emit changed();
}

// Does not test busy_, since it is already true before the first load. On failure the previous
// reply, values and changes stay in place and only error_ is set.
QCoro::Task<void> SettingsFormState::load() {
  busy_ = true;
  error_.reset();
  emit changed();
  auto guard = receiverGuard(this);
  // The call works on local copies, because this object may be destroyed while it is suspended.
  BusinessApi api = api_;
  const std::string section = section_;
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await OfflineSettings::load(api, section);
  } catch (...) {
    // A catch block cannot contain co_await and this object may be gone by now, so the exception
    // is kept and turned into a message after the guard test.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    error_ = settings_texts::failureText(failure);
  } else if (!answer.is_object() || !answer.value("values", Json()).is_object()) {
    error_ = QString::fromUtf8(settings_texts::kConnection);
  } else {
    reply_ = answer;
    values_ = answer["values"];
    changes_ = Json::object();
    fieldErrors_.clear();
    ++generation_;
    report();
  }
  busy_ = false;
  emit changed();
}

// Compares with the loaded value, not the previous one: if "10" was loaded, typing "12" adds the
// key to changes_ and typing "10" again removes it.
void SettingsFormState::change(const std::string& key, Json value) {
  std::string kind = settings_form::kindOf(key, settings_form::fieldsOf(section_, reply_).value(key, Json()));
  // The decimal comma becomes a point before storing and comparing, so "2,5" equals a loaded
  // "2.5". The comparison remains textual: against a loaded "2.50" it counts as a change.
  if (kind == "number") value = qtext(value).replace(',', '.').toStdString();
  values_[key] = value;
  const Json loaded = reply_ ? reply_->value("values", Json::object()).value(key, Json()) : Json();
  // Switches are also compared by their on/off meaning, so another spelling of the same state is
  // not a change.
  if (text(loaded) == text(value) || (kind == "bool" && settingOn(loaded) == settingOn(value))) {
    changes_.erase(key);
  } else {
    changes_[key] = value;
  }
  // Field messages stay until the next "Enregistrer", which checks again.
  report();
  emit changed();
}

// Checks the described fields whether or not they were changed, so an untouched number field that
// is empty also blocks saving.
bool SettingsFormState::validate() {
  fieldErrors_.clear();
  const Json fields = this->fields();
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    const QString typed = qtext(values_.value(it.key(), Json()));
    if (settings_form::kindOf(it.key(), it.value()) == "number") {
      bool ok = false;
      const double number = QString(typed).replace(',', '.').trimmed().toDouble(&ok);
      if (!ok || !std::isfinite(number)) fieldErrors_[it.key()] = QString::fromUtf8(settings_form::kNumberRequired);
    }
    if (it.key() == "entreprise" && typed.trimmed().isEmpty())
      fieldErrors_[it.key()] = QString::fromUtf8(settings_form::kNameRequired);
  }
  emit changed();
  return fieldErrors_.empty();
}

QCoro::Task<void> SettingsFormState::save() {
  if (busy_ || !reply_ || changes_.empty()) co_return;
  if (!validate()) co_return;
  busy_ = true;
  error_.reset();
  emit changed();
  auto guard = receiverGuard(this);
  std::shared_ptr<ScreenHost> host = host_;
  BusinessApi api = api_;
  const std::string section = section_;
  Json reply = *reply_;
  Json changes = changes_;
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await OfflineSettings::save(api, section, reply, changes);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  // On failure values_ and changes_ are kept, so the user can try again without retyping.
  if (failure || !answer.is_object()) {
    error_ = settings_texts::failureText(failure);
    host->say(*error_);
  } else {
    reply_ = answer;
    values_ = answer.value("values", Json::object());
    // Later lookups by key need a map, so any other shape is replaced by an empty one.
    if (!values_.is_object()) values_ = Json::object();
    changes_ = Json::object();
    ++generation_;
    report();
    // Only a JSON true means the changes are waiting on the device; a 1 or a text does not. Either
    // way changes_ has been emptied, so the form is no longer dirty on its own account.
    host->say(answer.value("pending_settings", Json()) == Json(true)
                  ? QStringLiteral("Modifications conservées sur cet appareil. En attente de synchronisation.")
                  : QStringLiteral("Paramètres enregistrés."));
  }
  busy_ = false;
  emit changed();
}

QCoro::Task<void> SettingsFormState::reload() {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  // The question is asked only when there are edits to lose; otherwise loading starts directly.
  if (!changes_.empty()) {
    std::shared_ptr<ScreenHost> host = host_;
    const bool yes = co_await host->confirm(
        settings_texts::question(QStringLiteral("Recharger et abandonner les changements non enregistrés ?")));
    if (!yes || !guard) co_return;
  }
  co_await load();
}

// Asks even when changes_ is empty, because what it drops is in the offline store and not only in
// this form. The store must be cleared before load(), which reads through it.
QCoro::Task<void> SettingsFormState::discardLocal() {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  std::shared_ptr<ScreenHost> host = host_;
  const bool yes = co_await host->confirm(settings_texts::question(
      QStringLiteral("Abandonner les changements locaux de cet onglet et reprendre les valeurs en ligne ?")));
  if (!yes || !guard) co_return;
  busy_ = true;
  emit changed();
  BusinessApi api = api_;
  const std::string section = section_;
  std::exception_ptr failure;
  try {
    co_await OfflineSettings::discard(api, section);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  busy_ = false;
  if (failure) {
    host->say(settings_texts::failureText(failure));
    emit changed();
    co_return;
  }
  co_await load();
}

QCoro::Task<void> SettingsFormState::logo(QString kind, bool remove) {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  std::shared_ptr<ScreenHost> host = host_;
  if (remove) {
    const bool yes = co_await host->confirm(settings_texts::question(QStringLiteral("Retirer ce logo ?")));
    if (!yes || !guard) co_return;
  }
  busy_ = true;
  error_.reset();
  emit changed();
  Json params = Json::object();
  params["kind"] = kind.toStdString();
  params["remove"] = remove;
  if (!remove) {
    std::optional<QString> path;
    try {
      // Without a hook the path stays empty, which ends the action quietly like a cancelled
      // choice. An exception from the hook becomes error_ instead.
      if (hooks.chooseFile) path = hooks.chooseFile(QString::fromUtf8(settings_form::kLogoFilter));
    } catch (const std::exception& failure) {
      error_ = QString::fromUtf8(failure.what());
    }
    if (error_ || !path) {
      busy_ = false;
      emit changed();
      co_return;
    }
    const QFileInfo info(*path);
    // The size is tested before the file is read into memory. Exactly 2097152 bytes pass and
    // 2097153 are refused.
    if (info.size() > settings_form::kLogoLimit) {
      error_ = QStringLiteral("2 Mo maximum par logo.");
      busy_ = false;
      emit changed();
      co_return;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
      error_ = QString::fromUtf8(settings_texts::kConnection);
      busy_ = false;
      emit changed();
      co_return;
    }
    // Base64 writes 4 characters for 3 bytes, so a file at the limit becomes 2796204 characters.
    params["image"] = file.readAll().toBase64().toStdString();
  }
  BusinessApi api = api_;
  Json get = Json::object();
  get["section"] = section_;
  std::exception_ptr failure;
  Json answer;
  try {
    co_await api.call("settings_logo", std::move(params));
    // Runs after the logo call so that the fetched section already reflects it. generation_ is not
    // raised, as values_ does not change.
    answer = co_await api.call("settings_get", std::move(get));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    error_ = settings_texts::failureText(failure);
  } else {
    // The new logo shows; what the user typed stays as it was.
    if (answer.is_object()) reply_ = answer;
    host->say(remove ? QStringLiteral("Logo retiré.") : QStringLiteral("Logo enregistré."));
  }
  busy_ = false;
  emit changed();
}

// The key is taken by value because the coroutine still needs it after the caller's own string may
// be gone.
QCoro::Task<void> SettingsFormState::chooseTime(std::string key) {
  if (busy_ || !hooks.pickTime) co_return;
  auto guard = receiverGuard(this);
  const auto [hour, minute] = settings_form::timeOf(values_.value(key, Json()));
  // A copy of the hook keeps its captures alive during the wait, even if this object and its hooks
  // are destroyed.
  auto pick = hooks.pickTime;
  std::optional<std::pair<int, int>> picked = co_await pick(hour, minute);
  if (!guard || !picked) co_return;
  // Raised before change(), whose changed() signal must already carry the new generation for the
  // view to show the picked time.
  ++generation_;
  change(key, settings_form::timeValue(std::clamp(picked->first, 0, 23), std::clamp(picked->second, 0, 59)));
}

QCoro::Task<void> SettingsFormState::chooseCycleService() {
  if (busy_ || !hooks.pickProduct) co_return;
  auto guard = receiverGuard(this);
  Json products = reply_ ? reply_->value("products", Json::array()) : Json::array();
  // A "products" entry that is present but null or of another type passes the default above, so
  // the picker is given an empty list instead.
  if (!products.is_array()) products = Json::array();
  auto pick = hooks.pickProduct;
  std::optional<Json> picked = co_await pick(products);
  // No value means the picker was closed and nothing changes, whereas a picked 0 is a real choice
  // and is recorded.
  if (!guard || !picked) co_return;
  ++generation_;
  change("produitcycle", *picked);
}

void SettingsFormState::openWhatsappSite() {
  // Refused while an action runs or edits are unsaved.
  if (!cardEnabled()) return;
  opening_ = true;
  cardError_.reset();
  emit changed();
  try {
    const QUrl page = settings_form::whatsappPage(WorkspaceApi::endpoint());
    // A missing hook is reported like a browser that did not open. The message goes to cardError_,
    // leaving the form's own error_ untouched.
    if (!hooks.openUrl || !hooks.openUrl(page)) cardError_ = QStringLiteral("Impossible d’ouvrir le navigateur.");
  } catch (const std::exception& failure) {
    cardError_ = QString::fromUtf8(failure.what());
  }
  opening_ = false;
  emit changed();
}

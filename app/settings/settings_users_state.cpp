/*
 * Reads the account list, filters it by the search, and takes one account from its first change to
 * the service call. A list edit hands the record, the rights and the acting user's id to a hook,
 * then reloads if the hook reports a save. The editor leaves the received record in user_ as it
 * came and writes to values_, so a save can send the difference. Coroutines take a receiver guard
 * before they wait and test it afterwards, because the object may be destroyed meanwhile.
 */
#include "app/settings/settings_users_state.h"

#include <exception>

#include "app/core/receiver_guard.h"
#include "app/settings/settings_texts.h"

using settings_texts::qtext;
using settings_texts::settingOn;
using settings_texts::text;

namespace settings_users {

// The limits are exclusive: a width of 1101 gives three columns, 1100 gives two and 650 gives one.
int columns(int width) {
  if (width > 1100) return 3;
  if (width > 650) return 2;
  return 1;
}

bool matches(const Json& user, const QString& search) {
  // The fields are joined with blanks, so a search can run across them: "roy lé" finds nom "Roy"
  // with prenom "Léa". An empty search matches every user.
  const QString line = qtext(user.value("nom", Json())) + ' ' + qtext(user.value("prenom", Json())) + ' ' +
                       qtext(user.value("email", Json()));
  return line.toLower().contains(search.toLower());
}

}  // namespace settings_users

SettingsUsersState::SettingsUsersState(BusinessApi api, std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent), api_(std::move(api)), host_(std::move(host)) {}

void SettingsUsersState::setSearch(QString text) {
  search = std::move(text);
  emit changed();
}

std::vector<Json> SettingsUsersState::shown() const {
  std::vector<Json> out;
  if (!reply_) return out;
  const Json users = reply_->value("users", Json::array());
  if (!users.is_array()) return out;
  for (const Json& user : users) {
    // The type test comes first because value(), used in matches(), throws on anything but an
    // object.
    if (user.is_object() && settings_users::matches(user, search)) out.push_back(user);
  }
  return out;
}

QString SettingsUsersState::actorId() const { return reply_ ? qtext(reply_->value("actor_id", Json())) : QString(); }

QCoro::Task<void> SettingsUsersState::load() {
  busy_ = true;
  error_.reset();
  emit changed();
  auto guard = receiverGuard(this);
  settings_texts::SectionRead read = co_await settings_texts::readSection(api_, "users");
  if (!guard) co_return;
  // A failed read leaves the earlier reply_ in place, so the list stays filled beside the error.
  if (read.reply)
    reply_ = std::move(read.reply);
  else
    error_ = std::move(read.error);
  busy_ = false;
  emit changed();
}

QCoro::Task<void> SettingsUsersState::edit(Json user) {
  if (busy_ || !reply_ || !hooks.edit) co_return;
  auto guard = receiverGuard(this);
  Json rights = reply_->value("rights", Json::object());
  if (!rights.is_object()) rights = Json::object();
  // This copy lives in the coroutine frame, so the callable and its captures outlast the wait even
  // if this object is destroyed.
  auto open = hooks.edit;
  const bool saved = co_await open(std::move(user), std::move(rights), actorId());
  if (!guard || !saved) co_return;
  co_await load();
}

SettingsUserEditorState::SettingsUserEditorState(BusinessApi api, Json user, Json rights, QString actorId,
                                                 std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      user_(user.is_object() ? std::move(user) : Json()),
      rights_(rights.is_object() ? std::move(rights) : Json::object()),
      actorId_(std::move(actorId)),
      host_(std::move(host)) {
  // A record that was not an object became null above and counts as a new account, which starts
  // from these defaults.
  values_ = isNew() ? Json{{"enligne", 1}, {"effacer", 0}, {"rabais", 0}} : user_;
}

bool SettingsUserEditorState::self() const {
  return !isNew() && user_.contains("id") && qtext(user_["id"]) == actorId_;
}

bool SettingsUserEditorState::locked(const std::string& key) const {
  return self() && (key == "email" || key == "effacer" || key == "enligne" || key == "parametre");
}

void SettingsUserEditorState::change(const std::string& key, Json value) {
  // Edits to a locked key, or during a running save, are dropped without a signal.
  if (locked(key) || busy_) return;
  values_[key] = std::move(value);
  fieldErrors_.erase(key);
  changed_ = true;
  emit changed();
}

void SettingsUserEditorState::setPassword(QString password) {
  if (busy_) return;
  password_ = std::move(password);
  fieldErrors_.erase("password");
  changed_ = true;
  emit changed();
}

bool SettingsUserEditorState::validate() {
  fieldErrors_.clear();
  for (const char* key : {"nom", "prenom", "email", "rabais"}) {
    if (qtext(values_.value(key, Json())).trimmed().isEmpty())
      fieldErrors_[key] = QString::fromUtf8(settings_users::kRequired);
  }
  // The password counts as typed, blanks included.
  if (isNew() && password_.size() < settings_users::kPasswordLength)
    fieldErrors_["password"] = QString::fromUtf8(settings_users::kPasswordShort);
  emit changed();
  return fieldErrors_.empty();
}

Json SettingsUserEditorState::changedValues() const {
  std::vector<std::string> keys = {"nom", "prenom", "email", "effacer", "rabais"};
  for (auto it = rights_.begin(); it != rights_.end(); ++it) keys.push_back(it.key());
  Json out = Json::object();
  for (const std::string& key : keys) {
    if (out.contains(key) || !values_.contains(key)) continue;
    const Json& value = values_[key];
    // A new account sends each listed value it holds. An existing one sends a value only if its
    // text differs from the record's, so typing a field back to its old text takes it out of the
    // save.
    if (isNew() || !user_.contains(key) || text(user_[key]) != text(value)) out[key] = value;
  }
  return out;
}

QCoro::Task<bool> SettingsUserEditorState::save() {
  if (busy_ || !changed_) co_return false;
  if (!validate()) co_return false;
  auto guard = receiverGuard(this);
  std::shared_ptr<ScreenHost> host = host_;
  if (!isNew()) {
    const QString question = QStringLiteral("Enregistrer ces coordonnées et autorisations pour ") +
                             qtext(values_.value("prenom", Json())) + ' ' + qtext(values_.value("nom", Json())) +
                             QStringLiteral(" ?");
    const bool yes = co_await host->confirm(settings_texts::question(question));
    if (!yes || !guard) co_return false;
  }
  busy_ = true;
  error_.reset();
  emit changed();
  Json params = Json::object();
  // A new account goes out with id 0 and a null revision.
  params["user_id"] = isNew() ? Json(0) : user_.value("id", Json(0));
  params["revision"] = isNew() ? Json() : user_.value("revision", Json());
  params["values"] = changedValues();
  if (isNew()) params["password"] = password_.toStdString();
  BusinessApi api = api_;
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await api.call("settings_user_save", std::move(params));
  } catch (...) {
    // The error is set aside so that the guard is tested before any member is touched.
    failure = std::current_exception();
  }
  if (!guard) co_return false;
  busy_ = false;
  if (failure) {
    error_ = settings_texts::failureText(failure);
    emit changed();
    co_return false;
  }
  const Json warning = answer.is_object() ? answer.value("warning", Json()) : Json();
  host->say(warning.is_string() && !warning.get<std::string>().empty() ? qtext(warning)
                                                                       : QStringLiteral("Utilisateur enregistré."));
  changed_ = false;
  // From here mayClose() answers true at once, so closing after a save asks nothing.
  leave_ = true;
  password_.clear();
  emit changed();
  co_return true;
}

QCoro::Task<bool> SettingsUserEditorState::mayClose() {
  if (leave_ || (!changed_ && !busy_)) co_return true;
  // A running save refuses the close without a question; the user is asked only about changes not
  // being sent.
  if (busy_) co_return false;
  auto guard = receiverGuard(this);
  std::shared_ptr<ScreenHost> host = host_;
  const bool yes = co_await host->confirm(settings_texts::question(QStringLiteral("Abandonner les modifications ?")));
  if (!yes || !guard) co_return false;
  leave_ = true;
  co_return true;
}

/*
 * Keeps the list of practitioners and the draft of one record, and sends their changes, without
 * touching a widget. A change carries the revision of the list it was made on, and the list that
 * comes back replaces the old one. Methods that wait for the network or the user take a guard
 * first and touch members afterwards only if it still holds, since the page may have closed
 * meanwhile. The changed signal tells the pages to redraw.
 */
#include "app/settings/settings_practitioners_state.h"

#include <exception>

#include <QRegularExpression>

#include "app/core/receiver_guard.h"
#include "app/settings/settings_texts.h"

using settings_texts::qtext;

namespace settings_practitioners {

// "#087dc1" passes; "#08c" and "087dc1" do not.
bool validColour(const QString& colour) {
  static const QRegularExpression pattern(QStringLiteral("^#[0-9a-fA-F]{6}$"));
  return pattern.match(colour).hasMatch();
}

const std::vector<std::string>& editedKeys() {
  static const std::vector<std::string> keys = {"nom",        "prenom",           "email",     "telephone",
                                                "fonction_clinique", "specialite", "couleur_agenda"};
  return keys;
}

}  // namespace settings_practitioners

SettingsPractitionersState::SettingsPractitionersState(BusinessApi api, std::shared_ptr<ScreenHost> host,
                                                       QObject* parent)
    : QObject(parent), api_(std::move(api)), host_(std::move(host)) {}

// Has no busy check because busy_ starts true, and a check would refuse the first load. A failed
// read sets the error and leaves an earlier list in place.
QCoro::Task<void> SettingsPractitionersState::load() {
  busy_ = true;
  error_.reset();
  emit changed();
  auto guard = receiverGuard(this);
  settings_texts::SectionRead read = co_await settings_texts::readSection(api_, "practitioners");
  if (!guard) co_return;
  if (read.reply)
    list_ = std::move(read.reply);
  else
    error_ = std::move(read.error);
  busy_ = false;
  emit changed();
}

QCoro::Task<void> SettingsPractitionersState::mutate(Json operation) {
  if (busy_ || !list_) co_return;
  busy_ = true;
  error_.reset();
  emit changed();
  auto guard = receiverGuard(this);
  std::shared_ptr<ScreenHost> host = host_;
  BusinessApi api = api_;
  Json params = Json::object();
  params["section"] = "practitioners";
  params["revision"] = list_->value("revision", Json());
  // The operation's fields are laid over the two above: op "agenda", person_id 7 and enabled true
  // are sent along with section and revision. An operation that reused one of those two names
  // would replace it.
  for (auto it = operation.begin(); it != operation.end(); ++it) params[it.key()] = it.value();
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await api.call("settings_save", std::move(params));
  } catch (...) {
    // The exception is kept rather than handled here, so that the guard is checked before a member
    // is touched.
    failure = std::current_exception();
  }
  if (!guard) co_return;
  // A reply that is not an object counts as a failure too; failure is then null and failureText()
  // gives the connection text.
  if (failure || !answer.is_object()) {
    error_ = settings_texts::failureText(failure);
  } else {
    list_ = answer;
    host->say(QStringLiteral("Praticien enregistré."));
  }
  busy_ = false;
  emit changed();
}

QCoro::Task<void> SettingsPractitionersState::setAgenda(Json record, bool enabled) {
  Json operation = {{"op", "agenda"}, {"person_id", record.value("id", Json())}, {"enabled", enabled}};
  co_await mutate(std::move(operation));
}

QCoro::Task<void> SettingsPractitionersState::unlink(Json record) {
  // Checked before asking, so that no question is put in vain; mutate() checks again, because a
  // load may have begun while the question was open.
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  std::shared_ptr<ScreenHost> host = host_;
  const bool yes = co_await host->confirm(
      settings_texts::question(QStringLiteral("Dissocier ce compte ? La fiche et son historique seront conservés.")));
  if (!yes || !guard) co_return;
  Json operation = {{"op", "unlink"}, {"person_id", record.value("id", Json())}};
  co_await mutate(std::move(operation));
}

QCoro::Task<void> SettingsPractitionersState::associate(Json account) {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  std::shared_ptr<ScreenHost> host = host_;
  const bool yes =
      co_await host->confirm(settings_texts::question(QStringLiteral("Associer ce compte à une fiche praticien ?")));
  if (!yes || !guard) co_return;
  Json operation = {{"op", "associate"}, {"user_id", account.value("id", Json())}};
  co_await mutate(std::move(operation));
}

QCoro::Task<void> SettingsPractitionersState::edit(Json record) {
  if (busy_ || !list_ || !hooks.edit) co_return;
  auto guard = receiverGuard(this);
  const QString revision = qtext(list_->value("revision", Json()));
  // The hook may be a coroutine lambda, whose captures live in the function object. This copy
  // keeps them alive during the wait, even if the state and its hooks are destroyed.
  auto open = hooks.edit;
  std::optional<Json> answer = co_await open(std::move(record), revision);
  if (!guard || !answer || !answer->is_object()) co_return;
  list_ = *answer;
  emit changed();
}

SettingsPractitionerEditorState::SettingsPractitionerEditorState(BusinessApi api, Json record, QString revision,
                                                                 std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      record_(record.is_object() ? std::move(record) : Json()),
      revision_(std::move(revision)),
      host_(std::move(host)) {
  // A null or missing field gets its default in an existing record as well, so one without a
  // colour shows "#087dc1". This does not set changed_.
  for (const std::string& key : settings_practitioners::editedKeys()) {
    const Json given = record_.is_object() ? record_.value(key, Json()) : Json();
    if (!given.is_null())
      values_[key] = settings_texts::text(given);
    else if (key == "fonction_clinique")
      values_[key] = "Praticien";
    else if (key == "couleur_agenda")
      values_[key] = "#087dc1";
    else
      values_[key] = "";
  }
}

void SettingsPractitionerEditorState::change(const std::string& key, QString text) {
  // During a save the values have already been copied into the request, so an edit made then is
  // dropped. changed_ stays true even if the old text is typed back.
  if (busy_ || !values_.contains(key)) return;
  values_[key] = text.toStdString();
  if (key == "couleur_agenda") colourError_.reset();
  changed_ = true;
  emit changed();
}

QCoro::Task<std::optional<Json>> SettingsPractitionerEditorState::save() {
  if (busy_) co_return std::nullopt;
  // The colour is the one field checked here, and before busy_ is set, so a wrong one sends
  // nothing.
  if (!settings_practitioners::validColour(qtext(values_["couleur_agenda"]))) {
    colourError_ = QString::fromUtf8(settings_practitioners::kWrongColour);
    emit changed();
    co_return std::nullopt;
  }
  busy_ = true;
  error_.reset();
  emit changed();
  auto guard = receiverGuard(this);
  BusinessApi api = api_;
  Json params = Json::object();
  params["section"] = "practitioners";
  params["op"] = isNew() ? "create" : "edit";
  params["person_id"] = isNew() ? Json() : record_.value("id", Json());
  params["revision"] = revision_.toStdString();
  params["values"] = values_;
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await api.call("settings_save", std::move(params));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return std::nullopt;
  busy_ = false;
  if (failure) {
    error_ = settings_texts::failureText(failure);
    emit changed();
    co_return std::nullopt;
  }
  // changed_ is still true at this point; leave_ is what lets mayClose() answer true without
  // asking about a draft already saved.
  leave_ = true;
  emit changed();
  co_return answer;
}

QCoro::Task<bool> SettingsPractitionerEditorState::mayClose() {
  // Closing is free for an untouched or already released draft, refused without a question during
  // a save, and otherwise up to the user, whose yes is remembered in leave_.
  if (leave_ || (!changed_ && !busy_)) co_return true;
  if (busy_) co_return false;
  auto guard = receiverGuard(this);
  std::shared_ptr<ScreenHost> host = host_;
  const bool yes = co_await host->confirm(settings_texts::question(QStringLiteral("Quitter sans enregistrer ?")));
  if (!yes || !guard) co_return false;
  leave_ = true;
  co_return true;
}

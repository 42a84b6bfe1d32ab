/*
 * Holds the values of one record while it is edited and queues the resulting change. The
 * constructor fills the texts, choices and labels from the record; setText(), setChoice(),
 * lookup() and pickDateTime() alter them and emit changed. save() builds the request with
 * payload(), puts it in the queue through CalendarStore, then attempts a synchronisation. While
 * busy_ is set, pickers and a second save are refused, and done_ blocks saving again after
 * success. The request key stays the same across retries of an unchanged request.
 */
#include "app/services/tool_editor_state.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/calendar_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/json_fields.h"

namespace {

using json_fields::member;

// The first present (non-null) value among the keys, else null.
const Json& firstOf(const Json& values, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json& value = member(values, key);
    if (!value.is_null()) return value;
  }
  // Static because the function returns a reference, which must outlive the call.
  static const Json none;
  return none;
}

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

// Drops the fraction, then limits the value to the range: for 0 to 4, 2.9 gives 2, 7 gives 4 and
// -1 gives 0.
std::int64_t whole(const Json& value, std::int64_t low, std::int64_t high) {
  const double read = std::trunc(business_api::number(value));
  // NaN and both infinities give the low bound. The clamp comes before the cast, since casting a
  // double outside the integer's range is undefined.
  if (!std::isfinite(read)) return low;
  return static_cast<std::int64_t>(std::clamp(read, static_cast<double>(low), static_cast<double>(high)));
}

// "yyyy-MM-dd HH:mm" of wall-clock fields.
QString minuteText(const QDateTime& at) { return at.toString("yyyy-MM-dd HH:mm"); }

}  // namespace

// payload() sends exactly the keys listed here and in choiceKeys(), so a new field must be added
// to a list as well as to the constructor.
const std::vector<std::string>& ToolEditorState::textKeys() {
  static const std::vector<std::string> keys = {"name",     "note",  "base",   "usd",    "quantity",
                                                "code",     "category", "location", "limit", "expiry",
                                                "days",     "lifespan", "start",  "end"};
  return keys;
}

const std::vector<std::string>& ToolEditorState::choiceKeys() {
  static const std::vector<std::string> keys = {"direction",  "status",    "condition",     "material_type",
                                                "product_id", "client_id", "responsible_id"};
  return keys;
}

// The position is the stored status, so "Effectué" is 4. Inserting or reordering labels would
// change the meaning of existing records.
const std::vector<QString>& ToolEditorState::statusLabels() {
  static const std::vector<QString> labels = {"À confirmer", "Confirmé", "Annulé", "Reporté", "Effectué"};
  return labels;
}

QString ToolEditorState::confirmation(const QString& kind, const QString& operation) {
  if (operation == "delete") return "Supprimer cet élément ?";
  if (operation == "complete") {
    return kind == "cycles" ? "Terminer ce cycle et créer sa prochaine échéance ?"
                            : "Marquer cette activité comme effectuée ?";
  }
  // Any other operation, "save" included, has no sentence.
  return QString();
}

// A meta or record that is not an object becomes an empty one, so the lookups below find nothing
// and the defaults apply. The first request key is made here, once per editor.
ToolEditorState::ToolEditorState(BusinessApi api, QString kind, QString title, Json meta, Json record,
                                 QString operation, QObject* parent)
    : QObject(parent),
      api_(std::move(api)),
      kind_(std::move(kind)),
      title_(std::move(title)),
      meta_(meta.is_object() ? std::move(meta) : Json::object()),
      record_(record.is_object() ? std::move(record) : Json::object()),
      operation_(std::move(operation)),
      requestKey_(business_api::requestKey("tool")) {
  const Json& values = member(record_, "values");
  auto text = [&](const char* key, std::initializer_list<const char*> sources, const QString& absent) {
    const Json& value = firstOf(values, sources);
    texts_[key] = value.is_null() ? absent.toStdString() : textOf(value).toStdString();
  };
  text("name", {"materiel", "depense"}, "");
  text("note", {"notemateriel", "note"}, "");
  // An empty source list means the record is not consulted and the field starts at its default.
  text("base", {}, "0");
  text("usd", {}, "0");
  text("quantity", {}, "1");
  text("code", {"codemateriel"}, "");
  text("category", {"categoriemateriel"}, "");
  text("location", {"localisationmateriel"}, "");
  text("limit", {"limitemateriel"}, "0");
  text("expiry", {"expirationmateriel"}, "");
  // The epoch date counts as no expiry, so the field starts empty.
  if (texts_["expiry"] == "1970-01-01") texts_["expiry"] = "";
  text("days", {"chaque"}, "30");
  text("lifespan", {"dureedeviemateriel"}, "0");

  const QDateTime now = calendar_store::calendarNow(meta_);
  const Json& start = member(values, "date_heure");
  const Json& end = member(values, "adateheure");
  // "yyyy-MM-dd HH:mm" is 16 characters long, so the cut removes any seconds.
  const QString startText = start.is_null() ? minuteText(now) : textOf(start).left(16);
  texts_["start"] = startText.toStdString();
  if (!end.is_null()) {
    texts_["end"] = textOf(end).left(16).toStdString();
  } else {
    // A record's own start sets its default end: the clock's would put a
    // past appointment months long and a future one before its start.
    const QDateTime from = start.is_null() ? now : calendar_store::parseDateTime(startText.toStdString());
    // A start of 14:10 gives an end of 14:40, and 23:45 gives 00:15 on the next day. A start that
    // cannot be parsed falls back to the current time.
    texts_["end"] = minuteText((from.isValid() ? from : now).addSecs(30 * 60)).toStdString();
  }

  choices_["direction"] = "loss";
  // Cycles stop at status 2, other kinds at 4, so a stored 4 becomes 2 in a cycle.
  choices_["status"] = whole(member(values, "statut"), 0, kind_ == "cycles" ? 2 : 4);
  choices_["condition"] = whole(member(values, "etatmateriel"), 0, 5);
  choices_["material_type"] = whole(member(values, "typemateriel"), 0, 1);
  auto received = [&](const char* key, std::initializer_list<const char*> sources) {
    const Json& value = firstOf(values, sources);
    // The id keeps the JSON type it came with; a missing one becomes 0, which lookupSubtitle()
    // treats as no selection.
    choices_[key] = value.is_null() ? Json(0) : value;
  };
  received("product_id", {"idproduit"});
  received("client_id", {"idPatient"});
  // idDocteur wins when both are present.
  received("responsible_id", {"idDocteur", "responsablemateriel"});

  for (auto [id, name] : {std::pair{"client_id", "client_name"}, std::pair{"product_id", "product_name"},
                          std::pair{"responsible_id", "responsible_name"}}) {
    const Json& value = member(record_, name);
    const std::string shown = value.is_null() ? std::string() : catalog_cache::textOf(value);
    // An empty name is not stored, which lets lookupSubtitle() fall back to the id.
    if (!shown.empty()) labels_[id] = shown;
  }
}

QString ToolEditorState::text(const std::string& key) const { return textOf(member(texts_, key.c_str())); }

void ToolEditorState::setText(const std::string& key, const QString& value) {
  texts_[key] = value.toStdString();
  // Emitted even when the value is unchanged, so a slot on changed must not call back into this
  // setter.
  emit changed();
}

const Json& ToolEditorState::choice(const std::string& key) const { return member(choices_, key.c_str()); }

void ToolEditorState::setChoice(const std::string& key, Json value) {
  choices_[key] = std::move(value);
  emit changed();
}

QString ToolEditorState::buttonText() const {
  if (busy_) return "Enregistrement…";
  return form() ? "Enregistrer" : "Confirmer";
}

// Prefers the name, then the id: 12 without a name gives "Sélection #12", and 0 gives
// "Facultatif".
QString ToolEditorState::lookupSubtitle(const std::string& key) const {
  const QString name = textOf(member(labels_, key.c_str()));
  if (!name.isEmpty()) return name;
  const Json& id = choice(key);
  if (business_api::number(id) > 0) return "Sélection #" + textOf(id);
  return "Facultatif";
}

QCoro::Task<void> ToolEditorState::lookup(std::string key, QString entity) {
  if (busy_ || !hooks.pickLookup) co_return;
  auto guard = receiverGuard(this);
  // The copy keeps the callable alive in this coroutine even if the state and its hooks are
  // destroyed while the picker is open.
  auto pick = hooks.pickLookup;
  std::optional<Json> row = co_await pick(std::move(entity));
  if (!guard || !row || !row->is_object()) co_return;
  // The id and name are replaced together, so the subtitle shown matches the id sent. A cancelled
  // picker leaves both untouched.
  choices_[key] = member(*row, "id");
  labels_[key] = catalog_cache::textOf(member(*row, "name"));
  emit changed();
}

// Asks for the day, then the time, and writes the text after both answers; cancelling either one
// keeps the old value.
QCoro::Task<void> ToolEditorState::pickDateTime(std::string key) {
  if (busy_ || !hooks.pickDate || !hooks.pickTime) co_return;
  auto guard = receiverGuard(this);
  const QDateTime parsed = calendar_store::parseDateTime(text(key).toStdString());
  const QDate first(2000, 1, 1), last(2100, 1, 1);
  QDate current = parsed.isValid() ? parsed.date() : QDate::currentDate();
  // A date from 1999, for example, lies before the picker's range, so the calendar opens on today
  // instead. The time of day is still taken from the old value.
  if (current.year() < 2000 || current.year() > 2100) current = QDate::currentDate();
  auto pickDate = hooks.pickDate;
  std::optional<QDate> day = co_await pickDate(current, first, last);
  if (!guard || !day) co_return;
  const QTime at = parsed.isValid() ? parsed.time() : QTime::currentTime();
  auto pickTime = guard->hooks.pickTime;
  std::optional<QTime> time = co_await pickTime(QTime(at.hour(), at.minute()));
  if (!guard || !time) co_return;
  texts_[key] = (day->toString("yyyy-MM-dd") + " " + time->toString("HH:mm")).toStdString();
  emit changed();
}

Json ToolEditorState::payload() const {
  Json out = Json::object();
  out["kind"] = kind_.toStdString();
  if (kind_ == "tasks") out["web_tasks"] = true;
  out["operation"] = operation_.toStdString();
  const Json& id = member(record_, "id");
  // A record without an id sends 0, and one without a revision sends an empty string.
  out["record_id"] = id.is_null() ? Json(0) : id;
  const Json& revision = member(record_, "revision");
  out["revision"] = revision.is_null() ? Json("") : revision;
  for (const std::string& key : choiceKeys()) out[key] = member(choices_, key.c_str());
  for (const std::string& key : textKeys()) out[key] = member(texts_, key.c_str());
  return out;
}

QCoro::Task<bool> ToolEditorState::save() {
  if (busy_ || done_) co_return false;
  Json request = payload();
  const std::string encoded = request.dump();
  // A retry after a refusal keeps its key if nothing was edited, so both attempts carry the same
  // identity. If the note was changed in between, the request is a different one and gets a new
  // key.
  if (previousPayload_ && *previousPayload_ != encoded) requestKey_ = business_api::requestKey("tool");
  previousPayload_ = encoded;
  busy_ = true;
  error_.reset();
  emit changed();
  // The key and labels are added after the comparison text was made, so neither can make an
  // unchanged request look different.
  request["request_key"] = requestKey_;
  request["labels"] = labels_;
  // Copied to a local because the state may be gone by the time sync() needs it; the store is a
  // local for the same reason.
  const std::string key = requestKey_;
  const CalendarStore store(api_);
  auto guard = receiverGuard(this);
  std::optional<QString> refused;
  try {
    co_await store.enqueue(request);
  } catch (const ApiFailure& failure) {
    refused = QString::fromStdString(failure.message);
  } catch (const std::exception& failure) {
    refused = QString::fromUtf8(failure.what());
  }
  if (refused) {
    if (guard) {
      // done_ stays false here, so the user can correct the form and save again.
      busy_ = false;
      error_ = refused;
      emit changed();
    }
    co_return false;
  }
  // The entry waits in the queue whatever this send gives; the planning
  // and the synchronisation show its state.
  try {
    co_await store.sync(key);
  } catch (...) {
  }
  if (guard) {
    busy_ = false;
    // Set before the signals go out, so a save() called from a slot returns at once.
    done_ = true;
    emit changed();
    emit finished();
  }
  // True even if the editor has gone, because the entry is already in the queue.
  co_return true;
}

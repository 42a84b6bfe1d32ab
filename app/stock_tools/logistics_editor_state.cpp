/*
 * Turns an equipment record into editable texts, decides which controls the form shows, and builds
 * and sends the request. The constructor fills texts_ from the record, then applies the defaults
 * for creation or usage. The setters change that state until save() sends either the pending
 * request or the one built by request(). refreshLock() ties the form to the page's pending
 * request: it runs at construction, before each send and after a failure. Views follow changed()
 * and learn of success through accepted().
 */
#include "app/stock_tools/logistics_editor_state.h"

#include <cmath>
#include <exception>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/business_api.h"
#include "app/data/json_fields.h"

namespace {

QString textOf(const Json& value) { return QString::fromStdString(catalog_cache::textOf(value)); }

using json_fields::member;

// Drops the fraction toward zero: 2.9 gives 2 and -1.5 gives -1.
int whole(const Json& value) { return static_cast<int>(std::trunc(business_api::number(value))); }

bool isNumberField(const std::string& name) {
  return name == "quantity" || name == "limit" || name == "lifespan" || name == "warning_days";
}

}  // namespace

// One table drives reading the record, labelling the controls and building the request, so a new
// field starts here. It also needs a place in controls() to be shown. It is built on first use and
// the reference stays valid.
const std::vector<LogisticsEditorState::Field>& LogisticsEditorState::fields() {
  static const std::vector<Field> table = {
      {"name", "materiel", "Nom du matériel", "", false},
      {"code", "codemateriel", "Code du matériel", "", false},
      {"category", "categoriemateriel", "Catégorie", "", false},
      {"quantity", "quantitemateriel", "Quantité", "Quantité utilisée", true},
      {"limit", "limitemateriel", "Limite d’approvisionnement", "", true},
      {"location", "localisationmateriel", "Localisation du matériel", "Lieu de l’utilisation", false},
      {"expiry", "expirationmateriel", "Date d’expiration", "", false},
      {"lifespan", "dureedeviemateriel", "Durée de vie restante (en jours)", "", true},
      {"responsible", "responsablemateriel", "Responsable du matériel", "Personne utilisatrice", false},
      {"note", "notemateriel", "Note sur le matériel", "Quelques notes sur l’utilisation", false},
      {"warning_days", "nombrejouravertissementmateriel", "Jours avant avertissement", "", true},
  };
  return table;
}

const QStringList& LogisticsEditorState::materialTypes() {
  static const QStringList list = {QStringLiteral("Utilisé une seule fois"), QStringLiteral("Utilisé plusieurs fois")};
  return list;
}

const QStringList& LogisticsEditorState::conditions() {
  static const QStringList list = {QStringLiteral("Non précisé"), QStringLiteral("Très bon"), QStringLiteral("Bon"),
                                   QStringLiteral("Pas mal"),     QStringLiteral("Mauvais"),  QStringLiteral("Très mauvais")};
  return list;
}

LogisticsEditorState::LogisticsEditorState(std::optional<Json> record, LogisticsSend send, bool use, QObject* parent)
    : QObject(parent), record_(std::move(record)), send_(std::move(send)), use_(use) {
  // A record that is not an object becomes an empty one instead of being dropped, so the form
  // still counts as an edit and not as a creation.
  if (record_ && !record_->is_object()) record_ = Json::object();
  const Json v = value();
  materialType_ = whole(member(v, "typemateriel"));
  condition_ = whole(member(v, "etatmateriel"));
  for (const Field& f : fields()) texts_[f.name] = textOf(member(v, f.column));
  // Creation starts both fields at 1. This follows the table loop, which would otherwise overwrite
  // them with the texts of an empty record.
  if (!record_) {
    texts_["quantity"] = QStringLiteral("1");
    texts_["warning_days"] = QStringLiteral("1");
  }
  const Json none = Json::object();
  const Json& r = record_ ? *record_ : none;
  QString responsible;
  // The first non-empty text wins, from the record's names down to the raw column. With an empty
  // responsible_name and a last_responsible of "Atelier", the field shows "Atelier".
  for (const auto& [map, key] : {std::pair<const Json*, const char*>{&r, "responsible_name"},
                                 {&r, "last_responsible"},
                                 {&v, "last_responsible"},
                                 {&v, "responsablemateriel"}}) {
    responsible = textOf(member(*map, key));
    if (!responsible.isEmpty()) break;
  }
  texts_["responsible"] = responsible;
  QString& expiry = texts_["expiry"];
  // Dates starting with 0000 or 1970 count as no date and are blanked. Longer values keep their
  // first ten characters: "2031-04-09 00:00:00" becomes "2031-04-09".
  if (expiry.startsWith(QStringLiteral("0000")) || expiry.startsWith(QStringLiteral("1970"))) expiry.clear();
  if (expiry.size() > 10) expiry = expiry.left(10);
  // A usage entry starts blank in the fields it asks for. The other texts keep the record's values
  // and still go out with the request.
  if (use_) {
    texts_["quantity"] = QStringLiteral("0");
    texts_["note"].clear();
    texts_["responsible"].clear();
    texts_["location"].clear();
  }
  // Comes last so that a pending request replaces the record's values and the defaults above.
  refreshLock();
}

Json LogisticsEditorState::value() const {
  if (!record_) return Json::object();
  const Json& inner = member(*record_, "values");
  return inner.is_object() ? inner : *record_;
}

QString LogisticsEditorState::title() const {
  if (use_) return QStringLiteral("Utilisation du matériel ") + textOf(member(value(), "materiel"));
  return record_ ? QStringLiteral("Modifier le matériel") : QStringLiteral("Ajouter un nouveau matériel");
}

std::vector<LogisticsEditorState::Control> LogisticsEditorState::controls() const {
  std::vector<Control> out;
  // Finds the field in the table and appends its control. The order of the calls is the order on
  // screen, and an unknown name adds nothing.
  auto text = [&](const std::string& name) {
    for (const Field& f : fields()) {
      if (name != f.name) continue;
      Control c{name == "expiry" ? Control::Expiry : Control::Text, name,
                QString::fromUtf8(use_ ? f.useLabel : f.editLabel)};
      c.numeric = f.numeric;
      if (name == "location" && !use_) c.lines = 2;
      if (name == "note") c.lines = use_ ? 3 : 2;
      out.push_back(c);
    }
  };
  auto condition = [&] { out.push_back(Control{Control::Condition, {}, QStringLiteral("État du matériel")}); };
  if (!use_) {
    for (const char* name : {"name", "code", "category", "quantity", "limit", "location", "expiry"}) text(name);
    condition();
    for (const char* name : {"lifespan", "responsible", "note", "warning_days"}) text(name);
    return out;
  }
  // Type 0 asks for a quantity, type 1 for a condition and a location. With another value only the
  // responsible person and the note remain.
  if (materialType_ == 0) text("quantity");
  if (materialType_ == 1) condition();
  text("responsible");
  text("note");
  if (materialType_ == 1) text("location");
  return out;
}

QString LogisticsEditorState::text(const std::string& field) const {
  auto it = texts_.find(field);
  return it == texts_.end() ? QString() : it->second;
}

void LogisticsEditorState::setText(const std::string& field, QString text) {
  // The count check keeps unknown names from adding entries to the map. No changed() is emitted
  // for text, unlike the type and condition setters.
  if (!editable() || !texts_.count(field)) return;
  texts_[field] = std::move(text);
}

void LogisticsEditorState::setMaterialType(int type) {
  if (!editable() || type == materialType_) return;
  materialType_ = type;
  emit changed();
}

void LogisticsEditorState::setCondition(int condition) {
  if (!editable() || condition == condition_) return;
  condition_ = condition;
  emit changed();
}

Json LogisticsEditorState::request() const {
  Json out = Json::object();
  out["operation"] = use_ ? "use" : "save";
  if (record_) {
    // A record without an id is sent with 0, the same value as a creation.
    out["record_id"] = record_->contains("id") ? (*record_)["id"] : Json(0);
    out["revision"] = member(*record_, "revision");
  } else {
    out["record_id"] = 0;
  }
  for (const Field& f : fields()) {
    const QString t = text(f.name);
    // Blank number fields go as the text "0". Anything else goes as typed, so " 5" keeps its
    // space.
    out[f.name] = isNumberField(f.name) && t.trimmed().isEmpty() ? std::string("0") : t.toStdString();
  }
  out["material_type"] = materialType_;
  out["condition"] = condition_;
  // Comes from the record's column, not from the name typed in the form, which travels separately
  // under "responsible".
  out["responsible_id"] = whole(member(value(), "responsablemateriel"));
  // Replaces the text set by the loop, since this type has no quantity control in usage mode.
  if (use_ && materialType_ == 1) out["quantity"] = 0;
  return out;
}

QString LogisticsEditorState::buttonText() const {
  if (saving_) return QStringLiteral("Enregistrement…");
  return locked_ ? QStringLiteral("Reprendre") : QStringLiteral("Sauvegarder");
}

void LogisticsEditorState::refreshLock() {
  // The callback may be unset, and calling an empty std::function would throw. Once nothing is
  // pending the form unlocks but keeps the texts it last showed.
  const std::optional<Json> waiting = send_.pending ? send_.pending() : std::nullopt;
  locked_ = waiting.has_value();
  if (!locked_) return;
  // Show the request that will go, not the form that would not.
  const Json& p = *waiting;
  for (const Field& f : fields())
    if (p.contains(f.name)) texts_[f.name] = textOf(p[f.name]);
  if (p.contains("material_type")) materialType_ = whole(p["material_type"]);
  if (p.contains("condition")) condition_ = whole(p["condition"]);
}

QCoro::Task<void> LogisticsEditorState::save() {
  // Ignores a second click during a send and any call after acceptance.
  if (saving_ || done_) co_return;
  // The pending request may have changed since the last look, so the lock is read again before
  // choosing what to send.
  refreshLock();
  // The check applies to the form only. A locked request is sent as it stands, whatever its
  // responsible person or note.
  if (!locked_ && use_ && materialType_ == 1 &&
      (text("responsible").trimmed().isEmpty() || text("note").trimmed().isEmpty())) {
    error_ = QStringLiteral("Renseignez la personne utilisatrice et la note.");
    emit changed();
    co_return;
  }
  saving_ = true;
  emit changed();
  auto guard = receiverGuard(this);
  // A pending request goes again unchanged; the page ignores the form then.
  const Json request = locked_ && send_.pending ? send_.pending().value_or(this->request()) : this->request();
  // Held in the coroutine's own frame, so the callback stays alive if this object is destroyed
  // while the send is suspended.
  auto send = send_.send;
  std::optional<QString> failure;
  try {
    // A missing callback takes the same path as a refused send, so the user sees a message.
    if (!send) throw ApiFailure("Enregistrement indisponible.", 0);
    co_await send(request);
  } catch (const ApiFailure& error) {
    failure = QString::fromStdString(error.message);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  // Must precede any member access, because the editor may have been destroyed during the wait.
  if (!guard) co_return;
  saving_ = false;
  if (failure) {
    error_ = failure;
    // The failed request may still be pending. The form then locks on it and the button reads
    // "Reprendre".
    refreshLock();
    emit changed();
    co_return;
  }
  // Set before the signals so that listeners already see the save as done. accepted() is last and
  // no member is touched after it, since a listener may close the dialog.
  done_ = true;
  emit changed();
  emit accepted();
}

/*
 * Holds the tables and converters behind the patient record page, then the state object that loads
 * and changes the record through a ClinicCache. Everything the page shows is computed on demand
 * from one in-memory record: its "snapshot" gives the data and tooth colours, its "pending" part
 * gives the draft. Saving and discarding act on the local cache first and, when that succeeds, go
 * through the same load, which replaces the record and emits the signals. Foreground returns and a
 * timer trigger that load too, and a flag keeps two loads from overlapping.
 */
#include <QGuiApplication>
#include <QTimer>

#include "app/clients/patient_page.h"
#include "app/clients/patient_text.h"
#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"

using patient_text::field;

namespace patient_page {

// The keys are compared as they stand with the JSON keys of a draft in draftText(), so a changed
// key loses its label there.
const std::vector<Label>& identityFields() {
  static const std::vector<Label> fields = {
      {"nom", "Nom"},           {"prenom", "Prénom"},         {"telephone", "Téléphone"},
      {"email", "E-mail"},      {"adresse", "Adresse"},       {"nifcin", "Identification"},
      {"datenaissance", "Naissance (AAAA-MM-JJ)"},
  };
  return fields;
}

const std::vector<Label>& historyFlags() {
  static const std::vector<Label> flags = {
      {"allergie", "Allergie"},
      {"hypertension", "Hypertension"},
      {"diabete", "Diabète"},
      {"asthmeBronchique", "Asthme bronchique"},
      {"troubleCardiaque", "Trouble cardiaque"},
      {"cardiaque", "Antécédent cardiaque"},
      {"epilepsie", "Épilepsie"},
      {"anemie", "Anémie"},
      {"aciditegastrique", "Acidité gastrique"},
      {"grossesse", "Grossesse"},
      {"allaitement", "Allaitement"},
      {"hivSida", "VIH / SIDA"},
      {"hemophile", "Hémophilie"},
      {"hepatite", "Hépatite"},
      {"hypotension", "Hypotension"},
      {"migraine", "Migraine"},
      {"suivitraitement", "Traitement en cours"},
      {"predremedoc", "Prise de médicaments"},
      {"alcoolisme", "Alcool"},
      {"cafe", "Café"},
      {"cigarette", "Tabac"},
      {"gengivite", "Gingivite"},
      {"carie", "Carie"},
      {"taches", "Taches"},
      {"abces", "Abcès"},
      {"chicot", "Chicot"},
      {"mobilitedentaire", "Mobilité dentaire"},
      {"parondontite", "Parodontite"},
      {"dentsmanquantes", "Dents manquantes"},
      {"malocclusion", "Malocclusion"},
  };
  return flags;
}

const std::vector<Label>& clinicalNotes() {
  static const std::vector<Label> notes = {
      {"groupesang", "Groupe sanguin"},
      {"motif", "Motif de consultation"},
      {"medication", "Médication"},
      {"observation", "Observations / précisions sur les allergies"},
      {"recommadation", "Recommandations"},
      {"occupation", "Profession"},
      {"institution", "Institution"},
      {"telresponsable", "Téléphone du responsable"},
      {"tensionarterielle", "Tension artérielle"},
      {"visage", "Examen du visage"},
      {"palais", "Palais"},
      {"muquese", "Muqueuse"},
      {"pharynx", "Pharynx"},
      {"occlusion", "Occlusion"},
      {"joueintraorale", "Joue intraorale"},
  };
  return notes;
}

const std::vector<Label>& statuses() {
  static const std::vector<Label> list = {
      {"diagnostic", "Diagnostic"}, {"planifie", "Planifié"}, {"en_cours", "En cours"}, {"termine", "Terminé"}};
  return list;
}

const std::vector<Face>& faces() {
  static const std::vector<Face> list = {
      {"vestibulaire", "Vestibulaire", "V", 48, 0}, {"mesiale", "Mésiale", "M", 0, 48},
      {"occlusale", "Occlusale", "O", 48, 48},      {"distale", "Distale", "D", 96, 48},
      {"linguale", "Linguale / palatine", "L/P", 48, 96}, {"globale", "Dent entière", "", -1, -1},
  };
  return list;
}

namespace {
QString lookup(const std::vector<Label>& table, const std::string& code) {
  for (const Label& l : table)
    if (code == l.key) return QString::fromUtf8(l.label);
  // An unknown code is shown raw instead of disappearing from the page.
  return QString::fromStdString(code);
}
}  // namespace

QString faceLabel(const std::string& code) {
  for (const Face& f : faces())
    if (code == f.code) return QString::fromUtf8(f.label);
  return QString::fromStdString(code);
}

QString statusLabel(const std::string& code) { return lookup(statuses(), code); }

// Right quadrants count down and left ones count up, so the two halves of a jaw meet at the
// midline: 18 … 11 is followed by 21 … 28.
std::vector<Quadrant> toothQuadrants(bool child) {
  if (child)
    return {{"Haut droit", {55, 54, 53, 52, 51}},
            {"Haut gauche", {61, 62, 63, 64, 65}},
            {"Bas droit", {85, 84, 83, 82, 81}},
            {"Bas gauche", {71, 72, 73, 74, 75}}};
  return {{"Haut droit", {18, 17, 16, 15, 14, 13, 12, 11}},
          {"Haut gauche", {21, 22, 23, 24, 25, 26, 27, 28}},
          {"Bas droit", {48, 47, 46, 45, 44, 43, 42, 41}},
          {"Bas gauche", {31, 32, 33, 34, 35, 36, 37, 38}}};
}

// The number 1 and the texts "1", " 1 " and "1.0" count as declared; 2, "oui", an empty text, null
// and the boolean true do not.
bool declared(const Json& value) {
  if (value.is_number()) return value.get<double>() == 1.0;
  if (!value.is_string()) return false;
  bool ok = false;
  const double number = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
  return ok && number == 1.0;
}

// Six digits come out opaque: "#336699" becomes "ff336699". With eight digits the added "ff" is
// pushed above the low 32 bits and masked off, so "#80336699" keeps its own alpha of 80.
QColor readColour(const Json& value, const QColor& fallback) {
  QString text = QString::fromStdString(catalog_cache::textOf(value));
  const int hash = text.indexOf(QLatin1Char('#'));
  if (hash < 0) return fallback;
  text.replace(hash, 1, QStringLiteral("ff"));
  bool ok = false;
  // Reading fails on a non-hexadecimal character or a value above 64 bits, and the fallback is
  // then used.
  const qulonglong number = text.toULongLong(&ok, 16);
  if (!ok) return fallback;
  return QColor::fromRgba(static_cast<QRgb>(number & 0xFFFFFFFFull));
}

// Numbers are compared as text. The result is an array even when nothing matches, so callers can
// test it with empty().
Json toothObservations(const Json& data, const QString& number) {
  Json out = Json::array();
  const std::string wanted = number.toStdString();
  for (const Json& observation : patient_text::list(data, "teeth"))
    if (field(observation, "dent_numero") == wanted) out.push_back(observation);
  return out;
}

}  // namespace patient_page

namespace {
// Shared by all page states and read only in start(), so a new interval has no effect on a timer
// already running.
std::chrono::milliseconds reloadInterval{30000};

// Statuses after which load() stops showing the record in memory, and which also mark a waiting
// draft as refused.
bool wipes(std::int64_t status) { return status == 401 || status == 403 || status == 404; }
}  // namespace

void PatientPageState::setReloadInterval(std::chrono::milliseconds interval) { reloadInterval = interval; }

PatientPageState::PatientPageState(BusinessApi api, std::int64_t patientId, QObject* parent)
    : QObject(parent), api_(std::move(api)), patientId_(patientId), timer_(new QTimer(this)) {
  // The timer keeps ticking without a draft; the test here makes those ticks do nothing.
  connect(timer_, &QTimer::timeout, this, [this]() {
    if (hasDraft()) load();
  });
}

// Created on first use. The coroutines below copy the result into a local, so that what they await
// does not live inside this object, which may be destroyed meanwhile.
ClinicCache& PatientPageState::cache() {
  if (!cache_) cache_.emplace(api_, patientId_);
  return *cache_;
}

// Call it once: each call adds another connection to the application. Without a QGuiApplication
// the foreground reload is left out and the rest still works.
void PatientPageState::start() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) load();
    });
  }
  timer_->start(reloadInterval);
  load();
}

Json PatientPageState::data() const {
  if (!record_) return Json::object();
  return patient_text::object(*record_, "snapshot");
}

bool PatientPageState::hasDraft() const {
  if (!record_) return false;
  const Json draft = patient_text::object(*record_, "pending");
  return !draft.empty();
}

// True for 422 and for the statuses of wipes(), but only while a draft exists; an error code alone
// is not enough.
bool PatientPageState::draftRefused() const {
  if (!hasDraft()) return false;
  const std::int64_t code = static_cast<std::int64_t>(business_api::number(record_->value("error_code", Json())));
  return code == 422 || wipes(code);
}

// "can_edit" must be the JSON boolean true; a 1 or a missing key leaves the record read-only. The
// answer changes during each load, hence the changed() signal at both ends of load().
bool PatientPageState::editable() const {
  return data().value("can_edit", Json(false)) == Json(true) && !hasDraft() && !loading_;
}

QString PatientPageState::errorLine() const {
  if (!error_.isEmpty()) return error_;
  if (record_) return QString::fromStdString(field(*record_, "error"));
  return QString();
}

// Recognised by the exact text of the record's error, so the wording must stay identical where it
// is written. A page error hides that text in errorLine(), so it rules this out.
bool PatientPageState::offlineError() const {
  return error_.isEmpty() && record_ && field(*record_, "error") == "Hors ligne · dossier enregistré";
}

void PatientPageState::setChild(bool child) {
  if (child_ == child) return;
  child_ = child;
  emit changed();
}

// Identity and medical entries give one line each, such as "Nom : Durand"; each tooth event gives
// two, the second being its note, blank if the note is empty.
QString PatientPageState::draftText() const {
  if (!record_) return QString();
  const Json draft = patient_text::object(*record_, "pending");
  QStringList lines;
  for (const char* section : {"patient", "medical"}) {
    const Json entries = patient_text::object(draft, section);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      QString label;
      for (const auto* table : {&patient_page::identityFields(), &patient_page::clinicalNotes(),
                                &patient_page::historyFlags()}) {
        for (const patient_page::Label& l : *table)
          if (it.key() == l.key) label = QString::fromUtf8(l.label);
        if (!label.isEmpty()) break;
      }
      // A key found in none of the tables is shown as it is, so no change in the draft goes
      // unseen.
      if (label.isEmpty()) label = QString::fromStdString(it.key());
      lines << label + " : " + QString::fromStdString(catalog_cache::textOf(it.value()));
    }
  }
  for (const Json& event : patient_text::list(draft, "events")) {
    lines << "Dent " + patient_text::qt(field(event, "dent_numero")) + " · " +
                 patient_text::qt(field(event, "diagnostic_code")) + " · " + patient_text::qt(field(event, "statut"));
    lines << patient_text::qt(field(event, "note"));
  }
  return lines.join("\n");
}

Json PatientPageState::tooth(const QString& number) const { return patient_page::toothObservations(data(), number); }

QColor PatientPageState::color(const QString& number) const {
  const Json observations = tooth(number);
  // This check must come before front(), which needs a non-empty array. The grey here means no
  // observation; the slightly darker one below means an unreadable colour.
  if (observations.empty()) return QColor(0x9E, 0x9E, 0x9E);
  return patient_page::readColour(observations.front().value("couleur", Json()), QColor(0x99, 0x99, 0x99));
}

QCoro::Task<void> PatientPageState::load() {
  // The flag is set before the first suspension, so a timer tick or foreground return during a
  // load ends here.
  if (loading_) co_return;
  loading_ = true;
  emit changed();
  auto guard = receiverGuard(this);
  ClinicCache local = cache();
  // The exception is kept and handled after the catch block, because co_await is not allowed
  // inside a handler and the failure path awaits again.
  std::exception_ptr failure;
  Json record;
  try {
    record = co_await local.load();
  } catch (...) {
    failure = std::current_exception();
  }
  // The object may have been destroyed while waiting; no member may be touched after a co_await
  // before this test.
  if (!guard) co_return;
  if (failure) {
    // Stays empty for failures other than ApiFailure; the record in memory is then kept and only
    // the error changes.
    std::optional<std::int64_t> status;
    try {
      std::rethrow_exception(failure);
    } catch (const ApiFailure& f) {
      status = f.status;
    } catch (...) {
    }
    failed(failure);
    if (status && wipes(*status)) {
      // The downloaded copy is gone; a draft kept as refused stays shown so
      // that the practitioner can see it and remove it.
      std::optional<Json> kept;
      // If this read fails too, nothing is kept and the page ends up without a record.
      try {
        Json stored = co_await local.read();
        if (!patient_text::object(stored, "pending").empty()) kept = std::move(stored);
      } catch (...) {
      }
      if (!guard) co_return;
      record_ = std::move(kept);
      emit recordChanged();
    }
  } else {
    record_ = std::move(record);
    error_.clear();
    emit recordChanged();
  }
  // Cleared after recordChanged(), so its receivers still see loading() true and editable() false;
  // the changed() that follows lets them update.
  loading_ = false;
  emit changed();
}

// Needs a non-null exception and emits nothing: callers announce the change. The text stays until
// a load succeeds.
void PatientPageState::failed(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiFailure& f) {
    error_ = QString::fromStdString(f.message);
  } catch (const std::exception& other) {
    error_ = QString::fromUtf8(other.what());
  } catch (...) {
    error_ = QStringLiteral("Erreur inconnue.");
  }
}

QCoro::Task<void> PatientPageState::save(Json change) {
  auto guard = receiverGuard(this);
  ClinicCache local = cache();
  // Copied before the wait, so the change is saved against the data held at the time of the call,
  // even if a reload replaces the record meanwhile.
  const Json snapshot = data();
  std::exception_ptr failure;
  try {
    co_await local.save(snapshot, std::move(change));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  // No reload after a failure: a successful one would clear the error just set.
  if (failure) {
    failed(failure);
    emit changed();
    co_return;
  }
  co_await load();
}

// Follows the same steps as save(): the draft disappears from the page only once the reload has
// replaced the record, and a failure leaves it displayed with the error.
QCoro::Task<void> PatientPageState::discard() {
  auto guard = receiverGuard(this);
  ClinicCache local = cache();
  std::exception_ptr failure;
  try {
    co_await local.discard();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!guard) co_return;
  if (failure) {
    failed(failure);
    emit changed();
    co_return;
  }
  co_await load();
}

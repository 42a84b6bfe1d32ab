/*
 * Records failures of the service exchange in memory and turns them into advice for the user and a
 * text report. record reduces its inputs to known forms before storing them: listed actions and
 * kinds, a bounded status and a checked reference. report can therefore print the stored fields as
 * they are, and checks only the version it is given. The log shared by the process is the one from
 * instance, and its incidents end with the process.
 */
#include "app/data/diagnostics.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "app/core/app_clock.h"
#include "app/core/secure_random.h"

namespace {

constexpr std::size_t kMaxIncidents = 20;

// The size is written out, so a new name needs a higher count. A count above the number of names
// would leave empty entries, and an empty action would then pass as known.
constexpr std::array<std::string_view, 36> kKnownActions = {
    "bootstrap",     "login",         "google",          "logout",          "companies",      "select",
    "verify",        "profile",       "clinic_get",      "clinic_save",     "stock_list",     "stock_save",
    "stock_move",    "stock_delete",  "stock_history",   "sale_catalog",    "sale_clients",   "sale_quote",
    "sale_checkout", "sale_history",  "cash_status",     "cash_close",      "finance_list",   "finance_save",
    "tools_list",    "tools_lookup",  "tools_history",   "tools_save",      "proforma_list",  "proforma_detail",
    "proforma_save", "proforma_delete", "settings_get",  "settings_save",   "settings_user_save", "settings_logo"};

constexpr std::array<std::string_view, 5> kKinds = {"network", "timeout", "secure_connection", "invalid_response",
                                                    "http"};

bool isHexLower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Accepts 1 to 50 characters without spaces or line breaks, so the version cannot add lines to the
// report.
bool validVersion(const std::string& version) {
  if (version.empty() || version.size() > 50) return false;
  for (char c : version) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '+' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string DiagnosticIncident::nextStep() const {
  // The kind decides first. The status counts only for what is left, and a status of 0 gets the
  // general advice.
  if (kind == "network") return "Vérifiez Internet puis consultez Synchronisation avant de relancer un paiement.";
  if (kind == "timeout") return "La réponse manque. Vérifiez l’opération dans Synchronisation avant de réessayer.";
  if (kind == "secure_connection") return "Vérifiez la date de l’ordinateur et votre réseau.";
  if (kind == "invalid_response")
    return "Réessayez plus tard. Si cela persiste, transmettez cette référence au support.";
  switch (status) {
    case 401: return "Reconnectez-vous puis réessayez.";
    case 403: return "Demandez à votre administrateur de vérifier vos accès.";
    case 409:
    case 422: return "Actualisez les données et vérifiez les informations saisies.";
    case 429: return "Patientez avant de réessayer.";
    default:
      return "Vérifiez l’état de l’opération avant de réessayer ; transmettez la référence si le problème persiste.";
  }
}

std::string DiagnosticIncident::timeText() const {
  std::int64_t micros = timeMicros;
  std::int64_t seconds = micros / 1000000;
  std::int64_t fraction = micros % 1000000;
  // Division rounds toward zero, so times before 1970 need a correction: -1 microsecond gives 0
  // seconds and -1, which becomes -1 second and 999999.
  if (fraction < 0) {
    fraction += 1000000;
    --seconds;
  }
  QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
  std::string out = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString();
  // Room for the longest form: a point, six digits and the closing zero byte.
  char digits[8];
  // A fraction of 400000 prints as ".400", and 400500 as ".400500".
  if (fraction % 1000 == 0)
    std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(fraction / 1000));
  else
    std::snprintf(digits, sizeof digits, ".%06d", static_cast<int>(fraction));
  return out + digits + "Z";
}

AppDiagnostics& AppDiagnostics::instance() {
  // Built at the first call. The methods take no lock of their own, so calls from several threads
  // must be ordered by the callers.
  static AppDiagnostics log;
  return log;
}

bool AppDiagnostics::knownAction(const std::string& action) {
  for (std::string_view known : kKnownActions)
    if (known == action) return true;
  return false;
}

// Accepts exactly 12 lowercase hexadecimal characters; other values, capitals included, give
// nothing.
std::optional<std::string> AppDiagnostics::safeReference(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  if (text.size() != 12) return std::nullopt;
  for (char c : text)
    if (!isHexLower(c)) return std::nullopt;
  return text;
}

DiagnosticIncident AppDiagnostics::record(const std::string& action, const std::string& kind, std::int64_t status,
                                          const Json& reference) {
  DiagnosticIncident incident;
  std::optional<std::string> fromServer = safeReference(reference);
  incident.fromServer = fromServer.has_value();
  // The "local-" prefix holds characters that safeReference refuses, so a local reference cannot
  // be taken for one from the server.
  incident.reference = fromServer ? *fromServer : "local-" + secure_random::hex(6);
  incident.action = knownAction(action) ? action : "unknown";
  bool knownKind = false;
  for (std::string_view k : kKinds)
    if (k == kind) knownKind = true;
  // An unknown kind becomes "http", which makes nextStep choose by status.
  incident.kind = knownKind ? kind : "http";
  // The range is checked on the 64-bit value before it is narrowed; -1 or 700 is stored as 0.
  incident.status = (status >= 0 && status <= 599) ? static_cast<int>(status) : 0;
  incident.timeMicros = app_clock::nowMicros();
  incidents_.push_back(incident);
  while (incidents_.size() > kMaxIncidents) incidents_.pop_front();
  return incident;
}

void AppDiagnostics::clear() { incidents_.clear(); }

std::vector<DiagnosticIncident> AppDiagnostics::items() const {
  // New incidents are added at the back, so reading backwards puts the newest first. The result is
  // a copy that later records do not change.
  return std::vector<DiagnosticIncident>(incidents_.rbegin(), incidents_.rend());
}

std::string AppDiagnostics::report(const std::string& version) const {
  std::string out = "Diagnostic TavrinoShop Android";
  out += "\nVersion : " + (validVersion(version) ? version : std::string("indisponible"));
  // This counts the incidents still held, so it stops at 20 however many were recorded.
  out += "\nIncidents API de cette session : " + std::to_string(incidents_.size());
  out += "\nLes références local- ne correspondent pas à un journal serveur.";
  for (auto it = incidents_.rbegin(); it != incidents_.rend(); ++it) {
    out += "\n" + it->timeText() + " | " + it->reference + " | " + it->action + " | " + it->kind + " | HTTP " +
           std::to_string(it->status);
  }
  return out;
}

// Opening a company from the workspace flow's state: the service's
// selection with the company password or the e-mailed code asked through the
// secret prompt, the offline sign-in prepared on this PC, and the offline
// data prepared beside the open workspace.
#include "app/shell/workspace_flow_state.h"

#include <stdexcept>

#include "app/core/channel.h"
#include "app/data/api_failure.h"
#include "app/ui/offline_access.h"
#include "app/shell/windows_offline_preparation.h"


namespace {

const char* kPreparing = "Préparation des données hors ligne…";
const char* kPreparationFailed =
    "Préparation incomplète : ouvrez Vente et Clients avec Internet, puis vérifiez les données hors ligne.";
const char* kNotPrepared = "Accès local non préparé : correctif serveur ou politique de connexion à vérifier.";

bool isTrue(const Json& map, const char* name) {
  if (!map.is_object()) return false;
  auto it = map.find(name);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace


// ---- company opening --------------------------------------------------------

QCoro::Task<Json> WorkspaceFlowState::selectRemote(Company company, Json params) {
  std::shared_ptr<WorkspaceApi> session = session_;
  std::optional<ApiFailure> failure;
  try {
    Json reply = co_await session->call("select", params);
    co_return reply;
  } catch (const ApiFailure& f) {
    if (f.status != 401 && f.status != 403) throw;
    failure = f;
  }
  // Access withdrawn by the service: the company can no longer open offline here.
  // The service's failure is the one shown (and a 401 must still return to
  // the sign-in screen), whatever happens to the local record.
  try {
    co_await WindowsOfflineLogin::revokeCompany(session->identity(), company.id);
  } catch (const ChannelError&) {
  } catch (const ApiFailure&) {
    // A record of another version or account: nothing of it can open offline.
  }
  throw *failure;
}

QCoro::Task<std::optional<std::string>> WorkspaceFlowState::askSecret(std::string title, std::string label,
                                                                       bool code) {
  // A copy: the host may be replaced while the prompt is open.
  std::shared_ptr<ScreenHost> asking = host;
  if (!asking) co_return std::nullopt;
  ScreenSecret prompt{std::move(title), std::move(label), code};
  std::optional<std::string> answer = co_await asking->secret(std::move(prompt));
  co_return answer;
}

void WorkspaceFlowState::openExternalCompany() {
  QUrl url = WorkspaceApi::endpoint().resolved(QUrl(QStringLiteral("connexion.php")));
  if (!urlOpener_ || !urlOpener_(url)) throw ApiFailure("Impossible d’ouvrir votre espace web.", 0);
}

QCoro::Task<void> WorkspaceFlowState::openStep(Company company) {
  QPointer<WorkspaceFlowState> self(this);
  if (!company.opensInside()) {
    openExternalCompany();
    co_return;
  }
  if (offlineSession_) {
    Json profile = offlineSession_->profile(company.id);
    openCompany_ = company;
    sessionMap_ = std::move(profile);
    Q_EMIT changed();
    co_return;
  }
  std::shared_ptr<WorkspaceApi> session = session_;
  Json first = {{"id", company.id}};
  Json reply = co_await selectRemote(company, first);
  if (!self) co_return;

  if (isTrue(reply, "password_required")) {
    std::optional<std::string> password = co_await askSecret(company.name, "Mot de passe de cette entreprise");
    if (!self || !password) co_return;
    Json params = {{"id", company.id}, {"password", *password}};
    reply = co_await selectRemote(company, params);
    if (!self) co_return;
  }

  while (isTrue(reply, "code_required")) {
    std::optional<std::string> code = co_await askSecret("Vérifiez votre connexion", "Code reçu par e-mail", true);
    if (!self || !code) co_return;
    Json params = {{"id", company.id}, {"code", *code}};
    std::optional<ApiFailure> refused;
    try {
      reply = co_await session->call("verify", params);
    } catch (const ApiFailure& f) {
      if (f.status != 403) throw;
      refused = f;
    }
    if (!self) co_return;
    if (refused && host) host->say(QString::fromStdString(refused->message));
  }

  if (!reply.is_object() || !reply.contains("company"))
    throw ApiFailure("L’ouverture de l’entreprise n’a pas abouti.", 0);

  const std::string identity = session->identity();
  const bool allowed = offline_access::allowed(reply);
  // An unusable stored record counts as none here: the local password asked
  // below replaces it.
  std::optional<Json> record = co_await WindowsOfflineLogin::readUsable(identity);
  if (!self) co_return;
  if (!record && loginReply_ && allowed) {
    Json signIn = *loginReply_;
    std::optional<std::string> local = co_await askSecret(
        "Préparer la connexion hors ligne", "Choisissez un mot de passe local (8 caractères minimum)");
    if (!self) co_return;
    if (local && QString::fromStdString(*local).toUcs4().size() >= 8) {
      const Json* user = reply.contains("user") ? &reply["user"] : nullptr;
      if (!user || !user->is_object() || !user->contains("email") || !(*user)["email"].is_string())
        throw std::runtime_error("Adresse e-mail du compte absente.");
      co_await WindowsOfflineLogin::remember((*user)["email"].get<std::string>(), *local, signIn);
      if (!self) co_return;
    }
  }

  std::optional<ApiFailure> unusable;
  try {
    co_await WindowsOfflineLogin::saveProfile(identity, reply);
  } catch (const ApiFailure& f) {
    // A stored record of another version or account: the online opening
    // goes on without a profile; the next password sign-in replaces it.
    unusable = f;
  }
  if (!self) co_return;
  bool prepare = false;
  if (allowed && !unusable) {
    std::optional<Json> now = co_await WindowsOfflineLogin::readUsable(identity);
    if (!self) co_return;
    prepare = now.has_value();
  }
  // The workspace appears with this opening's notice, never the previous one's.
  openCompany_ = company;
  sessionMap_ = reply;
  notice_ = prepare ? kPreparing : kNotPrepared;
  Q_EMIT changed();
  // Runs beside the workspace; the frame lives until it ends.
  if (prepare) prepareOffline(company);
}

QCoro::Task<void> WorkspaceFlowState::prepareOffline(Company company) {
  QPointer<WorkspaceFlowState> self(this);
  std::shared_ptr<WorkspaceApi> session = session_;
  BusinessApi api(session, company);
  notice_ = kPreparing;
  Q_EMIT changed();
  std::string text;
  try {
    text = co_await windows_offline_preparation::prepareWindowsOffline(api);
  } catch (...) {
    text = kPreparationFailed;
  }
  // Only for the same company in the same session.
  if (!self || !openCompany_ || openCompany_->id != company.id || session_ != session) co_return;
  notice_ = text;
  Q_EMIT changed();
}

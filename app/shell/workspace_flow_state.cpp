// The sign-in steps of the workspace flow's state, its small operations and
// the background synchronisation; opening a company is in
// workspace_company_opening.cpp.
#include "app/shell/workspace_flow_state.h"

#include <array>

#include <QTimer>

#include "app/core/channel.h"
#include "app/data/api_failure.h"
#include "app/data/local_network/local_shop_routing.h"
#include "app/data/sync_overview.h"
#include "app/ui/desktop_ui.h"
#include "app/ui/offline_access.h"
#include "app/ui/secret_prompt.h"
#include "app/shell/windows_google_login.h"


namespace {

// The slot is a function-local static, shared by every flow in the process and empty until
// setGoogleLogin fills it; googleStep then falls back to the Windows sign-in.
WorkspaceFlowState::GoogleLogin& googleLoginHook() {
  static WorkspaceFlowState::GoogleLogin hook;
  return hook;
}

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace


WorkspaceFlowState::WorkspaceFlowState(QObject* parent) : QObject(parent), session_(WorkspaceApi::create()) {
  urlOpener_ = [](const QUrl& url) { return desktop_ui::openUrl(url); };
}

WorkspaceFlowState::~WorkspaceFlowState() {
  if (syncTimer_) syncTimer_->stop();
  // Dropping session_ alone might not end the session, because a suspended step holds its own
  // shared_ptr to it; hence the explicit close.
  if (session_) session_->close();
  LocalShopRouting::forget();
}

void WorkspaceFlowState::setGoogleLogin(GoogleLogin login) { googleLoginHook() = std::move(login); }

WorkspaceSyncSteps& WorkspaceFlowState::syncSteps() {
  static WorkspaceSyncSteps steps;
  return steps;
}

// Keeps the endpoint's host but forces https and drops its query and fragment. A missing leading
// slash is added, so "compte" and "/compte" give the same URL.
QUrl WorkspaceFlowState::siteUrl(const std::string& path) {
  QUrl url = WorkspaceApi::endpoint();
  url.setScheme(QStringLiteral("https"));
  url.setQuery(QString());
  url.setFragment(QString());
  QString p = QString::fromStdString(path);
  url.setPath(p.startsWith(u'/') ? p : QStringLiteral("/") + p);
  return url;
}

// ---- perform --------------------------------------------------------------

QCoro::Task<void> WorkspaceFlowState::perform(std::function<QCoro::Task<void>()> step) {
  // A step asked for while another runs is dropped, not queued: its task ends at once, with no
  // error and no signal.
  if (busy_) co_return;
  QPointer<WorkspaceFlowState> self(this);
  busy_ = true;
  errorText_.reset();
  Q_EMIT changed();
  std::optional<ApiFailure> failure;
  bool otherFailure = false;
  try {
    co_await step();
  } catch (const ApiFailure& f) {
    failure = f;
  } catch (...) {
    otherFailure = true;
  }
  // The flow can be destroyed while the step is suspended. The handlers above write only to
  // locals, so this single check comes before any member is touched.
  if (!self) co_return;
  if (failure) {
    errorText_ = failure->message;
    // With a company list loaded, a 401 means the signed-in session was refused, so the flow falls
    // back to the sign-in state. Without a list it comes from a sign-in attempt, and only the
    // message is shown.
    if (failure->status == 401 && companies_) {
      LocalShopRouting::forget();
      companies_.reset();
      openCompany_.reset();
      sessionMap_.reset();
    }
  } else if (otherFailure) {
    errorText_ = kGenericFailure;
  }
  // Cleared before the signal, so that a screen rebuilt by it already sees the flow as idle.
  busy_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> WorkspaceFlowState::login() {
  return perform([this] { return loginStep(); });
}
QCoro::Task<void> WorkspaceFlowState::google() {
  return perform([this] { return googleStep(); });
}
QCoro::Task<void> WorkspaceFlowState::signInOffline() {
  return perform([this] { return enterOffline(); });
}
QCoro::Task<void> WorkspaceFlowState::refresh() {
  return perform([this] { return refreshStep(); });
}
QCoro::Task<void> WorkspaceFlowState::logout() {
  return perform([this] { return logoutStep(); });
}
QCoro::Task<void> WorkspaceFlowState::open(Company company) {
  return perform([this, company] { return openStep(company); });
}

QCoro::Task<bool> WorkspaceFlowState::openFromList(Company company) {
  QPointer<WorkspaceFlowState> self(this);
  co_await open(company);
  // perform swallows failures, so the outcome is read from the fields. A call dropped by the busy
  // flag gives false too, unless that company was already open.
  co_return self && openCompany_ && openCompany_->id == company.id;
}

// ---- sign-in --------------------------------------------------------------

QCoro::Task<Json> WorkspaceFlowState::bootstrap() {
  QPointer<WorkspaceFlowState> self(this);
  // The local shared_ptr keeps the session alive across the wait, even if this object goes away
  // meanwhile.
  std::shared_ptr<WorkspaceApi> session = session_;
  Json reply = co_await session->call("bootstrap");
  std::optional<std::string> id;
  // null is read as absent: the password sign-in does not need the id.
  const Json clientId = reply.is_object() ? reply.value("google_client_id", Json()) : Json();
  if (!clientId.is_null()) {
    if (!clientId.is_string()) throw std::runtime_error("google_client_id invalide");
    id = clientId.get<std::string>();
  }
  if (self) googleClientId_ = id;
  co_return reply;
}

QCoro::Task<void> WorkspaceFlowState::loginStep() {
  QPointer<WorkspaceFlowState> self(this);
  const std::string email = email_.toStdString();
  const std::string password = password_.toStdString();
  // Only the e-mail is trimmed: an address of blanks is refused, while blanks count as a password.
  // The throw comes before the try block, so missing input never leads to the offline fallback.
  if (trimmed(email_).empty() || password.empty())
    throw ApiFailure("Saisissez votre adresse e-mail et votre mot de passe.", 0);
  std::shared_ptr<WorkspaceApi> session = session_;
  session->setOffline(false);
  offlineSession_.reset();

  // C++ forbids co_await inside a catch handler, so the failure is copied out and the steps that
  // must wait run after it.
  std::optional<ApiFailure> failure;
  try {
    co_await bootstrap();
    if (!self) co_return;
    Json params = {{"email", trimmed(email_)}, {"password", password}};
    Json reply = co_await session->call("login", params);
    if (!self) co_return;
    co_await WindowsOfflineLogin::remember(email, password, reply);
    if (!self) co_return;
    loginReply_ = reply;
    acceptCompanies(reply);
    co_return;
  } catch (const ApiFailure& f) {
    failure = f;
  }
  // An unreachable service turns the same credentials into an offline sign-in. If that fails too,
  // its error is the one perform shows.
  if (offline_access::unreachable(*failure)) {
    if (!self) co_return;
    co_await offlineStep(email, password);
    co_return;
  }
  // A 401 is a real answer from the service, so the login remembered on this PC for that e-mail is
  // revoked as well.
  if (failure->status == 401) {
    try {
      co_await WindowsOfflineLogin::revoke(WindowsOfflineLogin::identity(email));
    } catch (const ChannelError&) {
      // The refusal is what the user must see, not the store's trouble.
    }
  }
  throw *failure;
}

QCoro::Task<void> WorkspaceFlowState::enterOffline() {
  return offlineStep(email_.toStdString(), password_.toStdString());
}

// The strings are taken by value because the coroutine outlives the temporaries that enterOffline
// passes.
QCoro::Task<void> WorkspaceFlowState::offlineStep(std::string email, std::string password) {
  QPointer<WorkspaceFlowState> self(this);
  if (QString::fromStdString(email).trimmed().isEmpty() || password.empty())
    throw ApiFailure("Saisissez votre e-mail et votre mot de passe local.", 0);
  WindowsOfflineSession offline = co_await WindowsOfflineLogin::login(email, password);
  if (!self) co_return;
  Json companies = offline.companies();
  if (companies.empty())
    throw ApiFailure(
        "Aucune entreprise préparée hors ligne. Chargez le correctif serveur, connectez-vous en ligne puis ouvrez "
        "votre entreprise.",
        403);
  // The session changes only after the local login and the company check succeed; a throw above
  // leaves it as it was. The identity must be read before offline is moved away.
  session_->setOffline(true);
  session_->setIdentity(offline.identity());
  offlineSession_ = std::move(offline);
  Json reply = Json::object();
  reply["companies"] = std::move(companies);
  acceptCompanies(reply);
}

void WorkspaceFlowState::acceptCompanies(const Json& reply) {
  if (!reply.is_object() || !reply.contains("companies") || !reply["companies"].is_array())
    throw std::runtime_error("Liste des entreprises invalide.");
  // Built apart and moved in when complete, so an entry that fails to parse leaves the former list
  // and open company in place. An empty array still gives a list, which differs from having none.
  std::vector<Company> list;
  for (const Json& entry : reply["companies"]) list.push_back(Company::fromJson(entry));
  companies_ = std::move(list);
  // A new list also closes the open company, so a refresh returns to the list.
  openCompany_.reset();
  sessionMap_.reset();
  password_.clear();
  Q_EMIT changed();
}

QCoro::Task<void> WorkspaceFlowState::googleStep() {
  QPointer<WorkspaceFlowState> self(this);
  std::shared_ptr<WorkspaceApi> session = session_;
  session->setOffline(false);
  offlineSession_.reset();
  co_await bootstrap();
  if (!self) co_return;
  if (!googleClientId_ || googleClientId_->empty())
    throw ApiFailure("La connexion Google n’est pas configurée sur le serveur.", 0);
  // A copy, so that replacing the hook during the wait cannot destroy the function being run.
  GoogleLogin hook = googleLoginHook();
  if (!hook) hook = windows_google_login::windowsGoogleLogin;
  Json reply = co_await hook(session);
  if (!self) co_return;
  loginReply_ = reply;
  acceptCompanies(reply);
}

QCoro::Task<void> WorkspaceFlowState::refreshStep() {
  QPointer<WorkspaceFlowState> self(this);
  std::shared_ptr<WorkspaceApi> session = session_;
  Json reply = co_await session->call("companies");
  if (!self) co_return;
  acceptCompanies(reply);
}

QCoro::Task<void> WorkspaceFlowState::logoutStep() {
  QPointer<WorkspaceFlowState> self(this);
  std::shared_ptr<WorkspaceApi> session = session_;
  // An offline session has no server call to make. Online, an answer such as 500 is rethrown and
  // skips everything below, so the account stays signed in; status 0 goes on.
  if (!session->offline()) {
    try {
      co_await session->call("logout");
    } catch (const ApiFailure& f) {
      // No answer: the session ends here all the same.
      if (f.status != 0) throw;
    }
  }
  session->close();
  // The shop clients hold this account's bearer tokens.
  LocalShopRouting::forget();
  // Closing the session and forgetting the shop clients come before this check, so they happen
  // even if the flow is gone.
  if (!self) co_return;
  session_ = WorkspaceApi::create();
  offlineSession_.reset();
  loginReply_.reset();
  notice_.clear();
  companies_.reset();
  openCompany_.reset();
  sessionMap_.reset();
  Q_EMIT changed();
}

// ---- small operations -------------------------------------------------------

void WorkspaceFlowState::leaveCompany() {
  // The session and companies_ stay, which brings the user back to the list without a new sign-in.
  LocalShopRouting::forget();
  openCompany_.reset();
  sessionMap_.reset();
  errorText_.reset();
  Q_EMIT changed();
}

void WorkspaceFlowState::togglePassword() {
  passwordHidden_ = !passwordHidden_;
  Q_EMIT changed();
}

void WorkspaceFlowState::openAccountPage(const std::string& page) {
  if (urlOpener_ && urlOpener_(siteUrl(page))) return;
  errorText_ = "Impossible d’ouvrir le site. Réessayez depuis votre navigateur.";
  Q_EMIT changed();
}

void WorkspaceFlowState::openWebPage(const std::string& path) {
  if (urlOpener_ && urlOpener_(siteUrl(path))) return;
  errorText_ = "Impossible d’ouvrir le navigateur.";
  Q_EMIT changed();
}

// ---- background synchronisation --------------------------------------------

void WorkspaceFlowState::start() {
  // A second call changes nothing. The first run comes one interval after the start, not at once.
  if (syncTimer_) return;
  syncTimer_ = new QTimer(this);
  syncTimer_->setInterval(syncInterval_);
  connect(syncTimer_, &QTimer::timeout, this, [this] { synchronise(); });
  syncTimer_->start();
}

void WorkspaceFlowState::setSyncInterval(std::chrono::milliseconds interval) {
  syncInterval_ = interval;
  if (syncTimer_) syncTimer_->setInterval(interval);
}

QCoro::Task<void> WorkspaceFlowState::synchronise() {
  // The placeholder lambda captures nothing, so its coroutine needs nothing from the temporary
  // closure.
  if (session_->offline() || syncRunning_ || !openCompany_ || !sessionMap_ || session_->identity().empty())
    return []() -> QCoro::Task<void> { co_return; }();
  // Set before the run starts, so a tick that falls during a slow run is skipped instead of
  // overlapping it.
  syncRunning_ = true;
  return runSync(BusinessApi(session_, *openCompany_));
}

QCoro::Task<void> WorkspaceFlowState::runSync(BusinessApi api) {
  QPointer<WorkspaceFlowState> self(this);
  // The array below points into this copy, which lives in the coroutine's frame, so slots refilled
  // during a wait do not affect the current run.
  const WorkspaceSyncSteps steps = syncSteps();
  try {
    // A failing step ends the run: the later ones wait for the next tick.
    const std::array<const WorkspaceSyncSteps::Step*, 6> order = {
        &steps.offlineSettings, &steps.offlineOperations, &steps.offlineSales,
        &steps.offlineProformas, &steps.clinicPending,     &steps.calendar};
    for (const WorkspaceSyncSteps::Step* step : order) {
      if (*step) co_await (*step)(api);
    }
    // Reached only when no step threw. If offlineSales fails, for example, the three steps after
    // it are skipped and an earlier refusal stays noted.
    sync_overview::clearRefusal(api);
  } catch (const ChannelError& refused) {
    // The store refused a record (past its size limit, or unavailable): the
    // work stays on this PC unsent, which the screens must say.
    sync_overview::noteRefusal(api, refused.message);
  } catch (...) {
  }
  // Every exception from the steps is caught above, so the flag is released after a failed run and
  // the next tick can try again.
  if (self) syncRunning_ = false;
}

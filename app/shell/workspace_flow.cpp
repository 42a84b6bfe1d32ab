#include "app/shell/workspace_flow.h"

#include <algorithm>
#include <array>
#include <exception>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/core/channel.h"
#include "app/data/api_failure.h"
#include "app/data/local_network/local_shop_routing.h"
#include "app/data/sync_overview.h"
#include "app/shell/app_settings_page.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/shell/diagnostics_page.h"
#include "app/shell/main.h"
#include "app/ui/offline_access.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/shell/windows_company_list_view.h"
#include "app/shell/windows_google_login.h"
#include "app/shell/windows_login_view.h"
#include "app/shell/windows_offline_preparation.h"
#include "app/ui/windows_theme_controller.h"
#include "app/shell/windows_workspace_shell.h"

namespace {

const char* kPreparing = "Préparation des données hors ligne…";
const char* kPreparationFailed =
    "Préparation incomplète : ouvrez Vente et Clients avec Internet, puis vérifiez les données hors ligne.";
const char* kNotPrepared = "Accès local non préparé : correctif serveur ou politique de connexion à vérifier.";

WorkspaceFlowState::GoogleLogin& googleLoginHook() {
  static WorkspaceFlowState::GoogleLogin hook;
  return hook;
}

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

bool isTrue(const Json& map, const char* name) {
  if (!map.is_object()) return false;
  auto it = map.find(name);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

WorkspaceFlowState::WorkspaceFlowState(QObject* parent) : QObject(parent), session_(WorkspaceApi::create()) {
  urlOpener_ = [](const QUrl& url) { return desktop_ui::openUrl(url); };
}

WorkspaceFlowState::~WorkspaceFlowState() {
  if (syncTimer_) syncTimer_->stop();
  if (session_) session_->close();
  LocalShopRouting::forget();
}

void WorkspaceFlowState::setGoogleLogin(GoogleLogin login) { googleLoginHook() = std::move(login); }

WorkspaceSyncSteps& WorkspaceFlowState::syncSteps() {
  static WorkspaceSyncSteps steps;
  return steps;
}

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
  if (!self) co_return;
  if (failure) {
    errorText_ = failure->message;
    if (failure->status == 401 && companies_) {
      LocalShopRouting::forget();
      companies_.reset();
      openCompany_.reset();
      sessionMap_.reset();
    }
  } else if (otherFailure) {
    errorText_ = kGenericFailure;
  }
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
  co_return self && openCompany_ && openCompany_->id == company.id;
}

// ---- sign-in --------------------------------------------------------------

QCoro::Task<Json> WorkspaceFlowState::bootstrap() {
  QPointer<WorkspaceFlowState> self(this);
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
  if (trimmed(email_).empty() || password.empty())
    throw ApiFailure("Saisissez votre adresse e-mail et votre mot de passe.", 0);
  std::shared_ptr<WorkspaceApi> session = session_;
  session->setOffline(false);
  offlineSession_.reset();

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
  if (offline_access::unreachable(*failure)) {
    if (!self) co_return;
    co_await offlineStep(email, password);
    co_return;
  }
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
  std::vector<Company> list;
  for (const Json& entry : reply["companies"]) list.push_back(Company::fromJson(entry));
  companies_ = std::move(list);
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

// ---- small operations -------------------------------------------------------

void WorkspaceFlowState::leaveCompany() {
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
  if (session_->offline() || syncRunning_ || !openCompany_ || !sessionMap_ || session_->identity().empty())
    return []() -> QCoro::Task<void> { co_return; }();
  syncRunning_ = true;
  return runSync(BusinessApi(session_, *openCompany_));
}

QCoro::Task<void> WorkspaceFlowState::runSync(BusinessApi api) {
  QPointer<WorkspaceFlowState> self(this);
  const WorkspaceSyncSteps steps = syncSteps();
  try {
    // A failing step ends the run: the later ones wait for the next tick.
    const std::array<const WorkspaceSyncSteps::Step*, 6> order = {
        &steps.offlineSettings, &steps.offlineOperations, &steps.offlineSales,
        &steps.offlineProformas, &steps.clinicPending,     &steps.calendar};
    for (const WorkspaceSyncSteps::Step* step : order) {
      if (*step) co_await (*step)(api);
    }
    sync_overview::clearRefusal(api);
  } catch (const ChannelError& refused) {
    // The store refused a record (past its size limit, or unavailable): the
    // work stays on this PC unsent, which the screens must say.
    sync_overview::noteRefusal(api, refused.message);
  } catch (...) {
  }
  if (self) syncRunning_ = false;
}

// ---- the widget -------------------------------------------------------------


namespace {
// A screen may be replaced from inside one of its own handlers (a menu entry
// that leaves the company): it is hidden now and deleted once that returns.
void discard(QWidget* widget) {
  if (!widget) return;
  if (QWidget* parent = widget->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(widget);
  widget->hide();
  widget->deleteLater();
}

bool sameCompany(const Company& a, const Company& b) {
  return a.id == b.id && a.name == b.name && a.type == b.type && a.passwordRequired == b.passwordRequired &&
         a.logo == b.logo;
}

bool sameCompanies(const std::vector<Company>& a, const std::vector<Company>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameCompany);
}
}  // namespace

WorkspaceFlow::WorkspaceFlow(QWidget* parent) : QWidget(parent), state_(new WorkspaceFlowState(this)) {
  setObjectName("workspaceFlow");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  state_->host = std::make_shared<WidgetScreenHost>(this);
  connect(state_, &WorkspaceFlowState::changed, this, &WorkspaceFlow::rebuild);
  rebuild();
}

WorkspaceFlow::~WorkspaceFlow() = default;

void WorkspaceFlow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  state_->start();
}

void WorkspaceFlow::rebuild() {
  const Screen wanted = !state_->companies() ? Screen::SignIn
                        : state_->openCompany() ? Screen::Workspace
                                                : Screen::Companies;
  const bool signedIn = wanted != Screen::SignIn;
  const bool wasSignedIn = screen_ == Screen::Companies || screen_ == Screen::Workspace;
  if (wanted == Screen::SignIn && screen_ != Screen::SignIn) {
    discard(current_);
    current_ = buildSignIn();
    layout()->addWidget(current_);
  } else if (signedIn && !wasSignedIn) {
    discard(current_);
    current_ = buildPage();
    layout()->addWidget(current_);
  }
  screen_ = wanted;
  if (wanted == Screen::SignIn) {
    if (auto* view = qobject_cast<WindowsLoginView*>(current_.data())) {
      WindowsLoginState* login = view->state();
      if (login->email() != state_->email()) login->setEmail(state_->email());
      if (login->password() != state_->password()) login->setPassword(state_->password());
      login->setPasswordHidden(state_->passwordHidden());
      login->setBusy(state_->busy());
      const auto& error = state_->errorText();
      login->setErrorText(error ? std::optional<QString>(QString::fromStdString(*error)) : std::nullopt);
    }
  } else {
    updatePage();
  }
}

QWidget* WorkspaceFlow::buildSignIn() {
  shell_.clear();
  auto* view = new WindowsLoginView(this);
  WindowsLoginState* login = view->state();
  // The fields belong to the flow: the screen shows them and reports the typing.
  login->setEmail(state_->email());
  login->setPassword(state_->password());
  QPointer<WorkspaceFlowState> state(state_);
  connect(login, &WindowsLoginState::emailEdited, state_, &WorkspaceFlowState::setEmail);
  connect(login, &WindowsLoginState::passwordEdited, state_, &WorkspaceFlowState::setPassword);
  connect(login, &WindowsLoginState::signInRequested, state_, [state] { state->login(); });
  connect(login, &WindowsLoginState::googleRequested, state_, [state] { state->google(); });
  connect(login, &WindowsLoginState::offlineRequested, state_, [state] { state->signInOffline(); });
  connect(login, &WindowsLoginState::togglePasswordRequested, state_, &WorkspaceFlowState::togglePassword);
  connect(login, &WindowsLoginState::forgottenPasswordRequested, state_,
          [state] { state->openAccountPage("recuperationmail.php"); });
  connect(login, &WindowsLoginState::signUpRequested, state_, [state] { state->openAccountPage("inscription.php"); });
  connect(login, &WindowsLoginState::openPageRequested, state_,
          [state](const QString& path) { state->openWebPage(path.toStdString()); });
  return view;
}

QWidget* WorkspaceFlow::buildPage() {
  // Pages opened from the header (assistance, this PC's settings) stack over
  // the signed-in page and return to it by their back arrow.
  auto* stack = new CoverStack(this);
  stack->setObjectName("flowStack");
  auto* page = new QWidget(stack);
  page->setObjectName("flowPage");
  stack->addWidget(page);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // An app bar: the application's rules give it the surface colour, its text
  // the ink colour and a line below it, in either appearance.
  auto* header = new QFrame(page);
  header->setObjectName("flowHeader");
  header->setProperty("appBar", true);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 6, 12, 6);
  row->setSpacing(4);
  auto* brand = new TavrinoShopBrand(header);
  row->addWidget(brand);
  row->addStretch();
  row->addWidget(new WindowsThemeButton(header));
  auto* diagnostics = new DiagnosticsButton(
      [this](DiagnosticsPage* help) {
        connect(help, &DiagnosticsPage::backRequested, this, [this, help] { uncover(help); });
        cover(help);
      },
      header);
  row->addWidget(diagnostics);
  auto* settings = new QToolButton(header);
  settings->setObjectName("flowSettings");
  settings->setToolTip(QStringLiteral("Paramètres de l’application"));
  auto* logout = new QToolButton(header);
  logout->setObjectName("flowLogout");
  logout->setToolTip(QStringLiteral("Se déconnecter"));
  row->addWidget(settings);
  row->addWidget(logout);
  connect(settings, &QToolButton::clicked, this, &WorkspaceFlow::openAppSettings);
  connect(logout, &QToolButton::clicked, this, [this] { state_->logout(); });
  column->addWidget(header);

  auto* progress = new QProgressBar(page);
  progress->setObjectName("flowProgress");
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedHeight(2);
  column->addWidget(progress);

  auto* error = new QLabel(page);
  error->setTextFormat(Qt::PlainText);
  error->setObjectName("flowError");
  error->setWordWrap(true);
  column->addWidget(error);

  auto* holder = new QWidget(page);
  holder->setObjectName("flowContent");
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  column->addWidget(holder, 1);
  // While a step runs, this layer above the content swallows pointer input.
  auto* blocker = new QWidget(holder);
  blocker->setObjectName("flowBlocker");
  blocker->setAttribute(Qt::WA_NoSystemBackground);
  blocker->hide();
  holder->installEventFilter(this);

  header_ = header;
  progress_ = progress;
  errorBox_ = error;
  contentHolder_ = holder;
  settingsButton_ = settings;
  logoutButton_ = logout;
  diagnosticsButton_ = diagnostics;
  stack_ = stack;
  content_.clear();
  contentCompany_.clear();
  followTheme();
  // The page's own widgets are drawn in fixed colours: each change of
  // appearance draws them again (the connection ends with the page).
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, page,
          [this] { followTheme(); });
  return stack;
}

void WorkspaceFlow::cover(QWidget* page) {
  if (!stack_) {
    delete page;
    return;
  }
  stack_->cover(page);
}

void WorkspaceFlow::uncover(QWidget* page) {
  if (stack_) stack_->uncover(page);
}

QWidget* WorkspaceFlow::covering() const { return stack_ ? stack_->covering() : nullptr; }

void WorkspaceFlow::followTheme() {
  const mobile_theme::Theme& theme = WindowsThemeController::instance().theme();
  const mobile_theme::ColorScheme& scheme = theme.scheme;
  const QColor ink = theme.appBarForeground.isValid() ? theme.appBarForeground : scheme.onSurface;
  if (settingsButton_)
    static_cast<QToolButton*>(settingsButton_.data())->setIcon(shell_icons::icon(QStringLiteral("settings"), ink, 22));
  if (logoutButton_)
    static_cast<QToolButton*>(logoutButton_.data())->setIcon(shell_icons::icon(QStringLiteral("logout"), ink, 22));
  if (auto* help = qobject_cast<DiagnosticsButton*>(diagnosticsButton_.data())) help->setIconColor(scheme.primary);
  if (errorBox_) {
    const QColor back = scheme.errorContainer.isValid() ? scheme.errorContainer : scheme.error;
    const QColor text = scheme.errorContainer.isValid() ? scheme.onErrorContainer : scheme.onError;
    errorBox_->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 12px; padding: 12px; margin: 12px;")
            .arg(mobile_theme::css(back), mobile_theme::css(text)));
  }
}

bool WorkspaceFlow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == contentHolder_ && event->type() == QEvent::Resize) {
    if (auto* blocker = contentHolder_->findChild<QWidget*>("flowBlocker", Qt::FindDirectChildrenOnly))
      blocker->setGeometry(contentHolder_->rect());
  }
  return QWidget::eventFilter(watched, event);
}

void WorkspaceFlow::updatePage() {
  if (!contentHolder_) return;
  const bool busy = state_->busy();
  const bool companyOpen = state_->openCompany().has_value();
  header_->setVisible(!companyOpen);
  settingsButton_->setEnabled(!busy);
  logoutButton_->setEnabled(!busy);
  progress_->setVisible(busy);
  const auto& error = state_->errorText();
  errorBox_->setVisible(error.has_value());
  static_cast<QLabel*>(errorBox_.data())->setText(error ? QString::fromStdString(*error) : QString());

  const std::string wanted = companyOpen ? "company:" + state_->openCompany()->id : "list";
  if (!content_ || contentCompany_ != wanted) {
    discard(content_);
    content_ = companyOpen ? workspace() : companyList();
    contentHolder_->layout()->addWidget(content_);
    contentCompany_ = wanted;
  } else if (auto* list = qobject_cast<WindowsCompanyListView*>(content_.data())) {
    // Most updates (the busy flag, an error) leave the list as it is: only a
    // new list rebuilds the grid.
    if (state_->companies() && !sameCompanies(*state_->companies(), list->state()->companies()))
      list->setCompanies(*state_->companies());
  } else if (auto* shell = qobject_cast<WindowsWorkspaceShell*>(content_.data())) {
    shell->setPreparationNotice(QString::fromStdString(state_->offlinePreparationNotice()));
  }
  if (auto* blocker = contentHolder_->findChild<QWidget*>("flowBlocker", Qt::FindDirectChildrenOnly)) {
    blocker->setGeometry(contentHolder_->rect());
    blocker->setVisible(busy);
    blocker->raise();
  }
}

QWidget* WorkspaceFlow::companyList() {
  QPointer<WorkspaceFlowState> state(state_);
  CompanyOpenCallback open = [state](Company company) -> QCoro::Task<bool> {
    if (!state) co_return false;
    bool opened = co_await state->openFromList(company);
    co_return opened;
  };
  auto refresh = [state] {
    if (state) state->refresh();
  };
  return new WindowsCompanyListView(state_->companies().value_or(std::vector<Company>{}), state_->session()->identity(),
                                    std::move(open), std::move(refresh), contentHolder_);
}

QWidget* WorkspaceFlow::workspace() {
  QPointer<WorkspaceFlowState> state(state_);
  WorkspaceShellSetup setup{BusinessApi(state_->session(), *state_->openCompany()), Json::object(), false, {}, {}, {}, {}};
  setup.session = *state_->sessionMap();
  setup.offline = state_->offlineSession().has_value();
  setup.preparationNotice = QString::fromStdString(state_->offlinePreparationNotice());
  setup.changeCompany = [state] {
    if (state) state->leaveCompany();
  };
  setup.logout = [state] {
    if (state) state->logout();
  };
  return new WindowsWorkspaceShell(std::move(setup), contentHolder_);
}

void WorkspaceFlow::openAppSettings() {
  if (!stack_) return;
  // This PC's own settings, as a page over the company list, without a
  // business gateway; its back arrow returns to the list.
  auto* page = new QWidget;
  page->setObjectName("flowSettingsPage");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* back = new QToolButton;
  back->setObjectName("flowSettingsBack");
  back->setToolTip(QStringLiteral("Retour"));
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  // The page carries its own heading: the bar holds only the way back.
  QFrame* bar = business_widgets::businessBar(QString());
  if (auto* row = qobject_cast<QBoxLayout*>(bar->layout())) {
    back->setParent(bar);
    row->insertWidget(0, back, 0, Qt::AlignVCenter);
    row->setContentsMargins(6, 0, 8, 0);
  }
  auto paintBack = [back] {
    const mobile_theme::Theme& theme = WindowsThemeController::instance().theme();
    const QColor ink = theme.appBarForeground.isValid() ? theme.appBarForeground : theme.scheme.onSurface;
    back->setIcon(shell_icons::icon(QStringLiteral("arrow_back"), ink, 22));
  };
  paintBack();
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, back, paintBack);
  column->addWidget(bar);
  column->addWidget(new AppSettingsPage(std::nullopt, page), 1);
  connect(back, &QToolButton::clicked, this, [this, page] { uncover(page); });
  cover(page);
}

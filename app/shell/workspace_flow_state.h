#pragma once
// The root state machine of the application: which of the sign-in screen, the
// company list or the workspace of the open company fills the window, the
// session with the service for one sign-in, the sign-in and company steps run
// one at a time under a busy flag, and the background synchronisation. The
// widget that shows it is WorkspaceFlow (workspace_flow.h).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "embedding/json.h"
#include "app/data/api.h"
#include "app/data/business_api.h"
#include "app/data/company.h"
#include "app/shell/windows_offline_login.h"
#include "app/ui/screen_host.h"

class QTimer;

// The steps of one background synchronisation run, in their order. Each is
// filled by the subsystem that owns it when the application starts; an empty
// slot is skipped.
struct WorkspaceSyncSteps {
  using Step = std::function<QCoro::Task<void>(BusinessApi)>;
  Step offlineSettings;
  Step offlineOperations;
  Step offlineSales;
  Step offlineProformas;
  Step clinicPending;
  Step calendar;
};

class WorkspaceFlowState : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kSyncInterval{30};
  static inline const char* kGenericFailure = "Impossible de terminer cette action. Réessayez.";

  using UrlOpener = std::function<bool(const QUrl&)>;
  using GoogleLogin = std::function<QCoro::Task<Json>(std::shared_ptr<WorkspaceApi>)>;

  explicit WorkspaceFlowState(QObject* parent = nullptr);
  ~WorkspaceFlowState() override;

  // Fields.
  const std::shared_ptr<WorkspaceApi>& session() const { return session_; }
  const QString& email() const { return email_; }
  void setEmail(const QString& email) { email_ = email; }
  const QString& password() const { return password_; }
  void setPassword(const QString& password) { password_ = password; }
  const std::optional<std::vector<Company>>& companies() const { return companies_; }
  const std::optional<Company>& openCompany() const { return openCompany_; }
  const std::optional<Json>& sessionMap() const { return sessionMap_; }
  bool busy() const { return busy_; }
  bool passwordHidden() const { return passwordHidden_; }
  const std::optional<std::string>& errorText() const { return errorText_; }
  const std::optional<std::string>& googleClientId() const { return googleClientId_; }
  const std::string& offlinePreparationNotice() const { return notice_; }
  const std::optional<WindowsOfflineSession>& offlineSession() const { return offlineSession_; }
  const std::optional<Json>& loginReply() const { return loginReply_; }
  bool synchronising() const { return syncRunning_; }

  // User-started steps, each run through perform.
  QCoro::Task<void> perform(std::function<QCoro::Task<void>()> step);
  QCoro::Task<void> login();
  QCoro::Task<void> google();
  QCoro::Task<void> signInOffline();
  QCoro::Task<void> refresh();
  QCoro::Task<void> logout();
  QCoro::Task<void> open(Company company);
  // The company list's open callback: true when that company is now open.
  QCoro::Task<bool> openFromList(Company company);

  // Parts of the steps.
  QCoro::Task<Json> bootstrap();
  void acceptCompanies(const Json& reply);
  QCoro::Task<void> enterOffline();
  QCoro::Task<Json> selectRemote(Company company, Json params);
  QCoro::Task<std::optional<std::string>> askSecret(std::string title, std::string label, bool code = false);
  void openExternalCompany();
  // Prepares a company's local data in the background; not under the busy flag.
  QCoro::Task<void> prepareOffline(Company company);

  void leaveCompany();
  void togglePassword();
  void openAccountPage(const std::string& page);
  void openWebPage(const std::string& path);

  // Starts the 30 s synchronisation timer (once).
  void start();
  // Tests shorten the time between two runs; a running timer takes it at once.
  void setSyncInterval(std::chrono::milliseconds interval);
  // One tick of the timer; the returned task ends with the run it started.
  QCoro::Task<void> synchronise();

  // How the steps reach the user: the secrets they ask and their short
  // messages. None answers every prompt as cancelled.
  std::shared_ptr<ScreenHost> host;

  // Seams: the browser, the browser sign-in and the steps of the background
  // synchronisation.
  void setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }
  static void setGoogleLogin(GoogleLogin login);
  static WorkspaceSyncSteps& syncSteps();

  // The service's web site at a path.
  static QUrl siteUrl(const std::string& path);

 Q_SIGNALS:
  // One update of the fields: the screen is rebuilt.
  void changed();

 private:
  QCoro::Task<void> loginStep();
  QCoro::Task<void> googleStep();
  QCoro::Task<void> offlineStep(std::string email, std::string password);
  QCoro::Task<void> refreshStep();
  QCoro::Task<void> logoutStep();
  QCoro::Task<void> openStep(Company company);
  QCoro::Task<void> runSync(BusinessApi api);

  QTimer* syncTimer_ = nullptr;
  std::chrono::milliseconds syncInterval_ = kSyncInterval;
  bool syncRunning_ = false;
  std::shared_ptr<WorkspaceApi> session_;
  QString email_;
  QString password_;
  std::optional<std::vector<Company>> companies_;
  std::optional<Company> openCompany_;
  std::optional<Json> sessionMap_;
  bool busy_ = false;
  bool passwordHidden_ = true;
  std::optional<std::string> errorText_;
  std::optional<std::string> googleClientId_;
  std::string notice_;
  std::optional<WindowsOfflineSession> offlineSession_;
  std::optional<Json> loginReply_;

  UrlOpener urlOpener_;
};

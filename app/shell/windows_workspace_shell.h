#pragma once
// The workspace of an open company: a 70 px header with tabs and the account
// menu, the notice lines, and one page stack per destination, each built at
// its first selection and kept alive afterwards. The whole frame sits inside
// the screen lock.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "embedding/json.h"
#include "app/data/business_api.h"

class PageNavigator;
class QFrame;
class QLabel;
class QMenu;
class CoverStack;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

// One destination of the workspace. The id is also the label that the
// navigation and the tabs use.
struct DesktopDestination {
  QString id;
  QString title;  // in the account menu
  QString icon;   // a shell_icons name
  std::function<QWidget*()> page;
};

// What the flow gives the workspace of the open company.
struct WorkspaceShellSetup {
  BusinessApi api;
  // The session map: the last reply of "select" (or "verify"), or the
  // stored profile in an offline session.
  Json session = Json::object();
  // The session is an offline one (the flow's WorkspaceApi::offline()).
  bool offline = false;
  // The offline-preparation notice of the flow; shown only online.
  QString preparationNotice;
  // Leaves the company: the flow clears the open company and session map.
  std::function<void()> changeCompany;
  // The flow's logout.
  std::function<void()> logout;
  // "Se reconnecter" of the offline line; the logout when not given.
  std::function<void()> reconnect;
};

namespace windows_workspace_shell {
// A right counts only when the rights map holds exactly JSON true under it.
bool allowed(const Json& rights, const char* right);
// The destinations that the rights permit, in order, without page builders.
std::vector<DesktopDestination> destinationsFor(const Json& rights, bool clinic);
// Text of the shell when the session map cannot make a workspace.
inline constexpr const char* kIncompleteSession =
    "Les droits de votre session sont incomplets : l’espace de travail ne peut pas s’ouvrir. Changez "
    "d’entreprise ou reconnectez-vous.";
}  // namespace windows_workspace_shell

class WindowsWorkspaceShell : public QWidget {
  Q_OBJECT
 public:
  explicit WindowsWorkspaceShell(WorkspaceShellSetup setup, QWidget* parent = nullptr);

  // The session map held a "user" and a "permissions" map.
  bool valid() const { return valid_; }
  const std::vector<DesktopDestination>& destinations() const { return destinations_; }
  const QString& selected() const { return selected_; }
  const std::set<QString>& shown() const { return shown_; }
  const QString& userName() const { return userName_; }
  const Json& rights() const { return rights_; }
  bool clinic() const { return clinic_; }
  const std::optional<Json>& lock() const { return lock_; }
  const BusinessApi& api() const { return setup_.api; }
  // The navigator of a destination, once it was shown.
  PageNavigator* navigator(const QString& id) const;
  QMenu* accountMenu() const { return menu_; }

  bool permits(const QString& id) const;
  // Shows a destination; "Services" goes back to its root unless told not to.
  void select(const QString& id, bool showRoot = true);
  // Opens a page on top of the services destination; completes when it is
  // closed. The shell owns the page (deleted when it cannot be shown).
  QCoro::Task<void> openPage(QWidget* page);
  // Brings the services destination back to its root page, honouring a page
  // that refuses to close.
  QCoro::Task<void> showToolsRoot();
  // The home's navigation: a page inside services, or another destination.
  QCoro::Task<void> navigate(QString label);

  // Shows a page over the whole workspace (header included) until uncover();
  // the shell owns it. The assistance page opens this way.
  void cover(QWidget* page);
  void uncover(QWidget* page);
  // The page covering the workspace, or null.
  QWidget* covering() const;
  // The shell around a widget, or null.
  static WindowsWorkspaceShell* of(const QWidget* widget);

  // The flow's offline-preparation notice changed.
  void setPreparationNotice(const QString& text);
  // A short message at the bottom of the workspace for a few seconds.
  void showMessage(const QString& text);
  QString message() const;

 Q_SIGNALS:
  void selectionChanged(const QString& id);

 private:
  QWidget* buildFrame();
  QWidget* buildIncomplete();
  QWidget* buildHeader();
  void buildNotices();
  void paintMenuIcons();
  QFrame* noticeLine(const char* name, const char* background, const char* ink, const char* iconName,
                     const QColor& iconColour, int iconSize);
  void showSelected();
  void ensureNavigator(const QString& id);
  void updateTabs();
  void menuChosen(const QString& value);
  QCoro::Task<void> leaveThen(std::function<void()> next);

  WorkspaceShellSetup setup_;
  bool valid_ = false;
  bool clinic_ = false;
  QString userName_;
  Json rights_ = Json::object();
  std::optional<Json> lock_;
  std::vector<DesktopDestination> destinations_;

  QString selected_ = "Accueil";
  std::set<QString> shown_ = {"Accueil"};
  std::map<QString, QPointer<PageNavigator>> navigators_;

  CoverStack* cover_ = nullptr;
  QWidget* frame_ = nullptr;
  QStackedWidget* area_ = nullptr;
  std::map<QString, QWidget*> slots_;
  std::map<QString, QToolButton*> tabs_;
  QToolButton* account_ = nullptr;
  QMenu* menu_ = nullptr;
  QWidget* notices_ = nullptr;
  QVBoxLayout* noticesLayout_ = nullptr;
};

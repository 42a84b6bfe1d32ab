/*
 * Draws whichever screen the flow state calls for and sends the user's actions back to that state.
 * A changed() signal from the state leads to rebuild(), which compares the wanted screen with the
 * present one and replaces the sign-in view or the signed-in page only when that boundary is
 * crossed. The company list and the open workspace share one signed-in page: updatePage() swaps
 * the content inside it and refreshes the busy, error and notice displays. Further pages can lie
 * over the signed-in page through cover() and uncover(), which need the stack that buildPage()
 * creates.
 */
#include "app/shell/workspace_flow.h"

#include <QPointer>

#include <algorithm>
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

#include "app/shell/app_settings_page.h"
#include "app/ui/widget_screen_host.h"
#include "app/ui/business_widgets.h"
#include "app/ui/desktop_ui.h"
#include "app/shell/diagnostics_page.h"
#include "app/shell/main.h"
#include "app/ui/page_navigator.h"
#include "app/ui/shell_icons.h"
#include "app/ui/shell_palette.h"
#include "app/shell/windows_company_list_view.h"
#include "app/shell/windows_login_view.h"
#include "app/ui/windows_theme_controller.h"
#include "app/shell/windows_workspace_shell.h"

namespace {
// A screen may be replaced from inside one of its own handlers (a menu entry
// that leaves the company): it is hidden now and deleted once that returns.
void discard(QWidget* widget) {
  if (!widget) return;
  // Deletion is deferred, so the widget leaves the layout now; otherwise it would still hold a
  // place beside the replacement added right after.
  if (QWidget* parent = widget->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(widget);
  widget->hide();
  widget->deleteLater();
}

bool sameCompany(const Company& a, const Company& b) {
  // The displayed details count as well as the id: the same company with a new logo compares as
  // different, so the list is drawn again.
  return a.id == b.id && a.name == b.name && a.type == b.type && a.passwordRequired == b.passwordRequired &&
         a.logo == b.logo;
}

bool sameCompanies(const std::vector<Company>& a, const std::vector<Company>& b) {
  // Both ends are passed, so lists of different lengths are unequal without reading past the
  // shorter one. Order counts too: A, B differs from B, A.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameCompany);
}
}  // namespace

WorkspaceFlow::WorkspaceFlow(QWidget* parent) : QWidget(parent), state_(new WorkspaceFlowState(this)) {
  setObjectName("workspaceFlow");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Ownership is shared because askSecret() keeps its own reference while a prompt is open, even
  // if the state is given another host meanwhile.
  state_->host = std::make_shared<WidgetScreenHost>(this);
  connect(state_, &WorkspaceFlowState::changed, this, &WorkspaceFlow::rebuild);
  // The initial screen is drawn directly, without waiting for a first changed() signal.
  rebuild();
}

WorkspaceFlow::~WorkspaceFlow() {
  // The screens go before the state closes the session: closing it ends their
  // pending requests at once, and a screen must not draw itself again while
  // the window around it is being taken apart.
  const QList<QWidget*> screens = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Deleting one screen may take another with it; the guarded pointer is then null, and deleting
  // null does nothing.
  QList<QPointer<QWidget>> alive(screens.begin(), screens.end());
  for (const QPointer<QWidget>& screen : alive) delete screen.data();
}

void WorkspaceFlow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events also arrive when a hidden or minimised window comes back, so start() can be called
  // more than once.
  state_->start();
}

void WorkspaceFlow::rebuild() {
  // The company list is tested first: without one the sign-in screen is wanted, whatever
  // openCompany() holds.
  const Screen wanted = !state_->companies() ? Screen::SignIn
                        : state_->openCompany() ? Screen::Workspace
                                                : Screen::Companies;
  const bool signedIn = wanted != Screen::SignIn;
  // Going from the list to the workspace gives signedIn and wasSignedIn both true, so neither
  // branch below runs: the page, its header and its stack survive, and updatePage() changes only
  // the content.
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
      // Only a value that differs is written, so text that was typed in the field and reported to
      // the state is not set on it again.
      if (login->email() != state_->email()) login->setEmail(state_->email());
      if (login->password() != state_->password()) login->setPassword(state_->password());
      login->setPasswordHidden(state_->passwordHidden());
      login->setBusy(state_->busy());
      const auto& error = state_->errorText();
      // An absent error is passed on as well, which clears the message of an earlier attempt.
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
  // Connected after the fields received their first values, so that this filling cannot come back
  // to the state as typing.
  connect(login, &WindowsLoginState::emailEdited, state_, &WorkspaceFlowState::setEmail);
  connect(login, &WindowsLoginState::passwordEdited, state_, &WorkspaceFlowState::setPassword);
  // state_ is the context object here, so these connections end with it and the lambdas can use
  // the pointer without a null check.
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
        // The back signal is connected before cover(), since cover() may delete the page it is
        // given.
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
  // An empty range makes the bar a moving busy indicator; no step reports a percentage.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedHeight(2);
  column->addWidget(progress);

  auto* error = new QLabel(page);
  // Messages are shown literally, so any markup characters in their text are not rendered.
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
  // The blocker is in no layout: the event filter and updatePage() give it the size of the holder.
  blocker->setObjectName("flowBlocker");
  // Without a background of its own, the layer leaves the content visible while it takes the
  // clicks.
  blocker->setAttribute(Qt::WA_NoSystemBackground);
  blocker->hide();
  holder->installEventFilter(this);

  // These members must be set before followTheme() below, which paints only the widgets it finds
  // in them.
  header_ = header;
  progress_ = progress;
  errorBox_ = error;
  contentHolder_ = holder;
  settingsButton_ = settings;
  logoutButton_ = logout;
  diagnosticsButton_ = diagnostics;
  stack_ = stack;
  // An earlier page may still await its deferred deletion. Forgetting its content and key makes
  // updatePage() fill this new holder, even when the wanted key is again "list".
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
    // The page is taken over in either case: with no stack to show it, it is deleted here, so a
    // caller must not touch it after cover() without knowing that a stack exists.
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
  // A theme may leave the bar's foreground unset; the general ink colour then stands in.
  const QColor ink = theme.appBarForeground.isValid() ? theme.appBarForeground : scheme.onSurface;
  if (settingsButton_)
    static_cast<QToolButton*>(settingsButton_.data())->setIcon(shell_icons::icon(QStringLiteral("settings"), ink, 22));
  if (logoutButton_)
    static_cast<QToolButton*>(logoutButton_.data())->setIcon(shell_icons::icon(QStringLiteral("logout"), ink, 22));
  if (auto* help = qobject_cast<DiagnosticsButton*>(diagnosticsButton_.data())) help->setIconColor(scheme.primary);
  if (errorBox_) {
    // Background and text are chosen by the same test, so a container colour is never paired with
    // the text colour meant for the plain error colour.
    const QColor back = scheme.errorContainer.isValid() ? scheme.errorContainer : scheme.error;
    const QColor text = scheme.errorContainer.isValid() ? scheme.onErrorContainer : scheme.onError;
    errorBox_->setStyleSheet(
        QStringLiteral("background: %1; color: %2; border-radius: 12px; padding: 12px; margin: 12px;")
            .arg(mobile_theme::css(back), mobile_theme::css(text)));
  }
}

bool WorkspaceFlow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == contentHolder_ && event->type() == QEvent::Resize) {
    // Only direct children are searched, so a widget of the same name deeper in the content cannot
    // be resized by mistake.
    if (auto* blocker = contentHolder_->findChild<QWidget*>("flowBlocker", Qt::FindDirectChildrenOnly))
      blocker->setGeometry(contentHolder_->rect());
  }
  // The resize is only observed: the base class's result is returned, so the holder still handles
  // the event.
  return QWidget::eventFilter(watched, event);
}

void WorkspaceFlow::updatePage() {
  if (!contentHolder_) return;
  const bool busy = state_->busy();
  const bool companyOpen = state_->openCompany().has_value();
  // The open workspace brings its own header, so this one is shown only above the company list.
  header_->setVisible(!companyOpen);
  // The blocker covers just the content holder; the header buttons lie outside it and have to be
  // disabled separately.
  settingsButton_->setEnabled(!busy);
  logoutButton_->setEnabled(!busy);
  progress_->setVisible(busy);
  const auto& error = state_->errorText();
  errorBox_->setVisible(error.has_value());
  static_cast<QLabel*>(errorBox_.data())->setText(error ? QString::fromStdString(*error) : QString());

  // The key names what the content shows. Company "12" gives "company:12", so moving to "15" or
  // back to "list" replaces the content, while another update for "12" keeps the shell and its
  // open pages. The prefix keeps an id from colliding with "list".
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
    // The shell receives the rest of its setup once, in workspace(); while the same company stays
    // open, only the notice is passed on again.
    shell->setPreparationNotice(QString::fromStdString(state_->offlinePreparationNotice()));
  }
  if (auto* blocker = contentHolder_->findChild<QWidget*>("flowBlocker", Qt::FindDirectChildrenOnly)) {
    blocker->setGeometry(contentHolder_->rect());
    blocker->setVisible(busy);
    // Content added since the last update is stacked above its older siblings, so the blocker must
    // be raised again to cover it.
    blocker->raise();
  }
}

QWidget* WorkspaceFlow::companyList() {
  QPointer<WorkspaceFlowState> state(state_);
  CompanyOpenCallback open = [state](Company company) -> QCoro::Task<bool> {
    // The captured pointer belongs to the lambda object, not to the coroutine's frame, so it is
    // read only before the suspension; the company is a parameter and is copied into the frame.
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
  // Both optionals are read without a check, so an open company must come with its session map.
  // openStep() sets the two before it emits changed(), and that order has to stay.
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
    // The arrow was created without a parent; from here the bar owns it.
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
  // With the button as context, the connection ends when the page is deleted, and paintBack never
  // reaches a deleted button.
  connect(&WindowsThemeController::instance(), &WindowsThemeController::modeChanged, back, paintBack);
  column->addWidget(bar);
  column->addWidget(new AppSettingsPage(std::nullopt, page), 1);
  // Connected before cover(), which takes over the page; uncover() later receives the same
  // pointer.
  connect(back, &QToolButton::clicked, this, [this, page] { uncover(page); });
  cover(page);
}

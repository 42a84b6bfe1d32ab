// The workspace shell: destinations by right, tabs and account menu, the
// page stacks of the destinations, the home's navigation, the header's own
// buttons, and the workspace inside the real flow.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/cash/cash_page.h"
#include "app/clients/clients_page.h"
#include "app/data/api.h"
#include "app/data/api_failure.h"
#include "app/data/business_api.h"
#include "app/data/diagnostics.h"
#include "app/printing/printer_settings.h"
#include "app/shell/app_settings_page.h"
#include "app/shell/diagnostics_page.h"
#include "app/shell/main.h"
#include "app/ui/page_navigator.h"
#include "app/shell/placeholder_page.h"
#include "app/shell/windows_company_list_view.h"
#include "app/ui/windows_desktop_style.h"
#include "app/shell/windows_home.h"
#include "app/shell/windows_login_view.h"
#include "app/shell/windows_pin_guard.h"
#include "app/ui/windows_theme_controller.h"
#include "app/proforma/proforma_page.h"
#include "app/shell/windows_workspace_shell.h"
#include "app/shell/workspace_flow.h"
#include "app/shell/workspace_pages.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/await.h"

using namespace std::chrono_literals;

namespace {

// Id and name are fixed, so two companies built here differ only by type, which is what switches
// the shell between its clinic and shop wording.
Company companyOf(BusinessType type) {
  Company c;
  c.id = "42";
  c.name = "Éco Santé";
  c.type = type;
  return c;
}

// The rights go in exactly as given, whatever their JSON types, so a test can pass 1 or "true"
// where the shell wants a real boolean. The company id is the same "42" as in companyOf().
Json sessionWith(Json rights, std::string name = "Awa Diop") {
  Json session = {{"company", {{"id", "42"}}}, {"user", {{"name", name}}}};
  session["permissions"] = std::move(rights);
  return session;
}

// A page that refuses to close while it holds input.
class StubbornPage : public QWidget, public PageCloseGuard {
 public:
  // Starts as a refusal; a test sets it to false to let the same page close later.
  bool refuse = true;
  // Counts every mayClose() call, which separates a page that was asked and refused from one that
  // was never asked.
  int asked = 0;
  QCoro::Task<bool> mayClose() override {
    ++asked;
    co_return !refuse;
  }
};

// Only the clients page and the placeholder carry a title to read; the proforma page gets a fixed
// one. Null or any other page type gives an empty string, so a comparison with a real title fails
// instead of crashing.
QString titleOf(QWidget* page) {
  if (auto* clients = qobject_cast<ClientsPage*>(page)) return clients->title();
  if (qobject_cast<ProformaPage*>(page)) return "Proforma";
  auto* placeholder = qobject_cast<PlaceholderPage*>(page);
  return placeholder ? placeholder->title() : QString();
}

// Builds shells around a page registry that outlives each test. The lock's two factories are
// replaced by stubs, and the shell's two callbacks are turned into counters that the tests read.
class WorkspaceShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy must be taken before the stubs go in: TearDown() restores from it, and the header
    // tests take the real lock factories back out of it.
    saved_ = workspace_pages::registry();
    // The lock has its own tests; here the frame is shown as it is.
    workspace_pages::registry().pinGuard = [](QWidget* content, std::optional<Json> lock, QWidget*) {
      // Records what the shell passed as lock data, then returns the content unwrapped so that no
      // lock stands in front of the pages.
      lockSeen = lock;
      return content;
    };
    workspace_pages::registry().pinCountdown = [](QWidget*) -> QWidget* { return nullptr; };
  }
  // Restores the whole registry, so a test may replace any factory, such as the home's, without
  // putting it back itself. It also runs after a failed ASSERT.
  void TearDown() override { workspace_pages::registry() = saved_; }

  // The shell is sized and shown before it is returned, because several tests read real widget
  // sizes and visibility. Its callbacks hold this fixture, so the shell must not outlive the test
  // body.
  std::unique_ptr<WindowsWorkspaceShell> shell(Json session, BusinessType type = BusinessType::Shop,
                                               bool offline = false, QString notice = {}) {
    WorkspaceShellSetup setup{BusinessApi(WorkspaceApi::create(), companyOf(type)), std::move(session), offline,
                              notice, [this]() { ++changed; }, [this]() { ++loggedOut; }, {}};
    auto out = std::make_unique<WindowsWorkspaceShell>(std::move(setup));
    out->resize(1280, 720);
    out->show();
    return out;
  }

  // Keeps the order of destinations(), so comparisons with the result check the order as well as
  // the content.
  static QStringList ids(const WindowsWorkspaceShell& s) {
    QStringList out;
    for (const auto& d : s.destinations()) out << d.id;
    return out;
  }
  // Tabs are recognised by their object name prefix, which leaves out the header's other tool
  // buttons. Each entry joins name and label, for example "desktop-nav-Stock=STOCK".
  static QStringList tabs(const WindowsWorkspaceShell& s) {
    QStringList out;
    for (auto* tab : s.findChildren<QToolButton*>()) {
      if (tab->objectName().startsWith("desktop-nav-")) out << tab->objectName() + "=" + tab->text();
    }
    return out;
  }
  // Each entry joins the visible text and the action's data, for example "Patients et
  // dossiers|Patients" in a clinic. Separators are skipped.
  static QStringList menu(const WindowsWorkspaceShell& s) {
    QStringList out;
    for (QAction* a : s.accountMenu()->actions()) {
      if (!a->isSeparator()) out << a->text() + "|" + a->data().toString();
    }
    return out;
  }
  // Matches the exact text and gives null when there is none. Callers that trigger the result at
  // once rely on the entry being there.
  static QAction* menuEntry(const WindowsWorkspaceShell& s, const QString& text) {
    for (QAction* a : s.accountMenu()->actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }

  WorkspacePages saved_;
  // Both counters add up over all the shells a test builds, so a test with two shells must reckon
  // with the calls of both.
  int changed = 0;
  int loggedOut = 0;
  // Static because the stub that fills it captures nothing. It keeps the value of the last guard
  // built, so it must be read before another shell is made.
  static inline std::optional<Json> lockSeen;
};

}  // namespace

// A right counts only when it is the boolean true: the strings "true" and "1", the number 1, false
// and null all leave the base set. "services" adds two destinations but one tab, since Clients is
// reached through the menu, and "voircalendrier" adds a destination without a tab.
TEST_F(WorkspaceShellTest, RightsGiveDestinationsTabsAndMenuEntries) {
  // These four are there without any right. "parametre" and "fermeture" act inside pages, so they
  // leave this list as it is.
  const QStringList base = {"Accueil", "Paramètres", "Synchronisation", "Données hors ligne"};
  const QStringList baseTabs = {"desktop-nav-Accueil=ACCUEIL", "desktop-nav-Paramètres=PARAMÈTRES"};
  struct Case {
    Json rights;
    QStringList ids;
    QStringList tabs;
  } cases[] = {
      {Json::object(), base, baseTabs},
      {{{"services", true}},
       {"Accueil", "Services", "Clients", "Paramètres", "Synchronisation", "Données hors ligne"},
       {"desktop-nav-Accueil=ACCUEIL", "desktop-nav-Services=SERVICES", "desktop-nav-Paramètres=PARAMÈTRES"}},
      {{{"stock", true}},
       {"Accueil", "Stock", "Paramètres", "Synchronisation", "Données hors ligne"},
       {"desktop-nav-Accueil=ACCUEIL", "desktop-nav-Stock=STOCK", "desktop-nav-Paramètres=PARAMÈTRES"}},
      {{{"voircalendrier", true}},
       {"Accueil", "Tâches et planning", "Paramètres", "Synchronisation", "Données hors ligne"},
       baseTabs},
      {{{"parametre", true}}, base, baseTabs},
      {{{"fermeture", true}}, base, baseTabs},
      {{{"services", "true"}, {"stock", 1}, {"voircalendrier", "1"}}, base, baseTabs},
      {{{"services", false}, {"stock", nullptr}}, base, baseTabs},
  };
  for (const Case& c : cases) {
    auto s = shell(sessionWith(c.rights));
    SCOPED_TRACE(c.rights.dump());
    EXPECT_EQ(ids(*s), c.ids);
    EXPECT_EQ(tabs(*s), c.tabs);
    QStringList expectedMenu;
    // The menu must mirror the destinations in their order, so the expectation is built from them;
    // the cases above already check the ids themselves.
    for (const auto& d : s->destinations()) expectedMenu << d.title + "|" + d.id;
    // The two closing entries are actions, not destinations; their data starts with an underscore,
    // unlike the destination ids.
    expectedMenu << "Changer d’entreprise|_company" << "Se déconnecter|_logout";
    EXPECT_EQ(menu(*s), expectedMenu);
    EXPECT_EQ(s->selected(), "Accueil");
  }
}

// Id and title are separate things: in a clinic the id is "Patients" while the menu reads
// "Patients et dossiers". The shell is asked by id, the menu by title, and the page's own title
// equals the id in both cases.
TEST_F(WorkspaceShellTest, ClinicSaysPatientsWhereShopSaysClients) {
  for (auto [type, id, title] : {std::tuple{BusinessType::Clinic, "Patients", "Patients et dossiers"},
                                 std::tuple{BusinessType::Shop, "Clients", "Clients"}}) {
    auto s = shell(sessionWith({{"services", true}}), type);
    EXPECT_TRUE(s->permits(id));
    EXPECT_TRUE(menuEntry(*s, title));
    s->select(id);
    // The navigator exists only once its destination has been selected, so this check has to
    // follow select().
    ASSERT_TRUE(s->navigator(id));
    EXPECT_EQ(titleOf(s->navigator(id)->top()), id);
    EXPECT_EQ(s->clinic(), type == BusinessType::Clinic);
  }
}

TEST_F(WorkspaceShellTest, SettingsShowCompanySettingsOnlyWithTheirRight) {
  auto with = shell(sessionWith({{"parametre", true}}));
  with->select("Paramètres");
  auto* page = qobject_cast<AppSettingsPage*>(with->navigator("Paramètres")->top());
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->showsCompanySettings());

  // The number 1 is not the boolean true, so this session counts as having no right to the company
  // settings.
  auto without = shell(sessionWith({{"parametre", 1}}));
  // The application's rules must not squash the entry's two lines.
  without->setStyleSheet(windows_desktop_style::styleSheet(WindowsThemeController::lightTheme()));
  without->select("Paramètres");
  // Gives the layout a turn of the event loop, so the height read below is the one the style sheet
  // leads to.
  test_support::spin(5ms);
  PageNavigator* nav = without->navigator("Paramètres");
  auto* list = qobject_cast<AppSettingsPage*>(nav->top());
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->showsCompanySettings());
  auto* printer = list->findChild<QToolButton*>("app-settings-printer");
  ASSERT_TRUE(printer);
  // The button's own layout holds the two lines; a button lower than that layout's hint would cut
  // them.
  EXPECT_GE(printer->height(), printer->layout()->sizeHint().height());
  printer->click();
  // The printer page goes onto the settings destination's own stack, over the list: one page
  // before the click, two after.
  EXPECT_EQ(nav->count(), 2);
  EXPECT_TRUE(qobject_cast<PrinterSettingsPage*>(nav->top()));
}

// navigate("Proforma") selects Services and puts the proforma on top of whatever that stack holds.
// Its task ends only when the page closes, and closing uncovers the page that was below, not the
// root.
TEST_F(WorkspaceShellTest, ProformaOpensOverAToolPageAndClosesBackToIt) {
  auto s = shell(sessionWith({{"services", true}}));
  s->select("Services");
  PageNavigator* services = s->navigator("Services");
  ASSERT_TRUE(services);
  QWidget* root = services->top();
  auto* tool = new PlaceholderPage("Outil");
  services->push(tool);
  // Leaving Services first shows that navigate() also changes the destination, not only the stack.
  s->select("Accueil");

  bool closed = false;
  // Shell and flag are passed as parameters because a coroutine copies its parameters into its
  // frame, whereas captures would stay in the lambda object.
  auto run = [](WindowsWorkspaceShell* shell, bool* done) -> QCoro::Task<void> {
    co_await shell->navigate("Proforma");
    *done = true;
  };
  // The coroutine runs at once up to its first real wait, so the selection and the new page can be
  // checked before anything is awaited. The stack then holds the root, the tool page and the
  // proforma.
  auto task = run(s.get(), &closed);
  EXPECT_EQ(s->selected(), "Services");
  ASSERT_EQ(services->count(), 3);
  EXPECT_EQ(titleOf(services->top()), "Proforma");
  EXPECT_FALSE(closed);

  EXPECT_TRUE(test_support::await(services->maybePop()));
  // The page is already gone here, but the waiting coroutine may need another turn of the event
  // loop before it sets the flag.
  test_support::spinUntil([&closed] { return closed; });
  EXPECT_TRUE(closed);
  EXPECT_EQ(services->top(), tool);

  // A click on the tab of the destination already selected goes back to its root, here from two
  // pages to one.
  s->findChild<QToolButton*>("desktop-nav-Services")->click();
  test_support::spinUntil([services] { return services->count() == 1; });
  EXPECT_EQ(services->count(), 1);
  EXPECT_EQ(services->top(), root);
}

TEST_F(WorkspaceShellTest, ClosingPagesNeedsTheirRightsAndHonoursRefusals) {
  // "Fermeture" without "fermeture" or "parametre" changes nothing.
  auto plain = shell(sessionWith({{"services", true}}));
  test_support::await(plain->navigate("Fermeture"));
  EXPECT_EQ(plain->selected(), "Accueil");
  // A null navigator shows that Services was not even built behind the scenes, which the selection
  // alone would not tell.
  EXPECT_EQ(plain->navigator("Services"), nullptr);
  // A label that names no destination is ignored, and its task still ends, so awaiting it does not
  // hang.
  test_support::await(plain->navigate("Nulle part"));
  EXPECT_EQ(plain->selected(), "Accueil");
  test_support::await(plain->navigate("Stock"));  // not granted
  EXPECT_EQ(plain->selected(), "Accueil");

  // Without "services" the proforma is no page: the label only selects.
  auto none = shell(sessionWith(Json::object()));
  test_support::await(none->navigate("Proforma"));
  EXPECT_EQ(none->navigator("Services"), nullptr);
  test_support::await(none->navigate("Synchronisation"));
  EXPECT_EQ(none->selected(), "Synchronisation");

  auto cash = shell(sessionWith({{"services", true}, {"fermeture", true}}));
  // Kept without awaiting it, because the page has to be still open for the checks that follow.
  auto opened = cash->navigate("Statistiques");
  PageNavigator* services = cash->navigator("Services");
  ASSERT_TRUE(services);
  EXPECT_NE(qobject_cast<CashPage*>(services->top()), nullptr);

  // A page that refuses to close stops the way back to the root.
  auto* stubborn = new StubbornPage;
  services->push(stubborn);
  // Services is already selected, so this asks for the way back to the root. The stack holds the
  // root, the cash page and the stubborn page; the top one refuses, so all three stay.
  cash->select("Services");
  test_support::spin(10ms);
  // Exactly one question: a refusal must not be followed by a retry or by asking the same page
  // twice.
  EXPECT_EQ(stubborn->asked, 1);
  EXPECT_EQ(services->top(), stubborn);
  EXPECT_EQ(services->count(), 3);
  stubborn->refuse = false;
  cash->select("Services");
  test_support::spin(20ms);
  // With the refusal lifted, the same call closes both upper pages and leaves only the root.
  EXPECT_EQ(services->count(), 1);
}

// A destination is built at its first selection and then kept: coming back finds the same
// navigator with the same page on top. Only selecting the current destination again empties its
// stack.
TEST_F(WorkspaceShellTest, DestinationsAreBuiltOnceAndKeepTheirStacks) {
  int homes = 0;
  auto home = workspace_pages::registry().home;
  // Wraps the real factory to count its calls. Both captured variables are declared before the
  // shell and so outlive it, and TearDown() puts the original back.
  workspace_pages::registry().home = [&](HomeArguments args) {
    ++homes;
    return home(std::move(args));
  };
  auto s = shell(sessionWith({{"services", true}, {"stock", true}}));
  // The home is the destination selected at the start, so it is built along with the shell.
  EXPECT_EQ(homes, 1);
  EXPECT_EQ(s->navigator("Stock"), nullptr);  // nothing before its first selection
  EXPECT_EQ(s->shown(), (std::set<QString>{"Accueil"}));

  s->findChild<QToolButton*>("desktop-nav-Stock")->click();
  PageNavigator* stock = s->navigator("Stock");
  ASSERT_TRUE(stock);
  // A page above the root is what proves that the stack survives; the root alone could have been
  // rebuilt unnoticed.
  auto* detail = new PlaceholderPage("Fiche article");
  stock->push(detail);
  s->select("Services");
  QWidget* servicesRoot = s->navigator("Services")->top();
  s->select("Stock");
  EXPECT_EQ(s->navigator("Stock"), stock);
  EXPECT_EQ(stock->top(), detail);
  s->select("Services");
  test_support::spin(5ms);
  EXPECT_EQ(s->navigator("Services")->top(), servicesRoot);
  s->select("Accueil");
  EXPECT_EQ(homes, 1);
  EXPECT_TRUE(s->findChild<QToolButton*>("desktop-nav-Accueil")->isChecked());
  EXPECT_FALSE(s->findChild<QToolButton*>("desktop-nav-Stock")->isChecked());
  // Holds only the destinations visited so far. Clients and Paramètres are permitted or always
  // there, yet missing here because nobody selected them.
  EXPECT_EQ(s->shown(), (std::set<QString>{"Accueil", "Services", "Stock"}));
}

// The home's links go through the shell and so can land on another destination's stack: Proforma
// opens inside Services, while the other two only change the selection.
TEST_F(WorkspaceShellTest, HomeNavigatesThroughTheShell) {
  auto s = shell(sessionWith({{"services", true}, {"parametre", true}}));
  auto* home = qobject_cast<WindowsHome*>(s->navigator("Accueil")->top());
  ASSERT_TRUE(home);
  // Follows the rights: "services" and "parametre" are granted, "stock" is not, so no stock module
  // appears.
  EXPECT_EQ(home->modules(), (QStringList{"Services", "Statistiques", "Paramètres"}));
  QTest::mouseClick(home->findChild<QWidget*>("homeLink-Proforma"), Qt::LeftButton);
  test_support::spin(5ms);
  EXPECT_EQ(titleOf(s->navigator("Services")->top()), "Proforma");
  // Services is selected by now, but the home page stays alive in its own navigator, so its links
  // can still be used.
  QTest::mouseClick(home->findChild<QWidget*>("homeLink-Données hors ligne"), Qt::LeftButton);
  EXPECT_EQ(s->selected(), "Données hors ligne");
  home->findChild<QPushButton*>("homeSyncDetails")->click();
  EXPECT_EQ(s->selected(), "Synchronisation");
}

// The two closing entries reach different callbacks, each exactly once. The avatar letter is the
// upper-case first letter of the name, accent included, and "T" when the name is empty.
TEST_F(WorkspaceShellTest, AccountMenuChangesCompanyAndLogsOut) {
  auto s = shell(sessionWith({{"stock", true}}, ""));
  EXPECT_EQ(s->findChild<QWidget*>("desktop-avatar")->property("letter").toString(), "T");
  menuEntry(*s, "Stock")->trigger();
  EXPECT_EQ(s->selected(), "Stock");
  menuEntry(*s, "Changer d’entreprise")->trigger();
  // The callback is checked only after a turn of the event loop, so it need not run inside
  // trigger() itself.
  test_support::spin(5ms);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(loggedOut, 0);
  menuEntry(*s, "Se déconnecter")->trigger();
  test_support::spin(5ms);
  EXPECT_EQ(loggedOut, 1);

  auto named = shell(sessionWith(Json::object(), "élodie"));
  EXPECT_EQ(named->findChild<QWidget*>("desktop-avatar")->property("letter").toString(), "É");
}

// The preparation notice belongs to online sessions. An offline session gets its own notice
// instead, even when a preparation text is passed in.
TEST_F(WorkspaceShellTest, NoticesFollowTheSessionKind) {
  auto online = shell(sessionWith(Json::object()), BusinessType::Shop, false, "Préparation des données hors ligne…");
  auto* prep = online->findChild<QLabel*>("desktop-preparation-text");
  ASSERT_TRUE(prep);
  EXPECT_EQ(prep->text(), "Préparation des données hors ligne…");
  EXPECT_EQ(online->findChild<QWidget*>("desktop-offline-notice"), nullptr);
  online->setPreparationNotice("12 articles et 3 clients disponibles sur ce PC");
  test_support::spin(5ms);
  // Looked up afresh instead of through the earlier pointer, so the check holds even if the label
  // was replaced with the new text.
  EXPECT_EQ(online->findChild<QLabel*>("desktop-preparation-text")->text(),
            "12 articles et 3 clients disponibles sur ce PC");

  auto offline = shell(sessionWith(Json::object()), BusinessType::Shop, true, "Préparation des données hors ligne…");
  EXPECT_EQ(offline->findChild<QWidget*>("desktop-preparation-notice"), nullptr);
  EXPECT_EQ(offline->findChild<QLabel*>("desktop-offline-title")->text(), "Session hors ligne — données de ce PC");
  // Reconnecting uses the logout callback. The counter is shared with the online shell above,
  // which never logged out, so 1 belongs to this click.
  offline->findChild<QToolButton*>("desktop-reconnect")->click();
  test_support::spin(5ms);
  EXPECT_EQ(loggedOut, 1);
}

// An object is passed on unchanged; any other type, here a string, counts as no lock data.
TEST_F(WorkspaceShellTest, LockDataIsHandedToTheLockOnlyWhenAMap) {
  Json session = sessionWith(Json::object());
  session["lock"] = {{"enabled", true}, {"verifier", "ab"}, {"seconds", 90}};
  auto locked = shell(session);
  ASSERT_TRUE(lockSeen.has_value());
  EXPECT_EQ((*lockSeen)["seconds"], 90);
  session["lock"] = "oui";
  // The guard must run again for this second shell, since lockSeen still holds the first lock
  // until it is overwritten.
  auto unlocked = shell(session);
  EXPECT_FALSE(lockSeen.has_value());
}

// A session needs both a user object and the permissions. The four cases leave out the user, leave
// out the permissions, give the user as a string, and give null instead of a session.
TEST_F(WorkspaceShellTest, IncompleteSessionShowsAMessageInsteadOfAWorkspace) {
  for (Json session : {Json{{"permissions", Json::object()}}, Json{{"user", {{"name", "A"}}}},
                       Json{{"user", "A"}, {"permissions", Json::object()}}, Json(nullptr)}) {
    auto s = shell(session);
    EXPECT_FALSE(s->valid());
    EXPECT_TRUE(s->destinations().empty());
    auto* text = s->findChild<QLabel*>("desktop-incomplete-text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), windows_workspace_shell::kIncompleteSession);
    // Calls on a shell without destinations must do nothing and return; a task that never ended
    // would hang the test here.
    s->select("Accueil");
    test_support::await(s->navigate("Proforma"));
    test_support::await(s->openPage(new QWidget));
  }
  // Even without a workspace the user has two ways out, and they use the same callbacks as the
  // account menu.
  auto s = shell(Json{{"user", {{"name", "A"}}}});
  s->findChild<QPushButton*>("desktop-incomplete-company")->click();
  s->findChild<QPushButton*>("desktop-incomplete-logout")->click();
  test_support::spin(5ms);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(loggedOut, 1);

  // A user map without a text name still opens, greeted without a name.
  auto nameless = shell(Json{{"user", {{"name", 5}}}, {"permissions", Json::object()}});
  EXPECT_TRUE(nameless->valid());
  EXPECT_EQ(nameless->userName(), "");
}

namespace {

// Lists the header's widgets in layout order, which findChildren() would not promise. Layout items
// without a widget, such as spacers, are left out.
QStringList headerItems(const WindowsWorkspaceShell& s) {
  QStringList out;
  QLayout* row = s.findChild<QWidget*>("desktop-header")->layout();
  for (int i = 0; i < row->count(); ++i) {
    if (QWidget* w = row->itemAt(i)->widget()) out << w->objectName();
  }
  return out;
}

}  // namespace

// Runs with the real lock factories. They have to be back in the registry before the shell is
// built, since the shell takes its countdown from there.
TEST_F(WorkspaceShellTest, HeaderHoldsTheLockThemeHelpAndAccountInOrder) {
  workspace_pages::registry().pinCountdown = saved_.pinCountdown;
  workspace_pages::registry().pinGuard = saved_.pinGuard;
  auto s = shell(sessionWith({{"services", true}}, "Marie-Christine Delacroix-Fontaine"));
  // The application's rules (minimum sizes of tool buttons among them) apply.
  s->setStyleSheet(windows_desktop_style::styleSheet(WindowsThemeController::lightTheme()));
  test_support::spin(5ms);
  QWidget* header = s->findChild<QWidget*>("desktop-header");
  EXPECT_EQ(header->height(), 70);
  EXPECT_EQ(headerItems(*s), (QStringList{"desktop-brand", "desktop-tabs", "windowsPinCountdown", "themeButton",
                                          "diagnosticsButton", "desktop-account"}));
  // No lock data: the countdown says why the lock is off.
  EXPECT_EQ(s->findChild<WindowsPinCountdown*>()->text(), "PIN non chargé");

  auto* account = s->findChild<QToolButton*>("desktop-account");
  EXPECT_EQ(account->toolTip(), "Compte et autres modules");
  auto* name = account->findChild<QLabel*>("desktop-account-name");
  // The name is too wide for the 100 pixels it may take, so it is cut and ends in a single
  // ellipsis character.
  EXPECT_TRUE(name->text().endsWith(QChar(0x2026)));
  EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), 100);
  EXPECT_TRUE(account->findChild<QLabel*>("desktop-account-arrow"));
  // The whole button is shown, not squeezed to the avatar.
  EXPECT_GE(account->width(), account->layout()->sizeHint().width());
  EXPECT_GE(name->width(), name->sizeHint().width());

  // The help button covers the whole workspace; the page's back arrow returns.
  s->findChild<QToolButton*>("diagnosticsButton")->click();
  auto* page = qobject_cast<DiagnosticsPage*>(s->covering());
  ASSERT_TRUE(page);
  // Visibility is asked relative to the shell, so the answer depends on the shell's own hiding and
  // showing, not on the state of the window.
  EXPECT_TRUE(page->isVisibleTo(s.get()));
  EXPECT_FALSE(header->isVisibleTo(s.get()));
  page->findChild<QToolButton*>("diagnosticsBack")->click();
  test_support::spin(5ms);
  EXPECT_EQ(s->covering(), nullptr);
  EXPECT_TRUE(header->isVisibleTo(s.get()));

  // The services destination shows the hub; its "Vente" tile opens the sale.
  s->select("Services");
  PageNavigator* services = s->navigator("Services");
  EXPECT_EQ(services->top()->objectName(), "servicesPage");
  auto* sale = services->top()->findChild<QAbstractButton*>("service-Vente");
  ASSERT_TRUE(sale);
  sale->click();
  test_support::spinUntil([services] { return services->count() == 2; });
  EXPECT_EQ(services->top()->objectName(), "salePage");
}

// The switch must work both ways: the last case returns to the first width, and the names have to
// come back. The long user name and the real countdown take room from the tabs.
TEST_F(WorkspaceShellTest, TabsShowTheirWholeNamesOrOnlyTheirIcons) {
  workspace_pages::registry().pinCountdown = saved_.pinCountdown;
  workspace_pages::registry().pinGuard = saved_.pinGuard;
  auto s = shell(sessionWith({{"services", true}, {"stock", true}}, "Marie-Christine Delacroix-Fontaine"));
  s->setStyleSheet(windows_desktop_style::styleSheet(WindowsThemeController::lightTheme()));
  const QStringList ids = {"Accueil", "Services", "Stock", "Paramètres"};
  // False as soon as one tab is missing or has another style, so the tabs have to change together.
  auto tabsAre = [&](Qt::ToolButtonStyle style) {
    for (const QString& id : ids) {
      auto* tab = s->findChild<QToolButton*>("desktop-nav-" + id);
      if (!tab || tab->toolButtonStyle() != style) return false;
    }
    return true;
  };
  // Each width the window takes: the names are whole, or the tabs are icons
  // with their names in tooltips; never a squeezed name.
  struct Case {
    int width;
    Qt::ToolButtonStyle style;
  } cases[] = {{1280, Qt::ToolButtonTextBesideIcon},
               {1000, Qt::ToolButtonIconOnly},
               {1280, Qt::ToolButtonTextBesideIcon}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    s->resize(c.width, 720);
    // The style changes some time after the resize, so the test waits for it before it measures
    // widths.
    ASSERT_TRUE(test_support::spinUntil([&] { return tabsAre(c.style); }));
    test_support::spin(5ms);
    for (const QString& id : ids) {
      auto* tab = s->findChild<QToolButton*>("desktop-nav-" + id);
      // The text stays set in icon mode as well; only the button style hides it.
      EXPECT_EQ(tab->text(), id.toUpper());
      EXPECT_FALSE(tab->toolTip().isEmpty());
      EXPECT_GE(tab->width(), tab->sizeHint().width()) << id.toStdString();
    }
  }
}

namespace {

// Runs the whole application against the fake service, with one canned answer for each action. The
// diagnostics are a single shared instance, so they are cleared before and after each test.
class WorkspaceInFlowTest : public shell_test::ShellFixture {
 protected:
  WorkspaceInFlowTest() {
    answer("bootstrap", test_support::FakeReply::json(Json{{"google_client_id", "client-1"}}));
    answer("login", test_support::FakeReply::json(
                        Json{{"email", "ana@example.com"},
                             {"companies", Json::array({shell_test::companyJson("7", "Boutique")})}}));
    answer("select", test_support::FakeReply::json(shell_test::opened("7", false)));
    answer("logout", test_support::FakeReply::json(Json::object()));
    AppDiagnostics::instance().clear();
  }
  ~WorkspaceInFlowTest() override { AppDiagnostics::instance().clear(); }

  // Hidden widgets remain children of the application, so finding one is not enough: at least one
  // has to be visible within the window.
  template <typename W>
  bool shown() const {
    for (W* w : app.findChildren<W*>()) {
      if (w->isVisibleTo(&app)) return true;
    }
    return false;
  }
  // Needs a finished login, because it takes the first company of the list. Returns null when no
  // workspace came up, which callers check.
  WindowsWorkspaceShell* openCompany() {
    WorkspaceFlowState* flow = app.home()->state();
    test_support::await(flow->open(flow->companies()->at(0)));
    test_support::spin(20ms);
    return app.findChild<WindowsWorkspaceShell*>();
  }
  // Does nothing when no entry has this text. Both entries used here end the workspace view, so
  // the passed pointer should not be used afterwards; openCompany() gives a new one.
  void choose(WindowsWorkspaceShell* s, const QString& text) {
    for (QAction* a : s->accountMenu()->actions()) {
      if (a->text() == text) a->trigger();
    }
    test_support::spin(30ms);
  }

  TavrinoShopApp app;
};

}  // namespace

TEST_F(WorkspaceInFlowTest, AccountMenuReturnsToTheListThenToSignIn) {
  app.resize(1280, 720);
  app.show();
  WorkspaceFlowState* flow = app.home()->state();
  flow->setEmail("ana@example.com");
  flow->setPassword("pw");
  test_support::await(flow->login());

  WindowsWorkspaceShell* s = openCompany();
  ASSERT_TRUE(s);
  // Drops the requests of login and opening, so the emptiness check below covers only the way out
  // of the company.
  service.clearRequests();
  choose(s, "Changer d’entreprise");
  test_support::spinUntil([this] { return this->template shown<WindowsCompanyListView>(); });
  EXPECT_TRUE(shown<WindowsCompanyListView>());
  EXPECT_FALSE(shown<WindowsWorkspaceShell>());
  EXPECT_TRUE(service.requests().empty());  // leaving a company tells the service nothing

  // The company opens again without a new login: changing company keeps the user signed in,
  // logging out does not.
  s = openCompany();
  ASSERT_TRUE(s);
  choose(s, "Se déconnecter");
  // Waits for both the screen and the request, since either may come first.
  test_support::spinUntil([this] { return this->template shown<WindowsLoginView>() && service.requestsFor("logout").size() == 1u; });
  EXPECT_TRUE(shown<WindowsLoginView>());
  EXPECT_FALSE(shown<WindowsWorkspaceShell>());
  EXPECT_EQ(service.requestsFor("logout").size(), 1u);
}

// Three kinds of failure are recorded: a refusal with a reference, a server error without one, and
// a connection dropped without any HTTP answer.
TEST_F(WorkspaceInFlowTest, AssistanceListsTheServiceFailuresNewestFirst) {
  BusinessApi api(WorkspaceApi::create(), companyOf(BusinessType::Shop));
  answer("stock_save", test_support::FakeReply::json(Json{{"error", "Refusé."}, {"reference", "0123456789ab"}}, 422));
  answer("proforma_list", test_support::FakeReply::json(Json{{"error", "Panne."}}, 500));
  answer("finance_list", test_support::FakeReply::hangUpNow());
  // The order of the calls sets the age of the entries: finance_list fails last, so it has to be
  // listed first.
  for (const char* action : {"stock_save", "proforma_list", "finance_list"}) {
    try {
      test_support::await(api.callRemote(action));
      // Reached only if the call did not throw; a success would leave the log one entry short.
      ADD_FAILURE() << action << " succeeded";
    } catch (const ApiFailure&) {
    }
  }
  ASSERT_EQ(AppDiagnostics::instance().items().size(), 3u);

  DiagnosticsPage page;
  std::vector<std::string> lines;
  for (QLabel* label : page.findChildren<QLabel*>()) {
    // The separator tells the entries apart from the page's other labels.
    if (label->text().contains(" · ")) lines.push_back(label->text().toStdString());
  }
  ASSERT_EQ(lines.size(), 3u);
  // Only the start is compared, because a dropped connection has no HTTP status to give a fixed
  // ending.
  EXPECT_EQ(lines[0].rfind("finance_list · ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "proforma_list · http · HTTP 500");
  EXPECT_EQ(lines[2], "stock_save · http · HTTP 422");
  EXPECT_EQ(page.versionText(), "indisponible");

  QGuiApplication::clipboard()->clear();
  page.copyReport();
  const std::string copied = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copied, AppDiagnostics::instance().report("indisponible"));
  EXPECT_NE(copied.find("Version : indisponible"), std::string::npos);
  EXPECT_NE(copied.find("0123456789ab | stock_save | http | HTTP 422"), std::string::npos);

  page.clearLog();
  // Widgets given to deleteLater() stay children until their event is handled, and no event loop
  // runs here. Without this line the search below could still meet the old entries.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(AppDiagnostics::instance().items().empty());
  bool empty = false;
  for (QLabel* label : page.findChildren<QLabel*>()) {
    empty = empty || label->text() == "Aucun incident API enregistré dans cette session.";
  }
  EXPECT_TRUE(empty);
}

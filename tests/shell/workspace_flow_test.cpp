// The workspace flow against the fake service and the real store: sign-in
// online and offline, the busy flag, 401, logout and the background runs.
#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/shell/app_settings_page.h"
#include "app/shell/company_list_view.h"
#include "app/shell/diagnostics_page.h"
#include "app/shell/main.h"
#include "app/shell/windows_company_list_view.h"
#include "app/shell/windows_login_view.h"
#include "app/ui/windows_theme_controller.h"
#include "app/shell/windows_workspace_shell.h"
#include "app/shell/workspace_flow.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/await.h"
#include "tests/support/test_images.h"

using namespace shell_test;
using test_support::await;
using test_support::FakeReply;
using test_support::FakeService;

namespace {

// Drives the sign-in flow's state against a fake service and a real local store. A test sets the
// service's answer for an action, fills in the address and password, awaits one step, then reads
// the error text, the company list and the session. Offline cases first write an account record,
// since the offline sign-in checks the password and takes its companies from there. The later
// tests build the whole application and work on the state inside it, not on the fixture's own, to
// check that the screens follow.
class WorkspaceFlowTest : public ShellFixture {
 protected:
  WorkspaceFlowTest() {
    // Defaults for the two requests of an online sign-in: the bootstrap goes first, then the
    // login. Tests that open a company, refresh or log out set those answers themselves.
    answer("bootstrap", FakeReply::json(Json{{"google_client_id", "client-1"}}));
    answer("login", FakeReply::json(loginReply()));
  }
  // The order matters to the tests: index 0 is company 7, the shop, and index 1 is company 9,
  // whose type "clinique" must be read as a clinic.
  static Json loginReply() {
    return Json{{"email", "ana@example.com"},
                {"companies", Json::array({companyJson("7", "Boutique"), companyJson("9", "Cabinet", "clinique")})}};
  }
  // No error reads as an empty string, so a test can compare the text without checking the
  // optional first.
  std::string error() const { return state.errorText().value_or(""); }
  // Shows the whole application and signs in with the test account.
  static WorkspaceFlowState* signInApp(TavrinoShopApp& app) {
    app.resize(1280, 900);
    app.show();
    // This is the application's own state; the fixture's state member takes no part in these
    // tests.
    WorkspaceFlowState* flow = app.home()->state();
    flow->setEmail("ana@example.com");
    flow->setPassword("pw");
    await(flow->login());
    return flow;
  }
  void type(const QString& email, const QString& password) {
    state.setEmail(email);
    state.setPassword(password);
  }
  // A record of the account with company 7 prepared for offline use.
  void prepareOffline(const std::string& password) {
    // The order counts: remember() creates the record with its password, then saveProfile() adds
    // the opened company. With the first step alone the password is accepted, but the offline
    // sign-in finds no company to list.
    await(WindowsOfflineLogin::remember("ana@example.com", password, loginReply()));
    await(WindowsOfflineLogin::saveProfile(WindowsOfflineLogin::identity("ana@example.com"), opened("7", true)));
  }

  WorkspaceFlowState state;
};

TEST_F(WorkspaceFlowTest, SignInOnlineShowsTheCompaniesAndRemembersTheAccount) {
  // The spaces around the address are dropped in the request but stay in the field. Those around
  // the password are part of it and are sent as typed.
  type("  ana@example.com ", " pass ");
  await(state.login());
  ASSERT_TRUE(state.companies().has_value()) << error();
  ASSERT_EQ(state.companies()->size(), 2u);
  EXPECT_EQ(state.companies()->at(1).type, BusinessType::Clinic);
  EXPECT_FALSE(state.errorText());
  EXPECT_FALSE(state.busy());
  EXPECT_EQ(state.googleClientId(), "client-1");
  EXPECT_EQ(state.email(), "  ana@example.com ");
  // A successful sign-in empties the password field and keeps the address.
  EXPECT_TRUE(state.password().isEmpty());
  EXPECT_EQ(state.loginReply(), loginReply());
  auto login = service.requestsFor("login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].json(), (Json{{"email", "ana@example.com"}, {"password", " pass "}}));
  EXPECT_TRUE(await(WindowsOfflineLogin::read(WindowsOfflineLogin::identity("ana@example.com"))).has_value());
}

TEST_F(WorkspaceFlowTest, EmptyFieldsAndMalformedRepliesAreRefused) {
  type("   ", "pw");
  await(state.login());
  EXPECT_EQ(error(), "Saisissez votre adresse e-mail et votre mot de passe.");
  type("ana@example.com", "");
  await(state.signInOffline());
  EXPECT_EQ(error(), "Saisissez votre e-mail et votre mot de passe local.");
  // Both refusals come before any network use, the bootstrap included.
  EXPECT_TRUE(service.requests().empty());

  // One company of an unknown type fails the whole reply: the two valid ones are not shown either,
  // and the user gets the general message.
  Json unknown = loginReply();
  unknown["companies"].push_back(companyJson("3", "Loterie", "casino"));
  answer("login", FakeReply::json(unknown));
  type("ana@example.com", "pw");
  service.clearRequests();
  await(state.login());
  EXPECT_EQ(error(), "Impossible de terminer cette action. Réessayez.");
  EXPECT_FALSE(state.companies());
}

TEST_F(WorkspaceFlowTest, EmptyCompanyListIsAValidList) {
  answer("login", FakeReply::json(Json{{"email", "ana@example.com"}, {"companies", Json::array()}}));
  type("ana@example.com", "pw");
  await(state.login());
  // A present but empty list means signed in with no company; an absent one means signed out. Code
  // that tests for emptiness alone would confuse the two.
  ASSERT_TRUE(state.companies().has_value());
  EXPECT_TRUE(state.companies()->empty());
}

TEST_F(WorkspaceFlowTest, UnreachableServiceFallsBackToTheOfflineRecord) {
  prepareOffline("local-pass");
  // The service's connection drops before any answer.
  answer("bootstrap", FakeReply::hangUpNow());
  // The capitals differ from the prepared address, yet the same record is found, because the
  // identity ignores case.
  type("Ana@Example.com", "local-pass");
  await(state.login());
  ASSERT_TRUE(state.companies().has_value()) << error();
  // The remembered reply names two companies, but only number 7 had its profile saved, so it alone
  // is offered offline.
  ASSERT_EQ(state.companies()->size(), 1u);
  EXPECT_EQ(state.companies()->at(0).id, "7");
  EXPECT_TRUE(state.offlineSession().has_value());
  EXPECT_TRUE(state.session()->offline());
  EXPECT_EQ(state.session()->identity(), WindowsOfflineLogin::identity("ana@example.com"));
  EXPECT_TRUE(service.requestsFor("login").empty());

  // Logout of an offline session sends nothing and gives a new session.
  auto before = state.session();
  service.clearRequests();
  await(state.logout());
  EXPECT_TRUE(service.requests().empty());
  EXPECT_NE(state.session(), before);
  EXPECT_FALSE(state.session()->offline());
  EXPECT_FALSE(state.companies());
  EXPECT_FALSE(state.offlineSession());
}

TEST_F(WorkspaceFlowTest, OfflineFallbackShowsItsOwnFailure) {
  // Until the end of this test, requests go to an endpoint that does not answer, so login() falls
  // back to the offline record. What the user sees is the offline step's own error, which changes
  // as the record is built up.
  test_support::UseFakeService closed(FakeService::closedEndpoint());
  type("ana@example.com", "pw");
  await(state.login());
  EXPECT_EQ(error(), "Connectez-vous une première fois avec Internet sur ce PC, puis ouvrez votre entreprise pour "
                     "préparer son accès local.");

  // The password is now known but no company is prepared. The field still holds "pw" from the
  // failed attempt, so the next login is refused for its password; with the right one, the lack of
  // a company is reported instead.
  await(WindowsOfflineLogin::remember("ana@example.com", "right", loginReply()));
  await(state.login());
  EXPECT_EQ(error(), "Identifiants locaux incorrects.");
  type("ana@example.com", "right");
  await(state.login());
  EXPECT_EQ(error(), "Aucune entreprise préparée hors ligne. Chargez le correctif serveur, connectez-vous en ligne "
                     "puis ouvrez votre entreprise.");
  EXPECT_FALSE(state.offlineSession());
}

TEST_F(WorkspaceFlowTest, WrongPasswordsOfflineLockTheAccount) {
  prepareOffline("local-pass");
  state.setEmail("ana@example.com");
  // All five wrong attempts still get the ordinary message. The lock shows at the sixth, which is
  // refused even though its password is right.
  for (int i = 0; i < 5; ++i) {
    state.setPassword("nope");
    await(state.signInOffline());
    EXPECT_EQ(error(), "Identifiants locaux incorrects.");
  }
  state.setPassword("local-pass");
  await(state.signInOffline());
  EXPECT_EQ(error(), "Trop de tentatives locales. Réessayez dans quelques minutes.");
  EXPECT_FALSE(state.companies());
}

TEST_F(WorkspaceFlowTest, RefusedLoginRevokesTheOfflineRecord) {
  prepareOffline("pw");
  answer("login", FakeReply::json(Json{{"error", "Identifiants incorrects."}}, 401));
  // The leading space and the capitals must not keep the refusal from finding the account's
  // record.
  type(" ANA@example.com", "pw");
  await(state.login());
  // rfind with position 0 tests that the text starts with the service's message; more may follow
  // it.
  EXPECT_EQ(error().rfind("Identifiants incorrects.", 0), 0u) << error();
  EXPECT_FALSE(await(WindowsOfflineLogin::read(WindowsOfflineLogin::identity("ana@example.com"))).has_value());
  // The fields are still filled, so this tries the same account again. With the record gone, it is
  // treated as one that never signed in on this PC.
  await(state.signInOffline());
  EXPECT_EQ(error().rfind("Connectez-vous une première fois", 0), 0u) << error();
}

TEST_F(WorkspaceFlowTest, AnUnusableOfflineRecordIsReplacedByTheOnlineSignIn) {
  const std::string account = WindowsOfflineLogin::identity("ana@example.com");
  // Both changes leave a record that can be read but not used: one has another version number, the
  // other belongs to another account. Neither may block the online sign-in, which writes version 1
  // and the proper account back.
  for (auto change : std::vector<std::function<void(Json&)>>{[](Json& r) { r["version"] = 2; },
                                                             [](Json& r) { r["account"] = "https://x|ana@example.com"; }}) {
    prepareOffline("old-pass");
    Json record = *await(WindowsOfflineLogin::read(account));
    change(record);
    await(WindowsOfflineLogin::write(account, record));

    // A new state for each round, so no field, error or session is carried over from the round
    // before.
    WorkspaceFlowState flow;
    flow.setEmail("ana@example.com");
    flow.setPassword("new-pass");
    await(flow.login());
    ASSERT_TRUE(flow.companies().has_value()) << flow.errorText().value_or("");
    EXPECT_EQ(flow.companies()->size(), 2u);
    std::optional<Json> fresh = await(WindowsOfflineLogin::read(account));
    ASSERT_TRUE(fresh);
    EXPECT_EQ((*fresh)["version"], 1);
    EXPECT_EQ((*fresh)["account"], account);
    // Signing in locally with the new password proves that the stored password was replaced too,
    // not just the two fields checked above.
    EXPECT_EQ(await(WindowsOfflineLogin::login("ana@example.com", "new-pass")).identity(), account);
  }
}

// A record that can no longer be read back is refused offline and replaced by
// the next online sign-in, instead of failing every sign-in for good.
TEST_F(WorkspaceFlowTest, AnUnreadableOfflineRecordIsReplacedByTheOnlineSignIn) {
  const std::string account = WindowsOfflineLogin::identity("ana@example.com");
  const std::string key = WindowsOfflineLogin::key(account);
  // Truncating replaces the whole file, so nothing of the earlier bytes is left behind a shorter
  // text.
  auto overwrite = [](const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  };
  // The damage is done at three levels: the key file, the bytes of the record file, and the stored
  // text itself, which reads back but is cut off JSON. They are kept as functions because each
  // must run after prepareOffline() has written a good record.
  const std::vector<std::pair<const char*, std::function<void()>>> damages = {
      {"the store's key replaced", [&] { overwrite(messenger.keyFile(), std::string(32, 'k')); }},
      {"the record damaged",
       [&] {
         std::ifstream in(messenger.recordFile("catalog", key), std::ios::binary);
         std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         // Flips a single bit in the middle and keeps the file's length, so the damage cannot be
         // noticed by size.
         bytes[bytes.size() / 2] ^= 0x40;
         overwrite(messenger.recordFile("catalog", key), bytes);
       }},
      {"a record that is not JSON", [&] { await(local_store::write(key, "{\"version\":1,")); }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    prepareOffline("old-pass");
    damage();

    WorkspaceFlowState flow;
    flow.setEmail("ana@example.com");
    flow.setPassword("old-pass");
    // All three damages must give this same message, and not an exception that escapes the
    // sign-in.
    await(flow.signInOffline());
    EXPECT_EQ(flow.errorText().value_or(""), "Accès local invalide. Reconnectez-vous en ligne.");
    EXPECT_FALSE(flow.companies());

    flow.setPassword("new-pass");
    await(flow.login());
    ASSERT_TRUE(flow.companies().has_value()) << flow.errorText().value_or("");
    EXPECT_EQ(flow.companies()->size(), 2u);
    EXPECT_EQ(await(WindowsOfflineLogin::login("ana@example.com", "new-pass")).identity(), account);
  }
}

TEST_F(WorkspaceFlowTest, SecondStepWhileOneRunsIsDropped) {
  // The delay of 200 ms keeps the first sign-in waiting while the other calls are made.
  answer("login", FakeReply::json(loginReply()).after(std::chrono::milliseconds(200)));
  type("ana@example.com", "pw");
  // The task starts running at once and stops at its first wait, so the busy flag is already set
  // here, before anything is awaited.
  QCoro::Task<void> first = state.login();
  EXPECT_TRUE(state.busy());
  await(state.login());  // returns at once
  await(state.refresh());
  EXPECT_TRUE(state.busy());
  await(std::move(first));
  EXPECT_FALSE(state.busy());
  // One login and no company request: the calls made meanwhile were dropped, not queued to run
  // afterwards.
  EXPECT_EQ(service.requestsFor("login").size(), 1u);
  EXPECT_EQ(service.requestsFor("companies").size(), 0u);
  EXPECT_TRUE(state.companies().has_value());
}

TEST_F(WorkspaceFlowTest, A401WhileSignedInReturnsToSignIn) {
  type("ana@example.com", "pw");
  await(state.login());
  ASSERT_TRUE(state.companies());
  // The refusal comes from a refresh and not from the sign-in itself. It drops the list and shows
  // the service's message, but keeps the address so that the user need only type the password
  // again.
  answer("companies", FakeReply::json(Json{{"error", "Session expirée."}}, 401));
  await(state.refresh());
  EXPECT_FALSE(state.companies());
  EXPECT_FALSE(state.openCompany());
  EXPECT_EQ(error().rfind("Session expirée.", 0), 0u) << error();
  EXPECT_EQ(state.email(), "ana@example.com");
}

TEST_F(WorkspaceFlowTest, LogoutEndsTheSession) {
  type("ana@example.com", "pw");
  await(state.login());
  // Kept to compare with later: a logout that succeeds gives the state another session object, one
  // that is refused leaves this one in place.
  auto first = state.session();

  // Refused by the service: shown, and the session stays.
  answer("logout", FakeReply::json(Json{{"error", "Refus."}}, 500));
  await(state.logout());
  EXPECT_EQ(state.session(), first);
  EXPECT_TRUE(state.companies());
  EXPECT_EQ(first->identity(), WindowsOfflineLogin::identity("ana@example.com"));
  EXPECT_EQ(error().rfind("Refus.", 0), 0u) << error();

  // Without an answer: ignored, the session is replaced all the same.
  answer("logout", FakeReply::hangUpNow());
  await(state.logout());
  EXPECT_NE(state.session(), first) << error();
  // The old session is still held here, yet it has lost its identity, so whatever keeps a
  // reference to it no longer acts for the account.
  EXPECT_TRUE(first->identity().empty());
  EXPECT_FALSE(state.companies());
  EXPECT_FALSE(state.errorText());
  EXPECT_FALSE(state.loginReply());
  EXPECT_EQ(state.email(), "ana@example.com");

  // A normal logout after a new sign-in.
  type("ana@example.com", "pw");
  await(state.login());
  auto second = state.session();
  answer("logout", FakeReply::json(Json::object()));
  service.clearRequests();
  await(state.logout());
  EXPECT_NE(state.session(), second);
  EXPECT_EQ(service.requestsFor("logout").size(), 1u);
}

TEST_F(WorkspaceFlowTest, GoogleSignInNeedsAClientId) {
  // A missing client id and a null one both mean that the sign-in is not configured.
  for (const Json& bootstrap : {Json::object(), Json{{"google_client_id", nullptr}}}) {
    SCOPED_TRACE(bootstrap.dump());
    answer("bootstrap", FakeReply::json(bootstrap));
    await(state.google());
    EXPECT_EQ(error(), "La connexion Google n’est pas configurée sur le serveur.");
  }
}

TEST_F(WorkspaceFlowTest, ANullGoogleClientIdLeavesThePasswordSignIn) {
  answer("bootstrap", FakeReply::json(Json{{"google_client_id", nullptr}}));
  type("ana@example.com", "pw");
  await(state.login());
  ASSERT_TRUE(state.companies().has_value()) << error();
  EXPECT_FALSE(state.googleClientId());

  // Null is accepted as no client id, but a number is a malformed reply and stops the password
  // sign-in too.
  answer("bootstrap", FakeReply::json(Json{{"google_client_id", 5}}));
  type("ana@example.com", "pw");
  await(state.login());
  EXPECT_EQ(error(), "Impossible de terminer cette action. Réessayez.");
}

TEST_F(WorkspaceFlowTest, BrowserLinksReportARefusedBrowser) {
  std::vector<QUrl> opened;
  bool works = true;
  // Takes the place of the real browser. The returned value says whether the address could be
  // opened, and works is captured by reference so that the test can change it later.
  state.setUrlOpener([&](const QUrl& url) {
    opened.push_back(url);
    return works;
  });
  state.openAccountPage("inscription.php");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].path(), "/inscription.php");
  EXPECT_EQ(opened[0].scheme(), "https");
  EXPECT_FALSE(state.errorText());
  works = false;
  // The two methods report a refused browser with different texts, so the second message also
  // shows that it replaced the first.
  state.openAccountPage("recuperationmail.php");
  EXPECT_EQ(error(), "Impossible d’ouvrir le site. Réessayez depuis votre navigateur.");
  state.openWebPage("accueil.php");
  EXPECT_EQ(error(), "Impossible d’ouvrir le navigateur.");
}

// Saves the shared synchronisation steps and puts them back when the test ends, also when an
// ASSERT leaves it early. The steps set below refer to the test's local variables, so they must
// not stay in place after it.
class SyncStepsGuard {
 public:
  SyncStepsGuard() : saved_(WorkspaceFlowState::syncSteps()) {}
  ~SyncStepsGuard() { WorkspaceFlowState::syncSteps() = saved_; }

 private:
  WorkspaceSyncSteps saved_;
};

TEST_F(WorkspaceFlowTest, BackgroundRunsFollowTheSkipRules) {
  SyncStepsGuard guard;
  std::vector<std::string> ran;
  bool failOperations = true;
  auto& steps = WorkspaceFlowState::syncSteps();
  // The wait of 50 ms keeps the first run going long enough for a second call to meet it.
  steps.offlineSettings = [&](BusinessApi api) -> QCoro::Task<void> {
    ran.push_back("settings:" + api.company().id);
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(50);
    co_await timer;
  };
  steps.offlineOperations = [&](BusinessApi) -> QCoro::Task<void> {
    ran.push_back("operations");
    // A failing step ends the run before the sales, and the exception must not come out of
    // synchronise().
    if (failOperations) throw ApiFailure("x", 500);
    co_return;
  };
  steps.offlineSales = [&](BusinessApi) -> QCoro::Task<void> {
    ran.push_back("sales");
    co_return;
  };

  // Signed out, then signed in without an open company: nothing runs.
  await(state.synchronise());
  type("ana@example.com", "pw");
  await(state.login());
  await(state.synchronise());
  EXPECT_TRUE(ran.empty());

  // The company is opened by the service's reply, and its id 7 is what the settings step writes
  // down as "settings:7".
  answer("select", FakeReply::json(opened("7", false)));
  await(state.open(state.companies()->at(0)));
  ASSERT_TRUE(state.openCompany()) << error();

  QCoro::Task<void> run = state.synchronise();
  EXPECT_TRUE(state.synchronising());
  await(state.synchronise());  // skipped: one is running
  await(std::move(run));
  EXPECT_FALSE(state.synchronising());
  // A single settings entry shows that the second call did nothing; the missing sales entry comes
  // from the failure of the operations.
  EXPECT_EQ(ran, (std::vector<std::string>{"settings:7", "operations"}));

  ran.clear();
  failOperations = false;
  await(state.synchronise());
  EXPECT_EQ(ran, (std::vector<std::string>{"settings:7", "operations", "sales"}));

  // Never in an offline session.
  ran.clear();
  // Set on the live session while the company stays open, so the offline flag is the one thing
  // that stops this run.
  state.session()->setOffline(true);
  await(state.synchronise());
  EXPECT_TRUE(ran.empty());
}


TEST_F(WorkspaceFlowTest, TheWidgetShowsTheScreenOfTheFields) {
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  WorkspaceFlowState* flow = app.home()->state();
  // The pointer is never read, it only tells the template which widget class to look for. Hidden
  // widgets are found as well, hence the visibility test on each.
  auto shown = [&app]<typename W>(W*) {
    for (W* w : app.findChildren<W*>())
      if (w->isVisibleTo(&app)) return true;
    return false;
  };
  EXPECT_EQ(app.windowTitle(), "TavrinoShop");
  EXPECT_TRUE(shown(static_cast<WindowsLoginView*>(nullptr)));

  // Typing on the sign-in screen reaches the flow's fields.
  WindowsLoginView* login = app.findChild<WindowsLoginView*>();
  login->state()->editEmail("ana@example.com");
  login->state()->editPassword("pw");
  EXPECT_EQ(flow->email(), "ana@example.com");
  await(flow->login());
  // Gives the event loop time to change the screen after the state has changed; the same wait
  // follows each later step.
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_TRUE(shown(static_cast<WindowsCompanyListView*>(nullptr)));
  EXPECT_FALSE(shown(static_cast<WindowsLoginView*>(nullptr)));

  answer("select", FakeReply::json(opened("7", false)));
  await(flow->open(flow->companies()->at(0)));
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_TRUE(shown(static_cast<WindowsWorkspaceShell*>(nullptr)));
  // The shell takes the whole window, so the flow's own header must be hidden.
  EXPECT_FALSE(app.findChild<QWidget*>("flowHeader")->isVisibleTo(&app));

  // Leaving a company is not a logout: the list comes back without another sign-in.
  flow->leaveCompany();
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_TRUE(shown(static_cast<WindowsCompanyListView*>(nullptr)));
  EXPECT_FALSE(shown(static_cast<WindowsWorkspaceShell*>(nullptr)));

  answer("logout", FakeReply::json(Json::object()));
  await(flow->logout());
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_TRUE(shown(static_cast<WindowsLoginView*>(nullptr)));
  EXPECT_EQ(app.findChild<WindowsLoginView*>()->state()->email(), "ana@example.com");
}

// The colour of an icon: its most opaque pixel.
QColor inkOf(const QIcon& icon) {
  const QImage image = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
  QColor best(Qt::transparent);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > best.alpha()) best = c;
    }
  best.setAlpha(255);
  return best;
}

TEST_F(WorkspaceFlowTest, TheCompanyListHeaderFollowsTheAppearanceLive) {
  WindowsThemeController& theme = WindowsThemeController::instance();
  // The theme controller is shared by the whole process, so light mode is put back however the
  // test ends. Being declared before the application, this runs after the application is
  // destroyed.
  struct Restore {
    ~Restore() {
      // An exception leaving a destructor would end the whole test program, so it is swallowed.
      try {
        await(WindowsThemeController::instance().select(WindowsThemeController::Mode::Light));
      } catch (...) {
      }
    }
  } restore;
  TavrinoShopApp app;
  signInApp(app);
  test_support::spin(std::chrono::milliseconds(20));
  QWidget* header = app.findChild<QWidget*>("flowHeader");
  ASSERT_NE(header, nullptr);
  auto* name = header->findChild<QLabel*>("tavrinoShopBrandName");
  ASSERT_NE(name, nullptr);
  auto* settings = header->findChild<QToolButton*>("flowSettings");
  auto* logout = header->findChild<QToolButton*>("flowLogout");
  ASSERT_TRUE(settings && logout);
  auto nameColour = [name] {
    // A style sheet reaches the palette when the widget is polished; without this the colour read
    // could be the old one.
    name->ensurePolished();
    return name->palette().color(QPalette::WindowText);
  };
  // Icons are drawn smoothly: compare within a few units.
  auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
           std::abs(a.blue() - b.blue()) <= 6;
  };

  // Chosen explicitly, so the test does not depend on the mode it starts in.
  await(theme.select(WindowsThemeController::Mode::Light));
  EXPECT_EQ(nameColour(), QColor(0x101B35));
  EXPECT_TRUE(near(inkOf(settings->icon()), QColor(0x243247))) << inkOf(settings->icon()).name().toStdString();

  // Switching while the list is on screen redraws the header in the dark ink.
  await(theme.select(WindowsThemeController::Mode::Dark));
  // In dark mode the name and the icons share one colour, while light mode uses two.
  EXPECT_EQ(nameColour(), QColor(0xE5EDF7));
  EXPECT_TRUE(near(inkOf(settings->icon()), QColor(0xE5EDF7))) << inkOf(settings->icon()).name().toStdString();
  EXPECT_TRUE(near(inkOf(logout->icon()), QColor(0xE5EDF7))) << inkOf(logout->icon()).name().toStdString();

  await(theme.select(WindowsThemeController::Mode::Light));
  EXPECT_EQ(nameColour(), QColor(0x101B35));
  EXPECT_TRUE(near(inkOf(logout->icon()), QColor(0x243247))) << inkOf(logout->icon()).name().toStdString();
}

// The host's store answers at once: the remembered address must still reach
// the flow's field, which the screen only shows.
TEST_F(WorkspaceFlowTest, TheRememberedEmailReachesTheFlowsField) {
  // Written before the application is built, so the sign-in screen finds it at its first read.
  await(local_store::write(WindowsLoginState::kRememberedEmailKey, "ana@example.com"));
  TavrinoShopApp app;
  app.resize(1280, 900);
  app.show();
  test_support::spin(std::chrono::milliseconds(20));
  WorkspaceFlowState* flow = app.home()->state();
  auto* login = app.findChild<WindowsLoginView*>();
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(flow->email(), "ana@example.com");
  EXPECT_TRUE(login->state()->remember());
  EXPECT_EQ(login->findChild<QLineEdit*>("emailField")->text(), "ana@example.com");
  EXPECT_TRUE(login->findChild<QCheckBox*>("rememberBox")->isChecked());

  // Back on the sign-in screen with an address typed, that address stays.
  flow->setEmail("bob@example.com");
  flow->setPassword("pw");
  await(flow->login());
  answer("logout", FakeReply::json(Json::object()));
  await(flow->logout());
  test_support::spin(std::chrono::milliseconds(20));
  // Looked up again, since the earlier pointer cannot be relied on once the list has replaced the
  // sign-in screen.
  login = app.findChild<WindowsLoginView*>();
  EXPECT_EQ(flow->email(), "bob@example.com");
  EXPECT_EQ(login->findChild<QLineEdit*>("emailField")->text(), "bob@example.com");
}

// A logo is downloaded once: neither the flow's own updates (the busy flag of
// a refresh) nor typing in the search download it again, and the rebuilt
// cards show it at once.
TEST_F(WorkspaceFlowTest, LogosAreDownloadedOnceWhileSearchingAndRefreshing) {
  // The cache outlives a test: a logo kept from an earlier one would make the download count
  // wrong.
  CompanyLogo::forgetCachedLogos();
  const QByteArray bytes = test_support::pngBytes();
  // Serves the picture for requests that have no answer of their own. The bytes are captured by
  // value, so the handler holds its own copy.
  service.setFallback([bytes](const test_support::RecordedRequest&) {
    return test_support::FakeReply::raw(200, bytes, "image/png");
  });
  auto logoRequests = [this] {
    int count = 0;
    for (const auto& r : service.requests()) count += r.path == "/logos/boutique.png" ? 1 : 0;
    return count;
  };
  // Both companies get the same address, so two cards need one picture. The refresh is given the
  // very same reply, so it has no change to show.
  Json reply = loginReply();
  reply["companies"][0]["logo_url"] = service.url("/logos/boutique.png").toString().toStdString();
  reply["companies"][1]["logo_url"] = service.url("/logos/boutique.png").toString().toStdString();
  answer("login", FakeReply::json(reply));
  answer("companies", FakeReply::json(reply));

  TavrinoShopApp app;
  WorkspaceFlowState* flow = signInApp(app);
  auto logos = [&app] { return app.findChildren<CompanyLogo*>(); };
  auto allShown = [&] {
    int shown = 0;
    for (CompanyLogo* logo : logos()) shown += logo->isVisibleTo(&app) && logo->hasImage() ? 1 : 0;
    return shown;
  };
  // Downloads end at their own pace, so wait for both cards; the check after it reports a wait
  // that ran out.
  test_support::until([&] { return allShown() >= 2; });
  ASSERT_EQ(allShown(), 2);
  EXPECT_EQ(logoRequests(), 1);  // both cards share the one download

  // Comparing the pointer after the refresh shows that the card was kept and not replaced by an
  // equal one.
  QWidget* card = app.findChild<QWidget*>("company-card-7");
  await(flow->refresh());  // the same list: busy on, busy off, nothing rebuilt
  test_support::spin(std::chrono::milliseconds(20));
  EXPECT_EQ(app.findChild<QWidget*>("company-card-7"), card);

  auto* search = app.findChild<QLineEdit*>("company-search");
  // The search narrows, widens and is cleared, so cards leave and come back. After every change
  // the visible logos must have their picture already, with no new download.
  for (const char* text : {"B", "Bo", "Bou", "Bo", "", "Cab", ""}) {
    search->setText(QString::fromLatin1(text));
    test_support::spin(std::chrono::milliseconds(5));
    for (CompanyLogo* logo : logos()) {
      if (logo->isVisibleTo(&app)) {
        EXPECT_TRUE(logo->hasImage()) << text;
      }
    }
  }
  EXPECT_EQ(logoRequests(), 1);
}

// The settings and help buttons of the company list open their page over the
// flow's page (no window of their own), and the back arrow returns to the list.
TEST_F(WorkspaceFlowTest, HeaderPagesOpenOverTheCompanyList) {
  TavrinoShopApp app;
  signInApp(app);
  WorkspaceFlow* home = app.home();
  test_support::spin(std::chrono::milliseconds(20));
  // Counts visible top-level windows: a page opened as its own window would raise the number.
  auto windows = [] {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) count += w->isVisible() ? 1 : 0;
    return count;
  };
  const int before = windows();
  auto* list = app.findChild<WindowsCompanyListView*>();
  ASSERT_NE(list, nullptr);

  app.findChild<QToolButton*>("flowSettings")->click();
  ASSERT_NE(home->covering(), nullptr);
  // The settings page lies inside the covering widget, whereas the help page below is the covering
  // widget itself, hence the cast there.
  EXPECT_NE(home->covering()->findChild<AppSettingsPage*>(), nullptr);
  EXPECT_TRUE(home->covering()->isVisibleTo(&app));
  EXPECT_FALSE(list->isVisibleTo(&app));
  EXPECT_EQ(windows(), before);
  home->covering()->findChild<QToolButton*>("flowSettingsBack")->click();
  EXPECT_EQ(home->covering(), nullptr);
  EXPECT_TRUE(list->isVisibleTo(&app));

  app.findChild<QToolButton*>("diagnosticsButton")->click();
  auto* help = qobject_cast<DiagnosticsPage*>(home->covering());
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(windows(), before);
  help->findChild<QToolButton*>("diagnosticsBack")->click();
  EXPECT_EQ(home->covering(), nullptr);
  EXPECT_TRUE(list->isVisibleTo(&app));
  // Lets events left over from closing the pages run while the application still exists.
  test_support::spin(std::chrono::milliseconds(20));
}

// The brand's name stays on one line and is cut with "…" when space is short.
TEST(TavrinoShopBrandTest, NameIsElidedOnOneLine) {
  TavrinoShopBrand brand;
  brand.show();
  QLabel* name = brand.nameLabel();
  ASSERT_NE(name, nullptr);
  // At its preferred size the whole name fits. At 90 px it does not, and the text must end with
  // the single character U+2026, not three dots.
  brand.resize(brand.sizeHint());
  // The text is cut after the resize has been handled, so the event loop must run before it is
  // read.
  test_support::spin(std::chrono::milliseconds(5));
  EXPECT_EQ(name->text(), "TavrinoShop");
  brand.resize(90, brand.height());
  test_support::spin(std::chrono::milliseconds(5));
  EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
  EXPECT_FALSE(name->text().contains('\n'));
}

}  // namespace

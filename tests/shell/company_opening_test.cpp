// Opening a company: the company password, the e-mailed code, the offer of an
// offline sign-in, the stored profile and the offline preparation.
#include <gtest/gtest.h>

#include <fstream>

#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/shell/workspace_flow.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/faulty_store.h"
#include "tests/support/await.h"
#include "tests/support/recording_screen_host.h"

using namespace shell_test;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

namespace {

// Drives a WorkspaceFlowState through sign-in, opening and leaving a company against a fake
// service, and checks what the user is told, what is stored locally and which requests were sent.
// The fixture scripts the service by action and queues the answers to secret prompts on a
// recording host, which keeps the prompts and messages for inspection. A test signs in first,
// because boutique() reads the list that sign-in brings, then scripts "select" and awaits open()
// or openFromList(). The offline preparation goes on after the opening returns, so tests of its
// result call waitForPreparation() before reading the notice.
const char* kNotPrepared = "Accès local non préparé : correctif serveur ou politique de connexion à vérifier.";
// Shown when a preparation started but could not complete, whereas kNotPrepared is shown when none
// was started.
const char* kFailed =
    "Préparation incomplète : ouvrez Vente et Clients avec Internet, puis vérifiez les données hors ligne.";

// Bootstrap and login are answered from the start. A test changes the reply of an action by
// calling answer() for it again, as the tests with several refusals do.
class CompanyOpeningTest : public ShellFixture {
 protected:
  CompanyOpeningTest() {
    answer("bootstrap", FakeReply::json(Json{{"google_client_id", "client-1"}}));
    answer("login", FakeReply::json(signIn()));
    // The constructor body runs after the member initialisers, so host already exists although it
    // is declared below state.
    state.host = host;
  }
  // The answers of the next secret prompts, in order.
  void secrets(const std::vector<std::optional<std::string>>& answers) {
    // A nullopt is queued like any other answer and plays the user dismissing the prompt.
    for (const auto& a : answers) host->answerSecret(a);
  }
  static Json signIn() {
    return Json{{"email", "ana@example.com"}, {"companies", Json::array({companyJson("7", "Boutique")})}};
  }
  // Needs a successful sign-in, since it dereferences the company list. It returns a copy, which
  // stays usable after the list changes.
  Company boutique() const { return state.companies()->at(0); }
  std::string error() const { return state.errorText().value_or(""); }
  // The offline record is kept under this identity, so the address must be the one the sign-in
  // helpers use.
  std::string identity() const { return WindowsOfflineLogin::identity("ana@example.com"); }
  void signInWithPassword() {
    state.setEmail("ana@example.com");
    state.setPassword("pw");
    await(state.login());
    // ASSERT needs a function returning void and leaves only this helper; the calling test goes
    // on.
    ASSERT_TRUE(state.companies()) << error();
  }
  void signInWithBrowser() {
    // Replaces the browser step by a plain call to a scripted action, so the flow receives the
    // same companies as after a password sign-in.
    WorkspaceFlowState::setGoogleLogin([](std::shared_ptr<WorkspaceApi> session) -> QCoro::Task<Json> {
      Json reply = co_await session->call("login_google_stand_in");
      co_return reply;
    });
    answer("login_google_stand_in", FakeReply::json(signIn()));
    await(state.google());
    // The replacement is set on the class, not on this state, so it is cleared to keep it out of
    // later tests.
    WorkspaceFlowState::setGoogleLogin(nullptr);
    ASSERT_TRUE(state.companies()) << error();
  }
  // Runs the event loop until the preparation's notice settles.
  void waitForPreparation() {
    // Gives up after 200 rounds of 20 ms, about 4 seconds, without reporting it, so callers must
    // check the notice themselves. The loop compares with the exact progress text and would end at
    // once if that wording changed.
    for (int i = 0; i < 200 && state.offlinePreparationNotice() == "Préparation des données hors ligne…"; ++i)
      test_support::spin(std::chrono::milliseconds(20));
  }
  // Lists the actions in the order the service received them, so a test can prove that nothing
  // else was sent.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const RecordedRequest& r : service.requests()) out.push_back(r.action());
    return out;
  }

  WorkspaceFlowState state;
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  // These are references into the host's own lists, so they must be declared after it, and
  // clearing one empties the host's list.
  std::vector<ScreenSecret>& prompts = host->secrets;
  std::vector<std::string>& messages = host->said;
};

TEST_F(CompanyOpeningTest, PasswordThenTwoWrongCodesThenTheRightOne) {
  signInWithPassword();
  service.handle("select", [](const RecordedRequest& r) {
    Json body = r.json();
    // The first request carries no password and is asked for one. The second carries the typed
    // password and moves on to the code.
    return FakeReply::json(body.contains("password") && body["password"] == "company secret"
                               ? Json{{"code_required", true}}
                               : Json{{"password_required", true}});
  });
  service.handle("verify", [](const RecordedRequest& r) {
    if (r.json()["code"] != "123456") return FakeReply::json(Json{{"error", "Code invalide."}}, 403);
    return FakeReply::json(opened("7", false));
  });
  // The first answer goes to the password prompt and the other three to the code prompt, which
  // comes back after each refusal: 1 + 3 = 4 prompts.
  secrets({"company secret", "111111", "222222", "123456"});
  EXPECT_TRUE(await(state.openFromList(boutique()))) << error();
  ASSERT_EQ(prompts.size(), 4u);
  EXPECT_EQ(prompts[0].title, "Boutique");
  EXPECT_EQ(prompts[0].label, "Mot de passe de cette entreprise");
  EXPECT_FALSE(prompts[0].code);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(prompts[i].title, "Vérifiez votre connexion");
    EXPECT_EQ(prompts[i].label, "Code reçu par e-mail");
    EXPECT_TRUE(prompts[i].code);
  }
  // One message for each refused code. Finding the text at position 0 is a prefix test, so more
  // text may follow it.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind("Code invalide.", 0), 0u);
  EXPECT_EQ(state.sessionMap(), opened("7", false));
  EXPECT_EQ(state.openCompany()->id, "7");
  // Refused codes are reported as messages and leave no error behind once the company is open.
  EXPECT_FALSE(state.errorText());
  // Compares the whole body, so the last request must hold the company id and the accepted code
  // and nothing else.
  EXPECT_EQ(service.requestsFor("verify").back().json(), (Json{{"id", "7"}, {"code", "123456"}}));
  // Offline use not allowed: no profile, and the notice says so.
  EXPECT_EQ(state.offlinePreparationNotice(), kNotPrepared);
}

TEST_F(CompanyOpeningTest, PasswordAskedOnceAndCancelledPromptsEndQuietly) {
  signInWithPassword();
  // The service keeps asking even after a password was sent, so the flow has to stop by itself.
  answer("select", FakeReply::json(Json{{"password_required", true}}));
  secrets({"secret"});
  EXPECT_FALSE(await(state.openFromList(boutique())));
  EXPECT_EQ(error(), "L’ouverture de l’entreprise n’a pas abouti.");
  EXPECT_EQ(prompts.size(), 1u);
  // One request without the password and one with it. A second demand ends the attempt instead of
  // prompting again.
  EXPECT_EQ(service.requestsFor("select").size(), 2u);

  prompts.clear();
  secrets({std::nullopt});
  EXPECT_FALSE(await(state.openFromList(boutique())));
  // Cancelling is not an error, and the error text of the attempt before it is gone as well.
  EXPECT_FALSE(state.errorText());
  EXPECT_FALSE(state.openCompany());
  EXPECT_TRUE(state.companies());
}

TEST_F(CompanyOpeningTest, RefusedSelectRemovesTheStoredProfile) {
  signInWithPassword();
  // The profile goes into the offline record that the password sign-in has just written, so there
  // is something to remove.
  await(WindowsOfflineLogin::saveProfile(identity(), opened("7", true)));
  answer("select", FakeReply::json(Json{{"error", "Accès retiré."}}, 403));
  await(state.open(boutique()));
  EXPECT_EQ(error().rfind("Accès retiré.", 0), 0u) << error();
  // A 403 concerns this company only, so the user stays signed in with the list.
  EXPECT_TRUE(state.companies());
  // Only the entry of company 7 goes. The record itself stays, and dereferencing the result relies
  // on that.
  EXPECT_FALSE((*await(WindowsOfflineLogin::read(identity())))["profiles"].contains("7"));
}

TEST_F(CompanyOpeningTest, AfterAPasswordSignInThePreparationStartsAtOnce) {
  signInWithPassword();
  // The second argument of opened() says whether offline use is allowed; with false no preparation
  // would start.
  answer("select", FakeReply::json(opened("7", true)));
  // Two pages of catalogue, then the clients, then the register status.
  service.handle("sale_catalog", [](const RecordedRequest& r) {
    const int offset = r.json()["offset"];
    Json products = Json::array();
    // Offset 0 gives a full page of 250 with more to come, and the next offset gives the last 10,
    // which makes the 260 articles in the notice.
    const int count = offset == 0 ? 250 : 10;
    for (int i = 0; i < count; ++i) products.push_back(Json{{"id", offset + i}, {"name", "P"}});
    return FakeReply::json(Json{{"products", products}, {"more", offset == 0}, {"currency", "HTG"}});
  });
  service.handle("sale_clients", [](const RecordedRequest& r) {
    // The clients come in two steps, first an index with its revision, then the rows. Both replies
    // carry the same revision.
    if (r.json().contains("index_only"))
      return FakeReply::json(Json{{"index", Json{{"1", "a"}, {"2", "b"}}}, {"revision", "r1"}});
    return FakeReply::json(Json{{"revision", "r1"},
                                {"clients", Json::array({Json{{"id", 1}, {"nom", "A"}}, Json{{"id", 2}, {"nom", "B"}}})}});
  });
  answer("cash_register_status", FakeReply::json(Json{{"open", false}}));
  answer("sale_product_images", FakeReply::json(Json{{"images", Json::array()}}));

  await(state.open(boutique()));
  ASSERT_TRUE(state.openCompany()) << error();
  EXPECT_TRUE(prompts.empty());  // the record exists: no offer
  waitForPreparation();
  EXPECT_EQ(state.offlinePreparationNotice(), "260 articles et 2 clients disponibles sur ce PC");
  auto pages = service.requestsFor("sale_catalog");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].json()["offset"], 0);
  // The second page starts right after the 250 rows already received.
  EXPECT_EQ(pages[1].json()["offset"], 250);
  EXPECT_EQ(pages[1].json()["limit"], 250);
  EXPECT_EQ(service.requestsFor("cash_register_status").size(), 1u);
  // The profile is stored and the catalogue record is kept for the company.
  EXPECT_EQ((*await(WindowsOfflineLogin::read(identity())))["profiles"]["7"], opened("7", true));
  std::optional<Json> catalog = await(CatalogCache::read(BusinessApi(state.session(), boutique())));
  ASSERT_TRUE(catalog);
  EXPECT_EQ((*catalog)["products"].size(), 260u);
  // The settings are the reply without its products. The value of "more" is that of the last page,
  // not the first.
  EXPECT_EQ((*catalog)["settings"], (Json{{"more", false}, {"currency", "HTG"}}));
  // The value follows the clock, so only its presence is checked.
  EXPECT_FALSE((*catalog)["saved_at"].get<std::string>().empty());
}

TEST_F(CompanyOpeningTest, WithCatalogueAndClientsStoredOnlyTheRegisterStatusIsSent) {
  signInWithPassword();
  answer("select", FakeReply::json(opened("7", true)));
  answer("cash_register_status", FakeReply::json(Json::object()));
  // The records are written by hand under the keys the preparation reads: the session's identity
  // with the company id for the catalogue, and the same with a prefix for the clients. If a key or
  // the shape changed, the data would be fetched again and the request list below would differ.
  const std::string ns = state.session()->identity() + "|7";
  Json catalog = {{"version", 1}, {"products", Json::array({Json{{"id", 1}}, Json{{"id", 2}}, Json{{"id", 3}}})},
                  {"settings", Json::object()}, {"saved_at", "2026-01-02T10:00:00"}};
  Json clients = {{"version", 1}, {"clients", Json::array({Json{{"id", "4"}}})}, {"index", Json{{"4", 1}}},
                  {"saved_at", "2026-01-02T10:00:00"}};
  await(local_store::write(ns, catalog.dump()));
  await(local_store::write("clients|" + ns, clients.dump()));
  // Forgets the sign-in requests, so the list below holds only what the opening sent.
  service.clearRequests();

  await(state.open(boutique()));
  waitForPreparation();
  EXPECT_EQ(state.offlinePreparationNotice(), "3 articles et 1 clients disponibles sur ce PC");
  EXPECT_EQ(actions(), (std::vector<std::string>{"select", "cash_register_status"}));
}

TEST_F(CompanyOpeningTest, CatalogueStoppingEarlyFailsThePreparation) {
  signInWithPassword();
  answer("select", FakeReply::json(opened("7", true)));
  // An empty page that announces more gives no next offset to ask for, so the preparation must
  // fail instead of repeating the request.
  answer("sale_catalog", FakeReply::json(Json{{"products", Json::array()}, {"more", true}}));
  await(state.open(boutique()));
  waitForPreparation();
  EXPECT_EQ(state.offlinePreparationNotice(), kFailed);
  // The register status comes after the catalogue, so a failure there means it is never requested.
  EXPECT_TRUE(service.requestsFor("cash_register_status").empty());
}

TEST_F(CompanyOpeningTest, LeavingBeforeThePreparationEndsKeepsTheNotice) {
  signInWithPassword();
  answer("select", FakeReply::json(opened("7", true)));
  // The delay keeps the catalogue request pending while the company is left.
  answer("sale_catalog", FakeReply::json(Json{{"products", Json::array()}, {"more", false}}).after(
                             std::chrono::milliseconds(150)));
  await(state.open(boutique()));
  EXPECT_EQ(state.offlinePreparationNotice(), "Préparation des données hors ligne…");
  state.leaveCompany();
  // 400 ms is well past the 150 ms delay, so the reply has had time to arrive. The unchanged
  // notice shows that an abandoned preparation no longer reports.
  test_support::spin(std::chrono::milliseconds(400));
  EXPECT_EQ(state.offlinePreparationNotice(), "Préparation des données hors ligne…");
}

TEST_F(CompanyOpeningTest, AfterABrowserSignInTheOfferNeedsEightCharacters) {
  signInWithBrowser();
  answer("select", FakeReply::json(opened("7", true)));
  // Seven characters, one below the minimum.
  secrets({"1234567"});
  await(state.open(boutique()));
  ASSERT_TRUE(state.openCompany()) << error();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].title, "Préparer la connexion hors ligne");
  EXPECT_EQ(prompts[0].label, "Choisissez un mot de passe local (8 caractères minimum)");
  // A browser sign-in writes no offline record, and the short password must not create one either.
  // Without a record the preparation does not start, hence no catalogue request below.
  EXPECT_FALSE(await(WindowsOfflineLogin::read(identity())).has_value());
  EXPECT_EQ(state.offlinePreparationNotice(), kNotPrepared);
  EXPECT_TRUE(service.requestsFor("sale_catalog").empty());

  // Eight characters: the record is written with the profile, and offline
  // sign-in with that password now works.
  state.leaveCompany();
  // Cleared so that the count below covers the second opening only.
  prompts.clear();
  secrets({"12345678"});
  answer("sale_catalog", FakeReply::json(Json{{"products", Json::array()}, {"more", false}}));
  answer("sale_clients", FakeReply::json(Json{{"index", Json::object()}, {"revision", "r"}}));
  answer("cash_register_status", FakeReply::json(Json::object()));
  await(state.open(boutique()));
  // The offer is made again because the first one left no record.
  EXPECT_EQ(prompts.size(), 1u);
  std::optional<Json> record = await(WindowsOfflineLogin::read(identity()));
  ASSERT_TRUE(record);
  EXPECT_TRUE((*record)["profiles"].contains("7"));
  waitForPreparation();
  EXPECT_EQ(state.offlinePreparationNotice(), "0 articles et 0 clients disponibles sur ce PC");
  // Proves the record by using it: the chosen password signs in and gives back the one listed
  // company.
  EXPECT_EQ(await(WindowsOfflineLogin::login("ana@example.com", "12345678")).companies().size(), 1u);
}

// A stored record of another version or account (written by another build,
// say), or one that cannot be read back, does not stop an online opening, and
// a password sign-in replaces it.
TEST_F(CompanyOpeningTest, AnUnusableOfflineRecordDoesNotStopOpeningOnline) {
  // Each damage is a function to run later, because it must alter a record that a sign-in has
  // already written.
  const std::vector<std::pair<const char*, std::function<void()>>> damages = {
      {"another version",
       [this] {
         Json record = *await(WindowsOfflineLogin::read(identity()));
         // A version other than 1, the one a sign-in writes, makes the record unusable while it
         // can still be read.
         record["version"] = 2;
         await(WindowsOfflineLogin::write(identity(), record));
       }},
      {"the store's key replaced",
       [this] { std::ofstream(messenger.keyFile(), std::ios::binary | std::ios::trunc) << std::string(32, 'k'); }},
  };
  for (const auto& [name, damage] : damages) {
    SCOPED_TRACE(name);
    prompts.clear();
    signInWithPassword();
    // Done after the sign-in, which would otherwise replace the damaged record.
    damage();
    answer("select", FakeReply::json(opened("7", true)));
    secrets({std::nullopt});
    await(state.open(boutique()));  // the offered local password is refused (no answer)
    ASSERT_TRUE(state.openCompany()) << error();
    EXPECT_FALSE(state.errorText());
    EXPECT_EQ(state.offlinePreparationNotice(), kNotPrepared);
    // An unusable record counts as none, so the local password is offered here although the
    // sign-in used a password.
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, "Préparer la connexion hors ligne");

    // The next sign-in succeeds and writes a fresh record.
    state.leaveCompany();
    answer("logout", FakeReply::json(Json::object()));
    await(state.logout());
    signInWithPassword();
    std::optional<Json> record = await(WindowsOfflineLogin::read(identity()));
    ASSERT_TRUE(record);
    // Reading the record back with version 1 shows that it was rewritten, not merely left in
    // place.
    EXPECT_EQ((*record)["version"], 1);
    state.leaveCompany();
    // Ends the session so that the next damage starts from a new sign-in.
    await(state.logout());
  }
}

// The service's refusal is what the user sees even when the store cannot
// remove the local record; a 401 still returns to the sign-in screen.
TEST_F(CompanyOpeningTest, StoreFailuresDuringARevocationKeepTheServiceRefusal) {
  test_support::FaultyStore store(messenger);
  signInWithPassword();
  await(WindowsOfflineLogin::saveProfile(identity(), opened("7", true)));
  // Set only after the profile is stored, so there is a record whose removal can fail.
  store.failWritesAfter(0);

  answer("select", FakeReply::json(Json{{"error", "Accès retiré."}}, 403));
  await(state.open(boutique()));
  EXPECT_EQ(error().rfind("Accès retiré.", 0), 0u) << error();
  EXPECT_TRUE(state.companies());

  // Unlike the 403 above, a 401 concerns the whole session, so the company list goes away too.
  answer("select", FakeReply::json(Json{{"error", "Session expirée."}}, 401));
  await(state.open(boutique()));
  EXPECT_EQ(error().rfind("Session expirée.", 0), 0u) << error();
  EXPECT_FALSE(state.companies());

  // The store still fails at this point, and a refused sign-in must show the service's text all
  // the same.
  answer("login", FakeReply::json(Json{{"error", "Identifiants incorrects."}}, 401));
  state.setPassword("wrong");
  await(state.login());
  EXPECT_EQ(error().rfind("Identifiants incorrects.", 0), 0u) << error();
}

// Each online opening shows its workspace with its own notice from the first
// update on, never the notice of the company opened before it.
TEST_F(CompanyOpeningTest, ANewWorkspaceNeverShowsThePreviousNotice) {
  signInWithPassword();
  answer("select", FakeReply::json(opened("7", true)));
  answer("sale_catalog", FakeReply::json(Json{{"products", Json::array()}, {"more", false}}));
  answer("sale_clients", FakeReply::json(Json{{"index", Json::object()}, {"revision", "r"}}));
  answer("cash_register_status", FakeReply::json(Json::object()));
  await(state.open(boutique()));
  waitForPreparation();
  const std::string summary = "0 articles et 0 clients disponibles sur ce PC";
  // Makes sure the first opening really left a different notice behind, or the checks below would
  // prove nothing.
  ASSERT_EQ(state.offlinePreparationNotice(), summary);

  std::vector<std::string> shown;
  // The connection ends with this object. It is declared after the vector and so destroyed first,
  // which keeps a late signal from writing to a vector that is gone.
  QObject listening;
  QObject::connect(&state, &WorkspaceFlowState::changed, &listening, [this, &shown] {
    // Records the notice only at updates where a company is open, so updates of the list or of the
    // leaving do not count.
    if (state.openCompany()) shown.push_back(state.offlinePreparationNotice());
  });
  state.leaveCompany();
  answer("select", FakeReply::json(opened("7", false)));
  await(state.open(boutique()));
  ASSERT_TRUE(state.openCompany());
  ASSERT_FALSE(shown.empty());
  for (const std::string& notice : shown) EXPECT_EQ(notice, kNotPrepared);

  state.leaveCompany();
  shown.clear();
  answer("select", FakeReply::json(opened("7", true)));
  await(state.open(boutique()));
  ASSERT_FALSE(shown.empty());
  // Only the first update is compared, since a later one may already carry the summary.
  EXPECT_EQ(shown.front(), "Préparation des données hors ligne…");
  waitForPreparation();
}

TEST_F(CompanyOpeningTest, OfflineSessionOpensFromTheStoredProfileAndSendsNothing) {
  signInWithPassword();
  Json profile = opened("7", true);
  // Makes the stored profile differ from a plain opened() reply, so the equality below shows that
  // the stored one is used.
  profile["permissions"] = Json{{"stock", true}};
  await(WindowsOfflineLogin::saveProfile(identity(), profile));
  Json other = signIn();
  other["companies"].push_back(companyJson("8", "Autre"));
  // Stores the two listed companies under a new local password. The profile saved just before
  // survives, as the opening below shows, while company 8 has none.
  await(WindowsOfflineLogin::remember("ana@example.com", "local-pass", other));
  await(state.logout());

  state.setEmail("ana@example.com");
  state.setPassword("local-pass");
  await(state.signInOffline());
  ASSERT_TRUE(state.companies()) << error();
  // From here any recorded request would come from the offline opening.
  service.clearRequests();
  await(state.open(boutique()));
  EXPECT_EQ(state.sessionMap(), profile);
  EXPECT_EQ(state.openCompany()->id, "7");
  // An offline session starts no preparation, so there is no notice at all.
  EXPECT_TRUE(state.offlinePreparationNotice().empty());
  EXPECT_TRUE(service.requests().empty());

  // A listed company without a profile cannot open offline.
  state.leaveCompany();
  Company unprepared = Company::fromJson(companyJson("8", "Autre"));
  await(state.open(unprepared));
  EXPECT_EQ(error(), "Ouvrez cette entreprise avec Internet pour préparer son accès local.");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CompanyOpeningTest, OtherKindsOpenTheWebSpaceInTheBrowser) {
  signInWithPassword();
  std::vector<QUrl> urls;
  // Captured by reference, so setting it to false later plays a browser that could not be opened.
  bool works = true;
  state.setUrlOpener([&](const QUrl& url) {
    urls.push_back(url);
    return works;
  });
  // This kind is not opened inside the application, so open() hands an address to the URL opener.
  Company web = Company::fromJson(companyJson("5", "Loterie", "borlette"));
  await(state.open(web));
  ASSERT_EQ(urls.size(), 1u);
  // The page is resolved against the service endpoint, so it follows whatever service the
  // application uses.
  EXPECT_EQ(urls[0], WorkspaceApi::endpoint().resolved(QUrl("connexion.php")));
  EXPECT_FALSE(state.openCompany());
  works = false;
  await(state.open(web));
  EXPECT_EQ(error(), "Impossible d’ouvrir votre espace web.");
  // Covers both attempts: this kind never asks the service to select the company, even when the
  // browser fails.
  EXPECT_TRUE(service.requestsFor("select").empty());
}

}  // namespace

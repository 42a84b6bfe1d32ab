// The accounts list and editor against the fake service: the search, what a
// save sends for a new and an existing account, the own-account locks and
// the checks.
#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include <gtest/gtest.h>

#include "app/settings/settings_practitioners_state.h"
#include "app/settings/settings_texts.h"
#include "app/settings/settings_users_state.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

using test_support::await;
using test_support::FakeReply;

namespace {

// The rights a company knows, key to label. The editor needs them to tell which keys of an account
// are switches.
const Json kRights = {{"enligne", "Accès en ligne"}, {"parametre", "Paramètres"}, {"stock", "Stock"}};
// Anne is the signed-in user of these tests: her id 4 matches the actor "4", one a number and the
// other text.
const Json kAnne = {{"id", 4},         {"revision", "u4"}, {"nom", "DUPONT"}, {"prenom", "Anne"},
                    {"email", "anne@shop.test"}, {"rabais", 10}, {"effacer", 0}, {"enligne", 1},
                    {"parametre", 1},  {"stock", 0}};
// Bruno's record has no rights at all and holds rabais and effacer as text, so the editor is also
// tried on incomplete values and on other types.
const Json kBruno = {{"id", 5},           {"revision", "u5"}, {"nom", "Martin"}, {"prenom", "Bruno"},
                     {"email", "bm@mail.test"}, {"rabais", "0"}, {"effacer", "1"}};

// The records on this PC (files of the store).
std::size_t storedFiles(const std::filesystem::path& folder) {
  std::size_t count = 0;
  // The folder may not exist until something is stored. Counting zero then lets a test take its
  // first count before any write.
  if (!std::filesystem::exists(folder)) return 0;
  // Folders are walked but not counted, since only a regular file adds one. A new file raises the
  // count, while a rewrite of an existing file does not.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) count += entry.is_regular_file();
  return count;
}

class SettingsUsersTest : public test_support::SignedInCompany {
 protected:
  SettingsUsersTest() {
    // Registered before any test body, so the list can be loaded at once. Tests that need another
    // answer register it over this one.
    answer("settings_get", Json{{"users", Json::array({kAnne, kBruno})}, {"rights", kRights}, {"actor_id", "4"}});
  }
  // Needs at least one save already sent, because back() on an empty vector is undefined. Tests
  // check the result of save() first.
  Json lastSave() const { return service.requestsFor("settings_user_save").back().json(); }
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
};

TEST_F(SettingsUsersTest, SearchAndColumns) {
  SettingsUsersState list(api, host);
  await(list.load());
  // Case is ignored and the mail is searched too. The name is matched as one text with nom before
  // prenom, so "DUPONT Anne" finds the account and "Anne DUPONT" finds nobody.
  const struct {
    const char* search;
    std::vector<int> ids;
  } cases[] = {{"", {4, 5}},           {"dupont", {4}},        {"bm@mail", {5}},
               {"DUPONT Anne", {4}},   {"Anne DUPONT", {}},    {" anne", {4}}};
  for (const auto& c : cases) {
    list.setSearch(c.search);
    std::vector<int> ids;
    for (const Json& u : list.shown()) ids.push_back(u["id"].get<int>());
    EXPECT_EQ(ids, c.ids) << c.search;
  }
  // The limits are exclusive: three columns above 1100, two from 651 to 1100, one at 650 and
  // below.
  EXPECT_EQ(settings_users::columns(1101), 3);
  EXPECT_EQ(settings_users::columns(1100), 2);
  EXPECT_EQ(settings_users::columns(651), 2);
  EXPECT_EQ(settings_users::columns(650), 1);
  EXPECT_EQ(list.actorId().toStdString(), "4");
}

TEST_F(SettingsUsersTest, ANewAccountSendsItsValuesAndPasswordOnce) {
  answer("settings_user_save", Json{{"saved", true}});
  SettingsUserEditorState editor(api, Json(), kRights, "4", host);
  // A null record means a new account, which begins with online access on, not disabled and
  // without discount.
  EXPECT_EQ(editor.values(), (Json{{"enligne", 1}, {"effacer", 0}, {"rabais", 0}}));
  editor.change("nom", "Paul");
  editor.change("prenom", "Jean");
  editor.change("email", "jp@shop.test");
  // Nine characters, one short of the minimum: the save stops with an error on the password and no
  // request leaves.
  editor.setPassword("123456789");
  EXPECT_FALSE(await(editor.save()));
  EXPECT_EQ(editor.fieldErrors().at("password").toStdString(), "10 caractères minimum");
  EXPECT_EQ(sent("settings_user_save"), 0u);
  // Ten characters only when the two outer spaces count. The password is neither trimmed for the
  // check nor for the request, since trimming would change what the user chose.
  editor.setPassword(" 12345678 ");
  EXPECT_TRUE(await(editor.save()));
  ASSERT_EQ(sent("settings_user_save"), 1u);
  const Json body = lastSave();
  EXPECT_EQ(body["user_id"], 0);
  // Id 0 and a null revision go together for a new account, as there is no earlier state to
  // compare with.
  EXPECT_TRUE(body["revision"].is_null());
  EXPECT_EQ(body["password"], " 12345678 ");
  // A new account sends all its values, the untouched defaults included, whereas an existing one
  // sends only its changes.
  EXPECT_EQ(body["values"],
            (Json{{"nom", "Paul"}, {"prenom", "Jean"}, {"email", "jp@shop.test"}, {"effacer", 0}, {"rabais", 0},
                  {"enligne", 1}}));
  EXPECT_FALSE(body.contains("request_key"));
  EXPECT_EQ(host->said, std::vector<std::string>{"Utilisateur enregistré."});
  // After a successful save nothing is left to lose, so leaving is allowed without a question. The
  // empty list below also shows that saving a new account asks none.
  EXPECT_TRUE(editor.leave());
  EXPECT_TRUE(host->asked.empty());
}

TEST_F(SettingsUsersTest, EmptyFieldsAreRequired) {
  SettingsUserEditorState editor(api, Json(), kRights, "4", host);
  // A blank replaces the default 0, so even a field that starts filled is refused once it is
  // emptied.
  editor.change("rabais", " ");
  // A valid password, so that only the four empty fields can stop the save.
  editor.setPassword("0123456789");
  EXPECT_FALSE(await(editor.save()));
  for (const char* key : {"nom", "prenom", "email", "rabais"})
    EXPECT_EQ(editor.fieldErrors().count(key), 1u) << key;
  EXPECT_EQ(editor.fieldErrors().at("nom").toStdString(), "Champ obligatoire");
  EXPECT_EQ(sent("settings_user_save"), 0u);
}

TEST_F(SettingsUsersTest, AnExistingAccountSendsOnlyWhatChangedAfterTheQuestion) {
  answer("settings_user_save", Json{{"warning", "E-mail à confirmer."}});
  SettingsUserEditorState editor(api, kBruno, kRights, "4", host);
  EXPECT_FALSE(editor.self());
  editor.change("prenom", "Bruna");
  // Rights of an existing account are confirmed before they are sent. The refusal comes back as
  // false, with no request and the change still held for the next try.
  host->answerConfirm(false);
  EXPECT_FALSE(await(editor.save()));
  EXPECT_EQ(sent("settings_user_save"), 0u);
  // The question names the person with the first name just typed, Bruna, and not the one on
  // record.
  EXPECT_EQ(host->asked.at(0).text.toStdString(),
            "Enregistrer ces coordonnées et autorisations pour Bruna Martin ?");
  host->answerConfirm(true);
  EXPECT_TRUE(await(editor.save()));
  EXPECT_EQ(lastSave()["values"], (Json{{"prenom", "Bruna"}}));
  EXPECT_EQ(lastSave()["user_id"], 5);
  EXPECT_EQ(lastSave()["revision"], "u5");
  EXPECT_FALSE(lastSave().contains("password"));
  // A warning in the answer takes the place of the usual success message; the save itself still
  // counts as done.
  EXPECT_EQ(host->said.back(), "E-mail à confirmer.");

  // A right the record lacks, switched on and off, is still sent.
  SettingsUserEditorState other(api, kBruno, kRights, "4", host);
  other.change("stock", true);
  other.change("stock", false);
  host->answerConfirm(true);
  EXPECT_TRUE(await(other.save()));
  EXPECT_EQ(lastSave()["values"], (Json{{"stock", false}}));
}

TEST_F(SettingsUsersTest, TheOwnAccountLocksItsMailStateAndAdminRights) {
  SettingsUserEditorState editor(api, kAnne, kRights, "4", host);
  EXPECT_TRUE(editor.self());
  for (const char* key : {"email", "effacer", "enligne", "parametre"}) EXPECT_TRUE(editor.locked(key)) << key;
  for (const char* key : {"nom", "prenom", "rabais", "stock"}) EXPECT_FALSE(editor.locked(key)) << key;
  // The lock holds in change() itself and not only on screen: the calls are ignored and leave no
  // change. Otherwise users could cut off their own access or their right to these settings.
  editor.change("email", "other@shop.test");
  editor.change("parametre", false);
  EXPECT_FALSE(editor.isChanged());
  EXPECT_EQ(editor.values()["email"], "anne@shop.test");
}

TEST_F(SettingsUsersTest, LeavingWithChangesAsksAndAFailedSaveKeepsThem) {
  answer("settings_user_save", Json{{"error", "E-mail déjà utilisé."}}, 422);
  SettingsUserEditorState editor(api, kBruno, kRights, "4", host);
  // Nothing was changed yet, so closing is allowed at once.
  EXPECT_TRUE(await(editor.mayClose()));
  editor.change("nom", "Martins");
  // This answers the question asked before the save; the refusal that follows comes from the
  // service.
  host->answerConfirm(true);
  EXPECT_FALSE(await(editor.save()));
  // Only the start is compared: the service's text comes first, then a line with a reference whose
  // content the test does not fix.
  EXPECT_TRUE(editor.error().value_or("").startsWith("E-mail déjà utilisé.\nRéférence : "));
  EXPECT_TRUE(editor.isChanged());
  EXPECT_EQ(editor.values()["nom"], "Martins");
  host->answerConfirm(false);
  // The failed save kept the change, so closing asks, and a no keeps the editor open. The yes
  // below gives the changes up.
  EXPECT_FALSE(await(editor.mayClose()));
  EXPECT_EQ(host->asked.back().text.toStdString(), "Abandonner les modifications ?");
  host->answerConfirm(true);
  EXPECT_TRUE(await(editor.mayClose()));
}

TEST_F(SettingsUsersTest, OfflineTheListShowsTheFailureAndKeepsNothing) {
  // Counted before the list and the editor run, since signing in may already have stored files of
  // its own.
  const std::size_t before = storedFiles(messenger.dataFolder());
  answer("settings_get", FakeReply::hangUpNow());
  SettingsUsersState list(api, host);
  await(list.load());
  EXPECT_FALSE(list.reply());
  EXPECT_TRUE(list.error().value_or("").startsWith("Connexion"));
  SettingsUserEditorState editor(api, Json(), kRights, "4", host);
  answer("settings_user_save", FakeReply::hangUpNow());
  editor.change("nom", "Paul");
  editor.change("prenom", "Jean");
  editor.change("email", "jp@shop.test");
  editor.setPassword("secret-password-1");
  // Every field is valid, so the save gets as far as the request and fails on the connection.
  // Unlike a section's settings, an account is not kept for later: it holds a password.
  EXPECT_FALSE(await(editor.save()));
  EXPECT_TRUE(editor.error().value_or("").startsWith("Connexion"));
  // Nothing of the account is written on this PC.
  EXPECT_EQ(storedFiles(messenger.dataFolder()), before);
}

// The first person has a null function, an agenda switch as the text "1" and a tied account. The
// second lacks several keys. The revision is the number 7, which shows below where it is sent as a
// number and where as text.
const Json kPeople = {{"revision", 7},
                      {"people", Json::array({{{"id", 1},
                                               {"nom", "Roy"},
                                               {"prenom", "Lise"},
                                               {"fonction_clinique", nullptr},
                                               {"couleur_agenda", "#AA00ff"},
                                               {"calendrier", "1"},
                                               {"utilisateur_id", 4}},
                                              {{"id", 2}, {"nom", "Noé"}, {"calendrier", 0}, {"utilisateur_id", 0}}})},
                      {"available_users", Json::array({{{"id", 9}, {"prenom", "Marc"}, {"nom", "Lo"}}})}};

class SettingsPractitionersTest : public SettingsUsersTest {
 protected:
  // The base constructor has already answered settings_get with the accounts; registering again
  // here, after it, puts the practitioners in their place for all tests of this class.
  SettingsPractitionersTest() { answer("settings_get", kPeople); }
};

TEST_F(SettingsPractitionersTest, ColoursAndNewRecordDefaults) {
  // Valid means a # and exactly six hexadecimal digits in either case: three or seven digits, no
  // #, or a G are refused.
  const struct {
    const char* colour;
    bool valid;
  } cases[] = {{"#087dc1", true}, {"#AABBCC", true}, {"#abc", false}, {"#1234567", false},
               {"087dc1", false}, {"#12345G", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(settings_practitioners::validColour(c.colour), c.valid) << c.colour;

  answer("settings_save", kPeople);
  SettingsPractitionerEditorState editor(api, Json(), "7", host);
  EXPECT_EQ(editor.values(), (Json{{"nom", ""},
                                   {"prenom", ""},
                                   {"email", ""},
                                   {"telephone", ""},
                                   {"fonction_clinique", "Praticien"},
                                   {"specialite", ""},
                                   {"couleur_agenda", "#087dc1"}}));
  // What a user has while still typing a colour. The value is held as typed, and it is the save
  // that refuses it.
  editor.change("couleur_agenda", "#08");
  EXPECT_FALSE(await(editor.save()));
  EXPECT_EQ(editor.colourError().value_or("").toStdString(), "Couleur incorrecte");
  EXPECT_EQ(sent("settings_save"), 0u);
  editor.change("couleur_agenda", "#087dc1");
  ASSERT_TRUE(await(editor.save()));
  const Json body = service.requestsFor("settings_save").at(0).json();
  EXPECT_EQ(body["op"], "create");
  EXPECT_TRUE(body["person_id"].is_null());
  // The editor was given the revision as text and sends it so.
  EXPECT_EQ(body["revision"], "7");
  EXPECT_EQ(body["section"], "practitioners");
  // A creation sends every value, the empty ones too, so the service receives a complete record.
  EXPECT_EQ(body["values"], editor.values());
}

TEST_F(SettingsPractitionersTest, ARecordKeepsItsValuesAndLeavingAsks) {
  SettingsPractitionerEditorState editor(api, kPeople["people"][0], "7", host);
  // The record has null here, which takes the same default as a new practitioner. The colour
  // beside it is kept with its mixed case.
  EXPECT_EQ(editor.values()["fonction_clinique"], "Praticien");
  EXPECT_EQ(editor.values()["couleur_agenda"], "#AA00ff");
  editor.change("prenom", "Lisa");
  host->answerConfirm(false);
  EXPECT_FALSE(await(editor.mayClose()));
  EXPECT_EQ(host->asked.back().text.toStdString(), "Quitter sans enregistrer ?");
}

TEST_F(SettingsPractitionersTest, TheAgendaSwitchFollowsTheAnswerAndOperationsSendTheRevisionAsGiven) {
  SettingsPractitionersState list(api, host);
  await(list.load());
  // The service refuses first, so the next checks show what the list does when its request fails.
  answer("settings_save", Json{{"error", "Refusé"}}, 409);
  await(list.setAgenda(kPeople["people"][0], false));
  const Json body = service.requestsFor("settings_save").at(0).json();
  EXPECT_EQ(body["op"], "agenda");
  EXPECT_EQ(body["person_id"], 1);
  EXPECT_EQ(body["enabled"], false);
  // The list sends the revision just as it was loaded, the number 7, while the editor above sends
  // the text "7".
  EXPECT_EQ(body["revision"], 7);
  // Refused: the list, and so the switch, stays on.
  EXPECT_TRUE(settings_texts::settingOn((*list.list())["people"][0]["calendrier"]));
  EXPECT_TRUE(list.error().value_or("").startsWith("Refusé"));

  Json answered = kPeople;
  // A changed copy of the people. The list takes its content from the answer of the save, so the
  // switch goes off because the service says so, not because it was clicked.
  answered["people"][0]["calendrier"] = 0;
  answer("settings_save", answered);
  await(list.setAgenda(kPeople["people"][0], false));
  EXPECT_FALSE(settings_texts::settingOn((*list.list())["people"][0]["calendrier"]));
  EXPECT_EQ(host->said.back(), "Praticien enregistré.");

  host->answerConfirm(false);
  await(list.unlink(kPeople["people"][0]));
  // Still the two agenda requests: the refused question stopped the removal of the tie before
  // anything was sent.
  EXPECT_EQ(sent("settings_save"), 2u);
  host->answerConfirm(true);
  await(list.associate(kPeople["available_users"][0]));
  const Json tie = service.requestsFor("settings_save").back().json();
  EXPECT_EQ(tie["op"], "associate");
  // The account to tie is named by its own id, taken from the available users, as no practitioner
  // record is involved yet.
  EXPECT_EQ(tie["user_id"], 9);
  EXPECT_EQ(host->asked.back().text.toStdString(), "Associer ce compte à une fiche praticien ?");
}

TEST_F(SettingsPractitionersTest, OfflineTheListShowsTheFailure) {
  const std::size_t before = storedFiles(messenger.dataFolder());
  answer("settings_get", FakeReply::hangUpNow());
  SettingsPractitionersState list(api, host);
  await(list.load());
  EXPECT_FALSE(list.list());
  EXPECT_TRUE(list.error().value_or("").startsWith("Connexion"));
  // As with the accounts, a failed load leaves neither a list nor a new file on this PC.
  EXPECT_EQ(storedFiles(messenger.dataFolder()), before);
}

}  // namespace

// The settings form's rules through the real offline settings store and the
// fake service: what a change leaves in the change set, what a save sends
// and where, the checks that stop it, the logos and the time choice.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/core/local_store.h"
#include "app/data/offline_settings.h"
#include "app/settings/settings_form_state.h"
#include "app/settings/settings_texts.h"
#include "app/ui/windows_stock_actions.h"
#include "tests/support/recording_screen_host.h"
#include "tests/support/screen_kit.h"

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;

namespace {

// Answer to settings_get for the operation section. Values are mixed on purpose: the rate is the
// text "130", the cycle service the number 12 and the switch the text "1", so the form has to
// compare by meaning and not by JSON type. Each call builds a new object, so a test can alter its
// copy and still call this again for the untouched reply.
Json operationReply() {
  return {{"revision", "r1"},
          {"fields",
           {{"tauxachatdollar", {{"label", "Taux d’achat"}, {"type", "number"}}},
            {"produitcycle", {{"label", "Service du cycle"}, {"type", "number"}}},
            {"formeventeimage", {{"label", "Vente par images"}, {"type", "bool"}}},
            {"monnaie", {{"label", "Monnaie"}, {"type", "select"}, {"options", {{"HTG", "Gourde"}, {"USD", "Dollar"}}}}},
            {"heurefermeture", {{"label", "Fermeture"}, {"type", "time"}}},
            {"calendrierdebut", {{"label", "Début"}, {"type", "text"}}},
            {"entreprise", {{"label", "Nom"}, {"type", "text"}}}}},
          {"values",
           {{"tauxachatdollar", "130"},
            {"produitcycle", 12},
            {"formeventeimage", "1"},
            {"monnaie", "HTG"},
            {"heurefermeture", "18:30:00"},
            {"calendrierdebut", "08:00"},
            {"entreprise", "Boutique"}}},
          {"products", Json::array({{{"id", 12}, {"name", "Détartrage"}}, {{"id", 14}, {"name", "Blanchiment"}}})}};
}

// Gives each test a signed-in company, a form loaded from a chosen reply, and two ways to look at
// the result: the requests the fake service received and the record kept on this device.
class SettingsFormTest : public test_support::SignedInCompany {
 protected:
  // The reply is registered before load() runs, because the load asks the service for it. The
  // callback captures this fixture and appends each dirty report to reports, so the returned state
  // must be dropped before the fixture goes; a local in the test body meets that.
  std::unique_ptr<SettingsFormState> form(const std::string& section, Json reply) {
    answer("settings_get", reply);
    auto state = std::make_unique<SettingsFormState>(api, section, false, [this](bool d) { reports.push_back(d); },
                                                     host);
    await(state->load());
    return state;
  }
  // Parses the body of each request received for an action. Tests check the size first with
  // ASSERT_EQ, since indexing an empty vector would be undefined behaviour.
  std::vector<Json> bodies(const std::string& action) const {
    std::vector<Json> out;
    for (const RecordedRequest& r : service.requestsFor(action)) out.push_back(r.json());
    return out;
  }
  // Reads the section's stored record directly through OfflineSettings instead of asking the form,
  // so a test can tell what was really kept on the device from what the form shows.
  Json record(const std::string& section) { return await(OfflineSettings::read(api, section)); }

  // Shared by every form of a test. Its said and asked lists grow through the test, which is why
  // later checks look at back() and not at the whole list.
  std::shared_ptr<test_support::RecordingScreenHost> host = std::make_shared<test_support::RecordingScreenHost>();
  std::vector<bool> reports;
};

TEST_F(SettingsFormTest, OnlyRealChangesEnterTheChangeSet) {
  auto state = form("operation", operationReply());
  // Loading reports a clean form once. An empty list here would leave the owner without a first
  // state, and a true would mark a form nobody touched as changed.
  EXPECT_EQ(reports, std::vector<bool>{false});
  // A value typed and typed back.
  state->change("entreprise", "Boutique 2");
  EXPECT_TRUE(state->dirty());
  // Going back to the loaded text must take the key out of the change set; an entry equal to the
  // loaded value would keep the form dirty and be sent for nothing.
  state->change("entreprise", "Boutique");
  EXPECT_TRUE(state->changes().empty());
  // A switch loaded as "1", turned off and on again.
  state->change("formeventeimage", false);
  EXPECT_EQ(state->changes().value("formeventeimage", Json()), false);
  // The loaded value is the text "1" and the switch gives the boolean true. They count as equal,
  // so the key leaves the change set; a plain JSON comparison would keep it.
  state->change("formeventeimage", true);
  EXPECT_TRUE(state->changes().empty());
  EXPECT_FALSE(state->dirty());
  EXPECT_EQ(reports.back(), false);
  // A number typed with a comma.
  state->change("tauxachatdollar", "12,5");
  // The comma becomes a point and the value stays text: "12,5" is held as "12.5", ready to be sent
  // in that form.
  EXPECT_EQ(state->changes()["tauxachatdollar"], "12.5");
  EXPECT_EQ(reports.back(), true);
}

TEST_F(SettingsFormTest, ASaveSendsOnlyTheChangedKeysThroughTheRecord) {
  auto state = form("operation", operationReply());
  Json saved = operationReply();
  saved["revision"] = "r2";
  saved["values"]["monnaie"] = "USD";
  // The save is answered with revision r2, so the check on the reply below shows that the form
  // adopts what the service returns and does not keep r1 for its next save.
  answer("settings_save", saved);
  state->change("monnaie", "USD");
  state->change("calendrierdebut", "09:00");
  // Back to the loaded "08:00" before the save, so only monnaie may appear in the values sent
  // although two keys were touched.
  state->change("calendrierdebut", "08:00");
  await(state->save());
  const std::vector<Json> sent = bodies("settings_save");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["section"], "operation");
  // The revision sent is the one the values were loaded with; r2 exists only in the answer to this
  // save.
  EXPECT_EQ(sent[0]["revision"], "r1");
  EXPECT_EQ(sent[0]["values"], (Json{{"monnaie", "USD"}}));
  EXPECT_FALSE(sent[0].contains("request_key"));
  EXPECT_TRUE(state->changes().empty());
  EXPECT_EQ(state->reply()->value("revision", ""), "r2");
  EXPECT_EQ(host->said, std::vector<std::string>{"Paramètres enregistrés."});
}

TEST_F(SettingsFormTest, ChecksStopTheSaveAndSendNothing) {
  auto state = form("operation", operationReply());
  // Each row puts one bad value in one field. Text that is no number and an empty number share a
  // message, and a name of three spaces counts as empty.
  const struct {
    const char* key;
    const char* typed;
    const char* message;
  } cases[] = {
      {"tauxachatdollar", "douze", "Nombre requis"},
      {"tauxachatdollar", "", "Nombre requis"},
      {"entreprise", "   ", "Nom obligatoire"},
  };
  for (const auto& c : cases) {
    state->change(c.key, c.typed);
    await(state->save());
    // ASSERT and not EXPECT: at() on the next line would throw if the key had no error.
    ASSERT_TRUE(state->fieldErrors().count(c.key)) << c.key << " " << c.typed;
    EXPECT_EQ(state->fieldErrors().at(c.key).toStdString(), c.message);
    // Putting the loaded value back clears this row's change, so an error left by one row cannot
    // be what stops the save of the next.
    state->change(c.key, operationReply()["values"][c.key]);
  }
  // Counted after the loop, so it covers all three attempts at once.
  EXPECT_EQ(sent("settings_save"), 0u);
  // The counterpart of the rows above: a number with a decimal comma passes, so the check accepts
  // the same writing that change() turns into a point.
  state->change("tauxachatdollar", "12,5");
  EXPECT_TRUE(state->validate());
}

TEST_F(SettingsFormTest, ASecretGoesStraightToTheServiceAndIsNeverStored) {
  // This reply has no "fields" object. The eleven fields expected below therefore come from what
  // the form knows of the section, not from the service.
  Json reply = {{"revision", "w1"}, {"values", {{"language", "fr"}, {"token", ""}}}};
  auto state = form("whatsapp", reply);
  EXPECT_EQ(state->fields().size(), 11u);
  answer("settings_save", Json{{"revision", "w2"}, {"values", {{"language", "en"}, {"token", ""}}}});
  state->change("language", "en");
  state->change("token", "EAAG-secret-value");
  await(state->save());
  const std::vector<Json> sent = bodies("settings_save");
  ASSERT_EQ(sent.size(), 1u);
  // One secret among the changes sends the whole set straight to the service: language, which
  // could go through the record alone, travels in the same request as the token.
  EXPECT_EQ(sent[0]["values"], (Json{{"language", "en"}, {"token", "EAAG-secret-value"}}));
  // Straight: the section's record was not touched by the save.
  EXPECT_FALSE(record("whatsapp").dump().find("EAAG-secret-value") != std::string::npos);
  EXPECT_FALSE(record("whatsapp").contains("patch"));

  // "language" alone goes through the record (kept while offline).
  answer("settings_get", FakeReply::hangUpNow());
  answer("settings_save", FakeReply::hangUpNow());
  state->change("language", "es");
  await(state->save());
  EXPECT_EQ(record("whatsapp")["patch"], (Json{{"language", "es"}}));
  EXPECT_EQ(host->said.back(), "Modifications conservées sur cet appareil. En attente de synchronisation.");
  // The form's own reply carries the mark too, so the screen can show that a change is waiting
  // without reading the record itself.
  EXPECT_EQ(state->reply()->value("pending_settings", Json()), true);
}

TEST_F(SettingsFormTest, KeptChangesAreSentOnceWhenTheServiceIsBack) {
  auto state = form("operation", operationReply());
  // The connection is cut before the save begins. A save through the record first reads the online
  // values, and as that read fails no settings_save leaves, hence the zero below.
  answer("settings_get", FakeReply::hangUpNow());
  state->change("monnaie", "USD");
  await(state->save());
  EXPECT_EQ(sent("settings_save"), 0u);
  // The next opening reads the kept copy while the service is away.
  auto again = std::make_unique<SettingsFormState>(api, "operation", false, nullptr, host);
  await(again->load());
  ASSERT_TRUE(again->reply());
  EXPECT_EQ(again->values()["monnaie"], "USD");
  EXPECT_EQ(again->reply()->value("pending_settings", Json()), true);

  // The service is back with the values the change was based on, monnaie still HTG, so the kept
  // change meets no conflict and can be sent.
  answer("settings_get", operationReply());
  Json saved = operationReply();
  saved["values"]["monnaie"] = "USD";
  answer("settings_save", saved);
  await(OfflineSettings::sync(api));
  // The second pass must find nothing left to send. If the first left its patch in the record, two
  // requests would be counted below.
  await(OfflineSettings::sync(api));
  // From here sent names these bodies and hides the fixture's counter of the same name, so any
  // count through sent(...) has to come before this line.
  const std::vector<Json> sent = bodies("settings_save");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["values"], (Json{{"monnaie", "USD"}}));
  EXPECT_EQ(sent[0]["revision"], "r1");
}

TEST_F(SettingsFormTest, OfflineCopyAndConflictShowInTheReply) {
  auto state = form("operation", operationReply());
  answer("settings_get", FakeReply::hangUpNow());
  // The service is cut after one good load, so this second load has the kept copy to fall back on
  // and marks the reply as offline.
  await(state->load());
  ASSERT_TRUE(state->reply());
  EXPECT_EQ(state->reply()->value("offline_settings", Json()), true);

  // A change kept here while the same key changed online.
  state->change("monnaie", "USD");
  // Still offline: USD is kept in the record beside the HTG it was based on.
  await(state->save());
  Json online = operationReply();
  // Three values now differ for one key: HTG when loaded, USD typed here, EUR online. The revision
  // is still r1, so it is the values that reveal the conflict. The load reports it and keeps what
  // was typed instead of overwriting either side.
  online["values"]["monnaie"] = "EUR";
  answer("settings_get", online);
  await(state->load());
  const std::string error = state->reply()->value("sync_error", "");
  EXPECT_EQ(error,
            "Modification en ligne détectée (monnaie). Votre saisie est conservée. Rechargez les valeurs en ligne ou "
            "contactez votre administrateur.");
  // The conflict is written in the record with code 409 though the service answered normally, so
  // it is found on the device.
  EXPECT_EQ(record("operation")["error_code"], 409);
  // A change in conflict must not be sent, or it would replace the EUR entered elsewhere.
  EXPECT_EQ(sent("settings_save"), 0u);
}

TEST_F(SettingsFormTest, GroupsOfTheOperationSection) {
  const struct {
    const char* key;
    const char* group;
  } cases[] = {
      {"tauxachatdollar", "Monnaies et taux"},  {"produitcycle", "Cycle et service"},
      {"formeventeimage", "Préférences de vente"}, {"calendrierdebut", "Calendrier"},
      {"monnaie", "Monnaies et taux"},          {"fermeturecaisse", "Caisse et verrouillage"},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_form::groupOf("operation", c.key).toStdString(), c.group) << c.key;
  // The grouping by key belongs to the operation section. The same key in another section lands in
  // the general group.
  EXPECT_EQ(settings_form::groupOf("company", "tauxachatdollar").toStdString(), "Informations");
  // Groups come in the order of their first field.
  const auto groups = settings_form::groups("operation", operationReply()["fields"]);
  // Seven fields make five groups. The order follows the fields object: tauxachatdollar comes
  // first and opens its group, and monnaie, fourth in the object, joins that group instead of
  // opening another.
  ASSERT_EQ(groups.size(), 5u);
  EXPECT_EQ(groups[0].first.toStdString(), "Monnaies et taux");
  EXPECT_EQ(groups[0].second, (std::vector<std::string>{"tauxachatdollar", "monnaie"}));
  EXPECT_EQ(groups[1].first.toStdString(), "Cycle et service");
  // The reply declares this field a number, yet its kind is "cycle": the key decides before the
  // declared type, because the value is the id of a product to choose.
  EXPECT_EQ(settings_form::kindOf("produitcycle", operationReply()["fields"]["produitcycle"]), "cycle");
  // Even with no fields and no values in the reply, the print section has its two fields.
  EXPECT_EQ(settings_form::fieldsOf("print", Json{{"values", Json::object()}}).size(), 2u);
}

TEST_F(SettingsFormTest, TimeChoiceOpensWithinTheDayAndRecordsSeconds) {
  const struct {
    Json value;
    int hour, minute;
  } cases[] = {{"18:30:00", 18, 30}, {"", 8, 0}, {"25:99", 23, 59}, {Json(), 8, 0}, {"7", 7, 0}, {"x:15", 8, 15}};
  // Hours and minutes are read apart. Nothing or null gives 08:00, "25:99" is brought back to
  // 23:59, "7" takes 0 minutes, and in "x:15" the hour that cannot be read becomes 8 while the 15
  // stays.
  for (const auto& c : cases) {
    EXPECT_EQ(settings_form::timeOf(c.value), std::make_pair(c.hour, c.minute)) << c.value.dump();
  }
  auto state = form("operation", operationReply());
  std::pair<int, int> openedAt;
  // The hook is a coroutine whose captures live in the lambda object, not in the coroutine frame.
  // Keeping it in state->hooks holds that object alive while chooseTime waits for the answer.
  state->hooks.pickTime = [&](int h, int m) -> QCoro::Task<std::optional<std::pair<int, int>>> {
    openedAt = {h, m};
    co_return std::make_pair(7, 5);
  };
  const int generation = state->generation();
  await(state->chooseTime("heurefermeture"));
  EXPECT_EQ(openedAt, std::make_pair(18, 30));
  // The picked pair (7, 5) is padded to two digits and gets seconds, in the same shape as the
  // loaded "18:30:00".
  EXPECT_EQ(state->changes()["heurefermeture"], "07:05:00");
  EXPECT_GT(state->generation(), generation);
}

TEST_F(SettingsFormTest, CycleServiceLineAndChoice) {
  auto state = form("operation", operationReply());
  EXPECT_EQ(settings_form::cycleLabel(state->reply(), 12).toStdString(), "Détartrage");
  // An id absent from the products still gets a readable line with its number. It is passed as
  // text here and as a number above, and both forms are accepted.
  EXPECT_EQ(settings_form::cycleLabel(state->reply(), "99").toStdString(), "Service n° 99");
  EXPECT_EQ(settings_form::cycleLabel(state->reply(), 0).toStdString(), "Aucun service");
  // The hook returns a present value that happens to be 0. That is a choice of no service and
  // differs from an empty optional, so it must enter the change set against the loaded 12.
  state->hooks.pickProduct = [](Json) -> QCoro::Task<std::optional<Json>> { co_return Json(0); };
  await(state->chooseCycleService());
  EXPECT_EQ(state->changes()["produitcycle"], 0);
}

TEST_F(SettingsFormTest, LogoUploadLimitAndCancel) {
  QTemporaryDir dir;
  // Makes a file of an exact size filled with one letter; the tests on the limit need its length,
  // not a real picture. QFile closes when the lambda returns, so the content is on disk before the
  // form reads it. The lambda returns a path, so it uses EXPECT: ASSERT works only in functions
  // returning void.
  auto file = [&](const char* name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    return path;
  };
  // The two sides of the limit: a file of exactly kLogoLimit bytes is accepted, one byte more is
  // refused.
  const QString exact = file("exact.png", settings_form::kLogoLimit);
  const QString over = file("over.png", settings_form::kLogoLimit + 1);
  Json reply = operationReply();
  auto state = form("company", reply);
  // A change left unsaved on purpose. A logo upload reloads the section, and that reload must not
  // wipe what was typed.
  state->change("entreprise", "Typed");
  std::optional<QString> chosen;
  QString filter;
  // The hook reads chosen by reference, so one hook plays all the cases: empty for a cancelled
  // dialog, then the file too large, then the one that fits.
  state->hooks.chooseFile = [&](QString f) {
    filter = f;
    return chosen;
  };
  answer("settings_logo", Json{{"ok", true}});
  Json withLogo = reply;
  withLogo["image"] = "aGVsbG8=";
  // Registered after the first load, so the picture can reach the form only through the reload
  // that follows an upload.
  answer("settings_get", withLogo);

  // Cancelled: nothing sent.
  await(state->logo("company", false));
  EXPECT_EQ(filter.toStdString(), "Images|*.jpg;*.jpeg;*.png;*.webp");
  EXPECT_EQ(sent("settings_logo"), 0u);
  EXPECT_FALSE(state->busy());

  chosen = over;
  await(state->logo("company", false));
  EXPECT_EQ(state->error().value_or("").toStdString(), "2 Mo maximum par logo.");
  EXPECT_EQ(sent("settings_logo"), 0u);

  chosen = exact;
  const std::size_t getsBefore = sent("settings_get");
  await(state->logo("company", false));
  ASSERT_EQ(sent("settings_logo"), 1u);
  const Json body = service.requestsFor("settings_logo").at(0).json();
  EXPECT_EQ(body["kind"], "company");
  EXPECT_EQ(body["remove"], false);
  // Decoding the body gives back the full length, so the file at the limit is sent whole and not
  // cut.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(body["image"].get<std::string>())).size(),
            settings_form::kLogoLimit);
  EXPECT_EQ(sent("settings_get"), getsBefore + 1);
  EXPECT_EQ(state->reply()->value("image", ""), "aGVsbG8=");
  // What was typed stays.
  EXPECT_EQ(state->changes()["entreprise"], "Typed");
  EXPECT_EQ(host->said.back(), "Logo enregistré.");

  // Removal asks first; refusing sends nothing.
  host->answerConfirm(false);
  await(state->logo("company", true));
  EXPECT_EQ(sent("settings_logo"), 1u);
  host->answerConfirm(true);
  await(state->logo("company", true));
  const Json removal = service.requestsFor("settings_logo").at(1).json();
  EXPECT_EQ(removal["kind"], "company");
  EXPECT_EQ(removal["remove"], true);
  // A removal carries the kind and the remove flag alone, with no image key at all.
  EXPECT_FALSE(removal.contains("image"));
  EXPECT_EQ(host->said.back(), "Logo retiré.");
  // The first question of the test is about the removal, so none of the uploads before it asked
  // for a confirmation.
  EXPECT_EQ(host->asked.at(0).text.toStdString(), "Retirer ce logo ?");

  // The dialog's own failure shows its text.
  state->hooks.chooseFile = [](QString) -> std::optional<QString> {
    throw windows_stock_actions::FileDialogFailure(windows_stock_actions::kUnavailable);
  };
  await(state->logo("company", false));
  EXPECT_EQ(state->error().value_or("").toStdString(), windows_stock_actions::kUnavailable);
}

TEST_F(SettingsFormTest, WhatsappCardOpensTheServicePageAndWaitsForAPendingChange) {
  auto state = form("whatsapp", Json{{"revision", "w1"}, {"values", {{"language", "fr"}}}});
  std::vector<QUrl> opened;
  // Returning false plays a browser that could not be opened. The address is still recorded, so
  // the target and the error text are checked in one pass.
  state->hooks.openUrl = [&](QUrl url) {
    opened.push_back(url);
    return false;
  };
  state->change("language", "en");
  EXPECT_FALSE(state->cardEnabled());
  // Called although the card is disabled: the method refuses by itself while a change is pending
  // and does not count on the button being grey.
  state->openWhatsappSite();
  EXPECT_TRUE(opened.empty());
  // Back to the loaded language, so nothing is pending and the same call now goes through.
  state->change("language", "fr");
  state->openWhatsappSite();
  ASSERT_EQ(opened.size(), 1u);
  QUrl expected = WorkspaceApi::endpoint().resolved(QUrl("shop/parametre.php"));
  expected.setFragment("whatsapp");
  EXPECT_EQ(opened[0], expected);
  EXPECT_TRUE(opened[0].path().endsWith("/shop/parametre.php"));
  EXPECT_EQ(state->cardError().value_or("").toStdString(), "Impossible d’ouvrir le navigateur.");
  // The page is resolved against the endpoint: its last segment and its query are dropped, the
  // folder stays, and the fragment is added after the new path.
  EXPECT_EQ(settings_form::whatsappPage(QUrl("https://h.test/app/mobile_workspace.php?x=1")).toString().toStdString(),
            "https://h.test/app/shop/parametre.php#whatsapp");
}

TEST_F(SettingsFormTest, ALoadFailureOrAReplyWithoutValuesKeepsWhatWasThere) {
  auto state = form("operation", operationReply());
  state->change("monnaie", "USD");
  // An answer that arrives but whose "values" is text and not an object. It is treated like a
  // failed load: the connection message is shown, and the earlier reply and the pending USD stay.
  answer("settings_get", Json{{"values", "none"}});
  await(state->load());
  EXPECT_EQ(state->error().value_or("").toStdString(), settings_texts::kConnection);
  EXPECT_EQ(state->values()["monnaie"], "USD");

  // The same rule with nothing loaded before: a refusal leaves no reply at all, only an error, so
  // there is no empty form to mistake for real values.
  auto fresh = std::make_unique<SettingsFormState>(api, "modules", false, nullptr, host);
  answer("settings_get", Json{{"error", "Refusé"}}, 403);
  await(fresh->load());
  EXPECT_FALSE(fresh->reply());
  EXPECT_TRUE(fresh->error().has_value());
}

}  // namespace

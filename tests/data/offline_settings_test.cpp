// Offline settings, the sale preference hook and the patient drafts against
// the fake service and the real store.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/core/local_store.h"
#include "app/data/catalog_cache.h"
#include "app/data/clinic_cache.h"
#include "app/data/offline_settings.h"
#include "app/data/sale_preference.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/data/store_test_helpers.h"
#include "tests/support/await.h"

using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using testing::HasSubstr;
using namespace store_test;

namespace {

// Compared with HasSubstr, so the message may carry more text around it; the records seeded below
// end it with a full stop.
const char* const kOfflineText = "Connexion Internet indisponible";

// Tests seed a section's record or let a save create it, then check both the requests sent and
// what stays in the store. A record is a JSON object that can hold snapshot (the last online
// copy), patch (edits not yet sent), error with error_code, and the times queued_at, attempted_at
// and synced_at.
class OfflineSettingsTest : public cache_test::GatewayTest {
 protected:
  // Reads through the production code, which gives an empty object when the section has no record.
  Json record(const std::string& section) { return await(OfflineSettings::read(api, section)); }
  // Writes the raw text straight to the store, so seeding a record does not go through
  // OfflineSettings::write and its effects on the catalogue and the hook.
  void store(const std::string& section, const Json& value) {
    await(local_store::write(OfflineSettings::key(api, section), value.dump()));
  }
  // settings_get answers the online values of each section.
  void online(std::map<std::string, Json> sections) {
    // The map is captured by copy because the handler runs after online() has returned and its
    // parameter is gone.
    service.handle("settings_get", [sections](const RecordedRequest& request) {
      const std::string section = request.json().value("section", "");
      auto found = sections.find(section);
      // A section the test did not list gets a 422, so a stray read shows up as an error instead
      // of as empty values.
      return found == sections.end() ? FakeReply::json(Json{{"error", "Section inconnue"}}, 422)
                                     : FakeReply::json(found->second);
    });
  }
  // Needed because settings_get serves all sections, so the total number of requests would not
  // show which one was read.
  std::size_t getsOf(const std::string& section) {
    std::size_t count = 0;
    for (const Json& body : bodies(service, "settings_get")) count += body.value("section", "") == section;
    return count;
  }
};

// A value that looks secret must not reach the disk, so the save skips the offline path: it goes
// out at once with all its values, under the revision the form was loaded with, and no record is
// created. The names vary in case and in where the telling word sits.
TEST_F(OfflineSettingsTest, SecretLikeValuesSendTheWholeSaveAndStoreNothing) {
  answer("settings_save", FakeReply::json(Json{{"revision", "r2"}, {"values", {{"city", "Lyon"}}}}));
  const struct {
    const char* field;
    // Becomes data["fields"]. The last row alone fills it: smtp_code has none of the telling words
    // of the other names and is recognised by its declared type, password.
    Json fields;
  } cases[] = {
      {"token", Json::object()},
      {"Password", Json::object()},
      {"API_TOKEN", Json::object()},
      {"apiKey", Json::object()},
      {"smtp_login_secret", Json::object()},
      {"smtp_code", Json{{"smtp_code", {{"type", "password"}}}}},
  };
  for (const auto& c : cases) {
    // Without this the count of exactly one settings_save would fail from the second case on.
    service.clearRequests();
    const Json data = {{"fields", c.fields}, {"revision", "r1"}, {"values", {{"city", "Paris"}}}};
    const Json values = {{"city", "Lyon"}, {c.field, "s3cret"}};
    Json reply = await(OfflineSettings::save(api, "company", data, values));
    EXPECT_EQ(reply.value("revision", ""), "r2") << c.field;
    const std::vector<Json> sent = bodies(service, "settings_save");
    ASSERT_EQ(sent.size(), 1u) << c.field;
    EXPECT_EQ(sent[0]["section"], "company");
    EXPECT_EQ(sent[0]["revision"], "r1");
    // The ordinary city edit travels with the secret; it is not split off and queued.
    EXPECT_EQ(sent[0]["values"], values) << c.field;
    // No online copy is fetched first, which is why the revision sent is the form's own r1.
    EXPECT_TRUE(service.requestsFor("settings_get").empty()) << c.field;
    EXPECT_EQ(record("company"), Json::object()) << c.field;
  }
  EXPECT_FALSE(OfflineSettings::secretLike("city", Json::object()));
}

// The view is the snapshot's values overlaid with the patch. The first save turns a=1, b=x into
// a=2, b=x; the second adds b=z to the same patch. The snapshot must stay the one the first edit
// was made on, since a later sync compares the online values with it to detect changes made
// elsewhere.
TEST_F(OfflineSettingsTest, OfflineSavesMergeIntoOnePatchOnTheFirstSnapshot) {
  // Failing the read is enough to simulate being offline: an ordinary save fetches the online copy
  // before sending, so settings_save is never reached.
  answer("settings_get", FakeReply::hangUpNow());
  const Json first = {{"fields", Json::object()}, {"revision", "r1"}, {"values", {{"a", 1}, {"b", "x"}}}};
  Json view = await(OfflineSettings::save(api, "print", first, Json{{"a", 2}}));
  EXPECT_EQ(view["values"], (Json{{"a", 2}, {"b", "x"}}));
  EXPECT_EQ(view["pending_settings"], true);
  EXPECT_THAT(view.value("sync_error", ""), HasSubstr(kOfflineText));
  const std::string queuedAt = record("print").value("queued_at", "");
  EXPECT_FALSE(queuedAt.empty());

  // A different revision and different values, so that replacing the first snapshot by mistake
  // would show in the stored record.
  const Json second = {{"fields", Json::object()}, {"revision", "r9"}, {"values", {{"a", 5}, {"b", "y"}}}};
  view = await(OfflineSettings::save(api, "print", second, Json{{"b", "z"}}));
  EXPECT_EQ(view["values"], (Json{{"a", 2}, {"b", "z"}}));
  const Json stored = record("print");
  EXPECT_EQ(stored["snapshot"], first);
  EXPECT_EQ(stored["patch"], (Json{{"a", 2}, {"b", "z"}}));
  // The time of the first unsent edit is kept; later merges do not move it.
  EXPECT_EQ(stored["queued_at"], queuedAt);
  // Code 0 stands for no answer from the service. Such a section is retried by the next sync,
  // unlike one stored with 403 or 409.
  EXPECT_EQ(stored["error_code"], 0);
  EXPECT_TRUE(stored.contains("attempted_at"));
  EXPECT_TRUE(service.requestsFor("settings_save").empty());
}

// Form controls and the service may express one setting as a boolean, a number or text. So 1, "1"
// and true match, as do 0, "0" and false, and null matches empty text. But 2 is not true, 0 is not
// empty text, and letter case counts.
TEST_F(OfflineSettingsTest, LooseEquality) {
  const struct {
    Json a, b;
    bool same;
  } cases[] = {
      {1, true, true},  {"1", true, true},    {0, false, true},         {"0", false, true},
      {1.0, "1", true}, {"true", true, true}, {"Paris", "Paris", true}, {Json(), "", true},
      {2, true, false}, {0, "", false},       {"1", false, false},      {"Paris", "paris", false},
  };
  for (const auto& c : cases) EXPECT_EQ(OfflineSettings::same(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Each patched value is compared loosely with the online one before sending. Here vat true equals
// 1 and name is unchanged, so both are dropped; usd "1" differs from 0 and is the one value sent.
TEST_F(OfflineSettingsTest, FlushSendsOnlyWhatDiffersOnline) {
  store("operation", Json{{"snapshot", {{"revision", "r1"}, {"values", {{"vat", 0}, {"usd", 0}, {"name", "A"}}}}},
                          {"patch", {{"vat", true}, {"usd", "1"}, {"name", "A"}}},
                          {"error", "Connexion Internet indisponible."},
                          {"error_code", 0}});
  online({{"operation", Json{{"revision", "r2"}, {"values", {{"vat", 1}, {"usd", 0}, {"name", "A"}}}}}});
  // The service's reply to the save becomes the new snapshot as a whole, including revision r3 for
  // the next save.
  const Json saved = {{"revision", "r3"}, {"values", {{"vat", 1}, {"usd", 1}, {"name", "A"}}}};
  answer("settings_save", FakeReply::json(saved));
  await(OfflineSettings::sync(api));
  const std::vector<Json> sent = bodies(service, "settings_save");
  ASSERT_EQ(sent.size(), 1u);
  // The revision is the r2 just read online, not the stored r1, and the value keeps its patched
  // form "1". The id is not part of the stored record; it is added on the way out.
  EXPECT_EQ(sent[0], (Json{{"section", "operation"}, {"revision", "r2"}, {"values", {{"usd", "1"}}}, {"id", "12"}}));
  Json stored = record("operation");
  EXPECT_EQ(stored["snapshot"], saved);
  EXPECT_FALSE(stored.contains("patch"));
  EXPECT_FALSE(stored.contains("error"));
  EXPECT_TRUE(stored.contains("synced_at"));

  // Everything already equal online: nothing is sent and the patch goes.
  service.clearRequests();
  // Both values differ from the snapshot in type alone: "1" and true are each loosely equal to 1.
  stored["patch"] = Json{{"vat", "1"}, {"usd", true}};
  store("operation", stored);
  online({{"operation", saved}});
  await(OfflineSettings::sync(api));
  EXPECT_TRUE(service.requestsFor("settings_save").empty());
  EXPECT_FALSE(record("operation").contains("patch"));
  EXPECT_EQ(record("operation")["snapshot"], saved);
}

// A field conflicts when its online value has moved away from the snapshot and also differs from
// the patch. City went from Paris to Nice against Lyon, phone from 1 to 3 against 2. Name is still
// A online, so B alone could be sent, yet the whole section is held so the entry stays in one
// piece.
TEST_F(OfflineSettingsTest, AnOnlineChangeHoldsTheSectionWhileOthersAreRetried) {
  store("company", Json{{"snapshot", {{"values", {{"city", "Paris"}, {"phone", "1"}, {"name", "A"}}}}},
                        {"patch", {{"city", "Lyon"}, {"phone", "2"}, {"name", "B"}}}});
  // Online width is still the snapshot's 58, so 80 can be sent. It shows that a conflict in one
  // section does not end the pass.
  store("print", Json{{"snapshot", {{"values", {{"width", 58}}}}},
                      {"patch", {{"width", 80}}},
                      {"error", "Connexion Internet indisponible."},
                      {"error_code", 0}});
  online({{"company", Json{{"values", {{"city", "Nice"}, {"phone", "3"}, {"name", "A"}}}}},
          {"print", Json{{"revision", "p1"}, {"values", {{"width", 58}}}}}});
  answer("settings_save", FakeReply::json(Json{{"values", {{"width", 80}}}}));
  await(OfflineSettings::sync(api));
  Json company = record("company");
  // No reply in this test carries 409: the code comes from the local comparison and marks the
  // section as held.
  EXPECT_EQ(company["error_code"], 409);
  EXPECT_EQ(company["error"],
            "Modification en ligne détectée (city, phone). Votre saisie est conservée. Rechargez les valeurs en "
            "ligne ou contactez votre administrateur.");
  EXPECT_EQ(company["patch"], (Json{{"city", "Lyon"}, {"phone", "2"}, {"name", "B"}}));
  EXPECT_FALSE(record("print").contains("patch"));

  // The next pass leaves the held section alone.
  service.clearRequests();
  await(OfflineSettings::sync(api));
  EXPECT_EQ(getsOf("company"), 0u);
  // The form's view shows the kept patch and the reason.
  Json view = OfflineSettings::view(company);
  EXPECT_EQ(view["values"]["city"], "Lyon");
  EXPECT_EQ(view["pending_settings"], true);
  EXPECT_THAT(view.value("sync_error", ""), HasSubstr("Modification en ligne détectée"));
}

// The refusal is stored even though the section had no record before, and the caller also receives
// it as a failure. A later save then fails with the same status and message before any
// settings_save goes out.
TEST_F(OfflineSettingsTest, ARefusalOnLoadIsKeptUntilADiscard) {
  answer("settings_get", FakeReply::json(Json{{"error", "Réglages réservés."}}, 403));
  ApiFailure refused = failureOf(OfflineSettings::load(api, "modules"));
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(record("modules")["error_code"], 403);

  const Json data = {{"values", {{"stock", true}}}};
  ApiFailure save = failureOf(OfflineSettings::save(api, "modules", data, Json{{"stock", false}}));
  EXPECT_EQ(save.status, 403);
  EXPECT_THAT(save.message, HasSubstr("Réglages réservés."));
  EXPECT_TRUE(service.requestsFor("settings_save").empty());

  // A discard takes the online copy afresh, and the section works again.
  answer("settings_get", FakeReply::json(Json{{"revision", "m2"}, {"values", {{"stock", true}}}}));
  // The new reply has to be in place first, because discard itself downloads: the record already
  // holds m2 before the next load.
  await(OfflineSettings::discard(api, "modules"));
  // The record is replaced, not merged, so the old error and its code disappear with it.
  EXPECT_EQ(record("modules"), (Json{{"snapshot", {{"revision", "m2"}, {"values", {{"stock", true}}}}}}));
  Json loaded = await(OfflineSettings::load(api, "modules"));
  EXPECT_EQ(loaded["revision"], "m2");
  EXPECT_FALSE(record("modules").contains("error_code"));
}

// Being offline is an error for the caller only when there is no snapshot to show. Otherwise load
// answers the stored values, flagged with offline_settings.
TEST_F(OfflineSettingsTest, AnUnreachableServiceAnswersTheStoredView) {
  answer("settings_get", FakeReply::hangUpNow());
  EXPECT_EQ(failureOf(OfflineSettings::load(api, "whatsapp")).status, 0);  // nothing stored

  store("whatsapp", Json{{"snapshot", {{"revision", "w1"}, {"values", {{"phone", "509"}}}}}});
  Json view = await(OfflineSettings::load(api, "whatsapp"));
  EXPECT_EQ(view["offline_settings"], true);
  EXPECT_EQ(view["values"]["phone"], "509");
  // Pending reflects an unsent patch, and this record has none.
  EXPECT_EQ(view["pending_settings"], false);
}

// Two fields of the operation section are mirrored into the catalogue's settings, formeventemarket
// as market_sale_enabled and formeventeimage as image_sale_enabled.
TEST_F(OfflineSettingsTest, WritingTheOperationSectionKeepsTheCataloguesSaleSwitches) {
  await(CatalogCache::write(api, Json{{"products", Json::array()}, {"settings", {{"currency", "HTG"}}}}));
  // Reads the store again on each call, so every check sees the latest write. The dereference
  // relies on the catalogue written just above.
  auto settings = [&] { return (*await(CatalogCache::read(api)))["settings"]; };

  // The patch wins over the snapshot, so 0 overlaid with true gives true, and "1" is turned into a
  // real boolean. The currency must survive the merge.
  Json operation = {{"snapshot", {{"values", {{"formeventemarket", 0}, {"formeventeimage", "1"}}}}},
                    {"patch", {{"formeventemarket", true}}}};
  await(OfflineSettings::write(api, "operation", operation));
  EXPECT_EQ(settings(), (Json{{"currency", "HTG"}, {"market_sale_enabled", true}, {"image_sale_enabled", true}}));

  // A refused section and other sections change nothing.
  Json refused = operation;
  // Would switch both off if it were applied, so a value still true proves the write was ignored.
  refused["patch"] = Json{{"formeventemarket", false}, {"formeventeimage", 0}};
  refused["error_code"] = 403;
  await(OfflineSettings::write(api, "operation", refused));
  // With the refusal removed, the section name is the one remaining reason for the print write to
  // be ignored.
  refused.erase("error_code");
  await(OfflineSettings::write(api, "print", refused));
  EXPECT_EQ(settings()["market_sale_enabled"], true);

  // The sale screens' own hook runs after the record is stored.
  sale_preference::SettingsWritten saved = sale_preference::settingsWritten();
  std::vector<std::string> seen;
  // Reading the record back from inside the hook proves the order: the patch is visible only if it
  // was stored first. The arguments are taken by value because the coroutine still uses them after
  // it may have suspended.
  sale_preference::settingsWritten() = [&](BusinessApi hookApi, std::string section, Json) -> QCoro::Task<void> {
    Json stored = co_await OfflineSettings::read(hookApi, section);
    seen.push_back(section + ":" + stored["patch"].dump());
  };
  await(OfflineSettings::write(api, "print", Json{{"patch", {{"w", 1}}}}));
  sale_preference::settingsWritten() = saved;
  EXPECT_EQ(seen, (std::vector<std::string>{R"(print:{"w":1})"}));
}

// ---- patient drafts ---------------------------------------------------------

class ClinicCacheTest : public cache_test::GatewayTest {
 protected:
  // The type is what lets syncPending send drafts; with a shop company it sends nothing.
  static Company clinic() {
    Company c = company();
    c.type = BusinessType::Clinic;
    return c;
  }
  BusinessApi clinicApi{session, clinic()};
  // Builds a new object on each call, so no test leans on state kept in one instance.
  ClinicCache patient(std::int64_t id) { return ClinicCache(clinicApi, id); }
  static Json snapshot() { return Json{{"revision", "c1"}, {"teeth", {{"11", "carie"}}}}; }
};

// A draft is the form's changes plus the patient id, the snapshot's revision and a generated
// request key. A second save is refused while one is pending, so an unsent draft is never
// overwritten.
TEST_F(ClinicCacheTest, OneDraftAtATimeUntilADiscard) {
  Json draft = await(patient(5).save(snapshot(), Json{{"note", "détartrage"}}));
  EXPECT_EQ(draft["note"], "détartrage");
  EXPECT_EQ(draft["patient_id"], 5);
  EXPECT_EQ(draft["revision"], "c1");
  // Searching backwards from position 0 can match at the start alone, so a result of 0 means the
  // key begins with the prefix.
  EXPECT_EQ(draft.value("request_key", "").rfind("clinic:", 0), 0u);

  ApiFailure second = failureOf(patient(5).save(snapshot(), Json{{"note", "autre"}}));
  EXPECT_EQ(second.message, "Synchronisez ou retirez le brouillon précédent avant une autre modification.");
  // Status 0, because the refusal is made locally without asking the service.
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(await(patient(5).read())["pending"], draft);

  await(patient(5).discard());
  EXPECT_FALSE(await(patient(5).read()).contains("pending"));
  await(patient(5).save(snapshot(), Json{{"note", "autre"}}));
  await(patient(9).save(snapshot(), Json{{"note", "x"}}));
  // Patient 5 was saved twice but is listed once.
  EXPECT_EQ(await(ClinicCache::registered(clinicApi)), (std::vector<std::int64_t>{5, 9}));
  EXPECT_TRUE(service.requests().empty());
}

// The draft goes first so that the copy downloaded afterwards can already include it.
TEST_F(ClinicCacheTest, LoadSendsTheDraftThenDownloads) {
  Json draft = await(patient(5).save(snapshot(), Json{{"note", "n"}}));
  answer("clinic_save", FakeReply::json(Json{{"ok", true}}));
  answer("clinic_get", FakeReply::json(Json{{"revision", "c2"}}));
  Json record = await(patient(5).load());
  EXPECT_EQ(actions(service), (std::vector<std::string>{"clinic_save", "clinic_get"}));
  Json sent = bodies(service, "clinic_save")[0];
  // Added when the request is sent and absent from the stored draft, so it must go before the
  // comparison.
  sent.erase("id");
  EXPECT_EQ(sent, draft);
  EXPECT_EQ(bodies(service, "clinic_get")[0]["patient_id"], 5);
  EXPECT_EQ(record["snapshot"], (Json{{"revision", "c2"}}));
  EXPECT_FALSE(record.contains("pending"));
  EXPECT_TRUE(record.contains("synced_at"));
  EXPECT_EQ(await(patient(5).read()), record);
}

// A 401 or 403 means the account may no longer see the patient, so the downloaded copy is removed.
// The draft is the user's own unsent work and stays, with the reason beside it.
TEST_F(ClinicCacheTest, ARefusalClearsTheCopyButKeepsTheUnsentDraft) {
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    service.clearRequests();
    // The previous round's refusal removed the snapshot, so it is put back each time.
    await(patient(5).write(Json{{"snapshot", snapshot()}}));
    Json draft = await(patient(5).save(snapshot(), Json{{"note", "n"}}));
    answer("clinic_save", FakeReply::json(Json{{"error", "Dossier refusé."}}, status));
    ApiFailure failure = failureOf(patient(5).load());
    EXPECT_EQ(failure.status, status);
    Json record = await(patient(5).read());
    EXPECT_FALSE(record.contains("snapshot"));
    EXPECT_EQ(record["pending"], draft);
    EXPECT_EQ(record["error_code"], status);
    EXPECT_THAT(record.value("error", ""), HasSubstr("Dossier refusé."));

    // Held: the background pass leaves it for the patient page.
    service.clearRequests();
    await(ClinicCache::syncPending(clinicApi));
    EXPECT_TRUE(service.requests().empty());
    // Frees the single draft slot; otherwise the save in the second round would be refused.
    await(patient(5).discard());
  }

  // Without a draft the refused record is emptied.
  await(patient(6).write(Json{{"snapshot", snapshot()}}));
  answer("clinic_get", FakeReply::json(Json{{"error", "Non."}}, 403));
  EXPECT_EQ(failureOf(patient(6).load()).status, 403);
  EXPECT_EQ(await(patient(6).read()), Json::object());
}

// Unlike a refusal, a lost connection or a 500 says nothing about access, so load returns the
// stored record with the error noted on it instead of failing.
TEST_F(ClinicCacheTest, WithoutAnAnswerTheStoredCopyAndTheDraftStay) {
  answer("clinic_get", FakeReply::hangUpNow());
  EXPECT_EQ(failureOf(patient(5).load()).status, 0);  // nothing stored yet

  // Saving a draft also stores the snapshot passed with it, which gives the next load something to
  // return.
  await(patient(5).save(snapshot(), Json{{"note", "n"}}));
  answer("clinic_save", FakeReply::hangUpNow());
  Json record = await(patient(5).load());
  EXPECT_EQ(record["offline"], true);
  EXPECT_EQ(record["error"], "Hors ligne · dossier enregistré");
  EXPECT_EQ(record["error_code"], 0);
  EXPECT_EQ(record["snapshot"], snapshot());
  EXPECT_TRUE(record["pending"].is_object());

  answer("clinic_save", FakeReply::json(Json{{"error", "Serveur occupé"}}, 500));
  record = await(patient(5).load());
  EXPECT_EQ(record["error_code"], 500);
  EXPECT_THAT(record.value("error", ""), HasSubstr("Serveur occupé"));
}

TEST_F(ClinicCacheTest, TheBackgroundPassSendsClinicDraftsAndStopsWhenOffline) {
  await(patient(5).save(snapshot(), Json{{"note", "a"}}));
  // Known to the store but with nothing to send; the count of two further down shows it is
  // skipped.
  await(patient(7).write(Json{{"snapshot", snapshot()}}));  // no draft
  await(patient(9).save(snapshot(), Json{{"note", "b"}}));

  // A shop company sends nothing.
  await(ClinicCache::syncPending(api));
  EXPECT_TRUE(service.requests().empty());

  // Unreachable: the pass ends after the first patient.
  answer("clinic_save", FakeReply::hangUpNow());
  await(ClinicCache::syncPending(clinicApi));
  // (The network layer may send a request again once on a closed connection.)
  ASSERT_FALSE(bodies(service, "clinic_save").empty());
  // Checks the content and not the count, since one send may appear twice. A note "b" would mean
  // the pass had gone on to patient 9.
  for (const Json& body : bodies(service, "clinic_save")) EXPECT_EQ(body["note"], "a");

  service.clearRequests();
  answer("clinic_save", FakeReply::json(Json{{"ok", true}}));
  answer("clinic_get", FakeReply::json(Json{{"revision", "c2"}}));
  // A connection failure does not hold a draft, so patient 5 is tried again, and still before
  // patient 9.
  await(ClinicCache::syncPending(clinicApi));
  std::vector<Json> sent = bodies(service, "clinic_save");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["note"], "a");
  EXPECT_EQ(sent[1]["note"], "b");
  EXPECT_FALSE(await(patient(5).read()).contains("pending"));
  EXPECT_FALSE(await(patient(9).read()).contains("pending"));
}

// Without an identity, writing fails with a message for the user, whereas listing the registered
// patients just gives an empty list.
TEST_F(ClinicCacheTest, SignedOutNothingIsKept) {
  session->setIdentity("");
  EXPECT_EQ(failureOf(patient(5).write(Json::object())).message, "Reconnectez-vous avant de conserver un dossier.");
  EXPECT_TRUE(await(ClinicCache::registered(clinicApi)).empty());
}

}  // namespace

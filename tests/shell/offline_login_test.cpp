// The offline-login record: identity and key, remember, the offline sign-in
// and its lockout, company profiles, all through the real encrypted store.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QCryptographicHash>

#include "app/core/local_store.h"
#include "app/data/api.h"
#include "app/data/api_failure.h"
#include "app/shell/windows_offline_login.h"
#include "app/shell/windows_pin_guard.h"
#include "tests/shell/shell_fixture.h"
#include "tests/support/await.h"

using namespace shell_test;
using test_support::await;

namespace {

// Drives the offline sign-in record through its whole life: remember creates or renews it from an
// online reply, saveProfile and revokeCompany change its profiles, and login checks a password
// against it and updates the failure counters. Tests look at the stored record after each step, so
// they check what was really saved as well as what was returned. Most of them must call remember
// first, because the other steps need an existing record.
class OfflineLoginTest : public ShellFixture {
 protected:
  std::string account = WindowsOfflineLogin::identity("ana@example.com");

  // Lists companies 7 and 9; the profile tests rely on these ids and on 9 being the second
  // element.
  Json signInReply() const {
    return Json{{"email", "ana@example.com"}, {"companies", Json::array({companyJson("7", "Boutique"),
                                                                          companyJson("9", "Clinique", "clinique")})}};
  }
  // Dereferences the result unchecked, so a record must exist for the account. It also throws when
  // the record has a wrong version or account, because read refuses those.
  Json stored() { return *await(WindowsOfflineLogin::read(account)); }
  // Reads, changes and writes back the whole record, which lets a test store states that remember
  // would not produce. The record must still be readable when this is called.
  void rewrite(const std::function<void(Json&)>& change) {
    Json record = stored();
    change(record);
    await(WindowsOfflineLogin::write(account, record));
  }
  // The failure of an offline sign-in (status, message); 0 and "" when it succeeded.
  std::pair<std::int64_t, std::string> attempt(const std::string& password) {
    try {
      // The returned session is dropped, but the effect on the stored attempts and blocked_until
      // stays, and the tests check it afterwards.
      await(WindowsOfflineLogin::login("ana@example.com", password));
      return {0, ""};
    } catch (const ApiFailure& failure) {
      return {failure.status, failure.message};
    }
  }
};

TEST_F(OfflineLoginTest, IdentityAndKeyIgnoreCaseAndBlanks) {
  const std::string a = WindowsOfflineLogin::identity("  Ana@Example.COM \t");
  EXPECT_EQ(a, WorkspaceApi::origin() + "|ana@example.com");
  EXPECT_EQ(a, account);
  const std::string key = WindowsOfflineLogin::key(a);
  // The key holds a digest of the full identity, origin included, so the same email under another
  // origin gets a different key.
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(a), QCryptographicHash::Sha256);
  EXPECT_EQ(key, "windows-offline-login-v1:" + digest.toHex().toStdString());
}

TEST_F(OfflineLoginTest, RememberWritesTheRecordWithoutThePassword) {
  await(WindowsOfflineLogin::remember(" ANA@example.com ", "secret-password", signInReply()));
  Json record = stored();
  std::vector<std::string> members;
  for (auto& [name, value] : record.items()) members.push_back(name);
  // The names are collected in iteration order, so this comparison fixes the order of the stored
  // members as well as their set.
  EXPECT_EQ(members, (std::vector<std::string>{"version", "account", "email", "salt", "hash", "iterations",
                                               "companies", "profiles", "attempts", "blocked_until"}));
  EXPECT_EQ(record["version"], 1);
  EXPECT_EQ(record["account"], account);
  EXPECT_EQ(record["email"], "ana@example.com");
  const std::string salt = record["salt"];
  // 44 characters ending in one '=' is the base64 length of 32 bytes: ten groups of three bytes
  // give 40 characters, and the last two bytes give three more plus the padding.
  EXPECT_EQ(salt.size(), 44u);
  EXPECT_EQ(salt.back(), '=');
  EXPECT_EQ(salt.find_first_of("+/"), std::string::npos);
  // Deriving again from the stored salt and 1000 iterations must give the stored hash, since login
  // has only these stored values to compare a password with.
  EXPECT_EQ(record["hash"], windows_pin_guard::deriveWindowsPinNow("secret-password", salt, 1000));
  EXPECT_EQ(record["iterations"], 1000);
  EXPECT_EQ(record["companies"], signInReply()["companies"]);
  EXPECT_EQ(record["profiles"], Json::object());
  EXPECT_EQ(record["attempts"], 0);
  EXPECT_EQ(record["blocked_until"], 0);
  EXPECT_EQ(record.dump().find("secret-password"), std::string::npos);

  // A second sign-in renews the salt.
  await(WindowsOfflineLogin::remember("ana@example.com", "secret-password", signInReply()));
  EXPECT_NE(stored()["salt"], salt);
}

TEST_F(OfflineLoginTest, RememberKeepsOnlyProfilesOfListedCompanies) {
  await(WindowsOfflineLogin::remember("ana@example.com", "pw", signInReply()));
  await(WindowsOfflineLogin::saveProfile(account, opened("7", true)));
  await(WindowsOfflineLogin::saveProfile(account, opened("9", true)));
  Json reply = signInReply();
  // Removes the second company, id 9, from the new reply. The next remember must carry over
  // profile 7 from the existing record and drop profile 9.
  reply["companies"].erase(1);
  await(WindowsOfflineLogin::remember("ana@example.com", "pw", reply));
  Json profiles = stored()["profiles"];
  EXPECT_TRUE(profiles.contains("7"));
  EXPECT_FALSE(profiles.contains("9"));
}

TEST_F(OfflineLoginTest, SaveProfileStoresOnlyAllowedCompanies) {
  await(WindowsOfflineLogin::remember("ana@example.com", "pw", signInReply()));
  await(WindowsOfflineLogin::saveProfile(account, opened("7", true)));
  EXPECT_EQ(stored()["profiles"]["7"], opened("7", true));

  Json missing = opened("7", true);
  missing.erase("offline_access");
  Json notMap = opened("7", true);
  notMap["offline_access"] = true;
  // Three replies that do not grant access: a refusal, no offline_access member, and a bare true
  // where an object is expected. Saving any of them must remove the profile already stored, not
  // merely skip the write.
  for (const Json& reply : {opened("7", false), missing, notMap}) {
    // Puts a valid profile back on each pass; without it, later passes would find no profile and
    // succeed without testing the removal.
    await(WindowsOfflineLogin::saveProfile(account, opened("7", true)));
    await(WindowsOfflineLogin::saveProfile(account, reply));
    EXPECT_FALSE(stored()["profiles"].contains("7")) << reply.dump();
  }
  await(WindowsOfflineLogin::saveProfile(account, opened("7", true)));
  await(WindowsOfflineLogin::revokeCompany(account, "7"));
  EXPECT_FALSE(stored()["profiles"].contains("7"));

  // Without a record nothing is written.
  const std::string other = WindowsOfflineLogin::identity("bob@example.com");
  await(WindowsOfflineLogin::saveProfile(other, opened("7", true)));
  EXPECT_FALSE(await(WindowsOfflineLogin::read(other)).has_value());
}

TEST_F(OfflineLoginTest, SessionListsCompaniesWithAProfile) {
  // One id is a number and the other a string, while profiles are keyed by strings. Company 12
  // must match the key "12", and company 13 has no profile and is left out of the list.
  Json record = {{"companies", Json::array({Json{{"id", 12}, {"name", "A"}}, Json{{"id", "13"}, {"name", "B"}}})},
                 {"profiles", Json{{"12", opened("12", true)}}}};
  WindowsOfflineSession session(account, record);
  ASSERT_EQ(session.companies().size(), 1u);
  EXPECT_EQ(session.companies()[0]["name"], "A");
  EXPECT_EQ(session.profile("12"), opened("12", true));
  try {
    // Company 13 is in the record, but being listed is not enough: asking for a profile that was
    // not saved fails with 403.
    session.profile("13");
    FAIL();
  } catch (const ApiFailure& failure) {
    EXPECT_EQ(failure.status, 403);
    EXPECT_EQ(failure.message, "Ouvrez cette entreprise avec Internet pour préparer son accès local.");
  }
  record["profiles"] = Json::object();
  EXPECT_TRUE(WindowsOfflineSession(account, record).companies().empty());
}

TEST_F(OfflineLoginTest, SignInWithoutRecordOrWithWrongPassword) {
  EXPECT_EQ(attempt("pw"),
            std::make_pair(std::int64_t{403}, std::string("Connectez-vous une première fois avec Internet sur ce PC, "
                                                          "puis ouvrez votre entreprise pour préparer son accès local.")));
  await(WindowsOfflineLogin::remember("ana@example.com", "right-one", signInReply()));
  EXPECT_EQ(attempt("wrong"), std::make_pair(std::int64_t{403}, std::string("Identifiants locaux incorrects.")));
  EXPECT_EQ(stored()["attempts"], 1);
  // The email differs in case and blanks from the remembered one and still finds the same record.
  // The success also sets the counter back from 1 to 0.
  WindowsOfflineSession session = await(WindowsOfflineLogin::login(" Ana@Example.com ", "right-one"));
  EXPECT_EQ(session.identity(), account);
  EXPECT_EQ(stored()["attempts"], 0);
}

TEST_F(OfflineLoginTest, FiveWrongPasswordsBlockForFiveMinutes) {
  app_clock::set(std::int64_t{1'700'000'000'000'000});
  // The clock is set in microseconds while blocked_until is in milliseconds, so this is the same
  // instant divided by 1000.
  const std::int64_t now = 1'700'000'000'000;
  await(WindowsOfflineLogin::remember("ana@example.com", "right-one", signInReply()));
  // Four failures only raise the counter. The fifth still answers 403 but also sets the block to
  // now + 300000, five minutes later; 429 appears only from the next attempt.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(attempt("wrong").first, 403);
  EXPECT_EQ(stored()["blocked_until"], 0);
  EXPECT_EQ(attempt("wrong").first, 403);
  EXPECT_EQ(stored()["attempts"], 5);
  EXPECT_EQ(stored()["blocked_until"], now + 300000);

  // Kept to show at the end that an offline sign-in leaves the salt unchanged, unlike remember,
  // which renews it.
  const std::string saltBefore = stored()["salt"];
  // Even the right password is refused during the block, so the time check comes before any
  // success can reset the counter.
  EXPECT_EQ(attempt("right-one"),
            std::make_pair(std::int64_t{429}, std::string("Trop de tentatives locales. Réessayez dans quelques minutes.")));
  EXPECT_EQ(stored()["attempts"], 5);  // nothing written while blocked

  // The block's own millisecond no longer blocks; a wrong password blocks again.
  app_clock::advance(std::chrono::milliseconds(300000));
  // The clock now equals blocked_until, so the password is checked again. The counter was not
  // reset when the block ended: this sixth failure blocks at once, until now + 300000 + 300000.
  EXPECT_EQ(attempt("wrong").first, 403);
  EXPECT_EQ(stored()["attempts"], 6);
  EXPECT_EQ(stored()["blocked_until"], now + 600000);
  app_clock::advance(std::chrono::milliseconds(300000));
  EXPECT_EQ(attempt("right-one").first, 0);
  EXPECT_EQ(stored()["attempts"], 0);
  EXPECT_EQ(stored()["blocked_until"], 0);
  EXPECT_EQ(stored()["salt"], saltBefore);
}

// Such a record refuses the offline sign-in and profile changes, but the next
// online sign-in (remember) replaces it instead of failing for good.
TEST_F(OfflineLoginTest, RecordOfAnotherVersionOrAccountIsRefusedUntilRememberReplacesIt) {
  for (auto change : std::vector<std::function<void(Json&)>>{[](Json& r) { r["version"] = 2; },
                                                             [](Json& r) { r["account"] = "https://x|ana@example.com"; }}) {
    await(WindowsOfflineLogin::remember("ana@example.com", "pw", signInReply()));
    await(WindowsOfflineLogin::saveProfile(account, opened("7", true)));
    // Has to come after saveProfile, which would refuse the record once its version or account is
    // changed.
    rewrite(change);
    // Generic because the tasks passed in have different result types. Each task is created before
    // the try block is entered, so the failure has to surface from await and not from the call
    // that makes the task.
    auto expectInvalid = [](auto task) {
      try {
        await(std::move(task));
        ADD_FAILURE() << "no failure";
      } catch (const ApiFailure& failure) {
        EXPECT_EQ(failure.status, 403);
        EXPECT_EQ(failure.message, "Accès local invalide. Reconnectez-vous en ligne.");
      }
    };
    expectInvalid(WindowsOfflineLogin::login("ana@example.com", "pw"));
    expectInvalid(WindowsOfflineLogin::saveProfile(account, opened("7", true)));
    expectInvalid(WindowsOfflineLogin::read(account));
    // Unlike read, readUsable reports the same record as absent instead of failing, which fits a
    // caller that is about to replace it.
    EXPECT_FALSE(await(WindowsOfflineLogin::readUsable(account)).has_value());

    await(WindowsOfflineLogin::remember("ana@example.com", "new-pw", signInReply()));
    Json record = stored();
    EXPECT_EQ(record["version"], 1);
    EXPECT_EQ(record["account"], account);
    EXPECT_EQ(record["profiles"], Json::object());  // nothing is taken from the unusable record
    EXPECT_EQ(attempt("new-pw").first, 0);
    await(WindowsOfflineLogin::revoke(account));
  }
}

TEST_F(OfflineLoginTest, RealIterationCountRoundTrip) {
  // Must run before remember, which stores the count in the record. Login then has to derive with
  // that same count, or the right password would not match.
  WindowsOfflineLogin::setIterations(WindowsOfflineLogin::kIterations);
  await(WindowsOfflineLogin::remember("ana@example.com", "long enough", signInReply()));
  EXPECT_EQ(stored()["iterations"], 600000);
  EXPECT_EQ(await(WindowsOfflineLogin::login("ana@example.com", "long enough")).identity(), account);
}

}  // namespace

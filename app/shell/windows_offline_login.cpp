/*
 * Lets an account sign in without a connection, from one JSON record per account in the local
 * store. After an online sign-in remember() writes the record with a fresh salt and hash,
 * saveProfile() adds or removes what a company needs offline, and login() derives the typed
 * password again with the stored salt and count and compares the results. The wrong-try counter
 * and the end of a block are part of the record, so they outlast a restart. The methods that
 * change an existing record read and test it first, then write it back whole.
 */
#include "app/shell/windows_offline_login.h"

#include <set>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include "app/core/app_clock.h"
#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/core/secure_random.h"
#include "app/data/api.h"
#include "app/data/api_failure.h"
#include "app/ui/offline_access.h"
#include "app/shell/windows_pin_guard.h"

namespace windows_offline_login {
// A numeric id 12 and a text id "12" both give 12, so they find the same profile. Dumping a text
// would add quotes and miss it.
std::string idText(const Json& id) {
  if (id.is_string()) return id.get<std::string>();
  return id.dump();
}
}  // namespace windows_offline_login

namespace {
using windows_offline_login::idText;

// Shared by the whole process and used only for new records. login() takes the count stored in the
// record, so a change here leaves existing records usable.
int g_iterations = WindowsOfflineLogin::kIterations;
std::int64_t nowMs() { return app_clock::nowMicros() / 1000; }

std::string trimmedLower(const std::string& text) {
  return QString::fromStdString(text).trimmed().toLower().toStdString();
}

// 32 random bytes become 44 characters of URL-safe Base64, padding included. This text itself is
// handed to the derivation as the salt, not the decoded bytes.
std::string newSalt() {
  std::vector<std::uint8_t> bytes = secure_random::bytes(32);
  QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return raw.toBase64(QByteArray::Base64UrlEncoding).toStdString();
}

ApiFailure invalidRecord() { return ApiFailure("Accès local invalide. Reconnectez-vous en ligne.", 403); }
}  // namespace

WindowsOfflineSession::WindowsOfflineSession(std::string identity, Json record)
    : identity_(std::move(identity)), record_(std::move(record)) {}

// A record without a proper company list or profile map gives an empty list rather than an error.
// Entries that are not objects or have no id are passed over.
Json WindowsOfflineSession::companies() const {
  Json out = Json::array();
  auto companies = record_.find("companies");
  auto profiles = record_.find("profiles");
  if (companies == record_.end() || !companies->is_array() || profiles == record_.end() || !profiles->is_object())
    return out;
  for (const Json& entry : *companies) {
    if (!entry.is_object() || !entry.contains("id")) continue;
    if (profiles->contains(idText(entry["id"]))) out.push_back(entry);
  }
  return out;
}

// A profile that is absent or not an object throws, so a caller never gets a null in place of a
// profile. The key must be in idText() form.
Json WindowsOfflineSession::profile(const std::string& companyId) const {
  auto profiles = record_.find("profiles");
  if (profiles != record_.end() && profiles->is_object()) {
    auto found = profiles->find(companyId);
    if (found != profiles->end() && found->is_object()) return *found;
  }
  throw ApiFailure("Ouvrez cette entreprise avec Internet pour préparer son accès local.", 403);
}

std::string WindowsOfflineLogin::identity(const std::string& email) {
  return WorkspaceApi::origin() + "|" + trimmedLower(email);
}

// Hashing gives a store key of fixed length without the e-mail in clear.
std::string WindowsOfflineLogin::key(const std::string& identity) {
  QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(identity), QCryptographicHash::Sha256);
  return "windows-offline-login-v1:" + digest.toHex().toStdString();
}

QCoro::Task<std::optional<Json>> WindowsOfflineLogin::read(std::string identity) {
  // A record that cannot be read back (the store's key replaced, the file
  // damaged, text that is not JSON) is as unusable as one of another version:
  // the online steps replace it instead of failing on it at every sign-in.
  std::optional<std::string> text;
  bool unreadable = false;
  try {
    text = co_await local_store::read(key(identity));
  } catch (const ChannelError&) {
    // A store failure becomes the same ApiFailure as a bad record, which is why readUsable() needs
    // only one catch for both.
    unreadable = true;
  }
  if (unreadable) throw invalidRecord();
  if (!text) co_return std::nullopt;
  // With exceptions switched off, bad JSON comes back as a discarded value that the next line
  // tests.
  Json record = Json::parse(*text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) throw invalidRecord();
  auto version = record.find("version");
  auto account = record.find("account");
  // Types are tested before the values are taken, since taking a value of the wrong type would
  // throw another kind of error. The account is compared as well, so a record found under the key
  // but naming another identity is refused.
  if (version == record.end() || !version->is_number_integer() || version->get<std::int64_t>() != 1 ||
      account == record.end() || !account->is_string() || account->get<std::string>() != identity)
    throw invalidRecord();
  co_return record;
}

QCoro::Task<std::optional<Json>> WindowsOfflineLogin::readUsable(std::string identity) {
  std::optional<Json> record;
  try {
    record = co_await read(identity);
  } catch (const ApiFailure&) {
    // The only ApiFailure of read: a record of another version or account,
    // or one that cannot be read.
    record.reset();
  }
  co_return record;
}

QCoro::Task<void> WindowsOfflineLogin::write(std::string identity, Json record) {
  co_await local_store::write(key(identity), record.dump());
}

QCoro::Task<void> WindowsOfflineLogin::revoke(std::string identity) { co_await local_store::clear(key(identity)); }

// Takes the old record, derives the hash, checks the reply and writes last. A malformed reply
// throws before the write, so the previous record stays as it was.
QCoro::Task<void> WindowsOfflineLogin::remember(std::string email, std::string password, Json reply) {
  const std::string account = identity(email);
  // The service has just accepted the password: an unusable stored record
  // must not block the sign-in for good, so it is rewritten from scratch.
  std::optional<Json> existing = co_await readUsable(account);
  const std::string salt = newSalt();
  // Copied before the derivation suspends: the count stored in the record must be the one the hash
  // was made with, or the password would no longer match.
  const int count = g_iterations;
  std::string hash = co_await windows_pin_guard::deriveWindowsPin(password, salt, count);

  Json companies = Json::array();
  std::set<std::string> ids;
  // Points into reply, which the coroutine owns as a by-value parameter, so the pointer stays
  // valid through the loop below.
  const Json* listed = reply.is_object() && reply.contains("companies") ? &reply["companies"] : nullptr;
  if (!listed || !listed->is_array()) throw std::runtime_error("Liste des entreprises invalide.");
  for (const Json& entry : *listed) {
    if (!entry.is_object()) throw std::runtime_error("Entreprise invalide.");
    companies.push_back(entry);
    if (entry.contains("id")) ids.insert(idText(entry["id"]));
  }

  // Carries over profiles only for companies the account still has. With profiles 3 and 7 stored
  // and a reply listing 7 and 9, only 7 is kept; 9 has no profile until saveProfile() stores one.
  Json profiles = Json::object();
  if (existing && existing->contains("profiles") && (*existing)["profiles"].is_object()) {
    for (auto& [id, profile] : (*existing)["profiles"].items())
      if (ids.count(id)) profiles[id] = profile;
  }

  Json record = Json::object();
  record["version"] = 1;
  record["account"] = account;
  record["email"] = trimmedLower(email);
  record["salt"] = salt;
  record["hash"] = hash;
  record["iterations"] = count;
  record["companies"] = std::move(companies);
  record["profiles"] = std::move(profiles);
  // An accepted online password also lifts a local block.
  record["attempts"] = 0;
  record["blocked_until"] = 0;
  co_await write(account, std::move(record));
}

// Does nothing when the account has no record or the reply names no company. Unlike remember(), it
// lets the failure for an unusable record through, since it has no password from which to build a
// new one.
QCoro::Task<void> WindowsOfflineLogin::saveProfile(std::string identity, Json reply) {
  std::optional<Json> record = co_await read(identity);
  if (!record) co_return;
  const Json* company = reply.is_object() && reply.contains("company") ? &reply["company"] : nullptr;
  if (!company || !company->is_object() || !company->contains("id")) co_return;
  const std::string id = idText((*company)["id"]);
  if (!(*record)["profiles"].is_object()) (*record)["profiles"] = Json::object();
  if (offline_access::allowed(reply))
    (*record)["profiles"][id] = reply;
  else
    (*record)["profiles"].erase(id);
  co_await write(identity, std::move(*record));
}

// Removes one company's profile and leaves the password part alone, so the account can still sign
// in offline to its others. A damaged profile map is replaced by an empty one.
QCoro::Task<void> WindowsOfflineLogin::revokeCompany(std::string identity, std::string companyId) {
  std::optional<Json> record = co_await read(identity);
  if (!record) co_return;
  if ((*record)["profiles"].is_object())
    (*record)["profiles"].erase(companyId);
  else
    (*record)["profiles"] = Json::object();
  co_await write(identity, std::move(*record));
}

QCoro::Task<WindowsOfflineSession> WindowsOfflineLogin::login(std::string email, std::string password) {
  const std::string account = identity(email);
  std::optional<Json> found = co_await read(account);
  if (!found)
    throw ApiFailure(
        "Connectez-vous une première fois avec Internet sur ce PC, puis ouvrez votre entreprise pour préparer son "
        "accès local.",
        403);
  Json record = std::move(*found);
  // A missing or non-integer member counts as 0: no block, no earlier tries, and no usable
  // iteration count.
  auto integer = [&record](const char* name) -> std::int64_t {
    auto it = record.find(name);
    return it != record.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
  };
  if (nowMs() < integer("blocked_until"))
    throw ApiFailure("Trop de tentatives locales. Réessayez dans quelques minutes.", 429);

  const std::string salt = record.contains("salt") && record["salt"].is_string() ? record["salt"].get<std::string>() : "";
  const std::string stored = record.contains("hash") && record["hash"].is_string() ? record["hash"].get<std::string>() : "";
  const int count = static_cast<int>(integer("iterations"));
  // A record without a usable count or salt cannot verify anything: treat it as a wrong password.
  std::string derived;
  // Otherwise derived stays empty, which the next test takes as a failed try.
  if (count >= 1 && !salt.empty()) derived = co_await windows_pin_guard::deriveWindowsPin(password, salt, count);

  // The test for empty is needed on its own: an empty result would equal an empty stored hash and
  // let the sign-in pass.
  if (derived.empty() || !sameVerifier(derived, stored)) {
    const std::int64_t attempts = integer("attempts") + 1;
    record["attempts"] = attempts;
    // The fifth wrong try sets a block of 300000 ms, five minutes. The counter is not reset when
    // the block ends, so one more wrong try makes six and blocks again at once; a right password
    // clears both.
    if (attempts >= kMaxAttempts) record["blocked_until"] = nowMs() + kBlockMs;
    // Written before the throw, so the try counts even if the application is closed straight after
    // the message.
    co_await write(account, record);
    throw ApiFailure("Identifiants locaux incorrects.", 403);
  }
  record["attempts"] = 0;
  record["blocked_until"] = 0;
  co_await write(account, record);
  co_return WindowsOfflineSession(account, std::move(record));
}

void WindowsOfflineLogin::setIterations(int iterations) { g_iterations = iterations; }
int WindowsOfflineLogin::iterations() { return g_iterations; }

// Folds the length difference and every differing byte into diff without leaving early, so the
// time does not tell where the texts part. Lengths 2 and 3 already give 2 ^ 3 = 1, so a prefix
// never counts as equal.
bool WindowsOfflineLogin::sameVerifier(const std::string& a, const std::string& b) {
  std::size_t diff = a.size() ^ b.size();
  const std::size_t shorter = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shorter; ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

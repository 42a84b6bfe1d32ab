#pragma once
// The offline-login record of an account on this PC: a verifier of its
// password, its companies and the stored "select" replies of the companies
// that may be opened offline. Nothing is kept in memory: every operation goes
// through the host's encrypted store. The password itself is never stored.
#include <cstdint>
#include <optional>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"

// An offline session: the account identity and the record as read at sign-in.
// It never writes the record back and does not see later changes of it.
class WindowsOfflineSession {
 public:
  WindowsOfflineSession(std::string identity, Json record);

  const std::string& identity() const { return identity_; }
  const Json& record() const { return record_; }

  // The record's companies, in stored order, that have a stored profile.
  Json companies() const;
  // A copy of the stored profile of a company; ApiFailure 403 without one.
  Json profile(const std::string& companyId) const;

 private:
  std::string identity_;
  Json record_;
};

class WindowsOfflineLogin {
 public:
  static constexpr int kIterations = 600000;
  static constexpr std::int64_t kBlockMs = 300000;
  static constexpr int kMaxAttempts = 5;

  // Endpoint origin, "|" and the e-mail trimmed and in lower case.
  static std::string identity(const std::string& email);
  // "windows-offline-login-v1:" and the SHA-256 of the identity in hex.
  static std::string key(const std::string& identity);

  // The record after its version and account test, or none when nothing is
  // stored. A record that fails the test or cannot be read or decoded throws
  // ApiFailure 403 "Accès local invalide. Reconnectez-vous en ligne.".
  static QCoro::Task<std::optional<Json>> read(std::string identity);
  // The same, but a stored record of another version or account also counts
  // as none: for the online steps, which replace it rather than stop on it.
  static QCoro::Task<std::optional<Json>> readUsable(std::string identity);
  static QCoro::Task<void> write(std::string identity, Json record);
  static QCoro::Task<void> revoke(std::string identity);
  // Writes a new record (new salt and verifier) after a password sign-in; a
  // stored record of another version or account is replaced, not kept.
  static QCoro::Task<void> remember(std::string email, std::string password, Json reply);
  // Stores the reply as the company's profile when offline use is allowed, else removes it.
  static QCoro::Task<void> saveProfile(std::string identity, Json reply);
  static QCoro::Task<void> revokeCompany(std::string identity, std::string companyId);
  // Opens an offline session, or throws ApiFailure (403, 429).
  static QCoro::Task<WindowsOfflineSession> login(std::string email, std::string password);

  // Seam for tests: the iteration count written by remember (the lockout
  // follows the application clock of app/core).
  static void setIterations(int iterations);
  static int iterations();

  // Constant-time equality of two verifier texts.
  static bool sameVerifier(const std::string& a, const std::string& b);
};

namespace windows_offline_login {
// The text form of a company id: a text as is, any other value as its JSON text.
std::string idText(const Json& id);
}  // namespace windows_offline_login

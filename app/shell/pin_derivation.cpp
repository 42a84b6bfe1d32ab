#include <QtConcurrent>
#include <QCoroFuture>

#include <openssl/evp.h>

#include "app/shell/windows_pin_guard.h"

namespace windows_pin_guard {

std::string deriveWindowsPinNow(const std::string& secret, const std::string& salt, int iterations) {
  unsigned char out[32];
  if (iterations < 1 ||
      PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), sizeof out, out) != 1)
    throw std::runtime_error("Dérivation du mot de passe impossible.");
  static const char* hex = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (unsigned char c : out) {
    text.push_back(hex[c >> 4]);
    text.push_back(hex[c & 15]);
  }
  return text;
}

QCoro::Task<std::string> deriveWindowsPin(std::string secret, std::string salt, int iterations) {
  std::string result = co_await QtConcurrent::run(
      [secret, salt, iterations]() { return deriveWindowsPinNow(secret, salt, iterations); });
  co_return result;
}

}  // namespace windows_pin_guard

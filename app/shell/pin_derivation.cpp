#include <algorithm>
#include <stdexcept>

#include <QtConcurrent>
#include <QCoroFuture>

#include <openssl/evp.h>

#include "app/shell/windows_pin_guard.h"

namespace windows_pin_guard {

std::string deriveWindowsPinNow(const std::string& secret, const std::string& salt, int iterations) {
  unsigned char out[32];
  // A count of 1 or less is one round (T = U1), as the derivation defines it.
  iterations = std::max(iterations, 1);
  if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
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

namespace {
// Kept out of the coroutine: g++ 12 mishandles lambdas that capture coroutine
// parameters, so the worker's copies are made in a plain function.
QFuture<std::string> startDerivation(std::string secret, std::string salt, int iterations) {
  return QtConcurrent::run([secret = std::move(secret), salt = std::move(salt), iterations]() {
    return deriveWindowsPinNow(secret, salt, iterations);
  });
}
}  // namespace

QCoro::Task<std::string> deriveWindowsPin(std::string secret, std::string salt, int iterations) {
  QFuture<std::string> future = startDerivation(std::move(secret), std::move(salt), iterations);
  std::string result = co_await future;
  co_return result;
}

}  // namespace windows_pin_guard

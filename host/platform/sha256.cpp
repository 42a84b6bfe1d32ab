/*
 * Hashes a byte string in one OpenSSL call and spells the digest as 64 lower-case hexadecimal
 * digits.
 */
#include "host/platform/sha256.h"

#include <openssl/evp.h>

namespace platform {

std::optional<std::string> sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
    return std::nullopt;
  static const char* digits = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0xa3 becomes "a", then "3".
    hex.push_back(digits[digest[i] >> 4]);
    hex.push_back(digits[digest[i] & 0x0f]);
  }
  return hex;
}

}  // namespace platform

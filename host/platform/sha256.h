#pragma once
// SHA-256 digest.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Contract: the SHA-256 digest of the bytes as 64 lower-case hexadecimal
// digits, or nothing when the digest provider fails.
// Linux: OpenSSL EVP. Windows: the CryptoAPI PROV_RSA_AES provider.
std::optional<std::string> sha256Hex(std::string_view bytes);

}  // namespace platform

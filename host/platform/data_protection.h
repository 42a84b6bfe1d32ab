#pragma once
// Per-user data protection: authenticated encryption of a blob bound to an
// entropy value (a label), readable back only by the same user with the same
// entropy.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Environment variable naming the key file in place of the default, for tests.
inline constexpr const char* kStoreKeyFileOverride = "TAVRINO_STORE_KEY_FILE";

struct ProtectionResult {
  bool ok = false;
  std::string bytes;    // the blob (protect) or the plaintext (unprotect)
  int errorNumber = 0;  // the system error number on failure
};

// Contract: encrypts the plaintext for the current user, binding it to the
// entropy bytes; gives an opaque blob or a failure with a system error number.
// The description plays no part in reading (Windows keeps it inside the blob).
// Linux: AES-256-GCM, a random 12-byte nonce per blob, the entropy as associated
// data; blob = nonce | ciphertext | 16-byte tag. The 256-bit key is random and
// per user, kept in dataProtectionKeyFile() (mode 0600, folder 0700), created on
// first protect; no key is built into the program.
// Windows: CryptProtectData with CRYPTPROTECT_UI_FORBIDDEN, user scope.
ProtectionResult protect(std::string_view plaintext, std::string_view description, std::string_view entropy);

// Contract: gives the plaintext of a blob made by protect() for the same user
// and the same entropy, or a failure (never other bytes) when the blob is
// damaged, foreign, bound to another entropy, or the key is missing.
// Linux: a failed authentication is EBADMSG; a missing key file is ENOENT.
// Windows: CryptUnprotectData with the same entropy.
ProtectionResult unprotect(std::string_view blob, std::string_view entropy);

// Contract: as unprotect, for a blob of `size` bytes read from the open file:
// on success the plaintext is in `plaintext` (one buffer, read into and
// decrypted in place, no copy); on failure `plaintext` is empty (a failed
// authentication wipes what was decrypted) and the result says whether the
// file could not be read or the blob not be opened, with the error number.
struct FileUnprotection {
  int errorNumber = 0;  // 0 on success
  bool readFailed = false;
};
FileUnprotection unprotectFile(int fd, std::size_t size, std::string_view entropy, std::string& plaintext);

// The key file: $TAVRINO_STORE_KEY_FILE when set, else
// $XDG_CONFIG_HOME/TavrinoShop/store.key (default ~/.config/TavrinoShop/store.key),
// outside the data folder so that copying the data folder alone reveals nothing.
// Empty when no location can be found.
std::filesystem::path dataProtectionKeyFile();

}  // namespace platform

#include "host/platform/data_protection.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "host/platform/known_folder.h"

namespace platform {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// Holds the key only while one operation runs.
struct Key {
  unsigned char bytes[kKeySize];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

bool writeAll(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads exactly the key's size from an existing file; a file of any other
// size is a damaged key, which is reported and never replaced (replacing it
// would make every record unreadable).
int readKey(const std::filesystem::path& path, Key& key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int result = 0;
  if (::fstat(fd, &st) != 0) {
    result = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) {
    result = EINVAL;
  } else {
    size_t got = 0;
    while (got < kKeySize) {
      ssize_t n = ::read(fd, key.bytes + got, kKeySize - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        result = n < 0 ? errno : EIO;
        break;
      }
      got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return result;
}

// A kill during an earlier creation leaves its temporary file behind: those
// of processes that no longer run are removed. The name carries the pid so
// that two first uses never write into one file.
void removeStaleKeyTemps(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid == ::getpid() || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    ::unlink(it->path().c_str());
  }
}

// Creates the key once: written to a private temporary name, then linked into
// place, so a reader never sees half a key and two first uses agree on one.
int createKey(const std::filesystem::path& path) {
  if (int e = createPrivateFolders(path.parent_path())) return e;
  removeStaleKeyTemps(path);
  Key fresh;
  if (RAND_bytes(fresh.bytes, kKeySize) != 1) return EIO;
  std::filesystem::path temp = path;
  temp += "." + std::to_string(::getpid()) + ".tmp";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  int result = 0;
  if (!writeAll(fd, fresh.bytes, kKeySize) || ::fsync(fd) != 0) result = errno;
  ::close(fd);
  if (result == 0 && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) result = errno;
  ::unlink(temp.c_str());
  if (result == 0) {
    int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return result;
}

int loadKey(bool createWhenMissing, Key& key) {
  std::filesystem::path path = dataProtectionKeyFile();
  if (path.empty()) return ENOENT;
  int result = readKey(path, key);
  if (result == ENOENT && createWhenMissing) {
    result = createKey(path);
    if (result == 0) result = readKey(path, key);
  }
  return result;
}

ProtectionResult failure(int errorNumber) {
  ProtectionResult r;
  r.errorNumber = errorNumber ? errorNumber : EIO;
  return r;
}

}  // namespace

std::filesystem::path dataProtectionKeyFile() {
  if (const char* over = std::getenv(kStoreKeyFileOverride); over && *over) return std::filesystem::absolute(over);
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && std::filesystem::path(xdg).is_absolute())
    config = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home && std::filesystem::path(home).is_absolute())
    config = std::filesystem::path(home) / ".config";
  if (config.empty()) return {};
  return config / "TavrinoShop" / "store.key";
}

ProtectionResult protect(std::string_view plaintext, std::string_view /*description*/, std::string_view entropy) {
  Key key;
  if (int e = loadKey(true, key)) return failure(e);
  ProtectionResult r;
  r.bytes.resize(kNonceSize + plaintext.size() + kTagSize);
  auto* out = reinterpret_cast<unsigned char*>(r.bytes.data());
  if (RAND_bytes(out, kNonceSize) != 1) return failure(EIO);
  CipherContext c;
  int length = 0;
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, out) != 1) return failure(EIO);
  if (!entropy.empty() &&
      EVP_EncryptUpdate(c.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(entropy.data()),
                        static_cast<int>(entropy.size())) != 1)
    return failure(EIO);
  size_t written = 0;
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(c.ctx, out + kNonceSize, &length, reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1)
      return failure(EIO);
    written = static_cast<size_t>(length);
  }
  if (EVP_EncryptFinal_ex(c.ctx, out + kNonceSize + written, &length) != 1) return failure(EIO);
  written += static_cast<size_t>(length);
  if (written != plaintext.size()) return failure(EIO);
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + written) != 1) return failure(EIO);
  r.ok = true;
  return r;
}

namespace {

// Decrypts the ciphertext where it lies (GCM allows the output to be the
// input), so a record of 25 MiB needs no second buffer. Until the tag is
// checked those bytes are not to be trusted: a failure wipes them.
int openInPlace(const unsigned char* nonce, unsigned char* text, size_t cipherSize, const unsigned char* tagBytes,
                std::string_view entropy) {
  Key key;
  if (int e = loadKey(false, key)) return e;
  CipherContext c;
  int length = 0;
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1) return EIO;
  if (!entropy.empty() &&
      EVP_DecryptUpdate(c.ctx, nullptr, &length, reinterpret_cast<const unsigned char*>(entropy.data()),
                        static_cast<int>(entropy.size())) != 1)
    return EIO;
  auto fail = [&](int error) {
    OPENSSL_cleanse(text, cipherSize);
    return error;
  };
  size_t produced = 0;
  if (cipherSize > 0) {
    if (EVP_DecryptUpdate(c.ctx, text, &length, text, static_cast<int>(cipherSize)) != 1) return fail(EBADMSG);
    produced = static_cast<size_t>(length);
  }
  // The tag is only an input here; OpenSSL's prototype is not const.
  unsigned char tag[kTagSize];
  std::copy(tagBytes, tagBytes + kTagSize, tag);
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(c.ctx, text + produced, &length) != 1)
    return fail(EBADMSG);
  return 0;
}

int readAll(int fd, unsigned char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    got += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

FileUnprotection unprotectFile(int fd, size_t size, std::string_view entropy, std::string& plaintext) {
  plaintext.clear();
  if (size < kNonceSize + kTagSize) return {EBADMSG, false};
  unsigned char nonce[kNonceSize];
  if (int e = readAll(fd, nonce, kNonceSize)) return {e, true};
  // The ciphertext and its tag go into the value's own buffer, appended
  // through a small buffer: a string sized first would be zero-filled, which
  // costs as much again as the read for a record of 25 MiB.
  const size_t body = size - kNonceSize;
  plaintext.reserve(body);
  char chunk[1 << 16];
  while (plaintext.size() < body) {
    const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, body - plaintext.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      plaintext.clear();
      return {e, true};
    }
    plaintext.append(chunk, static_cast<size_t>(n));
  }
  auto* data = reinterpret_cast<unsigned char*>(plaintext.data());
  const size_t cipherSize = body - kTagSize;
  if (int e = openInPlace(nonce, data, cipherSize, data + cipherSize, entropy)) {
    plaintext.clear();
    return {e, false};
  }
  plaintext.resize(cipherSize);
  return {};
}

ProtectionResult unprotect(std::string_view blob, std::string_view entropy) {
  if (blob.size() < kNonceSize + kTagSize) return failure(EBADMSG);
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  const size_t cipherSize = blob.size() - kNonceSize - kTagSize;
  ProtectionResult r;
  r.bytes.assign(blob.substr(kNonceSize, cipherSize));
  auto* text = reinterpret_cast<unsigned char*>(r.bytes.data());
  if (int e = openInPlace(in, text, cipherSize, in + kNonceSize + cipherSize, entropy)) {
    r.bytes.clear();
    return failure(e);
  }
  r.ok = true;
  return r;
}

}  // namespace platform

#include "host/windows_local_store.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "host/platform/data_protection.h"
#include "host/platform/known_folder.h"
#include "host/platform/sha256.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWrongKey = "Cle de stockage local incorrecte.";
constexpr const char* kDescription = "TavrinoShop local";

bool isStoreName(std::string_view name) { return name == "catalog" || name == "pending_sale"; }

std::string recordLabel(std::string_view storeName, std::string_view key) {
  std::string label;
  label.reserve(storeName.size() + 1 + key.size());
  label.append(storeName).append("|").append(key);
  return label;
}

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

void syncFolder(const fs::path& folder, int& error) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return;
  }
  if (::fsync(fd) != 0) error = errno;
  ::close(fd);
}

}  // namespace

// An existing folder on the way is no error, even one we could not create.
int CreateLocalFolder(const fs::path& folder) { return platform::createPrivateFolders(folder); }

fs::path LocalDataFolder() {
  fs::path known = platform::localAppDataFolder();
  if (known.empty()) return {};
  return known / "TavrinoShop" / "Desktop" / "v1";
}

bool Sha256Hex(std::string_view bytes, std::string& hex) {
  auto digest = platform::sha256Hex(bytes);
  if (!digest) return false;
  hex = std::move(*digest);
  return true;
}

std::string SystemFailureText(std::string_view text, int errorNumber) {
  std::string out(text);
  out += " (Windows ";
  out += std::to_string(static_cast<unsigned>(errorNumber));
  out += ")";
  return out;
}

std::string SystemFailureText(std::string_view text) { return SystemFailureText(text, errno); }

const std::string* FindTextArgument(const embedding::Json& arguments, std::string_view name) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(std::string(name));
  if (it == arguments.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

LocalStoreResult WindowsLocalStore::FilePath(std::string_view storeName, std::string_view key) const {
  if (dataFolder_.empty()) return LocalStoreResult::fail(kWrongKey);
  if (!isStoreName(storeName)) return LocalStoreResult::fail(kWrongKey);
  if (key.empty() || key.size() > kLocalKeyLimit) return LocalStoreResult::fail(kWrongKey);
  std::string hex;
  if (!Sha256Hex(recordLabel(storeName, key), hex))
    return LocalStoreResult::fail(SystemFailureText("Identification du stockage impossible"));
  // Again at every call, so a folder removed while the program runs comes back.
  if (int error = CreateLocalFolder(dataFolder_))
    return LocalStoreResult::fail("Dossier local inaccessible (" + std::to_string(error) + ")");
  return LocalStoreResult::success((dataFolder_ / (hex + ".bin")).string());
}

LocalStoreResult WindowsLocalStore::Read(std::string_view storeName, std::string_view key) const {
  LocalStoreResult path = FilePath(storeName, key);
  if (!path.ok) return path;
  // Nothing below deletes, renames or repairs the file: a record that cannot
  // be read stays for a later version or for support to look at.
  FileCloser file{::open(path.value->c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return LocalStoreResult::success();
    return LocalStoreResult::fail(SystemFailureText("Lecture locale impossible"));
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return LocalStoreResult::fail(SystemFailureText("Taille locale inaccessible"));
  // A folder in the record's place cannot be opened as a file on Windows.
  if (S_ISDIR(st.st_mode)) return LocalStoreResult::fail(SystemFailureText("Lecture locale impossible", EISDIR));
  if (st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > kLocalFileLimit)
    return LocalStoreResult::fail("Fichier local invalide. Les donnees ont ete conservees.");
  // One buffer from the file to the reply: read into, decrypted in place,
  // then handed on as the value.
  std::string value;
  const platform::FileUnprotection opened =
      platform::unprotectFile(file.fd, static_cast<size_t>(st.st_size), recordLabel(storeName, key), value);
  if (opened.readFailed)
    return LocalStoreResult::fail(SystemFailureText("Lecture locale incomplete", opened.errorNumber));
  if (opened.errorNumber != 0)
    return LocalStoreResult::fail(
        SystemFailureText("Dechiffrement local impossible; fichier conserve", opened.errorNumber));
  if (value.size() > kLocalValueLimit) {
    OPENSSL_cleanse(value.data(), value.size());
    return LocalStoreResult::fail("Donnees locales trop volumineuses.");
  }
  return LocalStoreResult::success(std::move(value));
}

LocalStoreResult WindowsLocalStore::Write(std::string_view storeName, std::string_view key,
                                          std::string_view value) const {
  if (value.size() > kLocalValueLimit) return LocalStoreResult::fail("Donnees trop volumineuses pour le stockage local.");
  LocalStoreResult path = FilePath(storeName, key);
  if (!path.ok) return path;
  platform::ProtectionResult blob = platform::protect(value, kDescription, recordLabel(storeName, key));
  if (!blob.ok) return LocalStoreResult::fail(SystemFailureText("Chiffrement local impossible", blob.errorNumber));

  const std::string target = *path.value;
  const std::string temp = target + ".tmp";
  const char* kTempFailure = "Enregistrement local impossible; ancienne version conservee";
  // The record file itself is only ever replaced whole, by the rename below.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  // The mode of open() applies only to a file it creates: a left-over
  // temporary file of another mode would pass it on to the record.
  if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
    const int error = errno;
    ::close(fd);
    fd = -1;
    errno = error;
  }
  if (fd < 0) {
    LocalStoreResult failed = LocalStoreResult::fail(SystemFailureText(kTempFailure));
    ::unlink(temp.c_str());
    return failed;
  }
  int error = 0;
  const char* data = blob.bytes.data();
  size_t left = blob.bytes.size();
  while (left > 0 && error == 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return LocalStoreResult::fail(SystemFailureText(kTempFailure, error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    return LocalStoreResult::fail(SystemFailureText("Validation locale impossible; ancienne version conservee", error));
  }
  // The rename reaches the disk with its folder. Once it has happened the new
  // value is in place and read back, so a failing folder sync must not report
  // that the old version was kept: a caller would record the work twice.
  int syncError = 0;
  syncFolder(dataFolder_, syncError);
  return LocalStoreResult::success();
}

LocalStoreResult WindowsLocalStore::Clear(std::string_view storeName, std::string_view key) const {
  LocalStoreResult path = FilePath(storeName, key);
  if (!path.ok) return path;
  if (::unlink(path.value->c_str()) != 0 && errno != ENOENT)
    return LocalStoreResult::fail(SystemFailureText("Suppression locale impossible"));
  return LocalStoreResult::success();
}

void HandleLocalStoreCall(const std::shared_ptr<WindowsLocalStore>& store, const std::string& storeName,
                          const std::string& method, const embedding::Json& arguments,
                          const embedding::Responder& reply) {
  // The slot is looked at before the method, whatever the method is.
  const std::string* key = FindTextArgument(arguments, storeName == "catalog" ? "key" : "company");
  if (!key) {
    reply.error("storage", "Cle locale manquante.");
    return;
  }
  LocalStoreResult result;
  if (method == "read") {
    result = store->Read(storeName, *key);
    if (result.ok) {
      reply.success(result.value ? embedding::Json(std::move(*result.value)) : embedding::Json(nullptr));
      return;
    }
  } else if (method == "write") {
    const std::string* value = FindTextArgument(arguments, "value");
    if (!value) {
      reply.error("storage", "Valeur locale manquante.");
      return;
    }
    result = store->Write(storeName, *key, *value);
  } else if (method == "clear") {
    result = store->Clear(storeName, *key);
  } else {
    reply.notImplemented();
    return;
  }
  if (result.ok)
    reply.success(nullptr);
  else
    reply.error("storage", result.failure);
}

void RegisterLocalStoreChannels(embedding::Messenger& messenger, fs::path dataFolder) {
  auto store = std::make_shared<WindowsLocalStore>(std::move(dataFolder));
  for (const char* name : {"catalog", "pending_sale"}) {
    std::string storeName = name;
    messenger.setHandler("com.tavrinoshop.mobile/" + storeName,
                         [store, storeName](const std::string& method, const embedding::Json& arguments,
                                            embedding::Responder reply) {
                           HandleLocalStoreCall(store, storeName, method, arguments, reply);
                         });
  }
}

void RegisterLocalStoreChannels(embedding::Messenger& messenger) { RegisterLocalStoreChannels(messenger, LocalDataFolder()); }

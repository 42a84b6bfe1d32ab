#pragma once
// The host's encrypted key-value store and its two method channels. Each
// record is one file in the data folder, named by the digest of its label,
// encrypted for the current user and bound to that label, replaced atomically.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "embedding/messenger.h"

inline constexpr std::size_t kLocalValueLimit = 26'214'400;
// The value limit plus room for the data protection's own bytes.
inline constexpr std::size_t kLocalFileLimit = kLocalValueLimit + 65'536;
inline constexpr std::size_t kLocalKeyLimit = 4'096;

// Success with an optional text, or a failure text (never an exception).
struct LocalStoreResult {
  bool ok = false;
  std::optional<std::string> value;  // set by a successful read of a stored record
  std::string failure;

  static LocalStoreResult success(std::optional<std::string> value = std::nullopt) {
    return {true, std::move(value), {}};
  }
  static LocalStoreResult fail(std::string text) { return {false, std::nullopt, std::move(text)}; }
};

class WindowsLocalStore {
 public:
  // An empty folder (the known folder could not be obtained) makes every
  // record path fail.
  explicit WindowsLocalStore(std::filesystem::path dataFolder) : dataFolder_(std::move(dataFolder)) {}

  // The record file's path in value, or a failure. Creates the data folder.
  LocalStoreResult FilePath(std::string_view storeName, std::string_view key) const;
  LocalStoreResult Read(std::string_view storeName, std::string_view key) const;
  LocalStoreResult Write(std::string_view storeName, std::string_view key, std::string_view value) const;
  LocalStoreResult Clear(std::string_view storeName, std::string_view key) const;

  const std::filesystem::path& dataFolder() const { return dataFolder_; }

 private:
  std::filesystem::path dataFolder_;
};

// The local application-data folder, then TavrinoShop/Desktop/v1; empty when
// the known folder cannot be obtained. Creates nothing below the known folder.
std::filesystem::path LocalDataFolder();

// 64 lower-case hexadecimal digits of the SHA-256 of the bytes.
bool Sha256Hex(std::string_view bytes, std::string& hex);

// The text, " (Windows ", the system error number, ")". The form is kept from
// the Windows host so that the application and its users see one shape; the
// number is errno here. Without a number, the thread's last errno is used.
std::string SystemFailureText(std::string_view text);
std::string SystemFailureText(std::string_view text, int errorNumber);

// The text under that name in a call's argument map, or null (also when the
// arguments are not a map or the entry is not text). Points into the arguments.
const std::string* FindTextArgument(const embedding::Json& arguments, std::string_view name);

// The handler of both store channels, bound to the shared store and the
// channel's store name ("catalog" or "pending_sale").
void HandleLocalStoreCall(const std::shared_ptr<WindowsLocalStore>& store, const std::string& storeName,
                          const std::string& method, const embedding::Json& arguments, const embedding::Responder& reply);

// Registers com.tavrinoshop.mobile/catalog then com.tavrinoshop.mobile/pending_sale
// on the messenger, both served by one store on LocalDataFolder() (or on the
// given folder, which tests use).
void RegisterLocalStoreChannels(embedding::Messenger& messenger);
void RegisterLocalStoreChannels(embedding::Messenger& messenger, std::filesystem::path dataFolder);

// Creates a folder with every missing parent, private to the user. Gives 0 or
// the system error number of the failing creation; an existing folder is no error.
int CreateLocalFolder(const std::filesystem::path& folder);

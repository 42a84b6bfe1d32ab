#include "host/platform/known_folder.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

namespace platform {
namespace {
std::filesystem::path fromEnvironment() {
  if (const char* over = std::getenv(kDataHomeOverride); over && *over) return std::filesystem::absolute(over);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    std::filesystem::path p(xdg);
    // The XDG rules say a relative value is to be ignored.
    if (p.is_absolute()) return p;
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::filesystem::path p(home);
    if (p.is_absolute()) return p / ".local" / "share";
  }
  return {};
}
}  // namespace

std::filesystem::path localAppDataFolder() {
  std::filesystem::path folder = fromEnvironment();
  if (folder.empty() || createPrivateFolders(folder) != 0) return {};
  return folder.lexically_normal();
}

int createPrivateFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return ENOENT;
  std::filesystem::path current;
  for (const auto& part : folder) {
    current /= part;
    // Explicit mode: the umask may be 000, and the data is the user's alone.
    if (::mkdir(current.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return error == EEXIST ? ENOTDIR : error;
  }
  return 0;
}

}  // namespace platform

#include "host/platform/known_folder.h"

#include <cstdlib>
#include <system_error>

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
  if (folder.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) return {};
  return folder.lexically_normal();
}

}  // namespace platform

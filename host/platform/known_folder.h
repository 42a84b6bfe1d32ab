#pragma once
// The user's local application-data folder (the folder where per-user,
// per-machine program data lives).
#include <filesystem>

namespace platform {

// Environment variable that replaces the known folder, for tests and the demo.
inline constexpr const char* kDataHomeOverride = "TAVRINO_DATA_HOME";

// Contract: gives the absolute path of the user's local application-data
// folder, creating that one folder (and its parents) when it is missing, or
// the empty path when it cannot be obtained or created. Creates nothing below it.
// Linux: $TAVRINO_DATA_HOME when set and not empty, else $XDG_DATA_HOME when
// absolute, else $HOME/.local/share (XDG base directories).
// Windows: the LocalAppData known folder, asked for with KF_FLAG_CREATE.
std::filesystem::path localAppDataFolder();

// Contract: creates every missing folder of the path, each private to the
// user (mode 0700 whatever the umask; Windows: the default folder security);
// a folder that already exists on the way is no error. Gives 0, or the
// system error number of the failing creation (ENOTDIR when a file is in the
// way).
int createPrivateFolders(const std::filesystem::path& folder);

}  // namespace platform

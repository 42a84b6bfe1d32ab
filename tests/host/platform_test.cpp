/*
 * Checks the platform layer under the host: sealing data with a per-user key file, locating the
 * data folder, the exclusive lock file, hashing and theme detection. These functions read
 * environment variables when called, so each test redirects them into its own temporary directory
 * and then looks at both the return value and what is left on disk. Sealing is tested through its
 * key file: the first protect creates it, later calls reuse it, and pointing the variable
 * elsewhere acts as another user. Failures are told apart by errno values.
 */
#include <fstream>

#include <sys/stat.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "host/platform/data_protection.h"
#include "host/platform/known_folder.h"
#include "host/platform/lock_file.h"
#include "host/platform/sha256.h"
#include "host/platform/theme.h"

namespace {

namespace fs = std::filesystem;

class ScopedEnv {
 public:
  // old_ stays empty when the variable was not set, which makes the destructor unset it again.
  // Several guards on one variable may be nested, because they unwind in reverse order.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // Makes the variable truly absent, which differs from the empty string the constructor can set.
  // The destructor still restores the earlier value.
  void unset() { ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class PlatformTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  fs::path root() const { return dir.path().toStdString(); }
};

TEST_F(PlatformTest, ProtectedDataIsBoundToItsLabelAndItsUsersKey) {
  ScopedEnv key(platform::kStoreKeyFileOverride, (root() / "a" / "store.key").string());
  // Reading does not create a key: a missing key file gives ENOENT, while the first protect below
  // makes one.
  EXPECT_EQ(platform::unprotect(std::string(40, 'x'), "label").errorNumber, ENOENT) << "no key yet";

  auto blob = platform::protect("caisse du jour", "TavrinoShop local", "catalog|k");
  ASSERT_TRUE(blob.ok);
  EXPECT_EQ(blob.bytes.find("caisse"), std::string::npos);
  auto again = platform::protect("caisse du jour", "TavrinoShop local", "catalog|k");
  EXPECT_NE(again.bytes, blob.bytes) << "a fresh nonce per blob";

  auto plain = platform::unprotect(blob.bytes, "catalog|k");
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.bytes, "caisse du jour");
  // Empty text is valid input and must still produce a blob that opens.
  EXPECT_TRUE(platform::unprotect(platform::protect("", "", "catalog|e").bytes, "catalog|e").ok);

  // The third argument of protect has to be repeated exactly to open the blob; the second is not
  // needed for it.
  EXPECT_EQ(platform::unprotect(blob.bytes, "catalog|other").errorNumber, EBADMSG);
  std::string damaged = blob.bytes;
  // Flips one bit of the last byte, which is enough for the whole blob to be refused.
  damaged.back() ^= 0x80;
  EXPECT_FALSE(platform::unprotect(damaged, "catalog|k").ok);

  // The key is private and kept where the data folder is not.
  struct stat st {};
  ASSERT_EQ(::stat((root() / "a" / "store.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat((root() / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Another user (another key) cannot read it.
  ScopedEnv other(platform::kStoreKeyFileOverride, (root() / "b" / "store.key").string());
  // Sealing under the second path creates a second key, so the EBADMSG below comes from a wrong
  // key and not from a missing one.
  ASSERT_TRUE(platform::protect("x", "", "l").ok);
  EXPECT_EQ(platform::unprotect(blob.bytes, "catalog|k").errorNumber, EBADMSG);
}

TEST_F(PlatformTest, DamagedKeyFileIsReportedAndNeverReplaced) {
  const fs::path keyFile = root() / "store.key";
  ScopedEnv key(platform::kStoreKeyFileOverride, keyFile.string());
  std::ofstream(keyFile) << "short";
  // A key file of the wrong length is an error, not a reason to make a new key: replacing it would
  // leave earlier blobs unreadable. The 5 bytes must still be there afterwards.
  EXPECT_FALSE(platform::protect("v", "", "l").ok);
  EXPECT_EQ(fs::file_size(keyFile), 5u);
}

TEST_F(PlatformTest, DefaultKeyFileIsOutsideTheDataFolder) {
  // An empty override counts as no override, so the default path under XDG_CONFIG_HOME is used.
  ScopedEnv over(platform::kStoreKeyFileOverride, "");
  ScopedEnv config("XDG_CONFIG_HOME", (root() / "config").string());
  ScopedEnv data("XDG_DATA_HOME", (root() / "share").string());
  ScopedEnv dataOver(platform::kDataHomeOverride, "");
  EXPECT_EQ(platform::dataProtectionKeyFile(), root() / "config" / "TavrinoShop" / "store.key");
  EXPECT_EQ(platform::localAppDataFolder(), root() / "share");
  // Asking for the folder also creates it; the test never made "share" itself.
  EXPECT_TRUE(fs::is_directory(root() / "share"));

  ScopedEnv demo(platform::kDataHomeOverride, (root() / "demo").string());
  EXPECT_EQ(platform::localAppDataFolder(), root() / "demo");
  std::ofstream(root() / "file") << "x";
  // With a regular file in the folder's place nothing can be created, and the failure is reported
  // as an empty path.
  ScopedEnv blocked(platform::kDataHomeOverride, (root() / "file").string());
  EXPECT_TRUE(platform::localAppDataFolder().empty());
}

// What the program creates for the user is private whatever the umask, and a
// key file half made by a killed process is not left behind.
TEST_F(PlatformTest, FoldersAndTheKeyArePrivateUnderAnOpenUmask) {
  // With a zero umask the modes on disk are exactly those the code asked for, so a forgotten mode
  // would show up as open permissions.
  const mode_t saved = ::umask(0);
  ScopedEnv data(platform::kDataHomeOverride, (root() / "home" / "share").string());
  const fs::path folder = platform::localAppDataFolder();
  ScopedEnv key(platform::kStoreKeyFileOverride, (root() / "config" / "TavrinoShop" / "store.key").string());
  const fs::path stale = root() / "config" / "TavrinoShop" / "store.key.999999999.tmp";
  // The test makes these folders itself under the open umask, so their modes are not among those
  // checked below.
  fs::create_directories(stale.parent_path());
  std::ofstream(stale) << "half a key";
  // The result is kept and asserted later: a failing ASSERT returns at once and would leave the
  // process with the open umask.
  const bool sealed = platform::protect("v", "", "l").ok;
  ::umask(saved);

  EXPECT_EQ(folder, root() / "home" / "share");
  ASSERT_TRUE(sealed);
  for (const fs::path& made : {root() / "home", root() / "home" / "share"}) {
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms(0700)) << made;
  }
  EXPECT_EQ(fs::status(root() / "config" / "TavrinoShop" / "store.key").permissions() & fs::perms::all,
            fs::perms(0600));
  EXPECT_FALSE(fs::exists(stale));
  // Exactly one entry remains, store.key, so neither the stale file nor a new temporary one
  // survives.
  EXPECT_EQ(std::distance(fs::directory_iterator(stale.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(PlatformTest, LockFileIsExclusiveAndStays) {
  const fs::path path = root() / "desktop.lock";
  auto first = platform::LockFile::acquire(path);
  ASSERT_NE(first, nullptr);
  int error = 0;
  // The refusal holds within one process too, and the error pointer is optional, as the other
  // calls show.
  EXPECT_EQ(platform::LockFile::acquire(path, &error), nullptr);
  EXPECT_EQ(error, EWOULDBLOCK);
  first->release();
  // Releasing gives up the lock but leaves the file, so existence alone does not mean that
  // somebody holds it.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_NE(platform::LockFile::acquire(path), nullptr);
  // A missing parent folder is not created; acquire just fails.
  EXPECT_EQ(platform::LockFile::acquire(root() / "missing" / "desktop.lock"), nullptr);
}

TEST_F(PlatformTest, Sha256HexIsLowerCase) {
  EXPECT_EQ(platform::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(platform::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(PlatformTest, DesktopThemeFromGtkSettings) {
  ScopedEnv config("XDG_CONFIG_HOME", (root() / "config").string());
  ScopedEnv gtk("GTK_THEME", "");
  // An empty GTK_THEME is not the case wanted here, so the variable is removed altogether.
  gtk.unset();
  EXPECT_EQ(platform::desktopTheme(), platform::DesktopTheme::Unknown);

  fs::create_directories(root() / "config" / "gtk-3.0");
  struct Case {
    const char* ini;
    platform::DesktopTheme theme;
  };
  const std::vector<Case> cases = {
      {"[Settings]\ngtk-application-prefer-dark-theme=1\n", platform::DesktopTheme::Dark},
      {"[Settings]\ngtk-application-prefer-dark-theme=true\n", platform::DesktopTheme::Dark},
      {"[Settings]\ngtk-application-prefer-dark-theme=0\n", platform::DesktopTheme::Light},
      {"[Settings]\ngtk-theme-name=Adwaita-dark\n", platform::DesktopTheme::Dark},
      {"[Settings]\ngtk-theme-name=Adwaita\n", platform::DesktopTheme::Light},
      {"[Settings]\ngtk-font-name=Sans 10\n", platform::DesktopTheme::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    // The stream is a temporary, closed at the end of this statement, so the content is on disk
    // before desktopTheme reads it.
    std::ofstream(root() / "config" / "gtk-3.0" / "settings.ini", std::ios::trunc) << c.ini;
    EXPECT_EQ(platform::desktopTheme(), c.theme);
  }
  // The file left by the last case gives Unknown, so Dark can only come from the variable.
  ScopedEnv forced("GTK_THEME", "Adwaita:dark");
  EXPECT_EQ(platform::desktopTheme(), platform::DesktopTheme::Dark);
  // No window system title bar on the offscreen platform: nothing happens.
  EXPECT_FALSE(platform::setDarkTitleBar(nullptr, true));
}

}  // namespace

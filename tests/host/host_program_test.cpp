// Starts the real program, as the user would, on a temporary data folder.
#include <csignal>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "host/platform/lock_file.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderMessage = "TavrinoShop: Le dossier local TavrinoShop est inaccessible.";
constexpr const char* kLockMessage =
    "TavrinoShop: TavrinoShop est deja ouvert, ou son stockage local est inaccessible. Fermez l'autre instance avant "
    "de continuer.";
// sha256("catalog|desktop.start-check.v1"): the record every start writes.
constexpr const char* kStartCheckFile = "622291132af65f9842e32d8997c2e17e843dad2569a852a103ef0e7b88bf4000.bin";

// Gives each test its own temporary root and points the program at it through environment
// variables, so the user's own data and key stay out of it. start launches the program and
// returns, while run also waits for the end and collects exit code and errors.
class HostProgramTest : public ::testing::Test {
 protected:
  QTemporaryDir root;
  fs::path dataHome() const { return fs::path(root.path().toStdString()) / "share"; }
  fs::path dataFolder() const { return dataHome() / "TavrinoShop" / "Desktop" / "v1"; }

  static QString program() {
    QString build = qEnvironmentVariable("TAVRINO_TEST_BUILD_DIR");
    // The test program sits in <build>/tests/host.
    if (build.isEmpty()) build = QCoreApplication::applicationDirPath() + QStringLiteral("/../..");
    return QDir::cleanPath(build + QStringLiteral("/tavrinoshop_shop"));
  }

  // Options left out are removed from the copied environment, so a value set in the caller's shell
  // cannot leak in. With -1 for quitAfterMs the program runs until it is told to end. The ASSERT
  // leaves only this helper; the calling test goes on.
  void start(QProcess& process, int quitAfterMs = -1, const QString& executable = program(), bool dialogs = false) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (dialogs)
      env.remove("TAVRINO_HOST_NO_DIALOGS");
    else
      env.insert("TAVRINO_HOST_NO_DIALOGS", "1");
    env.insert("TAVRINO_DATA_HOME", QString::fromStdString(dataHome().string()));
    env.insert("TAVRINO_STORE_KEY_FILE", root.path() + "/config/store.key");
    if (quitAfterMs >= 0)
      env.insert("TAVRINO_HOST_QUIT_AFTER_MS", QString::number(quitAfterMs));
    else
      env.remove("TAVRINO_HOST_QUIT_AFTER_MS");
    process.setProcessEnvironment(env);
    process.start(executable, {});
    ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
  }

  // Runs the program to its end; gives its exit code and standard error.
  std::pair<int, std::string> run(int quitAfterMs, const QString& executable = program()) {
    QProcess process;
    start(process, quitAfterMs, executable);
    // After 30 seconds the program is killed and waited for, so a hanging start fails the test
    // without leaving a process behind.
    if (!process.waitForFinished(30000)) {
      process.kill();
      process.waitForFinished();
      ADD_FAILURE() << "the program did not end by itself";
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return {process.exitCode(), process.readAllStandardError().toStdString()};
  }

  // True once another process holds desktop.lock.
  bool lockHeldElsewhere() const {
    // Without the file nobody can hold the lock, so no attempt is made. After that, a failed
    // acquire is taken to mean that another process has it.
    if (!fs::exists(dataFolder() / "desktop.lock")) return false;
    auto probe = platform::LockFile::acquire(dataFolder() / "desktop.lock");
    return probe == nullptr;
  }
};

TEST_F(HostProgramTest, OneCopyAtATimeAndTheLockFileStays) {
  QProcess first;
  start(first);
  // Polls for up to 15 seconds, 300 times 50 ms. waitForFinished serves as the sleep and returns
  // early if the program ends.
  for (int i = 0; i < 300 && !lockHeldElsewhere(); ++i) first.waitForFinished(50);
  ASSERT_TRUE(lockHeldElsewhere()) << "the first copy never took the lock";

  auto [code, errors] = run(0);
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find(kLockMessage), std::string::npos) << errors;
  EXPECT_EQ(first.state(), QProcess::Running) << "the first copy is unaffected";

  // The first copy closes as if its window were closed.
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(30000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  // The file outlives the program: what counts is the lock on it, not its existence. The start
  // below succeeds with the old file in place.
  EXPECT_TRUE(fs::exists(dataFolder() / "desktop.lock"));
  EXPECT_TRUE(fs::exists(dataFolder() / kStartCheckFile)) << "the application's start check reached the store";

  auto [again, againErrors] = run(100);
  EXPECT_EQ(again, 0) << againErrors;
  EXPECT_TRUE(fs::exists(dataFolder() / "desktop.lock"));
}

TEST_F(HostProgramTest, StartUpFailuresShowTheirMessageAndExitWithOne) {
  struct Case {
    std::string name;
    std::function<void()> prepare;
    const char* message;
  };
  auto plainFile = [](const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  };
  // The first three rows put a plain file where a folder is needed, each further down the path.
  // The last makes desktop.lock a folder, which cannot be opened as a lock file and gives the same
  // message as a second copy.
  const std::vector<Case> cases = {
      {"known folder is a file", [&] { plainFile(dataHome()); }, kFolderMessage},
      {"TavrinoShop is a file", [&] { plainFile(dataHome() / "TavrinoShop"); }, kFolderMessage},
      {"v1 is a file", [&] { plainFile(dataFolder()); }, kFolderMessage},
      {"desktop.lock cannot be opened", [&] { fs::create_directories(dataFolder() / "desktop.lock"); }, kLockMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the obstacle of the previous row, which would otherwise block the folders the next
    // one creates.
    fs::remove_all(dataHome());
    c.prepare();
    auto [code, errors] = run(0);
    EXPECT_EQ(code, 1);
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    // The start stopped before anything was written to the store.
    EXPECT_FALSE(fs::exists(dataFolder() / kStartCheckFile));
  }
}

// True once the process catches SIGTERM (its handler is installed).
bool catchesSigterm(qint64 pid) {
  // For a process that has ended the file cannot be opened, the loop reads nothing and the answer
  // is false.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    // The mask is hexadecimal, with signal n at bit n - 1. SIGTERM is 15 on Linux, so bit 14 is
    // tested, which is 0x4000.
    return (mask >> (SIGTERM - 1)) & 1u;
  }
  return false;
}

// A request to end while a start-up message box waits for the user ends the
// program with the start-up failure's exit code.
TEST_F(HostProgramTest, TerminationDuringAStartUpMessageEndsWithOne) {
  fs::create_directories(dataFolder());
  // The test itself holds the lock, so the program runs into the lock failure and, with dialogs
  // on, stops at its message box.
  auto held = platform::LockFile::acquire(dataFolder() / "desktop.lock");
  ASSERT_TRUE(held);
  QProcess second;
  start(second, -1, program(), /*dialogs=*/true);
  // Waits up to 10 seconds for the handler. A SIGTERM sent before that would kill the process by
  // default, and the exit would not be a normal one.
  for (int i = 0; i < 400 && !catchesSigterm(second.processId()); ++i) second.waitForFinished(25);
  ASSERT_TRUE(catchesSigterm(second.processId()));
  // The handler runs from the first event loop, the message box's own.
  second.terminate();
  const bool ended = second.waitForFinished(20000);
  // Ended by force before the assertion, which leaves the test at once and would skip this.
  if (!ended) {
    second.kill();
    second.waitForFinished();
  }
  ASSERT_TRUE(ended) << "the message box kept the program running";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 1);
}

TEST_F(HostProgramTest, MissingApplicationLibraryEndsWithOneAndNoMessage) {
  // The program alone, without data/app.so beside it.
  const fs::path copy = fs::path(root.path().toStdString()) / "bin" / "tavrinoshop_shop";
  fs::create_directories(copy.parent_path());
  fs::copy_file(program().toStdString(), copy);
  auto [code, errors] = run(0, QString::fromStdString(copy.string()));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(errors.find(kFolderMessage), std::string::npos) << errors;
  EXPECT_EQ(errors.find(kLockMessage), std::string::npos) << errors;
  // The lock file shows that the folder and lock steps had passed, so exit code 1 comes from a
  // later step, the absent library.
  EXPECT_TRUE(fs::exists(dataFolder() / "desktop.lock"));
}

}  // namespace

/*
 * Exercises the desktop host window end to end: each window test loads an application from a
 * folder through Open, then inspects the resulting widget tree and messenger or asks for a close.
 * Channel calls go in through the window's messenger, and the replies show which methods the host
 * answers itself. The fixture points the data folder and the store key at a temporary directory
 * before a window exists, so the settings of the user running the tests are not touched. Two tests
 * cover the order of a close: pending print work ends first, then DestroyContent drops the content
 * and messenger. The last test checks argument conversion without a window.
 */
#include "host/host_window.h"

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "host/bluetooth_printer.h"
#include "tests/host/pseudo_terminal.h"
#include "tests/support/await.h"

namespace {

using embedding::Json;
using embedding::MethodReply;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Members initialise in declaration order, so the old value is read before the body overwrites
  // it. had_ tells an unset variable from one set to an empty string, which old_ alone could not.
  // Only the name pointer is kept, so pass a literal.
  ScopedEnv(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, old_);
    else
      qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// The environment variable wins; otherwise the build folder is taken as two levels above the test
// binary. With the binary in /b/tests/host, the path /b/tests/host/../../data is cleaned to
// /b/data.
QString appFolder() {
  QString build = qEnvironmentVariable("TAVRINO_TEST_BUILD_DIR");
  if (build.isEmpty()) build = QCoreApplication::applicationDirPath() + QStringLiteral("/../..");
  return QDir::cleanPath(build + QStringLiteral("/data"));
}

// Works only for methods that answer before invoke returns, because the callback writes into a
// local. When no answer came, the expectation fails and notImplemented stands in so the caller can
// go on.
MethodReply call(embedding::Messenger* messenger, const std::string& channel, const std::string& method) {
  std::optional<MethodReply> reply;
  messenger->invoke(channel, method, Json::object(), [&](MethodReply r) { reply = std::move(r); });
  EXPECT_TRUE(reply.has_value());
  return reply.value_or(MethodReply::notImplemented());
}

class HostWindowTest : public ::testing::Test {
 protected:
  // Must stay the first member: the two variables below are built from its path. Destruction runs
  // in reverse, so the environment is restored before the directory is deleted.
  QTemporaryDir root;
  ScopedEnv data{"TAVRINO_DATA_HOME", root.path().toUtf8() + "/share"};
  ScopedEnv key{"TAVRINO_STORE_KEY_FILE", root.path().toUtf8() + "/config/store.key"};
};

TEST_F(HostWindowTest, HiddenUntilTheFirstScreenIsDrawnThenAnswersTheWindowChannel) {
  HostWindow window(EngineProject{appFolder(), {}});
  ASSERT_TRUE(window.Open(QStringLiteral("TavrinoShop"), QPoint(10, 10), QSize(1280, 720)));
  EXPECT_FALSE(window.isVisible());
  ASSERT_NE(window.content(), nullptr);
  EXPECT_EQ(window.content()->objectName(), "appRoot");
  EXPECT_EQ(window.windowTitle(), "TavrinoShop");
  EXPECT_EQ(window.geometry().size(), QSize(1280, 720));

  // Open returns with the window still hidden, so the test has to wait for the first drawing to
  // show it.
  ASSERT_TRUE(test_support::until([&] { return window.isVisible(); }));
  // The application's first screen is the sign-in screen of the workspace flow.
  ASSERT_NE(window.content()->findChild<QWidget*>("workspaceFlow"), nullptr);
  EXPECT_NE(window.content()->findChild<QWidget*>("loginView"), nullptr);

  window.showMinimized();
  ASSERT_TRUE(test_support::until([&] { return window.isMinimized(); }));
  MethodReply focus = call(window.messenger(), embedding::kWindowChannel, "focus");
  ASSERT_TRUE(focus.isValue());
  EXPECT_TRUE(focus.value.is_null());
  EXPECT_FALSE(window.isMinimized());
  EXPECT_TRUE(window.isVisible());

  // Method names compare exactly: "focus" worked above, "Focus" does not.
  for (const char* method : {"Focus", "close", "minimize", ""})
    EXPECT_TRUE(call(window.messenger(), embedding::kWindowChannel, method).isNotImplemented()) << method;
  // The store channels are there, the version channel is not the host's.
  EXPECT_TRUE(call(window.messenger(), embedding::kCatalogChannel, "read").isError());
  // The arguments are an empty object without a record key, so an error reply proves that a
  // handler is registered; without one the answer would be notImplemented.
  EXPECT_TRUE(call(window.messenger(), embedding::kPendingSaleChannel, "read").isError());
  EXPECT_TRUE(call(window.messenger(), embedding::kVersionChannel, "get").isNotImplemented());
  EXPECT_TRUE(call(window.messenger(), embedding::kBluetoothPrinterChannel, "status").isNotImplemented());
}

TEST_F(HostWindowTest, ClosingWaitsForThePrintJobFirst) {
  HostWindow window(EngineProject{appFolder(), {}});
  ASSERT_TRUE(window.Open(QStringLiteral("TavrinoShop"), QPoint(10, 10), QSize(1280, 720)));
  bool printJobEnded = false;
  // The callback has to run inside close(), since the flag is checked right after it without
  // running the event loop.
  window.SetPrintShutdown([&] { printJobEnded = true; });
  window.close();
  EXPECT_TRUE(printJobEnded);
  window.DestroyContent();
  EXPECT_EQ(window.content(), nullptr);
  EXPECT_EQ(window.messenger(), nullptr);
}

TEST_F(HostWindowTest, ClosingDuringABluetoothJobWaitsForItAndLeavesTheCallUnanswered) {
  test_host::PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  // Atomic because the pause hook can run on a different thread from the one that reads the flag.
  std::atomic<bool> finalPause = false;
  PrinterLinkTimings timings;
  timings.pause = [&](std::chrono::milliseconds d) {
    // Other pauses return at once, which keeps the test quick; only the 600 ms one is replaced by
    // a real 200 ms sleep and recorded.
    if (d.count() != 600) return;
    // Long enough that a close that did not wait would come back first.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    finalPause = true;
  };
  SetPrinterLinkTimings(timings);
  // Maps the address used in the print call below to the terminal's slave path, so the job writes
  // there.
  SetBluetoothPortLister([&] { return std::vector<BluetoothPort>{{pty.path, "Ticket", "0011AABBCCDD"}}; });

  HostWindow window(EngineProject{appFolder(), {}});
  ASSERT_TRUE(window.Open(QStringLiteral("TavrinoShop"), QPoint(10, 10), QSize(1280, 720)));
  std::optional<MethodReply> reply;
  window.messenger()->invoke(embedding::kBluetoothPrinterChannel, "print",
                             Json{{"address", "0011AABBCCDD"}, {"bytes", Json::binary(std::vector<std::uint8_t>(900, 7))}},
                             [&](MethodReply r) { reply = std::move(r); });
  EXPECT_FALSE(reply.has_value());
  window.close();
  EXPECT_TRUE(finalPause);
  EXPECT_EQ(pty.readAtLeast(900).size(), 900u);
  // Gives a reply that was queued during the close a chance to be delivered before the test
  // concludes that none came.
  test_support::spin(std::chrono::milliseconds(50));
  window.DestroyContent();
  EXPECT_FALSE(reply.has_value());

  // Both hooks refer to locals of this test, so they are replaced before those locals go out of
  // scope.
  SetBluetoothPortLister(nullptr);
  SetPrinterLinkTimings(PrinterLinkTimings{});
}

TEST_F(HostWindowTest, MissingApplicationLibraryFailsTheOpen) {
  HostWindow window(EngineProject{root.path() + QStringLiteral("/nowhere"), {}});
  EXPECT_FALSE(window.Open(QStringLiteral("TavrinoShop"), QPoint(10, 10), QSize(1280, 720)));
  EXPECT_EQ(window.messenger(), nullptr);
}

TEST(EngineArgumentsTest, DropTheProgramPathAndBlankInvalidText) {
  const char* argv[] = {"/usr/bin/tavrinoshop_shop", "--mode", "caisse é", "\xff\xfe", "", nullptr};
  // Four results from five arguments: the program path is dropped, and the two empty strings come
  // from the invalid bytes and from the argument that was already empty. Positions are kept, so a
  // bad argument does not shift the later ones.
  EXPECT_EQ(EngineArguments(5, argv), (std::vector<std::string>{"--mode", "caisse é", "", ""}));
  EXPECT_TRUE(EngineArguments(1, argv).empty());
  std::string longest(40000, 'a');
  // Text is cut at 32767 bytes, not refused: 40000 go in and 32767 come out.
  EXPECT_EQ(ArgumentToUtf8(longest.c_str()).size(), 32767u);
}

}  // namespace

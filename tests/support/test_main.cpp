#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef TAVRINO_TEST_BUILD_DIR_DEFAULT
  if (qEnvironmentVariableIsEmpty("TAVRINO_TEST_BUILD_DIR")) qputenv("TAVRINO_TEST_BUILD_DIR", TAVRINO_TEST_BUILD_DIR_DEFAULT);
#endif
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // The verdict is the tests'. Work a test left in flight (a late reply, a
  // worker) must not run into Qt's own teardown of its plugins after the
  // last test, which crashed a passing run once.
  std::fflush(nullptr);
  std::_Exit(result);
}

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef TAVRINO_TEST_BUILD_DIR_DEFAULT
  if (qEnvironmentVariableIsEmpty("TAVRINO_TEST_BUILD_DIR")) qputenv("TAVRINO_TEST_BUILD_DIR", TAVRINO_TEST_BUILD_DIR_DEFAULT);
#endif
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>

#include "embedding/app_entry.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  embedding::LocalMessenger messenger;
  QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath("data/app.so"));
  auto entry = reinterpret_cast<TavrinoAppEntry>(library.resolve(embedding::kAppEntrySymbol));
  if (!entry) return 1;
  QMainWindow window;
  window.setWindowTitle("TavrinoShop");
  window.setGeometry(10, 10, 1280, 720);
  window.setCentralWidget(entry(&messenger, 0, nullptr));
  window.show();
  return application.exec();
}

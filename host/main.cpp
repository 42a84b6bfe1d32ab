// tavrinoshop_shop: one copy per user; opens the main window with the
// application inside it and runs the event loop until the window is closed.
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>

#include "host/host_window.h"
#include "host/platform/lock_file.h"
#include "host/platform/message_box.h"
#include "host/platform/termination.h"
#include "host/windows_local_store.h"

namespace {
// Test seam: the program closes its window by itself after this many ms.
constexpr const char* kQuitAfter = "TAVRINO_HOST_QUIT_AFTER_MS";
}  // namespace

int main(int argc, char** argv) {
  // Taken before Qt removes its own options from argv: the application gets
  // every argument.
  std::vector<std::string> arguments = EngineArguments(argc, argv);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TavrinoShop"));
  // Quitting is the window's decision (it waits for a print job first).
  QApplication::setQuitOnLastWindowClosed(false);

  // Installed before anything else, so that a request to end is never lost:
  // with the window open it closes like the close button; during a start-up
  // message it ends that message's own event loop, and the start-up failure
  // returns its exit code (quit() would do nothing before exec()).
  QPointer<HostWindow> openWindow;
  platform::onTerminationRequest([&openWindow] {
    if (openWindow)
      openWindow->close();
    else
      QCoreApplication::exit(1);
  });

  std::filesystem::path folder = LocalDataFolder();
  if (folder.empty() || CreateLocalFolder(folder) != 0) {
    platform::showMessageBox("TavrinoShop", "Le dossier local TavrinoShop est inaccessible.",
                             platform::MessageIcon::Error);
    return 1;
  }

  // Held until the event loop has ended; never deleted, so that a stale file
  // is harmless (the kernel drops the lock with the process).
  std::unique_ptr<platform::LockFile> lock = platform::LockFile::acquire(folder / "desktop.lock");
  if (!lock) {
    platform::showMessageBox("TavrinoShop",
                             "TavrinoShop est deja ouvert, ou son stockage local est inaccessible. Fermez l'autre "
                             "instance avant de continuer.",
                             platform::MessageIcon::Information);
    return 1;
  }

  EngineProject project{QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")),
                        std::move(arguments)};
  int exitCode = 1;
  {
    HostWindow window(std::move(project));
    if (window.Open(QStringLiteral("TavrinoShop"), QPoint(10, 10), QSize(1280, 720))) {
      window.SetQuitWhenClosed(true);
      openWindow = &window;
      bool ok = false;
      int quitAfter = qEnvironmentVariableIntValue(kQuitAfter, &ok);
      if (ok && quitAfter >= 0) QTimer::singleShot(quitAfter, &window, &QWidget::close);
      application.exec();
      exitCode = 0;
    }
    openWindow = nullptr;
    // The application stops before the lock is released, so a next copy
    // never shares the store with this one.
    window.DestroyContent();
  }
  lock->release();
  return exitCode;
}

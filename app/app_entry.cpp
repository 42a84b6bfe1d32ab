// The application library's entry: receives the host's messenger and returns
// the root widget that the host places in its window.
#include <QDateTime>
#include <QWidget>

#include <QCoroTask>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/shell/main.h"
#include "app/ui/window_close_guard.h"
#include "embedding/app_entry.h"

namespace {

constexpr const char* kStartCheckKey = "desktop.start-check.v1";

// Writes one record and reads it back, so every start goes the whole road
// through the host's encrypted store. Gives the failure text, or empty.
QCoro::Task<std::string> startCheck() {
  std::string stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
  try {
    co_await local_store::write(kStartCheckKey, stamp);
    std::optional<std::string> back = co_await local_store::read(kStartCheckKey);
    if (!back || *back != stamp) co_return "Stockage local incoherent.";
    co_return std::string();
  } catch (const ChannelError& error) {
    co_return error.message;
  }
}

// The root of the application, its home the workspace flow; the start check
// runs beside it and only a failure is reported.
QWidget* createRootWidget() {
  QWidget* root = app_main::main();
  window_close_guard::install(root);
  QCoro::connect(startCheck(), root, [](std::string failure) {
    if (!failure.empty()) qWarning("Stockage local indisponible : %s", failure.c_str());
  });
  return root;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* tavrinoshop_app_entry(embedding::Messenger* messenger,
                                                                                 int argc, const char* const* argv) {
  // The application takes no command-line options.
  (void)argc;
  (void)argv;
  channel::setMessenger(messenger);
  QWidget* root = createRootWidget();
  // The host frees its messenger with the root; a late call then gets "not
  // implemented" instead of reaching freed memory.
  QObject::connect(root, &QObject::destroyed, [] { channel::setMessenger(nullptr); });
  return root;
}

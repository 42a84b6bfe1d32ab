// Replays the cash journal of the test shop once through the real encrypted
// store, against the service named on its command line, then exits; a test
// kills it while the pass runs.
//
//   sales_journal_replayer <data folder> <endpoint> <CA file>
// The store key file comes from TAVRINO_STORE_KEY_FILE, as for the host.
#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include "app/core/channel.h"
#include "app/data/api.h"
#include "app/data/business_api.h"
#include "app/data/offline_operations.h"
#include "embedding/messenger.h"
#include "host/windows_local_store.h"

namespace {

QCoro::Task<void> replayOnce(BusinessApi api) {
  try {
    co_await OfflineOperations::sync(api);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "replay failed: %s\n", error.what());
    QCoreApplication::exit(2);
    co_return;
  }
  std::printf("replayed\n");
  std::fflush(stdout);
  QCoreApplication::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: sales_journal_replayer <data folder> <endpoint> <CA file>\n");
    return 2;
  }
  embedding::LocalMessenger messenger;
  RegisterLocalStoreChannels(messenger, std::filesystem::path(argv[1]));
  channel::setMessenger(&messenger);
  WorkspaceApi::setEndpointOverride(QUrl(QString::fromLocal8Bit(argv[2])));
  WorkspaceApi::setExtraCaFile(QString::fromLocal8Bit(argv[3]));

  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|caisse@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  QTimer::singleShot(0, [api] { replayOnce(api); });
  return app.exec();
}

// Opens the cycles report on the real encrypted store and sends one deletion
// through it, then waits to be killed (the service holds its answer).
//
//   report_change_writer <data folder> <endpoint> <CA file>
// The store key file comes from TAVRINO_STORE_KEY_FILE, as for the host.
#include <cstdio>
#include <filesystem>

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include "app/core/channel.h"
#include "app/data/api.h"
#include "app/data/business_api.h"
#include "app/services/windows_service_reports_state.h"
#include "embedding/messenger.h"
#include "host/windows_local_store.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: report_change_writer <data folder> <endpoint> <CA file>\n");
    return 2;
  }
  embedding::LocalMessenger messenger;
  RegisterLocalStoreChannels(messenger, std::filesystem::path(argv[1]));
  channel::setMessenger(&messenger);
  WorkspaceApi::setEndpointOverride(QUrl(QString::fromLocal8Bit(argv[2])));
  WorkspaceApi::setExtraCaFile(QString::fromLocal8Bit(argv[3]));

  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  auto* state = new WindowsServiceReportsState(BusinessApi(session, company), "cycles", &app);
  QObject::connect(state, &WindowsServiceReportsState::changed, state, [state] {
    static bool started = false;
    if (started || !state->restored() || state->busy()) return;
    started = true;
    Json payload = {{"kind", "cycles"}, {"operation", "delete"}, {"record_id", 81}, {"revision", "r1"}};
    state->save(std::move(payload));
  });
  QTimer::singleShot(0, state, [state] { state->restore(); });
  return app.exec();
}

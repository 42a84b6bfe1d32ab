// Queues cycle moves in the agenda store one after another through the real
// encrypted store, printing each request key once its enqueue has returned,
// until it is killed.
//
//   calendar_queue_writer <data folder> <key prefix>
// The store key file comes from TAVRINO_STORE_KEY_FILE, as for the host.
#include <cstdio>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QTimer>

#include "app/core/channel.h"
#include "app/data/api.h"
#include "app/data/business_api.h"
#include "app/data/calendar_store.h"
#include "embedding/messenger.h"
#include "host/windows_local_store.h"

namespace {

QCoro::Task<void> queueMoves(BusinessApi api, std::string prefix) {
  CalendarStore store(api);
  for (long i = 1;; ++i) {
    Json request = Json::object();
    request["kind"] = "cycles";
    request["operation"] = "web_reschedule";
    request["record_id"] = i;
    request["revision"] = 1;
    request["request_key"] = prefix + ":" + std::to_string(i);
    request["start"] = "2026-07-03 11:00";
    request["end"] = "2026-07-03 11:30";
    request["responsible_id"] = 7;
    const std::string key = request["request_key"].get<std::string>();
    try {
      co_await store.enqueue(std::move(request));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "enqueue failed: %s\n", error.what());
      QCoreApplication::exit(2);
      co_return;
    }
    std::printf("%s\n", key.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: calendar_queue_writer <data folder> <key prefix>\n");
    return 2;
  }
  embedding::LocalMessenger messenger;
  RegisterLocalStoreChannels(messenger, std::filesystem::path(argv[1]));
  channel::setMessenger(&messenger);

  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|caisse@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  std::string prefix = argv[2];
  QTimer::singleShot(0, [api, prefix] { queueMoves(api, prefix); });
  return app.exec();
}

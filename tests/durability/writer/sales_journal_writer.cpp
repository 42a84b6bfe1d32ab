// Records offline sales one after another through the real encrypted store,
// printing each request key once its enqueue has returned, until it is killed.
//
//   sales_journal_writer <data folder> <key prefix> [busy]
// The store key file comes from TAVRINO_STORE_KEY_FILE, as for the host.
// With "busy", other work holds the general lock for a few milliseconds as
// each sale starts, so that the sale waits between its journal's write and
// its queue's, as it does on a till doing other work.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

#include "app/core/channel.h"
#include "app/data/api.h"
#include "app/data/business_api.h"
#include "app/data/offline_sales.h"
#include "embedding/messenger.h"
#include "host/windows_local_store.h"

namespace {

QCoro::Task<void> pause() { co_await QCoro::sleepFor(std::chrono::milliseconds(3)); }

QCoro::Task<void> holdGeneralLock(BusinessApi api) {
  auto body = []() { return pause(); };
  auto task = OfflineSales::locked(api, std::move(body));
  co_await std::move(task);
}

QCoro::Task<void> journalSales(BusinessApi api, std::string prefix, bool busy) {
  for (long i = 0;; ++i) {
    std::string key = prefix + ":" + std::to_string(i);
    Json request = {{"request_key", key}, {"client_id", 0}, {"lines", Json::array({{{"product_id", 5}}})}};
    Json receipt = {{"created_at", "2026-12-19 09:30:00"},
                    {"lines", Json::array({{{"product_id", 5}, {"stock_quantity", 1.0}}})},
                    {"total", 10.0}};
    try {
      std::optional<QCoro::Task<void>> other;
      if (busy) other.emplace(holdGeneralLock(api));
      co_await OfflineSales::enqueue(api, std::move(request), std::move(receipt));
      if (other) co_await std::move(*other);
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
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: sales_journal_writer <data folder> <key prefix> [busy]\n");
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
  bool busy = argc == 4 && std::string(argv[3]) == "busy";
  QTimer::singleShot(0, [api, prefix, busy] { journalSales(api, prefix, busy); });
  return app.exec();
}

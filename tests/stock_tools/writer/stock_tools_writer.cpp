// Opens the cash losses page's state on the real encrypted store, types one
// adjustment and saves it; prints its request key once the pending request
// is stored, then waits for the service's answer until it is killed.
//
//   stock_tools_writer <data folder>
// The store key file comes from TAVRINO_STORE_KEY_FILE, the service from
// TAVRINO_ENDPOINT and TAVRINO_EXTRA_CA, as for the program.
#include <chrono>
#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

#include "app/core/channel.h"
#include "app/data/api.h"
#include "app/data/business_api.h"
#include "app/stock_tools/windows_stock_tools_state.h"
#include "embedding/messenger.h"
#include "host/windows_local_store.h"

namespace {

QCoro::Task<void> keepOne(BusinessApi api) {
  auto* state = new WindowsStockToolsState(api, QStringLiteral("cashloss"), QStringLiteral("Pertes et surplus"), nullptr);
  state->open();
  while (!state->restored() || state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  state->setDirection(QStringLiteral("loss"));
  state->setBase(QStringLiteral("40"));
  state->cashSave();
  for (;;) {
    Json stored = co_await WindowsFinanceStore::read(api, "stock-tools-cashloss");
    const Json& pending = stored["pending"];
    if (pending.is_object()) {
      std::printf("%s\n", pending["payload"]["request_key"].get<std::string>().c_str());
      std::fflush(stdout);
      co_return;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: stock_tools_writer <data folder>\n");
    return 2;
  }
  embedding::LocalMessenger messenger;
  RegisterLocalStoreChannels(messenger, std::filesystem::path(argv[1]));
  channel::setMessenger(&messenger);

  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  QTimer::singleShot(0, [api] { keepOne(api); });
  return app.exec();
}

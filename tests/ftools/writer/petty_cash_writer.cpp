// Opens petty cash on the real encrypted store, types one expense and saves
// it; prints its request key once the pending request is stored, then waits
// for the service's answer until it is killed.
//
//   petty_cash_writer <data folder>
// The store key file comes from TAVRINO_STORE_KEY_FILE, the service from
// TAVRINO_ENDPOINT and TAVRINO_EXTRA_CA, as for the program.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QTimer>

#include "app/core/channel.h"
#include "app/data/api.h"
#include "app/data/business_api.h"
#include "app/finance/windows_financial_tools_state.h"
#include "embedding/messenger.h"
#include "host/windows_local_store.h"

namespace {

QCoro::Task<void> sendOne(BusinessApi api) {
  auto* state = new WindowsFinancialToolsState(api, QStringLiteral("petty"), QStringLiteral("Petite caisse"), nullptr);
  state->open();
  while (!state->restored() || state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  state->type(WindowsFinancialToolsState::Field::Category, QStringLiteral("Taxi"));
  state->type(WindowsFinancialToolsState::Field::Base, QStringLiteral("275"));
  state->savePetty();
  for (;;) {
    Json stored = co_await WindowsFinanceStore::read(api, "aux-petty");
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
    std::fprintf(stderr, "usage: petty_cash_writer <data folder>\n");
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
  QTimer::singleShot(0, [api] { sendOne(api); });
  return app.exec();
}

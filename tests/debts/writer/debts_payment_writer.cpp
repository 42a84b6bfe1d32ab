// Opens the debts screen on the real encrypted store, chooses the client of
// sheet 1000 and pays that sheet in cash again and again, each payment's
// amount naming it (round + 1 + n / 100); prints the request key of every
// payment the journal acknowledged, then lets the journal send it, until it
// is killed. A payment left pending by an earlier run is resumed first.
//
//   debts_payment_writer <data folder> <round>
//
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
#include "app/data/cache_handoffs.h"
#include "app/data/offline_operations.h"
#include "app/finance/windows_debts_state.h"
#include "embedding/messenger.h"
#include "host/windows_local_store.h"
#include "tests/support/recording_screen_host.h"

namespace {

QCoro::Task<void> settle(WindowsDebtsState* state) {
  while (!state->restored() || state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

Json sheetOf(const WindowsDebtsState& state) {
  for (const Json& row : state.rows())
    if (row.value("id", 0) == 1000) return row;
  return Json();
}

QCoro::Task<void> payMany(BusinessApi api, int round) {
  auto* state = new WindowsDebtsState(api, QStringLiteral("Dettes"),
                                      std::make_shared<test_support::RecordingScreenHost>(), nullptr);
  state->open();
  co_await settle(state);
  if (state->pending()) {
    co_await state->resume();
    co_await settle(state);
  }
  for (;;) {
    const Json row = sheetOf(*state);
    if (row.is_object()) {
      co_await state->selectClient(row, "2026-12");
      break;
    }
    co_await state->load();
  }
  for (int n = 0;; ++n) {
    const Json row = sheetOf(*state);
    if (!row.is_object() || state->pending()) {
      // A payment still waiting (its answer never came): sent again with its key.
      if (state->pending()) co_await state->resume();
      else co_await state->load();
      co_await settle(state);
      continue;
    }
    state->typePay(row, "base", QString::number(round + 1 + (n % 100) / 100.0, 'f', 2));
    // payDebt freezes the request before its first suspension.
    QCoro::Task<void> paying = state->payDebt(row, 0);
    const Json key = state->pending() ? (*state->pending())["payload"]["request_key"] : Json();
    co_await std::move(paying);
    co_await settle(state);
    if (!state->pending() && !state->error() && key.is_string()) {
      std::printf("%s\n", key.get<std::string>().c_str());
      std::fflush(stdout);
    }
    // The background synchronisation.
    co_await OfflineOperations::sync(api);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: debts_payment_writer <data folder> <round>\n");
    return 2;
  }
  embedding::LocalMessenger messenger;
  RegisterLocalStoreChannels(messenger, std::filesystem::path(argv[1]));
  channel::setMessenger(&messenger);
  cache_handoffs::install();

  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  const int round = std::atoi(argv[2]);
  QTimer::singleShot(0, [api, round] { payMany(api, round); });
  return app.exec();
}

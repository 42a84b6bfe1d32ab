// Opens the debts screen on the real encrypted store, chooses the client of
// sheet 1000 and pays that sheet in cash again and again, each payment's
// amount naming it (round + 1 + n / 100); prints the request key of every
// payment the journal acknowledged, then lets the journal send it, until it
// is killed. A payment left pending by an earlier run is resumed first.
//
//   debts_payment_writer <data folder> <round> [mode]
//
// The other modes load the screen's months through the journal:
//   open          loads them once and ends;
//   start         only sends what the journal holds (a start that gathers
//                 nothing) and ends;
//   gather-set    loads them again and again, and stops answering once a
//                 page set is written, before its record is;
//   gather-clear  the same, stopping instead at the first clear of a page set
//                 (its record stored, the set not cleared yet).
// A stopped run prints "stalled <key>" and waits to be killed.
//
// The store key file comes from TAVRINO_STORE_KEY_FILE, the service from
// TAVRINO_ENDPOINT and TAVRINO_EXTRA_CA, as for the program.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

QCoro::Task<void> loadMonths(BusinessApi api, std::string mode) {
  if (mode == "start") {
    co_await OfflineOperations::sync(api);
    QCoreApplication::exit(0);
    co_return;
  }
  auto* state = new WindowsDebtsState(api, QStringLiteral("Dettes"),
                                      std::make_shared<test_support::RecordingScreenHost>(), nullptr);
  state->open();
  co_await settle(state);
  if (mode == "open") {
    QCoreApplication::exit(0);
    co_return;
  }
  for (;;) co_await state->load();
}

// The store's channel, answering no more from the chosen page-set call on.
void stallAt(embedding::Messenger& messenger, const std::filesystem::path& folder, std::string method) {
  auto store = std::make_shared<WindowsLocalStore>(folder);
  auto held = std::make_shared<std::vector<embedding::Responder>>();
  messenger.setHandler(embedding::kCatalogChannel, [store, method, held](const std::string& called,
                                                                         const embedding::Json& arguments,
                                                                         embedding::Responder reply) {
    const std::string* key = FindTextArgument(arguments, "key");
    const bool pages = key && key->find("|pages|") != std::string::npos;
    if (!held->empty() || (pages && called == method)) {
      // A write is done before the stop, a clear is not.
      if (held->empty() && called == "write")
        HandleLocalStoreCall(store, "catalog", called, arguments, embedding::Responder([](embedding::MethodReply) {}));
      if (held->empty()) {
        std::printf("stalled %s\n", key->c_str());
        std::fflush(stdout);
      }
      held->push_back(std::move(reply));  // kept, so that it is never answered
      return;
    }
    HandleLocalStoreCall(store, "catalog", called, arguments, reply);
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: debts_payment_writer <data folder> <round> [mode]\n");
    return 2;
  }
  const std::string mode = argc == 4 ? argv[3] : "";
  embedding::LocalMessenger messenger;
  RegisterLocalStoreChannels(messenger, std::filesystem::path(argv[1]));
  if (mode == "gather-set") stallAt(messenger, argv[1], "write");
  if (mode == "gather-clear") stallAt(messenger, argv[1], "clear");
  channel::setMessenger(&messenger);
  cache_handoffs::install();

  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|anne@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  const int round = std::atoi(argv[2]);
  if (mode.empty()) {
    QTimer::singleShot(0, [api, round] { payMany(api, round); });
  } else {
    QTimer::singleShot(0, [api, mode] { loadMonths(api, mode); });
  }
  return app.exec();
}

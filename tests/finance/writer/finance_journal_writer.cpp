// Opens the expense journal on the real encrypted store, types one expense
// and saves it; prints its request key once the frozen request is stored,
// then waits for the service's answer until it is killed.
//
//   finance_journal_writer <data folder>
//
// With "loop" and a prefix it saves expense after expense instead (the note
// names each one: prefix-n), first sending a request left frozen by an
// earlier run, and prints the request key of every save that the service
// acknowledged, until it is killed.
//
//   finance_journal_writer <data folder> loop <prefix>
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
#include "app/finance/windows_finance_page_state.h"
#include "embedding/messenger.h"
#include "host/windows_local_store.h"

namespace {

QCoro::Task<void> freezeOne(BusinessApi api) {
  auto* state = new WindowsFinancePageState(api, QStringLiteral("expense"), QStringLiteral("Sorties"), nullptr);
  state->open();
  while (!state->restored() || state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  state->type(WindowsFinancePageState::Field::Name, QStringLiteral("Taxi"));
  state->type(WindowsFinancePageState::Field::Base, QStringLiteral("275"));
  state->save();
  for (;;) {
    Json stored = co_await WindowsFinanceStore::read(api, "expense");
    const Json& frozen = stored["draft"]["frozen"];
    if (frozen.is_object()) {
      std::printf("%s\n", frozen["request_key"].get<std::string>().c_str());
      std::fflush(stdout);
      co_return;
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  }
}

void acknowledged(const Json& key) {
  std::printf("%s\n", key.get<std::string>().c_str());
  std::fflush(stdout);
}

QCoro::Task<void> saveMany(BusinessApi api, std::string prefix) {
  auto* state = new WindowsFinancePageState(api, QStringLiteral("expense"), QStringLiteral("Sorties"), nullptr);
  state->open();
  while (!state->restored() || state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
  for (int n = 0;; ++n) {
    if (!state->pending()) {
      state->type(WindowsFinancePageState::Field::Name, QStringLiteral("Taxi"));
      state->type(WindowsFinancePageState::Field::Base, QString::number(100 + n));
      state->type(WindowsFinancePageState::Field::Note, QString::fromStdString(prefix + "-" + std::to_string(n)));
    }
    // save() freezes the request before its first suspension; a request
    // left by an earlier run is sent again unchanged ("Reprendre").
    QCoro::Task<void> saving = state->save();
    const Json key = state->pending() ? (*state->pending())["request_key"] : Json();
    co_await std::move(saving);
    if (!state->pending() && !state->message() && key.is_string()) acknowledged(key);
    while (state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool loop = argc == 4 && std::string(argv[2]) == "loop";
  if (argc != 2 && !loop) {
    std::fprintf(stderr, "usage: finance_journal_writer <data folder> [loop <prefix>]\n");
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
  const std::string prefix = loop ? argv[3] : "";
  QTimer::singleShot(0, [api, loop, prefix] {
    if (loop)
      saveMany(api, prefix);
    else
      freezeOne(api);
  });
  return app.exec();
}

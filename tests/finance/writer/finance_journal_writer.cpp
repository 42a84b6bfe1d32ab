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
#include <string>

#include "app/finance/windows_finance_page_state.h"
#include "tests/support/writer_child.h"

namespace {

QCoro::Task<void> freezeOne(BusinessApi api) {
  auto* state = new WindowsFinancePageState(api, QStringLiteral("expense"), QStringLiteral("Sorties"), nullptr);
  state->open();
  while (!state->restored() || state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  state->type(WindowsFinancePageState::Field::Name, QStringLiteral("Taxi"));
  state->type(WindowsFinancePageState::Field::Base, QStringLiteral("275"));
  state->save();
  co_await writer_child::printStoredKey(api, "expense", [](const Json& stored) {
    const Json& frozen = stored["draft"]["frozen"];
    return frozen.is_object() ? frozen["request_key"] : Json();
  });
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
    if (!state->pending() && !state->message() && key.is_string()) writer_child::print(key.get<std::string>());
    while (state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return writer_child::run(argc, argv, {0, 2}, "finance_journal_writer <data folder> [loop <prefix>]",
                           [](BusinessApi api, std::vector<std::string> args) {
                             if (args.size() == 2 && args[0] == "loop")
                               saveMany(api, args[1]);
                             else
                               freezeOne(api);
                           });
}

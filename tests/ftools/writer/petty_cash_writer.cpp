// Opens petty cash on the real encrypted store, types one expense and saves
// it; prints its request key once the pending request is stored, then waits
// for the service's answer until it is killed.
//
//   petty_cash_writer <data folder>
// The store key file comes from TAVRINO_STORE_KEY_FILE, the service from
// TAVRINO_ENDPOINT and TAVRINO_EXTRA_CA, as for the program.
#include "app/finance/windows_financial_tools_state.h"
#include "tests/support/writer_child.h"

namespace {

QCoro::Task<void> sendOne(BusinessApi api) {
  auto* state = new WindowsFinancialToolsState(api, QStringLiteral("petty"), QStringLiteral("Petite caisse"), nullptr);
  state->open();
  while (!state->restored() || state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  state->type(WindowsFinancialToolsState::Field::Category, QStringLiteral("Taxi"));
  state->type(WindowsFinancialToolsState::Field::Base, QStringLiteral("275"));
  state->savePetty();
  co_await writer_child::printStoredKey(api, "aux-petty", [](const Json& stored) {
    const Json& pending = stored["pending"];
    return pending.is_object() ? pending["payload"]["request_key"] : Json();
  });
}

}  // namespace

int main(int argc, char** argv) {
  return writer_child::run(argc, argv, {0}, "petty_cash_writer <data folder>",
                           [](BusinessApi api, std::vector<std::string>) { sendOne(api); });
}

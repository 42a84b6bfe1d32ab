// Opens the cash losses page's state on the real encrypted store, types one
// adjustment and saves it; prints its request key once the pending request
// is stored, then waits for the service's answer until it is killed.
//
//   stock_tools_writer <data folder>
// The store key file comes from TAVRINO_STORE_KEY_FILE, the service from
// TAVRINO_ENDPOINT and TAVRINO_EXTRA_CA, as for the program.
#include "app/stock_tools/windows_stock_tools_state.h"
#include "tests/support/writer_child.h"

namespace {

QCoro::Task<void> keepOne(BusinessApi api) {
  auto* state = new WindowsStockToolsState(api, QStringLiteral("cashloss"), QStringLiteral("Pertes et surplus"), nullptr);
  state->open();
  while (!state->restored() || state->busy()) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  state->setDirection(QStringLiteral("loss"));
  state->setBase(QStringLiteral("40"));
  state->cashSave();
  co_await writer_child::printStoredKey(api, "stock-tools-cashloss", [](const Json& stored) {
    const Json& pending = stored["pending"];
    return pending.is_object() ? pending["payload"]["request_key"] : Json();
  });
}

}  // namespace

int main(int argc, char** argv) {
  return writer_child::run(argc, argv, {0}, "stock_tools_writer <data folder>",
                           [](BusinessApi api, std::vector<std::string>) { keepOne(api); });
}

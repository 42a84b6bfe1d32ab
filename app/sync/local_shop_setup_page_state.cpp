/*
 * Holds the shop-network choice in memory and runs three asynchronous jobs on it: load, verify and
 * save. Each job raises busy_, emits changed(), waits for the store or the preflight, then records
 * a result or an error text and emits changed() again. busy_ starts true, so the mode and role
 * setters, verify() and save() do nothing until load() has finished once.
 */
#include "app/sync/local_shop_setup_page_state.h"

#include <QString>

#include "app/core/receiver_guard.h"
#include "app/data/api_failure.h"

namespace {

const char kSaved[] = "Choix enregistré pour cette entreprise. Le mode actuel reste inchangé.";
const char kGeneric[] = "Impossible de terminer cette action. Réessayez.";

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

LocalShopSetupPageState::LocalShopSetupPageState(BusinessApi api, QObject* parent)
    : QObject(parent), api_(std::move(api)) {}

// Built on first use and then kept, so load() and save() go through the same store object.
LocalShopSetupStore& LocalShopSetupPageState::store() {
  if (!store_) store_.emplace(api_);
  return *store_;
}

// Trims on the way out only: " shop " is checked and saved as "shop", while address_ keeps the
// spaces as typed.
LocalShopSetup LocalShopSetupPageState::current() const { return LocalShopSetup{mode_, role_, trimmed(address_)}; }

void LocalShopSetupPageState::fail(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiFailure& failure) {
    error_ = failure.message;
  } catch (const std::exception& other) {
    error_ = other.what();
  } catch (...) {
    error_ = kGeneric;
  }
}

QCoro::Task<void> LocalShopSetupPageState::load() {
  auto guard = receiverGuard(this);
  busy_ = true;
  Q_EMIT changed();
  std::exception_ptr error;
  std::optional<LocalShopSetup> stored;
  try {
    stored = co_await store().read();
  } catch (...) {
    error = std::current_exception();
  }
  // The page may be destroyed during the wait. The guard lives in the coroutine, so it can be
  // tested before a member is touched.
  if (!guard) co_return;
  if (stored) {
    mode_ = stored->mode;
    role_ = stored->role;
    address_ = stored->address;
  }
  if (error) fail(error);
  busy_ = false;
  Q_EMIT changed();
}

void LocalShopSetupPageState::chooseMode(ShopWorkMode mode) {
  if (busy_) return;
  mode_ = mode;
  notice_.clear();
  Q_EMIT changed();
}

void LocalShopSetupPageState::chooseRole(ShopComputerRole role) {
  if (busy_) return;
  role_ = role;
  notice_.clear();
  Q_EMIT changed();
}

void LocalShopSetupPageState::setAddress(std::string text) {
  address_ = std::move(text);
  checks_.clear();
  Q_EMIT changed();
}

QCoro::Task<void> LocalShopSetupPageState::verify() {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  busy_ = true;
  error_.clear();
  checks_.clear();
  Q_EMIT changed();
  const LocalShopSetup setup = current();
  std::exception_ptr error;
  std::vector<LocalShopCheck> checks;
  try {
    checks = co_await LocalShopPreflight(api_).inspect(setup);
    // Probes only when inspect() succeeded. If the probe throws, the rows from inspect() are
    // dropped too, because checks reaches checks_ only on full success.
    if (setup.joinsServer()) checks.push_back(co_await LocalShopPreflight::probe(setup.address));
  } catch (...) {
    error = std::current_exception();
  }
  if (!guard) co_return;
  if (error) fail(error);
  else checks_ = std::move(checks);
  busy_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> LocalShopSetupPageState::save() {
  if (busy_) co_return;
  auto guard = receiverGuard(this);
  busy_ = true;
  error_.clear();
  notice_.clear();
  Q_EMIT changed();
  std::exception_ptr error;
  try {
    co_await store().save(current());
  } catch (...) {
    error = std::current_exception();
  }
  if (!guard) co_return;
  if (error) fail(error);
  else notice_ = kSaved;
  busy_ = false;
  Q_EMIT changed();
}

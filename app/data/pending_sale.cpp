/*
 * A payment record is stored as JSON text under a key that callers get from key and pass to read,
 * write and clear.
 */
#include "app/data/pending_sale.h"

#include "app/core/local_store.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_keys.h"

using local_store::Store;

std::string PendingSale::key(const BusinessApi& api) {
  const std::string identity = api.identity();
  // Refusing here keeps a sale from being stored under a key that belongs to no account.
  if (identity.empty()) throw StateError("Connectez-vous avant de conserver une vente locale.");
  return store_keys::of(store_keys::kPendingSale, identity, api.company().id);
}

QCoro::Task<std::optional<Json>> PendingSale::read(std::string key) {
  std::optional<std::string> text = co_await local_store::read(key, Store::PendingSale);
  if (!text) co_return std::nullopt;
  Json record = Json::parse(*text, nullptr, false);
  // Unreadable text is reported rather than treated as absent, so a payment in progress is not
  // silently forgotten.
  if (record.is_discarded() || !record.is_object()) throw FormatError("Vente en attente illisible.");
  co_return record;
}

QCoro::Task<void> PendingSale::write(std::string key, Json record) {
  // Invalid UTF-8 is replaced, since dump would otherwise throw and the payment would not be
  // stored.
  co_await local_store::write(key, record.dump(-1, ' ', false, Json::error_handler_t::replace), Store::PendingSale);
}

QCoro::Task<void> PendingSale::clear(std::string key) { co_await local_store::clear(key, Store::PendingSale); }

#pragma once
// The client list of one account and company, fetched incrementally from the
// service and kept in the local store; and the client search.
#include <optional>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"  // FormatError

class ClientsCache {
 public:
  explicit ClientsCache(BusinessApi api) : api_(std::move(api)) {}

  // "clients|" and the namespace key.
  std::string key() const;
  // The stored record, or nothing (signed out, nothing stored, not JSON,
  // wrong version or shape). JSON that is not an object throws FormatError.
  QCoro::Task<std::optional<Json>> read() const;
  // Fetches what changed since the previous record and returns the new record,
  // stored unless signed out. Fails with FormatError for a service of the wrong
  // shape or a list that keeps changing; an ApiFailure goes to the caller.
  QCoro::Task<Json> sync(std::optional<Json> previous) const;
  QCoro::Task<void> clear() const;

  // Clients asked per request.
  static constexpr std::size_t batchSize = 250;

 private:
  BusinessApi api_;
};

namespace clients_cache {

// "prenom nom", trimmed.
std::string clientName(const Json& client);
// The clients whose name and phone hold every typed word; a word that looks
// like a phone number also matches by its digits.
Json searchClients(const Json& clients, const std::string& text);

}  // namespace clients_cache

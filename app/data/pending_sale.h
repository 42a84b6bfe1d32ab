#pragma once
// The one sale payment in progress of an account and company, kept on its
// own store channel until the service has answered its checkout, so that a
// payment whose answer never came is not lost.
#include <optional>
#include <stdexcept>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/catalog_cache.h"  // FormatError

class BusinessApi;

// A step refused in the session's present state (not an ApiFailure).
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record: {"request_key", "request" (the checkout parameters as sent),
// "quote" (as the payment screen showed it), "payload" (the basket's sale)}.
class PendingSale {
 public:
  // The account identity, "|" and the company id; throws StateError while signed out.
  static std::string key(const BusinessApi& api);
  // The record, or nothing; a stored text that is not a JSON object throws FormatError.
  static QCoro::Task<std::optional<Json>> read(std::string key);
  static QCoro::Task<void> write(std::string key, Json record);
  static QCoro::Task<void> clear(std::string key);
};

/*
 * Turns times, failures, stored texts and ids into the forms that records keep. The failure
 * helpers rethrow the exception pointer to sort it by type.
 */
#include "app/data/store_record.h"

#include <cmath>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"

namespace store_record {

std::string isoNow() { return app_clock::nowUtc().toString(Qt::ISODateWithMs).toStdString(); }

// A null pointer rethrows nothing and ends at the general text, as does an exception of a type not
// caught by name.
std::string failureText(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ApiFailure& api) {
    return api.message;
  } catch (const std::exception& other) {
    return other.what();
  } catch (...) {
  }
  return "Erreur inconnue.";
}

std::optional<std::int64_t> apiStatus(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ApiFailure& api) {
    return api.status;
  } catch (...) {
  }
  return std::nullopt;
}

std::int64_t failureCode(const std::exception_ptr& failure) { return apiStatus(failure).value_or(-1); }

QCoro::Task<std::optional<Json>> readObject(std::string key, std::string unreadable) {
  std::optional<std::string> text = co_await local_store::read(key);
  if (!text) co_return std::nullopt;
  // Parsed without exceptions: broken text comes back discarded and is reported like a value that
  // is not an object.
  Json record = Json::parse(*text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) throw FormatError(unreadable);
  co_return record;
}

QCoro::Task<void> writeObject(std::string key, Json record) {
  // Bytes that are not valid UTF-8 are written as the replacement character; the default handler
  // would throw.
  co_await local_store::write(std::move(key), record.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json objectOf(const Json& object, const char* name) {
  const Json& value = member(object, name);
  return value.is_object() ? value : Json::object();
}

std::string idText(const Json& value) {
  if (value.is_null()) return "0";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) {
    double n = value.get<double>();
    if (value.is_number_integer()) return value.dump();
    // 12.0 becomes "12", the same key as the integer 12. The bound keeps the cast within 64 bits;
    // 12.5 falls through to textOf.
    if (std::isfinite(n) && n == std::trunc(n) && std::fabs(n) < 9.2e18)
      return std::to_string(static_cast<long long>(n));
  }
  return catalog_cache::textOf(value);
}

}  // namespace store_record

#pragma once
// Small helpers shared by the local journals and drafts: the journals' time
// stamp, how a failure is kept on a record, and reading a stored JSON object.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"
#include "app/data/json_fields.h"

namespace store_record {

// Now in UTC, ISO 8601 with milliseconds and "Z" (2025-03-05T14:30:00.000Z).
std::string isoNow();

// A failure as a record keeps it: the message of an ApiFailure (or what() of
// another exception), and its status (-1 for anything but an ApiFailure).
std::string failureText(const std::exception_ptr& failure);
std::int64_t failureCode(const std::exception_ptr& failure);
// The ApiFailure's status, or nothing for another failure.
std::optional<std::int64_t> apiStatus(const std::exception_ptr& failure);

// The stored object under the key, or nothing when none is stored. Text that
// is not a JSON object throws FormatError with the given message.
QCoro::Task<std::optional<Json>> readObject(std::string key, std::string unreadable);
QCoro::Task<void> writeObject(std::string key, Json record);

// A member of an object, or null (also for a value that is not an object).
using json_fields::isTrue;
using json_fields::member;
// A member that is an object, as a copy; an empty object otherwise.
Json objectOf(const Json& object, const char* name);
// An id as the maps of the journals key it: a whole number as its integer
// text, a text as it is, nothing as "0".
std::string idText(const Json& value);

}  // namespace store_record

#pragma once
// The one error value that the data layer throws and the screens show.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

class ApiFailure : public std::runtime_error {
 public:
  ApiFailure(std::string message, std::int64_t status = 0, std::optional<std::string> reference = std::nullopt)
      : std::runtime_error(message), message(std::move(message)), status(status), reference(std::move(reference)) {}

  // French text, shown to the user unchanged.
  std::string message;
  // HTTP status of a service failure, a local check's status, or 0 without an answer.
  std::int64_t status;
  // Twelve lower-case hex digits from the service, or "local-" and twelve made here.
  std::optional<std::string> reference;
};

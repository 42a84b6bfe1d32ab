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
  // A refusal of the local journal's own checks of a request's content (status
  // 0): the journal recorded nothing, and the same request would be refused
  // again, so a screen that keeps it for a retry may drop it instead.
  bool definitive = false;

  static ApiFailure refusal(std::string message) {
    ApiFailure failure(std::move(message), 0);
    failure.definitive = true;
    return failure;
  }
};

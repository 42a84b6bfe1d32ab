#pragma once
// Calls on the host's named method channels, awaited as coroutines.
#include <coroutine>
#include <optional>
#include <stdexcept>
#include <string>

#include <QCoroTask>

#include "embedding/json.h"
#include "embedding/messenger.h"

// The error answer of a host channel (or "not implemented"). Screens that show
// it use its message, the French text of the host.
class ChannelError : public std::runtime_error {
 public:
  ChannelError(std::string code, std::string message, bool notImplemented = false)
      : std::runtime_error(message), code(std::move(code)), message(std::move(message)),
        notImplemented(notImplemented) {}
  std::string code;
  std::string message;
  bool notImplemented;
};

namespace channel {

// The host's messenger, set once by the application entry (or by a test).
void setMessenger(embedding::Messenger* messenger);
embedding::Messenger* messenger();

// Awaitable for one call; resumes when the host answers (at once or later).
class CallAwaiter {
 public:
  CallAwaiter(std::string channel, std::string method, Json arguments);
  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> handle);
  embedding::MethodReply await_resume();

 private:
  std::string channel_;
  std::string method_;
  Json arguments_;
  std::optional<embedding::MethodReply> reply_;
  std::coroutine_handle<> handle_;
  bool suspended_ = false;
};

// The raw reply, whatever its kind.
inline CallAwaiter call(std::string channel, std::string method, Json arguments) {
  return CallAwaiter(std::move(channel), std::move(method), std::move(arguments));
}

// The value of the reply; an error or "not implemented" throws ChannelError.
QCoro::Task<Json> invoke(std::string channel, std::string method, Json arguments);

}  // namespace channel

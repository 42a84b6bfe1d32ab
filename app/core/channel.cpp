/*
 * Turns a messenger's callback into an awaitable and its error replies into exceptions. invoke()
 * awaits a CallAwaiter, which starts the call when the coroutine suspends and holds the reply
 * until it is collected. The current messenger is shared by all callers.
 */
#include "app/core/channel.h"

#include <atomic>

#include "app/core/store_writer.h"

namespace channel {
namespace {
// Read by the store writer's thread too.
std::atomic<embedding::Messenger*> g_messenger = nullptr;
}

void setMessenger(embedding::Messenger* messenger) {
  // Writes still queued go to the messenger they were started with.
  store_writer::drain();
  g_messenger = messenger;
}
embedding::Messenger* messenger() { return g_messenger; }

CallAwaiter::CallAwaiter(std::string channel, std::string method, Json arguments)
    : channel_(std::move(channel)), method_(std::move(method)), arguments_(std::move(arguments)) {}

bool CallAwaiter::await_suspend(std::coroutine_handle<> handle) {
  handle_ = handle;
  embedding::Messenger* messenger = g_messenger;
  if (!messenger) {
    // Without a messenger the call ends at once as not implemented, which invoke() turns into a
    // ChannelError.
    reply_ = embedding::MethodReply::notImplemented();
    return false;
  }
  messenger->invoke(channel_, method_, std::move(arguments_), [this](embedding::MethodReply reply) {
    reply_ = std::move(reply);
    // suspended_ is still false if the answer comes inside the messenger's invoke(): resuming
    // there could free this awaiter while await_suspend() is still using it.
    if (suspended_) handle_.resume();
  });
  if (reply_) return false;  // answered synchronously: do not suspend
  suspended_ = true;
  return true;
}

embedding::MethodReply CallAwaiter::await_resume() { return std::move(*reply_); }

QCoro::Task<Json> invoke(std::string channelName, std::string method, Json arguments) {
  embedding::MethodReply reply = co_await call(std::move(channelName), std::move(method), std::move(arguments));
  if (reply.isError()) throw ChannelError(reply.code, reply.message);
  if (reply.isNotImplemented()) throw ChannelError("unimplemented", "Fonction indisponible.", true);
  co_return std::move(reply.value);
}

}  // namespace channel

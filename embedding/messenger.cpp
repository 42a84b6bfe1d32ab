/*
 * Routes named method calls to per-channel handlers and carries one reply back to the caller.
 * invoke wraps the caller's callback in a Responder, whose copies share one State, so the first
 * answer settles the call for all of them. If the last copy goes without an answer, State's
 * destructor replies instead.
 */
#include "embedding/messenger.h"

namespace embedding {

MethodReply MethodReply::success(Json value) {
  MethodReply r;
  r.kind = Kind::Value;
  r.value = std::move(value);
  return r;
}

MethodReply MethodReply::error(std::string code, std::string message) {
  MethodReply r;
  r.kind = Kind::Error;
  r.code = std::move(code);
  r.message = std::move(message);
  return r;
}

MethodReply MethodReply::notImplemented() { return MethodReply{}; }

struct Responder::State {
  Sink sink;
  bool answered = false;
  ~State() {
    if (!answered && sink) sink(MethodReply::notImplemented());
  }
};

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::send(MethodReply reply) const {
  if (state_->answered) return;
  // Marked before the sink runs, so a send made from inside the callback is ignored.
  state_->answered = true;
  auto sink = std::move(state_->sink);
  state_->sink = nullptr;
  if (sink) sink(std::move(reply));
}

void Responder::abandon() const {
  // Counts as answered, which keeps State's destructor silent.
  state_->answered = true;
  state_->sink = nullptr;
}

bool Responder::answered() const { return state_->answered; }

void LocalMessenger::setHandler(const std::string& channel, MethodHandler handler) {
  // A stored empty function would be found by invoke and throw when called.
  if (handler)
    handlers_[channel] = std::move(handler);
  else
    handlers_.erase(channel);
}

bool LocalMessenger::hasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

void LocalMessenger::invoke(const std::string& channel, const std::string& method, Json arguments,
                            ReplyCallback onReply) {
  auto it = handlers_.find(channel);
  if (it == handlers_.end()) {
    if (onReply) onReply(MethodReply::notImplemented());
    return;
  }
  // Copy the handler: it may replace itself while running.
  MethodHandler handler = it->second;
  handler(method, arguments, Responder(std::move(onReply)));
}

}  // namespace embedding

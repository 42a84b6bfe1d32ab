#include "tests/support/faulty_store.h"

#include "app/core/channel.h"

namespace test_support {

FaultyStore::FaultyStore(embedding::Messenger& messenger, const std::string& channel) {
  messenger.setHandler(channel, [this](const std::string& method, const embedding::Json& arguments,
                                       embedding::Responder reply) { serve(method, arguments, reply); });
}

FaultyStore::FaultyStore() {
  own_.emplace();
  own_->setHandler(embedding::kCatalogChannel, [this](const std::string& method, const embedding::Json& arguments,
                                                       embedding::Responder reply) { serve(method, arguments, reply); });
  previous_ = channel::messenger();
  channel::setMessenger(&*own_);
}

FaultyStore::~FaultyStore() {
  if (own_ && channel::messenger() == &*own_) channel::setMessenger(previous_);
}

void FaultyStore::serve(const std::string& method, const embedding::Json& arguments,
                        const embedding::Responder& reply) {
  // The catalogue store names the record "key", the pending sale's "company".
  const std::string key = arguments.value("key", arguments.value("company", ""));
  const auto refuse = [&] {
    ++failed;
    reply.error(code, failure);
  };
  if (method == "read") {
    ++reads;
    if (readsFail_) return refuse();
    auto it = records.find(key);
    return it == records.end() ? reply.success(nullptr) : reply.success(it->second);
  }
  if (method == "write" || method == "clear") {
    ++(method == "write" ? writes : cleared);
    if (refused_.count(key) || (writesLeft_ && *writesLeft_ <= 0)) return refuse();
    if (writesLeft_) --*writesLeft_;
    if (method == "write")
      records[key] = arguments.value("value", "");
    else
      records.erase(key);
    return reply.success(nullptr);
  }
  reply.notImplemented();
}

}  // namespace test_support

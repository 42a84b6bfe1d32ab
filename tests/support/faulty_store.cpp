/*
 * Installs itself as the application's messenger and stands between callers and a TestMessenger's
 * store. A call on the catalogue or pending-sale channel first goes through fails(), which counts
 * it and decides its fate; a refused call is answered on the spot, the rest go on to store_.
 * text() and put() talk to store_ directly, so they neither count nor fail.
 */
#include "tests/support/faulty_store.h"

#include "app/core/channel.h"

namespace test_support {

FaultyStore::FaultyStore(TestMessenger& store) : store_(&store) {
  previous_ = channel::messenger();
  channel::setMessenger(this);
}

// own_ is declared before store_, so it exists when own_.get() runs. It has already installed
// itself, so previous_ points to it, and the destructor hands back to it before it goes.
FaultyStore::FaultyStore() : own_(std::make_unique<TestMessenger>()), store_(own_.get()) {
  previous_ = channel::messenger();
  channel::setMessenger(this);
}

FaultyStore::~FaultyStore() {
  if (channel::messenger() == this) channel::setMessenger(previous_);
}

std::optional<std::string> FaultyStore::text(const std::string& key) {
  embedding::MethodReply reply = store_->call(embedding::kCatalogChannel, "read", embedding::Json{{"key", key}});
  if (!reply.isValue() || !reply.value.is_string()) return std::nullopt;
  return reply.value.get<std::string>();
}

void FaultyStore::put(const std::string& key, const std::string& value) {
  store_->call(embedding::kCatalogChannel, "write", embedding::Json{{"key", key}, {"value", value}});
}

void FaultyStore::setHandler(const std::string& channel, embedding::MethodHandler handler) {
  store_->setHandler(channel, std::move(handler));
}

bool FaultyStore::fails(const std::string& method, const std::string& key) {
  if (method == "read") {
    ++reads;
    return readsFail_ || refusedReads_.count(key);
  }
  if (method != "write" && method != "clear") return false;
  ++(method == "write" ? writes : cleared);
  // A refused key fails without using the budget. With failWritesAfter(2) the budget goes 2, 1, 0,
  // and the third write fails here.
  if (refusedWrites_.count(key) || (writesLeft_ && *writesLeft_ <= 0)) return true;
  if (writesLeft_) --*writesLeft_;
  return false;
}

void FaultyStore::invoke(const std::string& channel, const std::string& method, embedding::Json arguments,
                         embedding::ReplyCallback onReply) {
  if (channel == embedding::kCatalogChannel || channel == embedding::kPendingSaleChannel) {
    // The catalogue store names the record "key", the pending sale's "company".
    const char* slot = channel == embedding::kCatalogChannel ? "key" : "company";
    const std::string key = arguments.is_object() ? arguments.value(slot, std::string()) : std::string();
    if (fails(method, key)) {
      ++failed;
      onReply(embedding::MethodReply::error(code, failure));
      return;
    }
  }
  store_->invoke(channel, method, std::move(arguments), std::move(onReply));
}

}  // namespace test_support

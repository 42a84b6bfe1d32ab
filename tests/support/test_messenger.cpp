/*
 * Builds a throwaway store environment: a temporary folder, a key file path passed through an
 * environment variable, and the host's store handlers registered on inner_. Application calls
 * arrive through invoke() and go to inner_; call() goes there directly and waits for nothing. The
 * constructor changes process-wide state, the variable and the current messenger, and the
 * destructor puts both back, so nested instances must end in reverse order.
 */
#include "tests/support/test_messenger.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "app/core/channel.h"
#include "host/platform/data_protection.h"
#include "host/platform/sha256.h"
#include "host/windows_local_store.h"

namespace test_support {

TestMessenger::TestMessenger() {
  if (!root_.isValid()) ADD_FAILURE() << "no temporary folder for the test store";
  std::filesystem::path root = root_.path().toStdString();
  dataFolder_ = root / "data" / "TavrinoShop" / "Desktop" / "v1";
  keyFile_ = root / "config" / "TavrinoShop" / "store.key";
  // Copied into a string because setenv may invalidate the pointer; left empty when the variable
  // was unset, so the destructor unsets it again.
  if (const char* previous = std::getenv(platform::kStoreKeyFileOverride)) previousKeyFile_ = previous;
  ::setenv(platform::kStoreKeyFileOverride, keyFile_.c_str(), 1);
  RegisterLocalStoreChannels(inner_, dataFolder_);
  previousMessenger_ = channel::messenger();
  channel::setMessenger(this);
}

TestMessenger::~TestMessenger() {
  // Leaves the messenger alone if another one has been installed since.
  if (channel::messenger() == this) channel::setMessenger(previousMessenger_);
  if (previousKeyFile_)
    ::setenv(platform::kStoreKeyFileOverride, previousKeyFile_->c_str(), 1);
  else
    ::unsetenv(platform::kStoreKeyFileOverride);
}

void TestMessenger::setHandler(const std::string& channel, embedding::MethodHandler handler) {
  inner_.setHandler(channel, std::move(handler));
}

void TestMessenger::invoke(const std::string& channel, const std::string& method, embedding::Json arguments,
                           embedding::ReplyCallback onReply) {
  inner_.invoke(channel, method, std::move(arguments), std::move(onReply));
}

embedding::MethodReply TestMessenger::call(const std::string& channel, const std::string& method,
                                           embedding::Json arguments) {
  std::optional<embedding::MethodReply> reply;
  // The callback writes to a local by reference, so the handler has to reply before invoke()
  // returns.
  inner_.invoke(channel, method, std::move(arguments), [&reply](embedding::MethodReply r) { reply = std::move(r); });
  if (!reply) {
    ADD_FAILURE() << "no synchronous reply on " << channel << " " << method;
    return embedding::MethodReply::notImplemented();
  }
  return std::move(*reply);
}

std::filesystem::path TestMessenger::recordFile(const std::string& storeName, const std::string& key) const {
  return dataFolder_ / (platform::sha256Hex(storeName + "|" + key).value_or("") + ".bin");
}

}  // namespace test_support

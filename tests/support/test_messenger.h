#pragma once
// A messenger with the host's real store channels on a temporary data folder
// and a temporary key file, set as the application's messenger for as long as
// it lives. Use one per test:  test_support::TestMessenger m;
#include <filesystem>
#include <optional>
#include <string>

#include <QTemporaryDir>

#include "embedding/messenger.h"

namespace test_support {

class TestMessenger final : public embedding::Messenger {
 public:
  TestMessenger();
  ~TestMessenger() override;
  TestMessenger(const TestMessenger&) = delete;
  TestMessenger& operator=(const TestMessenger&) = delete;

  // Tests may add fakes of other channels (the printer, the window).
  void setHandler(const std::string& channel, embedding::MethodHandler handler) override;
  void invoke(const std::string& channel, const std::string& method, embedding::Json arguments,
              embedding::ReplyCallback onReply) override;
  bool hasHandler(const std::string& channel) const { return inner_.hasHandler(channel); }

  // A synchronous call, for tests that do not need a coroutine.
  embedding::MethodReply call(const std::string& channel, const std::string& method, embedding::Json arguments);

  // The store's folder (TavrinoShop/Desktop/v1 below a temporary root) and the
  // key file kept outside it.
  const std::filesystem::path& dataFolder() const { return dataFolder_; }
  const std::filesystem::path& keyFile() const { return keyFile_; }
  // The file that holds a record ("catalog" or "pending_sale").
  std::filesystem::path recordFile(const std::string& storeName, const std::string& key) const;

 private:
  QTemporaryDir root_;
  std::filesystem::path dataFolder_;
  std::filesystem::path keyFile_;
  std::optional<std::string> previousKeyFile_;
  embedding::Messenger* previousMessenger_ = nullptr;
  embedding::LocalMessenger inner_;
};

}  // namespace test_support

#pragma once
// The host's store channel kept in memory, with faults on demand, like a
// fault-injection disk: writes succeed until a budget is spent and fail after
// it; reads, or the writes of chosen keys, can fail too. It counts what
// reaches it.
//
//   test_support::TestMessenger messenger;           // or no messenger at all:
//   test_support::FaultyStore store(messenger);      // FaultyStore store; is the
//   store.failWritesAfter(2);                        // application's own store
//   ... the third write and every later one fail with store.failure ...
#include <map>
#include <optional>
#include <set>
#include <string>

#include "embedding/messenger.h"

namespace test_support {

class FaultyStore {
 public:
  // Takes over the store channel of that messenger.
  explicit FaultyStore(embedding::Messenger& messenger, const std::string& channel = embedding::kCatalogChannel);
  // Serves the channel on a messenger of its own, set as the application's
  // messenger for as long as the store lives.
  FaultyStore();
  ~FaultyStore();
  FaultyStore(const FaultyStore&) = delete;
  FaultyStore& operator=(const FaultyStore&) = delete;

  // Writes and clears: that many more succeed, every later one fails.
  void failWritesAfter(int writes) { writesLeft_ = writes; }
  // Every call fails from now on, reads included.
  void failEverything() {
    writesLeft_ = 0;
    readsFail_ = true;
  }
  // Writes and clears of this key fail; the others go on.
  void refuse(const std::string& key) { refused_.insert(key); }
  // No more faults.
  void heal() {
    writesLeft_.reset();
    readsFail_ = false;
    refused_.clear();
  }
  // The refusal's code and message, as the host gives them.
  std::string code = "storage";
  std::string failure = "Stockage local indisponible.";

  std::map<std::string, std::string> records;
  // Calls that were served, failed or not, by method.
  int reads = 0;
  int writes = 0;
  int cleared = 0;
  int failed = 0;

 private:
  void serve(const std::string& method, const embedding::Json& arguments, const embedding::Responder& reply);

  std::optional<embedding::LocalMessenger> own_;
  embedding::Messenger* previous_ = nullptr;
  std::optional<int> writesLeft_;
  bool readsFail_ = false;
  std::set<std::string> refused_;
};

}  // namespace test_support

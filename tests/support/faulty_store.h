#pragma once
// A fault-injection device in front of the real store: the application's
// messenger while it lives, passing every call to the test messenger's real
// encrypted store unless a fault is set. Writes can fail once a budget is
// spent, reads or writes of chosen keys can fail, or everything can. It counts
// the store calls that reach it.
//
//   test_support::TestMessenger messenger;
//   test_support::FaultyStore store(messenger);  // or FaultyStore store; with a store of its own
//   store.failWritesAfter(2);                    // the third write and every later one fail
//   store.refuseReads(key);                      // as the host fails: "storage", store.failure
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "embedding/messenger.h"
#include "tests/support/test_messenger.h"

namespace test_support {

class FaultyStore final : public embedding::Messenger {
 public:
  // In front of that messenger's store.
  explicit FaultyStore(TestMessenger& store);
  // In front of a store of its own on a temporary folder.
  FaultyStore();
  ~FaultyStore() override;
  FaultyStore(const FaultyStore&) = delete;
  FaultyStore& operator=(const FaultyStore&) = delete;

  // Writes and clears: that many more succeed, every later one fails.
  void failWritesAfter(int writes) { writesLeft_ = writes; }
  // Every store call fails from now on, reads included.
  void failEverything() {
    writesLeft_ = 0;
    readsFail_ = true;
  }
  // Writes and clears of this key fail; the others go on.
  void refuseWrites(const std::string& key) { refusedWrites_.insert(key); }
  // Reads of this key fail.
  void refuseReads(const std::string& key) { refusedReads_.insert(key); }
  // No more faults.
  void heal() {
    writesLeft_.reset();
    readsFail_ = false;
    refusedWrites_.clear();
    refusedReads_.clear();
  }
  // The refusal's code and message, as the host gives them.
  std::string code = "storage";
  std::string failure = "Stockage local indisponible.";

  // The record's text in the store (past the faults); a record put there.
  std::optional<std::string> text(const std::string& key);
  void put(const std::string& key, const std::string& value);

  // Store calls that reached the device, failed or not, by method; and the failed ones.
  int reads = 0;
  int writes = 0;
  int cleared = 0;
  int failed = 0;

  void setHandler(const std::string& channel, embedding::MethodHandler handler) override;
  void invoke(const std::string& channel, const std::string& method, embedding::Json arguments,
              embedding::ReplyCallback onReply) override;

 private:
  bool fails(const std::string& method, const std::string& key);

  std::unique_ptr<TestMessenger> own_;
  TestMessenger* store_ = nullptr;
  embedding::Messenger* previous_ = nullptr;
  std::optional<int> writesLeft_;
  bool readsFail_ = false;
  std::set<std::string> refusedWrites_;
  std::set<std::string> refusedReads_;
};

}  // namespace test_support

// The store writer's thread: writes of one key in order with the last value
// winning, failures handed to every caller that waited on the write, and no
// queued write lost when the messenger is replaced.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "app/core/store_writer.h"
#include "tests/support/await.h"
#include "tests/support/faulty_store.h"
#include "tests/support/test_messenger.h"

namespace {

using test_support::await;

Json stored(const std::string& key) {
  std::optional<std::string> text = await(local_store::read(key));
  return text ? Json::parse(*text) : Json();
}

TEST(StoreWriter, WritesOfOneKeyEndOnTheLastValueAndEachCallerIsAnswered) {
  test_support::TestMessenger messenger;
  std::vector<QCoro::Task<void>> writes;
  for (int i = 0; i < 40; ++i) writes.push_back(store_writer::write("draft|a", Json{{"n", i}}));
  writes.push_back(store_writer::write("draft|b", Json{{"n", "b"}}));
  for (auto& write : writes) EXPECT_NO_THROW(await(std::move(write)));
  await(store_writer::settled("draft|a"));
  EXPECT_EQ(stored("draft|a")["n"], 39);
  EXPECT_EQ(stored("draft|b")["n"], "b");
}

TEST(StoreWriter, AFailureReachesTheCallersOfTheWriteThatFailed) {
  test_support::TestMessenger messenger;
  test_support::FaultyStore store(messenger);
  store.refuseWrites("draft|a");
  QCoro::Task<void> first = store_writer::write("draft|a", Json{{"n", 1}});
  QCoro::Task<void> second = store_writer::write("draft|a", Json{{"n", 2}});
  EXPECT_THROW(await(std::move(first)), ChannelError);
  EXPECT_THROW(await(std::move(second)), ChannelError);
  store.heal();
  EXPECT_NO_THROW(await(store_writer::write("draft|a", Json{{"n", 3}})));
  EXPECT_EQ(stored("draft|a")["n"], 3);
}

TEST(StoreWriter, WritesStartedBeforeTheMessengerChangesReachItsStore) {
  test_support::TestMessenger messenger;
  auto front = std::make_unique<test_support::FaultyStore>(messenger);
  for (int i = 0; i < 5; ++i) store_writer::write("draft|c|" + std::to_string(i), Json{{"n", i}});
  // Replacing the messenger writes the queue first, through the old one.
  front.reset();
  for (int i = 0; i < 5; ++i) {
    const auto text = messenger.call(embedding::kCatalogChannel, "read", Json{{"key", "draft|c|" + std::to_string(i)}});
    ASSERT_TRUE(text.value.is_string()) << i;
    EXPECT_EQ(Json::parse(text.value.get<std::string>())["n"], i);
  }
}

}  // namespace

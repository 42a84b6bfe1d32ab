// The kit's store that fails on demand: writes go through to the real store
// until the budget is spent, then fail as the host's store fails; reads go on.
#include <gtest/gtest.h>

#include "app/core/channel.h"
#include "app/core/local_store.h"
#include "tests/support/await.h"
#include "tests/support/faulty_store.h"
#include "tests/support/test_messenger.h"

namespace {

using test_support::await;

TEST(FaultyStore, WritesFailOnceTheBudgetIsSpentUntilHealed) {
  test_support::TestMessenger messenger;
  test_support::FaultyStore store(messenger);
  store.failWritesAfter(2);
  await(local_store::write("a", "1"));
  await(local_store::write("b", "2"));
  try {
    await(local_store::write("c", "3"));
    ADD_FAILURE() << "the third write went through";
  } catch (const ChannelError& failure) {
    EXPECT_EQ(failure.code, "storage");
    EXPECT_EQ(failure.message, "Stockage local indisponible.");
  }
  EXPECT_EQ(await(local_store::read("a")), "1");
  EXPECT_EQ(store.text("c"), std::nullopt);

  store.heal();
  await(local_store::write("c", "3"));
  EXPECT_EQ(store.text("c"), "3");
  EXPECT_EQ(store.writes, 4);
  EXPECT_EQ(store.reads, 1);
  EXPECT_EQ(store.failed, 1);
}

TEST(FaultyStore, ChosenKeysAndEverythingFail) {
  test_support::FaultyStore store;  // a store of its own
  store.put("kept", "x");
  store.refuseReads("kept");
  EXPECT_ANY_THROW(await(local_store::read("kept")));
  store.refuseWrites("other");
  EXPECT_ANY_THROW(await(local_store::write("other", "y")));
  await(local_store::write("free", "z"));
  store.failEverything();
  EXPECT_ANY_THROW(await(local_store::read("free")));
  EXPECT_ANY_THROW(await(local_store::clear("free")));
  EXPECT_EQ(store.text("free"), "z");
}

}  // namespace

/*
 * Checks how product image lists are cached: a stored copy belongs to one account, company and
 * product, carries a revision and a save time, and a load either returns it or asks the service.
 * The first group calls ProductImageCache directly, with a scripted sender and a fixed clock, so
 * that the age of a copy is exact. Its tests prepare the store, load, then compare the answer and
 * the number of calls the sender counted. The second group goes through the gateway to a fake
 * service and counts image requests, which shows which actions share, drop or keep the copy.
 */
#include <chrono>
#include <string>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/business_api.h"
#include "app/data/product_image_cache.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"
#include "tests/support/faulty_store.h"
#include "tests/support/test_messenger.h"

namespace {

using namespace std::chrono_literals;
using test_support::await;

// A scripted service call. The sender it hands out points back to this object, so the script must
// outlive the loads that use it; its fields may be changed between loads.
struct Script {
  int calls = 0;
  std::chrono::milliseconds delay{0};
  Json answer = Json{{"images", Json::array({"new.jpg"})}};
  int failStatus = -1;  // an ApiFailure of this status when set

  ProductImageCache::Send send() {
    return [this]() -> QCoro::Task<Json> {
      ++calls;
      // The settings are copied into the coroutine before its first suspension. After the wait,
      // the lambda that holds the captured pointer may no longer exist, so nothing below reads the
      // script again.
      const auto wait = delay;
      const Json reply = answer;
      const int status = failStatus;
      if (wait.count() > 0) co_await QCoro::sleepFor(wait);
      if (status >= 0) throw ApiFailure("Refus", status);
      co_return reply;
    };
  }
};

class ImageLoad : public ::testing::Test {
 protected:
  // Save times and ages are both computed from this fixed moment, so no test depends on how long
  // it runs.
  void SetUp() override { app_clock::set(QDateTime(QDate(2024, 6, 3), QTime(9, 0, 0))); }
  void TearDown() override { app_clock::reset(); }

  static constexpr const char* identity = "https://shop.test|anne@shop.test";
  static constexpr const char* company = "12";

  // Writes a record straight to the store, aged by moving its save time back from the fixed clock:
  // an age of 5min gives 2024-06-03T08:55:00.000. Its image is old.jpg, so an answer shows whether
  // it came from here or from the script's new.jpg.
  void seed(Json revision, std::chrono::seconds age, Json product = 44) {
    const std::string savedAt =
        app_clock::nowLocal().addSecs(-age.count()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    Json record = {{"revision", revision}, {"saved_at", savedAt}, {"data", {{"images", {"old.jpg"}}}}};
    await(local_store::write(ProductImageCache::key(identity, company, product), record.dump()));
  }
  Json load(Script& script, Json revision, bool offline = false, Json product = 44) {
    return await(ProductImageCache::load(identity, company, script.send(), offline, product, revision));
  }

  test_support::TestMessenger messenger;
};

// The product id gives the same key as a number or as text, so callers that differ in JSON type
// still meet on one copy.
TEST_F(ImageLoad, KeyNamesAccountCompanyAndProduct) {
  EXPECT_EQ(ProductImageCache::key("i", "12", 44), "product-images-v1|i|12|44");
  EXPECT_EQ(ProductImageCache::key("i", "12", "44"), "product-images-v1|i|12|44");
}

TEST_F(ImageLoad, CopyByRevisionAndAge) {
  // The stored revision is "7" in each case. At 5 minutes, 8 differs and asks the service, 7 and
  // "7" both match, and null accepts the copy whatever its revision. At 11 minutes even a matching
  // revision asks again.
  const struct {
    std::chrono::seconds age;
    Json asked;
    bool asks;
  } cases[] = {
      {5min, 8, true},     {5min, 7, false},  {5min, "7", false}, {5min, nullptr, false},
      {11min, 7, true},    {11min, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked.dump() + " after " + std::to_string(c.age.count()));
    // Seeded again for each case, because a case that asks the service replaces the stored copy
    // with new.jpg.
    seed("7", c.age);
    Script script;
    const Json answer = load(script, c.asked);
    EXPECT_EQ(script.calls, c.asks ? 1 : 0);
    const Json old = {{"images", {"old.jpg"}}};
    EXPECT_EQ(answer, c.asks ? script.answer : old);  // no marks either way
  }
}

TEST_F(ImageLoad, OnlineAnswerIsStoredWithItsRevision) {
  Script script;
  load(script, 9);
  const auto text = await(local_store::read(ProductImageCache::key(identity, company, 44)));
  ASSERT_TRUE(text);
  // The numeric revision 9 is stored as the text "9", and the save time comes from the fixed
  // clock. The second load then finds a matching copy of age zero, so the call count stays at 1.
  EXPECT_EQ(Json::parse(*text), (Json{{"revision", "9"}, {"saved_at", "2024-06-03T09:00:00.000000"},
                                      {"data", {{"images", {"new.jpg"}}}}}));
  load(script, 9);
  EXPECT_EQ(script.calls, 1);
}

TEST_F(ImageLoad, TwoSimultaneousRequestsShareOneLoad) {
  Script script;
  // The delay keeps the first load unfinished while the second one starts; without it there might
  // be nothing left to join.
  script.delay = 50ms;
  auto first = ProductImageCache::load(identity, company, script.send(), false, 44, 3);
  auto second = ProductImageCache::load(identity, company, script.send(), false, 44, 3);
  EXPECT_EQ(ProductImageCache::pending().size(), 1u);
  EXPECT_EQ(await(std::move(first)), script.answer);
  EXPECT_EQ(await(std::move(second)), script.answer);
  EXPECT_EQ(script.calls, 1);
  EXPECT_TRUE(ProductImageCache::pending().empty());
  // Another revision is another load.
  auto third = ProductImageCache::load(identity, company, script.send(), false, 44, 4);
  // Revisions 4 and 5 both differ from the stored 3 and from each other, so neither joins the
  // other: one earlier call plus two makes three.
  auto fourth = ProductImageCache::load(identity, company, script.send(), false, 44, 5);
  await(std::move(third));
  await(std::move(fourth));
  EXPECT_EQ(script.calls, 3);
}

TEST_F(ImageLoad, SharedFailureReachesEveryWaiterAndLeavesNoEntry) {
  Script script;
  script.delay = 30ms;
  // No copy is seeded and 409 is a refusal, so nothing can replace the failure: the single call's
  // exception has to reach both waiters.
  script.failStatus = 409;
  auto first = ProductImageCache::load(identity, company, script.send(), false, 44, 3);
  auto second = ProductImageCache::load(identity, company, script.send(), false, 44, 3);
  EXPECT_THROW(await(std::move(first)), ApiFailure);
  EXPECT_THROW(await(std::move(second)), ApiFailure);
  EXPECT_EQ(script.calls, 1);
  EXPECT_TRUE(ProductImageCache::pending().empty());
}

TEST_F(ImageLoad, OfflineAndFailingService) {
  // Offline with a copy, however old: no request.
  seed("7", 3h);
  Script script;
  EXPECT_EQ(load(script, 8, true), (Json{{"images", {"old.jpg"}}}));
  EXPECT_EQ(script.calls, 0);
  // Failures: 0 and 5xx give the copy, others go to the caller.
  for (int status : {0, 500, 503, 404, 409}) {
    SCOPED_TRACE(status);
    Script failing;
    failing.failStatus = status;
    // The seeded copy has revision 7 and is three hours old, so asking online for 8 does call the
    // service. The 503 turn gets old.jpg after the 0 and 500 turns, so falling back leaves the
    // copy in place.
    if (status == 0 || status >= 500) {
      EXPECT_EQ(load(failing, 8), (Json{{"images", {"old.jpg"}}}));
    } else {
      EXPECT_THROW(load(failing, 8), ApiFailure);
    }
  }
  // Offline without a copy still asks the service.
  await(ProductImageCache::invalidate(identity, company, 44));
  EXPECT_EQ(load(script, 8, true), script.answer);
  EXPECT_EQ(script.calls, 1);
  Script failing;
  failing.failStatus = 0;
  // The load just above stored a new copy; it must go first, or status 0 would be answered from it
  // instead of throwing.
  await(ProductImageCache::invalidate(identity, company, 44));
  EXPECT_THROW(load(failing, 8, true), ApiFailure);
}

TEST_F(ImageLoad, AnswerWithoutImagesIsNotStored) {
  Script script;
  script.answer = Json{{"ok", true}};
  EXPECT_EQ(load(script, 1), script.answer);
  EXPECT_FALSE(await(local_store::read(ProductImageCache::key(identity, company, 44))));
  // A stored record whose data holds no list is no copy either.
  await(local_store::write(ProductImageCache::key(identity, company, 44),
                           R"({"revision":"1","saved_at":"2024-06-03T09:00:00","data":{"images":"x"}})"));
  // Loading offline would return any usable copy without a call, so the count reaching 2 proves
  // that the record was rejected.
  load(script, 1, true);
  EXPECT_EQ(script.calls, 2);
}

TEST_F(ImageLoad, InvalidateNeverFails) {
  test_support::FaultyStore store(messenger);
  store.failEverything();
  EXPECT_NO_THROW(await(ProductImageCache::invalidate(identity, company, 44)));
  Script script;
  EXPECT_EQ(load(script, 1), script.answer);  // a store that refuses: no copy, write ignored
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the gateway and the fake service.

namespace {

using test_support::FakeReply;

class ImageGateway : public cache_test::GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    const Json images = {{"images", {{{"url", "a.jpg"}}}}};
    service.reply("stock_images", FakeReply::json(images));
    service.reply("sale_product_images", FakeReply::json(images));
    service.reply("stock_image_save", FakeReply::json(Json{{"ok", true}}));
  }
  // Adds both actions, since either one may be the request that fills the shared copy.
  std::size_t imageRequests() {
    return service.requestsFor("stock_images").size() + service.requestsFor("sale_product_images").size();
  }
};

TEST_F(ImageGateway, BothImageActionsShareOneCopy) {
  Json params = {{"product_id", 44}, {"revision", "3"}};
  const Json first = await(api.call("stock_images", params));
  const Json second = await(api.call("sale_product_images", params));
  EXPECT_EQ(first, second);
  EXPECT_EQ(imageRequests(), 1u);
  EXPECT_EQ(service.requestsFor("stock_images")[0].json()["product_id"], 44);
}

TEST_F(ImageGateway, ImageSaveMakesTheNextRequestAskAgain) {
  Json params = {{"product_id", 44}, {"revision", "3"}};
  await(api.call("sale_product_images", params));
  Json save = {{"product_id", 44}, {"image", "data"}};
  await(api.call("stock_image_save", save));
  // Same product and same revision as before the save: only a dropped copy explains the second
  // request.
  await(api.call("sale_product_images", params));
  EXPECT_EQ(imageRequests(), 2u);
  // A refused image action leaves the copy.
  service.reply("stock_image_primary", FakeReply::json(Json{{"error", "Image introuvable."}}, 422));
  Json primary = {{"product_id", 44}};
  EXPECT_THROW(await(api.call("stock_image_primary", primary)), ApiFailure);
  await(api.call("sale_product_images", params));
  EXPECT_EQ(imageRequests(), 2u);
}

TEST_F(ImageGateway, LostNetworkAnswersFromTheCopy) {
  Json params = {{"product_id", 44}, {"revision", "3"}};
  await(api.call("sale_product_images", params));
  api.connection()->setValue(-1);
  // Revision 4 does not match the stored 3, yet with the connection at -1 the old images come back
  // and the count stays at 1.
  Json newer = {{"product_id", 44}, {"revision", "4"}};  // would need the service online
  EXPECT_EQ(await(api.call("sale_product_images", newer))["images"][0]["url"], "a.jpg");
  EXPECT_EQ(imageRequests(), 1u);
  // Without a copy the service is still asked.
  Json other = {{"product_id", 45}};
  await(api.call("stock_images", other));
  EXPECT_EQ(imageRequests(), 2u);
}

}  // namespace

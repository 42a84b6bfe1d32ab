/*
 * Checks that an unfinished sale is kept on disk under a key made of the signed-in identity and
 * the company, apart from other local records. The storage tests derive the key, write a fixed
 * sale record and read it back. Without an identity no key can be made.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/catalog_cache.h"
#include "app/data/pending_sale.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"

namespace {

using namespace std::chrono_literals;
using test_support::await;
using test_support::FakeReply;

class PendingSaleTest : public cache_test::GatewayTest {
 protected:
  Json record() const {
    return Json::parse(R"({"request_key": "sale:1718000000000000:42",
      "request": {"request_key": "sale:1718000000000000:42", "payments": [{"mode": "cash", "base": 150.0}]},
      "quote": {"total": 150.0}, "payload": {"lines": [], "currency": "base"}})");
  }
};

TEST_F(PendingSaleTest, KeyNeedsAnAccount) {
  EXPECT_EQ(PendingSale::key(api), std::string(identity) + "|12");
  session->setIdentity("");
  try {
    PendingSale::key(api);
    FAIL();
  } catch (const StateError& error) {
    EXPECT_STREQ(error.what(), "Connectez-vous avant de conserver une vente locale.");
  }
}

TEST_F(PendingSaleTest, KeptOnItsOwnChannel) {
  const std::string key = PendingSale::key(api);
  EXPECT_FALSE(await(PendingSale::read(key)));
  await(PendingSale::write(key, record()));
  EXPECT_TRUE(std::filesystem::exists(messenger.recordFile("pending_sale", key)));
  EXPECT_FALSE(await(local_store::read(key)));  // not on the catalogue channel
  EXPECT_EQ(await(PendingSale::read(key)), record());
  await(PendingSale::clear(key));
  EXPECT_FALSE(await(PendingSale::read(key)));
  // Valid JSON but not an object: read reports it as a format error instead of treating the sale
  // as absent.
  await(local_store::write(key, "[1, 2]", local_store::Store::PendingSale));
  EXPECT_THROW(await(PendingSale::read(key)), FormatError);
}

TEST_F(PendingSaleTest, SurvivesACheckoutThatTimedOut) {
  // The limit is shorter than the reply's one second delay, so the call fails although the service
  // answers ok. The caller cannot tell whether the sale went through, so the record and its
  // request key must remain for another try.
  WorkspaceApi::setTimeLimit(100ms);
  service.reply("sale_checkout", FakeReply::json(Json{{"ok", true}}).after(1s));
  const std::string key = PendingSale::key(api);
  Json sale = record();
  await(PendingSale::write(key, sale));
  Json request = sale["request"];
  EXPECT_THROW(await(api.call("sale_checkout", request)), ApiFailure);
  EXPECT_EQ(await(PendingSale::read(key)), sale);
}

}  // namespace

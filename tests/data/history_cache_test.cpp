/*
 * Checks how history answers are keyed, kept and served again when the service is slow, failing or
 * out of reach. The first tests fix the text and digest that name a record, because a change there
 * would make stored copies impossible to find. The next ones call HistoryCache::load with a
 * scripted service and the real store, and the last ones go through the gateway and a fake
 * service. The clock and the wait before a copy is used are process-wide settings, so the fixtures
 * set them before a test and restore them after it.
 */
#include <chrono>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QCoroTimer>
#include <QCryptographicHash>

#include <gtest/gtest.h>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/data/api_failure.h"
#include "app/data/business_api.h"
#include "app/data/history_cache.h"
#include "tests/data/cache_test_fixture.h"
#include "tests/support/await.h"
#include "tests/support/faulty_store.h"
#include "tests/support/test_messenger.h"

namespace {

// Key order is irrelevant at the top level, in nested objects and in objects inside a list. The
// value 2.0 must stay a real in the canonical form, since 2 would give another text and so another
// key.
TEST(HistoryKey, CanonicalParametersInAnyOrderGiveOneKey) {
  const Json a = Json::parse(R"({"product_id": 5, "range": {"to": "2024-02-01", "from": "2024-01-01"},
                                  "lines": [{"b": 1, "a": 2.0}]})");
  const Json b = Json::parse(R"({"lines": [{"a": 2.0, "b": 1}], "range": {"from": "2024-01-01", "to": "2024-02-01"},
                                  "product_id": 5})");
  EXPECT_EQ(HistoryCache::key("https://h|a@b.c", "7", "stock_sales", a),
            HistoryCache::key("https://h|a@b.c", "7", "stock_sales", b));
  EXPECT_EQ(HistoryCache::canonical(a).dump(),
            R"({"lines":[{"a":2.0,"b":1}],"product_id":5,"range":{"from":"2024-01-01","to":"2024-02-01"}})");
  // Different account, company, action or value: another record.
  const std::string base = HistoryCache::key("i", "7", "stock_sales", a);
  // The four parts of the key are changed one at a time against the same base, so a part left out
  // of the digest would show up here.
  EXPECT_NE(base, HistoryCache::key("j", "7", "stock_sales", a));
  EXPECT_NE(base, HistoryCache::key("i", "8", "stock_sales", a));
  EXPECT_NE(base, HistoryCache::key("i", "7", "stock_history", a));
  Json changed = a;
  changed["product_id"] = 6;
  EXPECT_NE(base, HistoryCache::key("i", "7", "stock_sales", changed));
}

TEST(HistoryKey, DigestOfTheCompactRequestText) {
  // sha256 of ["i","7","stock_sales",{"a":1,"b":"é"}]
  const Json params = Json::parse(R"({"b": "é", "a": 1})");
  const std::string key = HistoryCache::key("i", "7", "stock_sales", params);
  // rfind with position 0 matches at the start only, so this is a prefix test. The whole key has
  // 11 characters of prefix and 64 hex digits of SHA-256, 75 in all.
  EXPECT_EQ(key.rfind("history-v1|", 0), 0u);
  EXPECT_EQ(key.size(), std::string("history-v1|").size() + 64);
  EXPECT_EQ(key, "history-v1|" "e4bb7e0cb51194eeef50ca96080aab87c8136ff5cc85688e4422be2f58270905");
}

// Plain digits are used from 0.000001 up to below 1e21, with ".0" added to whole reals; 1e21 and
// 1e-7 are the first values shown with an exponent. The type matters as well as the value: the
// real 1e16 ends in ".0", but the integer 10000000000000000 does not.
TEST(HistoryKey, RealsInTheirShortestFormWithAPoint) {
  const struct {
    Json value;
    const char* text;
  } cases[] = {
      {1.0, "1.0"},
      {-3.0, "-3.0"},
      {2.5, "2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "10000000000000000.0"},
      {123456789012345680000.0, "123456789012345680000.0"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {-0.000001, "-0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      // Integers keep no point, also beyond the reals' exact range.
      {Json(10000000000000000), "10000000000000000"},
      {Json(-7), "-7"},
      {Json(18446744073709551615u), "18446744073709551615"},
      // Nested values, texts escaped only where JSON requires it.
      {Json::array({1e16, Json{{"a", 0.00001}}, true, nullptr}), R"([10000000000000000.0,{"a":0.00001},true,null])"},
      {Json("é\n\"\\\u0001/"), R"("é\n\"\\\u0001/")"},
  };
  for (const auto& c : cases) {
    const std::string text = history_cache::canonicalText(c.value);
    EXPECT_EQ(text, c.text) << c.value.dump();
    // What is written reads back to the same value.
    if (c.value.is_number_float()) {
      // 0.0 and -0.0 compare equal here, so the sign of zero is checked by the text comparison
      // above alone.
      EXPECT_EQ(Json::parse(text).get<double>(), c.value.get<double>()) << text;
    }
  }

  // The key is the digest of that text.
  const Json params = {{"from", 1e16}, {"step", 0.00001}};
  const std::string text = R"(["i","7","stock_sales",{"from":10000000000000000.0,"step":0.00001}])";
  EXPECT_EQ(history_cache::canonicalText(Json::array({"i", "7", "stock_sales", params})), text);
  // The digest is computed here from the literal text, without canonicalText, so the key and the
  // written form cannot drift apart together unnoticed.
  EXPECT_EQ(HistoryCache::key("i", "7", "stock_sales", params),
            "history-v1|" + QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
                                .toHex()
                                .toStdString());
}

TEST(HistoryKey, SortsKeysByUtf16CodeUnits) {
  // In UTF-16 the surrogate of U+1F600 (0xD83D) comes before U+FF21; in UTF-8 it is the other way.
  const Json params = Json::parse("{\"\\uff21\": 1, \"\\ud83d\\ude00\": 2, \"Z\": 3}");
  // U+FF21 starts with byte 0xEF in UTF-8 and U+1F600 with 0xF0, so a plain byte comparison would
  // put 1 before 2. Z comes first under either order.
  EXPECT_EQ(HistoryCache::canonical(params).dump(), "{\"Z\":3,\"\U0001F600\":2,\"\uFF21\":1}");
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading through the real store.

namespace {

using namespace std::chrono_literals;
using test_support::await;

// Expected when the request is made offline and no usable copy exists; the service is not asked.
const char* const kOfflineText =
    "Cet historique ou cette période n’a pas encore été téléchargé sur cet ordinateur. Connectez-vous pour le charger.";
// Expected when the service was asked, failed in a way a copy could have covered, and there was no
// copy.
const char* const kUnavailableText = "Historique indisponible en ligne et aucune copie téléchargée sur cet ordinateur.";

// A scripted service: counts the requests, answers after a delay or fails.
struct Script {
  // Counted when the request starts, before the delay or the failure, so a request whose answer is
  // later ignored still counts.
  int calls = 0;
  std::chrono::milliseconds delay{0};
  Json answer = Json{{"rows", Json::array({1, 2})}};
  // Called after the delay, in place of an answer.
  std::function<void()> fail;  // throws when set

  HistoryCache::Send send() {
    // The closure holds a pointer to the Script, so the Script must still exist when a request
    // starts.
    return [this]() -> QCoro::Task<Json> {
      ++calls;
      // The settings are copied into the coroutine before it first suspends. After the wait it
      // uses these copies alone, so it no longer depends on the closure, and changes to the Script
      // do not affect a request already under way.
      std::chrono::milliseconds wait = delay;
      Json reply = answer;
      std::function<void()> failure = fail;
      if (wait.count() > 0) co_await QCoro::sleepFor(wait);
      if (failure) failure();
      co_return reply;
    };
  }
};

class HistoryLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    app_clock::set(QDateTime(QDate(2024, 3, 20), QTime(14, 30, 0)));
    // The wait is shortened so that a slow service can be tested in well under a second; TearDown
    // puts back the 3 s.
    HistoryCache::setCopyWait(60ms);
  }
  void TearDown() override {
    app_clock::reset();
    HistoryCache::setCopyWait(3s);
  }

  static constexpr const char* identity = "https://shop.test|anne@shop.test";
  static constexpr const char* company = "12";
  const Json params = Json{{"product_id", 5}, {"from", "2024-03-01"}};

  // Built with the same function as the one under test, so tests can write, read and clear the
  // very record that load() uses.
  std::string storeKey(const std::string& action = "stock_movements") const {
    return HistoryCache::key(identity, company, action, params);
  }
  // A negative age gives a later time: at 14:30, an age of -2h is 16:30. These texts have three
  // decimals where load() writes six, so a test that gets this text back knows the stored time was
  // passed on unchanged.
  std::string localAgo(std::chrono::seconds age) const {
    return app_clock::nowLocal().addSecs(-age.count()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  }
  // Writes the record in the layout that load() stores. The row "old" tells a copy apart from the
  // service's rows 1 and 2.
  void seed(std::chrono::seconds age, Json data = Json{{"rows", Json::array({"old"})}}) {
    Json record = {{"version", 1}, {"saved_at", localAgo(age)}, {"data", std::move(data)}};
    await(local_store::write(storeKey(), record.dump()));
  }
  std::optional<Json> stored() {
    auto text = await(local_store::read(storeKey()));
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }
  // A null value for the last argument stands for the fixture's own parameters, which are the ones
  // storeKey() uses.
  Json load(Script& script, bool offline = false, bool refresh = false, std::string action = "stock_movements",
            Json with = Json()) {
    return await(HistoryCache::load(identity, action, company, script.send(), offline, with.is_null() ? params : with,
                                    refresh));
  }

  test_support::TestMessenger messenger;
};

TEST_F(HistoryLoad, OnlineAnswerIsMarkedAndStored) {
  Script script;
  const Json answer = load(script);
  EXPECT_EQ(script.calls, 1);
  EXPECT_EQ(answer["rows"], Json::array({1, 2}));
  EXPECT_EQ(answer["local_copy"], false);
  EXPECT_EQ(answer["offline_available"], true);
  const std::string now = history_cache::localIsoNow();
  EXPECT_EQ(answer["saved_at"], now);
  EXPECT_EQ(now, "2024-03-20T14:30:00.000000");
  const auto record = stored();
  ASSERT_TRUE(record);
  // The stored data is the service's answer as it came: local_copy, offline_available and saved_at
  // are added to the returned answer, not to the data.
  EXPECT_EQ(*record, (Json{{"version", 1}, {"saved_at", now}, {"data", {{"rows", {1, 2}}}}}));
}

TEST_F(HistoryLoad, FreshnessOfTheCopy) {
  const struct {
    std::chrono::seconds age;
    bool refresh;
    bool asks;
  } cases[] = {
      {4min, false, false}, {6min, false, true}, {4min, true, true}, {-2h, false, false},  // a later time is fresh
      {299s, false, false}, {300s, false, true},
  };
  for (const auto& c : cases) {
    // An earlier case may have stored a new answer under this key, so the record is written again
    // with the age of this case.
    seed(c.age);
    Script script;
    const Json answer = load(script, false, c.refresh);
    EXPECT_EQ(script.calls, c.asks ? 1 : 0) << c.age.count();
    EXPECT_EQ(answer["local_copy"], !c.asks) << c.age.count();
    if (!c.asks) {
      EXPECT_EQ(answer["rows"], Json::array({"old"}));
      EXPECT_EQ(answer["saved_at"], localAgo(c.age));
      EXPECT_FALSE(answer.contains("offline_available"));
    }
  }
}

TEST_F(HistoryLoad, OfflineAnswersFromTheCopyOrRefuses) {
  Script script;
  try {
    load(script, true);
    FAIL() << "no copy offline";
  } catch (const ApiFailure& failure) {
    EXPECT_EQ(failure.message, kOfflineText);
    EXPECT_EQ(failure.status, 0);
  }
  // Three hours is far beyond the 5 minutes of freshness, but offline the age of a copy does not
  // matter.
  seed(3h);
  const Json answer = load(script, true);
  EXPECT_EQ(answer["local_copy"], true);
  EXPECT_EQ(answer["saved_at"], localAgo(3h));
  EXPECT_EQ(script.calls, 0);
  // A refresh asked offline still goes to the service.
  load(script, true, true);
  EXPECT_EQ(script.calls, 1);
}

TEST_F(HistoryLoad, SlowServiceIsAnsweredFromTheCopyAtTheLimit) {
  seed(10min);
  Script script;
  script.delay = 600ms;  // stands for 5 s against the 3 s limit
  // The service needs 600 ms and the wait is 60 ms, so the stale copy is returned while the
  // request is still running.
  const Json answer = load(script);
  EXPECT_EQ(answer["local_copy"], true);
  EXPECT_EQ(script.calls, 1);
  // The late answer is dropped: the record stays as it was.
  test_support::spin(800ms);
  EXPECT_EQ((*stored())["saved_at"], localAgo(10min));
}

TEST_F(HistoryLoad, FailuresOfTheService) {
  const struct {
    int status;  // -1: not an ApiFailure
    bool withCopy;
    const char* outcome;  // "copy", "same", "unavailable"
    bool removes;
  } cases[] = {
      {403, true, "same", true},  {401, true, "same", true},     {409, true, "same", false},
      {422, true, "same", false}, {503, true, "copy", false},    {0, true, "copy", false},
      {500, true, "copy", false}, {503, false, "unavailable", false}, {0, false, "unavailable", false},
      {-1, true, "same", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Cases share one key, so a record left by the case before would spoil the ones that run
    // without a copy.
    await(local_store::clear(storeKey()));
    if (c.withCopy) seed(1h);
    Script script;
    const int status = c.status;
    script.fail = [status] {
      if (status < 0) throw std::runtime_error("other");
      throw ApiFailure("Refus " + std::to_string(status), status);
    };
    try {
      const Json answer = load(script);
      // A normal return is correct for the "copy" cases alone; in the others this comparison fails
      // the test if load() did not throw.
      EXPECT_STREQ(c.outcome, "copy");
      EXPECT_EQ(answer["local_copy"], true);
    } catch (const ApiFailure& failure) {
      if (std::string(c.outcome) == "unavailable") {
        EXPECT_EQ(failure.message, kUnavailableText);
        EXPECT_EQ(failure.status, 0);
      } else {
        EXPECT_STREQ(c.outcome, "same");
        EXPECT_EQ(failure.status, c.status);
      }
    } catch (const std::runtime_error& other) {
      EXPECT_EQ(c.status, -1);
      EXPECT_STREQ(other.what(), "other");
    }
    // A record must remain exactly when one was seeded and the status does not remove it.
    EXPECT_EQ(stored().has_value(), c.withCopy && !c.removes);
  }
}

// After a 403 the data must not come back by going offline: the offline request finds no record
// and gets the same message as one for a period that was never downloaded.
TEST_F(HistoryLoad, RefusedRecordIsGoneForALaterOfflineRequest) {
  seed(1h);
  Script refuse;
  refuse.fail = [] { throw ApiFailure("Accès refusé.", 403); };
  EXPECT_THROW(load(refuse), ApiFailure);
  Script script;
  try {
    load(script, true);
    FAIL();
  } catch (const ApiFailure& failure) {
    EXPECT_EQ(failure.message, kOfflineText);
  }
}

TEST_F(HistoryLoad, PartialDetailedSalesAreNotStored) {
  Script script;
  // The request asks for detailed sales but the answer says detailed is false. It is handed to the
  // caller and not stored, since a later offline request would take it for the full detail.
  script.answer = Json{{"detailed", false}, {"rows", Json::array()}};
  const Json detailed = {{"product_id", 5}, {"detailed", true}};
  Json answer = load(script, false, false, "stock_sales", detailed);
  EXPECT_EQ(answer["offline_available"], false);
  EXPECT_EQ(answer["local_copy"], false);
  EXPECT_FALSE(await(local_store::read(HistoryCache::key(identity, company, "stock_sales", detailed))));
  script.answer["detailed"] = true;
  answer = load(script, false, false, "stock_sales", detailed);
  EXPECT_EQ(answer["offline_available"], true);
}

TEST_F(HistoryLoad, AStoreThatRefusesCountsAsNoCopy) {
  test_support::FaultyStore store(messenger);
  // With the store failing, the answer must still reach the caller; offline_available then tells
  // that no copy was kept.
  store.failEverything();
  Script script;
  const Json answer = load(script);
  EXPECT_EQ(answer["offline_available"], false);
  EXPECT_EQ(answer["rows"], Json::array({1, 2}));
}

TEST_F(HistoryLoad, DamagedRecordsCountAsNoCopy) {
  // Four kinds of damage: text that is not JSON, JSON that is not an object, another version, and
  // data that is not an object. Asking offline leaves the copy as the one possible source, so
  // ignoring it must end in a failure.
  for (const std::string text : {"not json", "[1]", R"({"version": 2, "data": {}})", R"({"version": 1, "data": [1]})"}) {
    await(local_store::write(storeKey(), text));
    Script script;
    EXPECT_THROW(load(script, true), ApiFailure) << text;
  }
}

TEST_F(HistoryLoad, SignedOutGoesStraightToTheService) {
  Script script;
  const Json answer =
      await(HistoryCache::load("", "stock_movements", company, script.send(), true, params, false));
  EXPECT_EQ(answer, script.answer);  // no marks, nothing stored
  EXPECT_EQ(script.calls, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the gateway and the fake service.

namespace {

using test_support::FakeReply;

class HistoryGateway : public cache_test::GatewayTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first because the reply is registered on its service; TearDown
    // runs in the opposite order.
    GatewayTest::SetUp();
    HistoryCache::setCopyWait(80ms);
    service.reply("stock_movements", FakeReply::json(Json{{"rows", Json::array({"m1"})}}));
  }
  void TearDown() override {
    HistoryCache::setCopyWait(3s);
    GatewayTest::TearDown();
  }
};

TEST_F(HistoryGateway, RefreshFlagIsNotSentAndDoesNotChangeTheRecord) {
  // The flag is an instruction to the cache. It is taken out before the key is made and the
  // request is sent, otherwise a refresh would store its answer under a key that ordinary calls
  // never look up.
  Json refresh = {{"product_id", 5}, {"refresh_local_history", true}};
  const Json online = await(api.call("stock_movements", refresh));
  EXPECT_EQ(online["local_copy"], false);
  EXPECT_EQ(online["offline_available"], true);
  ASSERT_EQ(service.requestsFor("stock_movements").size(), 1u);
  EXPECT_FALSE(service.requestsFor("stock_movements")[0].json().contains("refresh_local_history"));
  Json plain = {{"product_id", 5}};
  EXPECT_EQ(await(api.call("stock_movements", plain))["local_copy"], true);  // same record, fresh
  Json notTrue = {{"product_id", 5}, {"refresh_local_history", false}};
  EXPECT_EQ(await(api.call("stock_movements", notTrue))["local_copy"], true);
  EXPECT_EQ(service.requestsFor("stock_movements").size(), 1u);
}

TEST_F(HistoryGateway, LostNetworkAnswersFromTheCopyOrFails) {
  Json params = {{"product_id", 5}};
  await(api.call("stock_movements", params));
  api.connection()->setValue(-1);
  // Two hours make the copy stale, so it is served here because the connection is lost and not
  // because it is fresh. Product 6 has another key and therefore no copy.
  app_clock::advance(std::chrono::hours(2));
  EXPECT_EQ(await(api.call("stock_movements", params))["local_copy"], true);
  Json other = {{"product_id", 6}};
  try {
    await(api.call("stock_movements", other));
    FAIL();
  } catch (const ApiFailure& failure) {
    EXPECT_EQ(failure.message, kOfflineText);
  }
  EXPECT_EQ(service.requestsFor("stock_movements").size(), 1u);
}

TEST_F(HistoryGateway, SlowOrFailingServiceGivesTheStaleCopy) {
  Json params = {{"product_id", 5}};
  await(api.call("stock_movements", params));
  // Six minutes is past the 300 s of freshness, so the calls below do ask the service. Its 800 ms
  // delay then exceeds the 80 ms wait.
  app_clock::advance(std::chrono::minutes(6));
  service.handle("stock_movements", [](const test_support::RecordedRequest&) {
    return FakeReply::json(Json{{"rows", Json::array({"m2"})}}).after(800ms);
  });
  const Json slow = await(api.call("stock_movements", params));
  EXPECT_EQ(slow["local_copy"], true);
  EXPECT_EQ(slow["rows"], Json::array({"m1"}));

  // The refusals below must arrive before the copy's wait ends, however
  // loaded the machine is.
  HistoryCache::setCopyWait(60s);
  service.handle("stock_movements", [](const test_support::RecordedRequest&) {
    return FakeReply::json(Json{{"error", "Maintenance."}}, 503);
  });
  // With a wait of 60 s, the copy returned here is the response to the 503 and not to a slow
  // answer.
  EXPECT_EQ(await(api.call("stock_movements", params))["local_copy"], true);
  service.handle("stock_movements", [](const test_support::RecordedRequest&) {
    return FakeReply::json(Json{{"error", "Conflit."}}, 409);
  });
  try {
    await(api.call("stock_movements", params));
    FAIL();
  } catch (const ApiFailure& failure) {
    EXPECT_EQ(failure.status, 409);
  }
}

}  // namespace

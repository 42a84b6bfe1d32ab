/*
 * Checks how a coroutine's call over a named channel turns the handler's answer into a value, a
 * ChannelError or a not-implemented reply. The fixture makes its own messenger the current one and
 * registers a handler that picks its behaviour by method name. Tests use invoke where a value or
 * an exception is wanted, and call where the reply itself is looked at.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "app/core/channel.h"
#include "tests/support/await.h"

using test_support::await;

namespace {

Json sample() { return Json{{"a", 1}}; }

// method and args stay in this coroutine's frame until the reply is there, so they remain valid
// even if they are taken by reference.
QCoro::Task<Json> callValue(std::string method) {
  Json args = sample();
  co_return co_await channel::invoke(std::string("test/echo"), method, args);
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel::setMessenger(&messenger);
    messenger.setHandler("test/echo", [](const std::string& method, const Json& args, embedding::Responder reply) {
      if (method == "now") {
        reply.success(args);
      } else if (method == "later") {
        // Both captures are copies, since the timer fires after the handler has returned.
        QTimer::singleShot(5, [reply, args] { reply.success(args); });
      } else if (method == "fail") {
        reply.error("storage", "Cle locale manquante.");
      } else if (method == "twice") {
        reply.success(1);
        reply.success(2);
      } else {
        reply.notImplemented();
      }
    });
  }
  // Runs before the messenger member is destroyed, so no pointer to a dead messenger stays set.
  void TearDown() override { channel::setMessenger(nullptr); }
  embedding::LocalMessenger messenger;
};

TEST_F(ChannelTest, RepliesNowOrLaterAndOnce) {
  EXPECT_EQ(await(callValue("now")), (Json{{"a", 1}}));
  EXPECT_EQ(await(callValue("later")), (Json{{"a", 1}}));
  EXPECT_EQ(await(callValue("twice")), Json(1));
}

TEST_F(ChannelTest, ErrorsAndUnknownMethodsThrow) {
  try {
    await(callValue("fail"));
    FAIL();
  } catch (const ChannelError& e) {
    EXPECT_EQ(e.code, "storage");
    EXPECT_EQ(e.message, "Cle locale manquante.");
    EXPECT_FALSE(e.notImplemented);
  }
  try {
    await(callValue("other"));
    FAIL();
  } catch (const ChannelError& e) {
    EXPECT_TRUE(e.notImplemented);
  }
}

TEST_F(ChannelTest, ChannelWithoutHandlerIsNotImplemented) {
  auto task = []() -> QCoro::Task<bool> {
    std::string name = embedding::kVersionChannel;
    std::string method = "installed";
    auto reply = co_await channel::call(name, method, nullptr);
    co_return reply.isNotImplemented();
  };
  EXPECT_TRUE(await(task()));
}

TEST_F(ChannelTest, DroppedResponderAnswersNotImplemented) {
  // The responder is destroyed unanswered when the handler returns, and that alone has to end the
  // waiting call.
  messenger.setHandler("test/drop", [](const std::string&, const Json&, embedding::Responder) {});
  auto task = []() -> QCoro::Task<bool> {
    std::string name = "test/drop";
    std::string method = "x";
    auto reply = co_await channel::call(name, method, nullptr);
    co_return reply.isNotImplemented();
  };
  EXPECT_TRUE(await(task()));
}

}  // namespace

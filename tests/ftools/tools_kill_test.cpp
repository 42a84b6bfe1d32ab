// A program killed after petty cash wrote its pending request and sent it,
// before the service's answer: at the next opening the screen is locked on
// that request, and "Reprendre" sends it unchanged with the same key, which
// the service records once.
#include <set>

#include <gtest/gtest.h>

#include "tests/ftools/tools_fixture.h"
#include "tests/support/screen_kit.h"
#include "tests/support/writer_kit.h"

namespace {

using namespace tools_test;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

class ToolsKill : public test_support::SignedInCompany {};

TEST_F(ToolsKill, ThePendingRequestIsResentWithItsKeyAndRecordedOnce) {
  answer("tools_list", pettyReply({}));
  std::set<std::string> recorded;
  int received = 0;
  bool answering = false;
  service.handle("tools_save", [&](const RecordedRequest& request) {
    ++received;
    FakeReply reply = FakeReply::json({{"saved", true}, {"record_id", 70}});
    if (answering) recorded.insert(request.json().value("request_key", ""));
    else reply.held = true;
    return reply;
  });

  test_support::WriterProgram child(PETTY_CASH_WRITER, test_support::WriterStore::of(messenger, service));
  ASSERT_TRUE(child.start()) << child.errors();
  ASSERT_TRUE(until([&] { return child.hasLine() && received == 1; }, std::chrono::seconds(60))) << child.errors();
  const std::string key = child.takeLines().front();
  ASSERT_TRUE(child.kill()) << child.errors();
  const Json first = service.requestsFor("tools_save").front().json();
  EXPECT_EQ(first["request_key"], key);
  EXPECT_EQ(key.rfind("tool:", 0), 0u);
  service.release();

  answering = true;
  Screen screen(api, "petty");
  ASSERT_TRUE(screen.settled());
  ASSERT_TRUE(screen.state->pending().has_value());
  EXPECT_TRUE(screen.state->locked());
  EXPECT_TRUE(await(screen.state->resume()));
  EXPECT_FALSE(screen.state->pending());
  const auto sends = service.requestsFor("tools_save");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].json().dump(), first.dump());
  EXPECT_EQ(recorded, std::set<std::string>{key});
}

}  // namespace

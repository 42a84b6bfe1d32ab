// A program killed with its cash adjustment stored and sent, before the
// service's answer: at the next start the page is locked on it, and
// "Reprendre" sends the same request with the same key, which the service
// records once.
#include <set>

#include <gtest/gtest.h>

#include "tests/stock_tools/stock_tools_fixture.h"
#include "tests/support/writer_kit.h"

namespace {

using namespace stock_tools_test;
using test_support::await;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;

class StockToolsKill : public test_support::SignedInCompany {};

TEST_F(StockToolsKill, TheStoredChangeIsResentWithItsKeyAndRecordedOnce) {
  answer("tools_list", listReply({}));
  std::set<std::string> recorded;
  int received = 0;
  bool answering = false;
  service.handle("tools_save", [&](const RecordedRequest& request) {
    ++received;
    FakeReply reply = FakeReply::json({{"saved", true}});
    // The service records a key once and answers it the same way again.
    if (answering) recorded.insert(request.json().value("request_key", ""));
    else reply.held = true;
    return reply;
  });

  test_support::WriterProgram child(STOCK_TOOLS_WRITER, test_support::WriterStore::of(messenger, service));
  ASSERT_TRUE(child.start()) << child.errors();
  ASSERT_TRUE(until([&] { return child.hasLine() && received == 1; }, std::chrono::seconds(60))) << child.errors();
  const std::string key = child.takeLines().front();
  ASSERT_TRUE(child.kill()) << child.errors();
  const Json first = service.requestsFor("tools_save").front().json();
  EXPECT_EQ(first["request_key"], key);
  service.release();

  answering = true;
  Page page(api, "cashloss");
  ASSERT_TRUE(page.settled());
  ASSERT_TRUE(page.state->pending().has_value());
  EXPECT_TRUE(page.state->locked());
  EXPECT_TRUE(await(page.state->resume()));
  EXPECT_FALSE(page.state->pending());
  const auto sends = service.requestsFor("tools_save");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].json().dump(), first.dump());
  EXPECT_EQ(recorded, std::set<std::string>{key});
  EXPECT_EQ(stored(api, "stock-tools-cashloss").dump(), "{}");
}

}  // namespace

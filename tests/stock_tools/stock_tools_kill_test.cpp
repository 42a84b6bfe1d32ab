// A program killed with its cash adjustment stored and sent, before the
// service's answer: at the next start the page is locked on it, and
// "Reprendre" sends the same request with the same key, which the service
// records once.
#include <csignal>
#include <set>

#include <QProcess>

#include <gtest/gtest.h>

#include "tests/stock_tools/stock_tools_fixture.h"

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

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVRINO_STORE_KEY_FILE", QString::fromStdString(messenger.keyFile().string()));
  env.insert("TAVRINO_ENDPOINT", service.endpoint().toString());
  env.insert("TAVRINO_EXTRA_CA", test_support::FakeService::caFile());
  child.setProcessEnvironment(env);
  child.start(STOCK_TOOLS_WRITER, {QString::fromStdString(messenger.dataFolder().string())});
  ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
  ASSERT_TRUE(until([&] { return child.canReadLine() && received == 1; }, std::chrono::seconds(60)))
      << child.readAllStandardError().toStdString();
  const std::string key = child.readLine().trimmed().toStdString();
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(30000));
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

// A program killed with its expense frozen in the store and sent, before the
// service's answer: at the next start "Reprendre" sends the same request with
// the same key, and the service records it once.
#include <csignal>
#include <set>

#include <QProcess>

#include <gtest/gtest.h>

#include "tests/finance/finance_fixture.h"
#include "tests/support/screen_kit.h"

namespace {

using namespace finance_test;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::until;
using test_support::await;

class FinanceKill : public test_support::SignedInCompany {};

TEST_F(FinanceKill, TheFrozenRequestIsResentWithItsKeyAndRecordedOnce) {
  answer("finance_list", listReply({}));
  std::set<std::string> recorded;
  int received = 0;
  bool answering = false;
  service.handle("finance_save", [&](const RecordedRequest& request) {
    ++received;
    FakeReply reply = FakeReply::json({{"saved", true}, {"record_id", 70}});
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
  child.start(FINANCE_JOURNAL_WRITER, {QString::fromStdString(messenger.dataFolder().string())});
  ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
  // The event loop runs meanwhile: the service answers the child's list and holds its save.
  ASSERT_TRUE(until([&] { return child.canReadLine() && received == 1; }, std::chrono::seconds(60)))
      << child.readAllStandardError().toStdString();
  const std::string key = child.readLine().trimmed().toStdString();
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(30000));
  const Json first = service.requestsFor("finance_save").front().json();
  EXPECT_EQ(first["request_key"], key);
  service.release();

  answering = true;
  Screen screen(api, "expense");
  ASSERT_TRUE(screen.settled());
  ASSERT_TRUE(screen.state->pending().has_value());
  EXPECT_TRUE(screen.state->locked());
  await(screen.state->save());
  EXPECT_FALSE(screen.state->pending());
  const auto sends = service.requestsFor("finance_save");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[1].json().dump(), first.dump());
  EXPECT_EQ(recorded, std::set<std::string>{key});
}

}  // namespace

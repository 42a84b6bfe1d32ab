// Agenda changes queued by a process killed at a random moment: every change
// whose enqueue returned is kept, and the next start's synchronisation sends
// each one once.
#include <csignal>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>

#include <gtest/gtest.h>

#include "app/data/api.h"
#include "app/data/calendar_store.h"
#include "tests/support/await.h"
#include "tests/support/fake_service.h"
#include "tests/support/fake_service_session.h"
#include "tests/support/test_messenger.h"

using test_support::await;

namespace {

// Runs a writer process four times over the same store, kills it with SIGKILL after it has printed
// a random number of keys, then synchronises from this process and compares the keys printed with
// those the service received. Both collections grow over the rounds, so a later round also catches
// an earlier change that is sent again.
TEST(CalendarQueueKill, EveryReturnedChangeIsKeptAndSentOnceAtTheNextStart) {
  test_support::TestMessenger messenger;
  test_support::FakeService service;
  test_support::UseFakeService use(service);
  std::vector<std::string> received;
  service.handle("tools_save", [&received](const test_support::RecordedRequest& request) {
    received.push_back(request.json().value("request_key", ""));
    return test_support::FakeReply::json(Json{{"saved", true}});
  });
  auto session = WorkspaceApi::create();
  session->setIdentity("https://shop.test|caisse@shop.test");
  Company company;
  company.id = "12";
  company.name = "Boutique";
  BusinessApi api(session, company);
  // A planning loaded once with the right to write.
  await(CalendarStore(api).write(Json{{"meta", {{"can_write", true}}}}));

  std::mt19937 random(std::random_device{}());
  std::set<std::string> returned;
  for (int round = 0; round < 4; ++round) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child needs this process's key file as well as its data folder, or the two would not
    // work on one store.
    env.insert("TAVRINO_STORE_KEY_FILE", QString::fromStdString(messenger.keyFile().string()));
    child.setProcessEnvironment(env);
    child.start(CALENDAR_QUEUE_WRITER,
                {QString::fromStdString(messenger.dataFolder().string()), QStringLiteral("tool:%1").arg(round)});
    ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
    const int target = std::uniform_int_distribution<int>(1, 6)(random);
    int seen = 0;
    while (seen < target && child.state() == QProcess::Running) {
      // Waits only when no whole line is buffered; a timeout leaves seen short of target and fails
      // the assertion below.
      if (!child.canReadLine() && !child.waitForReadyRead(30000)) break;
      while (child.canReadLine() && seen < target) {
        returned.insert(child.readLine().trimmed().toStdString());
        ++seen;
      }
    }
    ASSERT_EQ(seen, target) << child.readAllStandardError().toStdString();
    // Lands before, inside or after the next change's write.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    // Keys printed between the last one read and the kill belong to enqueues that returned too, so
    // they must be counted; the child has to be finished first.
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
      if (!line.trimmed().isEmpty()) returned.insert(line.trimmed().toStdString());
    }

    // The next start: the background pass sends what waits, twice over.
    ASSERT_NO_THROW(await(CalendarStore(api).sync())) << "round " << round;
    ASSERT_NO_THROW(await(CalendarStore(api).sync())) << "round " << round;
    const std::set<std::string> sent(received.begin(), received.end());
    EXPECT_EQ(sent.size(), received.size()) << "a change was sent twice";
    // Compared one way only: the child may be killed after storing a change but before printing
    // its key, so the service may receive keys that returned lacks.
    for (const auto& key : returned) EXPECT_EQ(sent.count(key), 1u) << key;
    for (const Json& entry : CalendarStore::queue(await(CalendarStore(api).read())))
      EXPECT_EQ(entry["status"], "synced") << entry.dump();
  }
}

}  // namespace

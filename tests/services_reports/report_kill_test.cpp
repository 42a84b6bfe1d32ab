// A cycles report's change whose answer never comes, with the program killed
// while it waits: the change is back, locked and pending, at the next
// opening, and "Reprendre" sends the very same request once more.
#include <csignal>

#include <QProcess>

#include <gtest/gtest.h>

#include "app/services/windows_service_reports_state.h"
#include "tests/support/screen_kit.h"

namespace {

using test_support::await;
using test_support::FakeReply;
using test_support::until;

class ReportKill : public test_support::SignedInCompany {};

// Two processes share one store: a child program makes the change and is killed, then this process
// restores it from disk and sends it again.
TEST_F(ReportKill, APendingChangeSurvivesAKillAndResumesWithItsKey) {
  answer("tools_list", Json{{"rows", Json::array()}, {"can_write", true}});
  // The held reply lets the request arrive while the child goes on waiting, which is the moment
  // the kill must hit.
  answer("tools_save", FakeReply::json(Json{{"saved", true}}).hold());
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The child must read and write the same store as this process, so it gets the messenger's key
  // file here and its data folder as an argument.
  env.insert("TAVRINO_STORE_KEY_FILE", QString::fromStdString(messenger.keyFile().string()));
  child.setProcessEnvironment(env);
  child.start(REPORT_CHANGE_WRITER, {QString::fromStdString(messenger.dataFolder().string()),
                                     service.endpoint().toString(), test_support::FakeService::caFile()});
  ASSERT_TRUE(child.waitForStarted(30000)) << child.errorString().toStdString();
  // The wait also ends if the child stops by itself, so an early failure shows its error output at
  // once instead of running out the time.
  ASSERT_TRUE(until([&] { return service.heldReplies() == 1 || child.state() != QProcess::Running; }));
  ASSERT_EQ(service.heldReplies(), 1) << child.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  // SIGKILL cannot be caught, so whatever is restored below was stored before the kill, not on the
  // way out. The child has to be gone before its store is opened here.
  ASSERT_TRUE(child.waitForFinished(30000));
  const Json first = service.requestsFor("tools_save").at(0).json();
  service.release();

  answer("tools_save", Json{{"saved", true}});
  WindowsServiceReportsState state(api, "cycles");
  await(state.restore());
  ASSERT_TRUE(state.pending().has_value());
  EXPECT_TRUE(state.locked());
  EXPECT_EQ((*state.pending())["request_key"], first["request_key"]);
  // The argument is an empty object, yet the body sent equals the first one: while a change is
  // pending, save repeats that change and not what it is given.
  await(state.save(Json::object()));
  const auto saves = service.requestsFor("tools_save");
  ASSERT_EQ(saves.size(), 2u);
  // The whole body is compared, request key included, so the service can recognise the repeat as
  // the same change.
  EXPECT_EQ(saves[1].json(), first);
  EXPECT_EQ(first["operation"], "delete");
  EXPECT_FALSE(state.pending().has_value());
  // Success must empty the stored copy as well as the one in memory, or the next opening would
  // restore a change already made.
  EXPECT_EQ(await(WindowsFinanceStore::read(api, "report-cycles")), Json::object());
}

}  // namespace

/*
 * Runs a writer program as a child process on the test's own store and service and ends it with
 * SIGKILL, which a process cannot catch, so it gets no chance to flush or clean up. The store's
 * paths and endpoint reach the child when it starts; its printed lines come back through
 * QProcess's buffer and are drained whole.
 */
#include "tests/support/writer_kit.h"

#include <csignal>
#include <thread>

#include <QProcessEnvironment>

#include "tests/support/fake_service.h"
#include "tests/support/test_messenger.h"

namespace test_support {

WriterStore WriterStore::of(const TestMessenger& messenger, const FakeService& service) {
  return {QString::fromStdString(messenger.keyFile().string()), QString::fromStdString(messenger.dataFolder().string()),
          service.endpoint().toString()};
}

WriterProgram::WriterProgram(QString program, WriterStore store)
    : program_(std::move(program)), store_(std::move(store)) {}

WriterProgram::~WriterProgram() {
  if (running()) kill();
}

bool WriterProgram::start(QStringList args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVRINO_STORE_KEY_FILE", store_.keyFile);
  env.insert("TAVRINO_ENDPOINT", store_.endpoint);
  env.insert("TAVRINO_EXTRA_CA", FakeService::caFile());
  child_.setProcessEnvironment(env);
  args.prepend(store_.dataFolder);
  child_.start(program_, args);
  return child_.waitForStarted(30000);
}

std::vector<std::string> WriterProgram::takeLines() {
  // A line still missing its newline stays buffered for a later call, so a kill in mid-print does
  // not yield half a key.
  std::vector<std::string> lines;
  while (child_.canReadLine()) lines.push_back(child_.readLine().trimmed().toStdString());
  return lines;
}

bool WriterProgram::kill() {
  // Never a pid of 0 or below: that would signal the test's own group.
  const qint64 pid = child_.processId();
  if (!running() || pid <= 0) {
    child_.waitForFinished(30000);
    return false;
  }
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  return child_.waitForFinished(30000) && child_.exitStatus() == QProcess::CrashExit;
}

std::string WriterProgram::errors() {
  return (child_.errorString() + "\n" + QString::fromLocal8Bit(child_.readAllStandardError())).toStdString();
}

void randomPause(std::mt19937& random, std::chrono::microseconds most) {
  // Both ends are included: with 500 µs, anything from 0 to 500 can be drawn. `most` must not be
  // negative and must fit an int.
  std::this_thread::sleep_for(
      std::chrono::microseconds(std::uniform_int_distribution<int>(0, static_cast<int>(most.count()))(random)));
}

}  // namespace test_support

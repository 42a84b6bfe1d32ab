#pragma once
// The test side of a writer program: a child program that writes through
// the real encrypted store of the test's signed-in company until it is
// killed with SIGKILL (its own side is tests/support/writer_child.h). The
// test starts it on its store, reads the lines it prints (request keys),
// kills it at a moment its seeded random picks, and starts it again on the
// same store.
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace test_support {

class TestMessenger;
class FakeService;

// The store and the service a writer runs on: the test's own.
struct WriterStore {
  QString keyFile;
  QString dataFolder;
  QString endpoint;

  static WriterStore of(const TestMessenger& messenger, const FakeService& service);
};

class WriterProgram {
 public:
  WriterProgram(QString program, WriterStore store);
  ~WriterProgram();
  WriterProgram(const WriterProgram&) = delete;
  WriterProgram& operator=(const WriterProgram&) = delete;

  // Starts the program with the data folder and `args`; false (with the
  // reason in errors()) when it did not start.
  bool start(QStringList args = {});
  bool running() const { return child_.state() == QProcess::Running; }
  // The whole lines printed since the last call, trimmed.
  std::vector<std::string> takeLines();
  // True once a whole line waits to be read.
  bool hasLine() { return child_.canReadLine(); }
  // Kills the program with SIGKILL and waits for its end; true when it
  // ended by the kill (false when it had ended already: nothing is sent).
  bool kill();
  std::string errors();

 private:
  QString program_;
  WriterStore store_;
  QProcess child_;
};

// Sleeps a random time up to `most` drawn from `random`: the kill that
// follows lands at a moment the seed picks, the same in every run.
void randomPause(std::mt19937& random, std::chrono::microseconds most);

}  // namespace test_support

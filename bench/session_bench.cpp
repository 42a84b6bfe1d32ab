// The cost of a new session with an extra trusted CA (TAVRINO_EXTRA_CA, as
// the demo service uses): 50 WorkspaceApi::create() after the first, against
// one read of the system's trust store, which the process does only once.
#include <cstdio>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslConfiguration>

#include "app/data/api.h"
#include "tests/support/fake_service.h"

namespace {
constexpr int kSessions = 50;

double millisSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  WorkspaceApi::setExtraCaFile(test_support::FakeService::caFile());

  QElapsedTimer timer;
  timer.start();
  const auto systemCas = QSslConfiguration::systemCaCertificates();
  const double storeRead = millisSince(timer);

  timer.restart();
  auto first = WorkspaceApi::create();
  const double firstSession = millisSince(timer);

  timer.restart();
  for (int i = 0; i < kSessions; ++i) auto session = WorkspaceApi::create();
  const double later = millisSince(timer) / kSessions;

  std::printf("session_bench: %d sessions with an extra CA (%lld system CAs)\n", kSessions,
              static_cast<long long>(systemCas.size()));
  std::printf("  one read of the system trust store: %.2f ms\n", storeRead);
  std::printf("  first WorkspaceApi::create():       %.2f ms\n", firstSession);
  std::printf("  each later create():                %.3f ms\n", later);
  std::printf("  ratio later create / store read: %.4f\n", storeRead > 0 ? later / storeRead : 0.0);
  return 0;
}

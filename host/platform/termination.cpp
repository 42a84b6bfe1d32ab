/*
 * Turns termination signals into a callback on the Qt event loop: the handler writes one byte to a
 * pipe, and a socket notifier on the read end empties the pipe and then runs the action.
 */
#include "host/platform/termination.h"

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace platform {
namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  // Only async-signal-safe work here; a full pipe just drops a repeat.
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
}
}  // namespace

void onTerminationRequest(std::function<void()> action) {
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [action = std::move(action)] {
    char buffer[16];
    // Emptying the pipe first merges signals that piled up into one call; O_NONBLOCK ends the
    // loop.
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
    action();
  });
  // Handlers come last, so a signal finds the pipe open.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace platform

#pragma once
// A pseudo-terminal standing in for a printer's serial link: the program
// writes to `path` (the slave side) and the test reads what arrived.
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace test_host {

class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    path = ::ptsname(master_);
    // Held open so that what was written stays readable after the printer
    // link closes its side.
    slave_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  bool ok() const { return master_ >= 0 && slave_ >= 0; }

  // Whatever has arrived by now.
  std::string readAvailable() {
    std::string out;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }

  // Reads until at least `count` bytes have arrived in all (the kernel hands
  // them over asynchronously) or the limit passes, then what else is there.
  std::string readAtLeast(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::string out = readAvailable();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 20);
      out += readAvailable();
    }
    return out;
  }

  std::string path;

 private:
  int master_ = -1;
  int slave_ = -1;
};

}  // namespace test_host

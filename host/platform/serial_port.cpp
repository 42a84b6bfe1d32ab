#include "host/platform/serial_port.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<SerialPort> SerialPort::open(const std::string& path, int* errorNumber) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errorNumber) *errorNumber = errno;
    return nullptr;
  }
  // No sharing, as on Windows: a second opener gets EBUSY.
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY && errno != EINVAL) {
    if (errorNumber) *errorNumber = errno;
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<SerialPort>(new SerialPort(fd));
}

SerialPort::~SerialPort() { close(); }

void SerialPort::close() {
  // The exclusive mode outlives this descriptor while another one holds the
  // device: give it up with the port.
  if (fd_ >= 0) (void)::ioctl(fd_, TIOCNXCL);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool SerialPort::configure() {
  termios tio{};
  if (fd_ < 0 || ::tcgetattr(fd_, &tio) != 0) return false;
  // Raw binary bytes both ways: no translation of line ends, no echo, no
  // signals, and no parity checking of what comes back.
  tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  if (::cfsetispeed(&tio, B9600) != 0 || ::cfsetospeed(&tio, B9600) != 0) return false;
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd_, TIOCMBIC, &lines);
  return true;
}

long SerialPort::write(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds writeLimit,
                       std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  if (fd_ < 0) return -2;
  const auto start = Clock::now();
  const auto limit = std::min(writeLimit, wait);
  std::size_t taken = 0;
  while (taken < size) {
    ssize_t n = ::write(fd_, data + taken, size - taken);
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -2;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Clock::now() - start));
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) return -2;
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return taken ? static_cast<long>(taken) : -2;
  }
  if (taken < size && writeLimit >= wait) return -1;
  return static_cast<long>(taken);
}

}  // namespace platform

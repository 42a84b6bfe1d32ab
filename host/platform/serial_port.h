#pragma once
// A serial device opened for writing a printer's byte stream.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class SerialPort {
 public:
  // Contract: opens the serial device for reading and writing, exclusively,
  // without waiting. Gives null and the system error number when it cannot.
  // Linux: open(O_RDWR | O_NOCTTY | O_NONBLOCK) of the device path (an RFCOMM
  // device such as /dev/rfcomm0, or any tty), then TIOCEXCL.
  // Windows: CreateFileA("\\.\COMn") with no sharing and FILE_FLAG_OVERLAPPED.
  static std::unique_ptr<SerialPort> open(const std::string& path, int* errorNumber);

  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Contract: 9600 baud, 8 data bits, no parity, one stop bit, raw binary
  // bytes, no hardware or XON/XOFF flow control, DTR and RTS off; every other
  // setting stays as the device reported it. False when the settings cannot
  // be read or applied.
  // Linux: tcgetattr / tcsetattr; lowering DTR and RTS (TIOCMBIC) is best
  // effort, since pseudo-terminals have no modem lines.
  // Windows: GetCommState / SetCommState / SetCommTimeouts.
  bool configure();

  // Contract: writes at most `size` bytes and gives how many were taken (the
  // device may take part of them). Waits at most `writeLimit` for the device
  // to take them (the write's own time-out, which ends it with what was taken
  // so far); when `wait` passes first, gives -1 (the write did not complete).
  // Gives 0 when the device took nothing and -2 on a device failure.
  // Linux: non-blocking write() driven by poll(POLLOUT).
  // Windows: an overlapped WriteFile, WaitForSingleObject(wait), CancelIoEx.
  long write(const std::uint8_t* data, std::size_t size, std::chrono::milliseconds writeLimit,
             std::chrono::milliseconds wait);

  void close();

 private:
  explicit SerialPort(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform

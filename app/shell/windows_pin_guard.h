#pragma once
#include <string>

#include <QCoroTask>

namespace windows_pin_guard {
// PBKDF2-HMAC-SHA256 over the UTF-8 bytes of the secret and of the salt text,
// one 32-byte block as 64 lower-case hex digits, computed on a worker thread.
QCoro::Task<std::string> deriveWindowsPin(std::string secret, std::string salt, int iterations);
// The same, on the calling thread (for the worker and for tests).
std::string deriveWindowsPinNow(const std::string& secret, const std::string& salt, int iterations);
}  // namespace windows_pin_guard

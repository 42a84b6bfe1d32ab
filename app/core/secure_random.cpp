/*
 * Draws bytes from OpenSSL and shapes them into integers, bounded numbers or hexadecimal text;
 * bytes() alone reads the source, so its exceptions pass through the other functions.
 */
#include "app/core/secure_random.h"

#include <limits>
#include <stdexcept>

#include <openssl/rand.h>

namespace secure_random {

std::vector<std::uint8_t> bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  // RAND_bytes takes its length as an int, so a larger count would not survive the cast below.
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::runtime_error("secure random: too many bytes");
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("secure random source failed");
  return out;
}

std::uint32_t uint32() {
  auto b = bytes(4);
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

std::uint32_t below(std::uint32_t bound) {
  if (bound == 0) throw std::invalid_argument("secure random: empty range");
  // Reject the top values that would make some results more likely.
  const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() - (std::numeric_limits<std::uint32_t>::max() % bound);
  for (;;) {
    std::uint32_t value = uint32();
    // For bound 10 the limit is 4294967290, a multiple of 10, so each remainder comes from equally
    // many values; the top six values are drawn again.
    if (value < limit) return value % bound;
  }
}

std::string hex(std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  auto b = bytes(count);
  std::string out;
  out.reserve(count * 2);
  for (std::uint8_t byte : b) {
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0f]);
  }
  return out;
}

}  // namespace secure_random

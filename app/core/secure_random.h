#pragma once
// Random values from the operating system's secure source (OpenSSL), for
// request keys and incident references. Throws std::runtime_error when the
// source fails, rather than handing out weak values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace secure_random {

std::vector<std::uint8_t> bytes(std::size_t count);
// Any value from 0 to 2^32 - 1.
std::uint32_t uint32();
// A value from 0 to bound - 1, without modulo bias; bound must be above 0.
std::uint32_t below(std::uint32_t bound);
// count random bytes, each as two lower-case hexadecimal digits.
std::string hex(std::size_t count);

}  // namespace secure_random

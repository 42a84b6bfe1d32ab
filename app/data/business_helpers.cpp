// The shared helpers of the data layer: request keys, the number helpers that
// read and print amounts and quantities, basket lines and the screen store.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "app/core/app_clock.h"
#include "app/core/local_store.h"
#include "app/core/secure_random.h"
#include "app/core/store_writer.h"
#include "app/data/business_api.h"
#include "app/data/catalog_cache.h"
#include "app/data/store_keys.h"

namespace business_api {
namespace {

// White space that may surround a typed number: ASCII blanks and the Unicode
// spaces a paste from another program can bring (UTF-8 encoded).
std::size_t spaceAt(std::string_view text, std::size_t at, bool backwards) {
  static constexpr std::string_view kWide[] = {
      "\xC2\xA0",     "\xC2\x85",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80", "\xEF\xBB\xBF"};
  if (backwards) {
    if (at == 0) return 0;
    char c = text[at - 1];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto wide : kWide) {
      if (at >= wide.size() && text.substr(at - wide.size(), wide.size()) == wide) return wide.size();
    }
    return 0;
  }
  if (at >= text.size()) return 0;
  char c = text[at];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto wide : kWide) {
    if (text.substr(at, wide.size()) == wide) return wide.size();
  }
  return 0;
}

std::string_view trimmed(std::string_view text) {
  std::size_t begin = 0;
  while (std::size_t n = spaceAt(text, begin, false)) begin += n;
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t n = spaceAt(text, end, true);
    if (!n) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal real: optional sign, digits with an optional point, an
// optional exponent, or NaN / Infinity with an optional sign. Nothing else.
std::optional<double> parseDecimal(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (body == "Infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }

  std::size_t i = 0;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < body.size() && isDigit(body[i])) ++i, ++intDigits;
  std::size_t pointAt = std::string_view::npos;
  if (i < body.size() && body[i] == '.') {
    pointAt = i++;
    while (i < body.size() && isDigit(body[i])) ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return std::nullopt;
  std::size_t mantissaEnd = i;
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) expNegative = body[i++] == '-';
    std::size_t expDigits = 0;
    while (i < body.size() && isDigit(body[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
      ++i, ++expDigits;
    }
    if (!expDigits) return std::nullopt;
    if (expNegative) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  // from_chars takes no leading "+" and is independent of the C locale.
  auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the position of the first significant digit
    // relative to the point, shifted by the exponent, tells which.
    long long magnitude = 0;
    std::size_t first = 0;
    while (first < mantissaEnd && (body[first] == '0' || body[first] == '.')) ++first;
    if (first == mantissaEnd) {
      value = 0;
    } else {
      std::size_t point = pointAt == std::string_view::npos ? mantissaEnd : pointAt;
      magnitude = first < point ? static_cast<long long>(point - first)
                                : -static_cast<long long>(first - point - 1);
      value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

// A real written as a script engine's number-to-text writes it: the shortest
// digits that read back, in plain notation from 1e-6 up to below 1e21 and in
// exponent notation ("1e+21", "1.5e-7") outside.
std::string shortestText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buffer, result.ptr - buffer);
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  std::string out = value < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits + std::string(n - k, '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, n) + "." + digits.substr(n);
  } else if (-6 < n && n <= 0) {
    out += "0." + std::string(-n, '0') + digits;
  } else {
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += "e";
    out += n - 1 < 0 ? "-" : "+";
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

namespace {

std::string unsignedText(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string out;
  while (value) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return out;
}

// The exact value times the scale (100 for hundredths), rounded to the nearest
// integer with ties away from zero. Only for finite magnitudes below 1e21 and
// scales up to 100, so it fits 128 bits.
unsigned __int128 scaledRounded(double magnitude, unsigned scale) {
  int exponent = 0;
  double fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent
  // A 53-bit integer mantissa: magnitude = mantissa * 2^shift.
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  int shift = exponent - 53;
  unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * scale;
  if (shift >= 0) return scaled << shift;
  int down = -shift;
  if (down >= 120) return 0;  // far below half a unit of the scale
  unsigned __int128 quotient = scaled >> down;
  unsigned __int128 remainder = scaled - (quotient << down);
  unsigned __int128 half = static_cast<unsigned __int128>(1) << (down - 1);
  return remainder >= half ? quotient + 1 : quotient;
}

bool isTrue(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

const Json& member(const Json& object, const char* key) {
  static const Json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

}  // namespace

std::string requestKey(const std::string& prefix) {
  return prefix + ":" + std::to_string(app_clock::nowMicros()) + ":" + std::to_string(secure_random::uint32());
}

double number(const Json& value) {
  if (value.is_number()) return value.get<double>();
  std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  return parseDecimal(text).value_or(0.0);
}

std::string fixed(double n, int decimals) {
  if (std::isnan(n) || std::isinf(n) || std::fabs(n) >= 1e21) return shortestText(n);
  const std::size_t places = decimals == 1 ? 1 : 2;
  std::string digits = unsignedText(scaledRounded(std::fabs(n), places == 1 ? 10 : 100));
  if (digits.size() < places + 1) digits.insert(0, places + 1 - digits.size(), '0');
  digits.insert(digits.size() - places, ".");
  // A minus only on a figure that is written non-zero: a balanced till that
  // holds -1e-14 after its sums shows 0.00, not -0.00.
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return n < 0 && !zero ? "-" + digits : digits;
}

std::string amount(const Json& value) { return fixed(number(value), 2); }

std::string quantity(const Json& value) {
  double n = number(value);
  // Infinities print as the number helpers print them elsewhere.
  if (std::isinf(n)) return shortestText(n);
  if (!std::isnan(n) && n == std::round(n)) {
    if (std::fabs(n) < 9.2e18) return std::to_string(static_cast<long long>(n));
    // Whole values beyond 64 bits: the exact integer that the real holds.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, n, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
  }
  if (value.is_string()) return value.get<std::string>();
  return shortestText(n);
}

std::string basketCurrency(const std::vector<BasketLine>& lines, const Json& settings) {
  if (!isTrue(settings, "usd_enabled") || lines.empty()) return "base";
  for (const auto& line : lines) {
    if (!(number(member(line.unit, "usd")) > 0)) return "base";
  }
  return "usd";
}

void convertBasketRebates(std::vector<BasketLine>& lines, const std::string& before, const std::string& after,
                          double rate) {
  // A NaN rate would turn every discount into NaN: treat it as no rate.
  if (before == after || !(rate > 0)) return;
  const double factor = after == "usd" ? 1 / rate : rate;
  for (auto& line : lines) {
    if (line.discountType != "amount") continue;
    double converted = line.discount * factor;
    line.discount = std::fabs(converted) >= 1e21 ? converted : number(amount(converted));
  }
}

}  // namespace business_api

double BasketLine::price(const std::string& currency, double rate) const {
  const double p = business_api::number(business_api::member(unit, "price"));
  const double u = business_api::number(business_api::member(unit, "usd"));
  if (currency == "usd") return u > 0 ? u : p / rate;
  return p > 0 ? p : u * rate;
}

double BasketLine::rebate(const std::string& currency, double rate) const {
  if (discountType == "percent") return quantity * price(currency, rate) * discount / 100;
  return discount;
}

Json BasketLine::toJson() const {
  Json out = Json::object();
  out["product_id"] = business_api::member(product, "id");
  out["unit_id"] = business_api::member(unit, "id");
  out["quantity"] = quantity;
  out["discount"] = discount;
  out["discount_type"] = discountType;
  return out;
}

std::string WindowsFinanceStore::key(const BusinessApi& api, const std::string& screen) {
  return store_keys::of(store_keys::kFinanceWindows, api, screen);
}

QCoro::Task<Json> WindowsFinanceStore::read(BusinessApi api, std::string screen) {
  // Signed out: nothing is read, as for every store of the data layer.
  if (api.identity().empty()) co_return Json::object();
  // A write of the record may still be on the store writer's thread.
  co_await store_writer::settled(key(api, screen));
  std::optional<std::string> stored = co_await local_store::read(key(api, screen));
  if (!stored) co_return Json::object();
  Json decoded = Json::parse(*stored, nullptr, false);
  if (!decoded.is_object()) throw std::runtime_error("Enregistrement local illisible : " + screen);
  co_return decoded;
}

QCoro::Task<void> WindowsFinanceStore::write(BusinessApi api, std::string screen, Json map) {
  if (api.identity().empty()) co_return;
  // Screens store their drafts as they are typed: the encryption and the
  // flush run on the store writer's thread, in order, the last value winning.
  co_await store_writer::write(key(api, screen), std::move(map));
}

// Number and hexadecimal-digit parsing shared by the codec, the catalogue,
// the settings and the simulated module. Everything goes through
// std::from_chars: no locale, no leading blanks, no "0x", no '+'; callers
// that accept such forms strip them first.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <system_error>

namespace torvix::text {

// The whole of `text` as an integer in `base`; nothing when any character
// is left over, the text is empty or the value does not fit T.
template <class T>
std::optional<T> wholeNumber(std::string_view text, int base = 10) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The whole of `text` as a decimal (or `base`) number inside [low, high].
inline std::optional<long> numberInRange(std::string_view text, long low, long high, int base = 10) {
  const auto value = wholeNumber<long>(text, base);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

// An optional '+' or '-' and then 1 to `maxDigits` decimal digits, the
// whole text (the form of numbers in module answers).
inline std::optional<long long> signedDecimal(std::string_view text, std::size_t maxDigits) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > maxDigits || text.front() < '0' || text.front() > '9') return std::nullopt;
  const auto magnitude = wholeNumber<long long>(text);
  if (!magnitude) return std::nullopt;
  return negative ? -*magnitude : *magnitude;
}

// 1 to `maxDigits` (at most 9) decimal digits, the whole text, no sign:
// the form of counts and indexes typed on a command line.
inline bool readDigits(std::string_view text, std::size_t maxDigits, int& value) {
  if (text.size() > maxDigits || maxDigits > 9) return false;
  const auto digits = wholeNumber<unsigned>(text);
  if (!digits) return false;
  value = static_cast<int>(*digits);
  return true;
}

// Value of one hexadecimal digit (either case); -1 for any other character.
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool isHexText(std::string_view text) {
  for (char c : text)
    if (hexDigit(c) < 0) return false;
  return true;
}

// Exactly 2 * count hexadecimal digits into `count` bytes. `out` is written
// only when the whole text is good.
template <class Byte>
bool hexBytes(std::string_view text, Byte* out, std::size_t count) {
  if (text.size() != 2 * count || !isHexText(text)) return false;
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<Byte>(hexDigit(text[2 * i]) * 16 + hexDigit(text[2 * i + 1]));
  return true;
}

}  // namespace torvix::text

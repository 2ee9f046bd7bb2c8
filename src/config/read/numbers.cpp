/*
 * Parses with std::from_chars, which skips no white space and takes neither a plus sign nor a 0x
 * prefix, so these are stripped first. What follows the number is ignored: "12abc" gives 12.
 */
#include "config/read/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/system_text.h"

namespace vek::config {
namespace {

/// Drops the white space and the sign; true for a minus.
bool TakeSign(std::string_view& text) {
  text = platform::Trimmed(text);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  return negative;
}

std::optional<uint32_t> LeadingInteger(std::string_view text, int base) {
  const bool negative = TakeSign(text);
  // "0x" alone keeps its prefix and reads as 0, while "0xzz" loses it and then fails for want of a
  // digit.
  if (base == 16 && text.size() > 2 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  uint32_t value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value, base).ec != std::errc()) return std::nullopt;
  return negative ? 0 - value : value;
}

}  // namespace

std::optional<uint32_t> LeadingDecimal(std::string_view text) { return LeadingInteger(text, 10); }

std::optional<uint32_t> LeadingHex(std::string_view text) { return LeadingInteger(text, 16); }

std::optional<float> LeadingFloat(std::string_view text) {
  const bool negative = TakeSign(text);
  float value = 0;
  const bool read = std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
  // For floats from_chars accepts a minus of its own, so "--1" would pass without this check; it
  // also accepts "inf" and "nan".
  if (!read || text.starts_with('-') || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

std::string QuotedValue(std::string_view text) {
  constexpr size_t kLongestShown = 64;
  std::string quoted = '"' + std::string(text.substr(0, kLongestShown)) + '"';
  std::replace_if(
      quoted.begin(), quoted.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; }, '?');
  return text.size() > kLongestShown ? quoted + "..." : quoted;
}

}  // namespace vek::config

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vek::config {

/// These read the number that a text begins with, after white space and a sign, whatever the locale; nothing when there
/// is none or it does not fit. A negative integer gives its two's complement.
std::optional<uint32_t> LeadingDecimal(std::string_view text);
std::optional<uint32_t> LeadingHex(std::string_view text);
std::optional<float> LeadingFloat(std::string_view text);

/// A value that a message quotes: cut to a short line, with control characters shown as '?'.
std::string QuotedValue(std::string_view text);

}  // namespace vek::config

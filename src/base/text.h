/*
 * Declares printf-style formatting, whose arguments the compiler can check against the format, and
 * ASCII case folding for text.
 */
#pragma once

#include <string>
#include <string_view>

namespace vek {

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);
[[gnu::format(printf, 2, 3)]] void AppendFormat(std::string& text, const char* format, ...);

/// Folds ASCII letters only.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
std::string ToLower(std::string_view text);

}  // namespace vek

/*
 * Formats printf-style text in two passes, one to measure and one to write, and folds case for
 * ASCII letters only, whatever the locale.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace vek {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void AppendFormatted(std::string& text, const char* format, va_list arguments) {
  va_list measured;
  // Measuring uses up its argument list, and `arguments` is still needed for the writing pass.
  va_copy(measured, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measured);
  va_end(measured);
  if (length <= 0) return;

  const size_t start = text.size();
  text.resize(start + length);
  // The extra byte is the terminating null, which lands on the string's own terminator: 3
  // characters appended to 5 write indexes 5 to 8.
  std::vsnprintf(text.data() + start, length + 1, format, arguments);
}

}  // namespace

std::string Format(const char* format, ...) {
  std::string text;
  va_list arguments;
  va_start(arguments, format);
  AppendFormatted(text, format, arguments);
  va_end(arguments);
  return text;
}

void AppendFormat(std::string& text, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  AppendFormatted(text, format, arguments);
  va_end(arguments);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, LowerAscii, LowerAscii);
}

std::string ToLower(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), LowerAscii);
  return lower;
}

}  // namespace vek

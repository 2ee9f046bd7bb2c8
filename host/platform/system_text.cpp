/*
 * Trims by slicing the caller's text without copying, and narrows UTF-16 into a new string.
 */
#include "platform/system_text.h"

namespace vek::platform {

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::string NarrowUtf16(std::string_view bytes) {
  std::string text;
  // An odd last byte is dropped; a surrogate pair gives two '?'.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] == 0 ? bytes[i] : '?';
  return text;
}

}  // namespace vek::platform

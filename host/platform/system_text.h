#pragma once

#include <string>
#include <string_view>

namespace vek::platform {

/// Without the white space at both ends.
std::string_view Trimmed(std::string_view text);

/// Converts little-endian UTF-16 to the system's 8-bit code page, Latin-1; other characters become '?'.
std::string NarrowUtf16(std::string_view bytes);

}  // namespace vek::platform

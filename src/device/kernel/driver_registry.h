// What any kernel interface can ask of the display driver without opening an adapter.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/desktop.h"

namespace vek::device {

/// Reads one of the driver's OpenGL values, or of its private ones, into `buffer`.
bool ReadDriverRegistryValue(HDC dc, std::string_view name, bool isPrivate, std::span<std::byte> buffer);

/// The name under which the board is sold: at most 255 characters, each the low byte of its UTF-16 unit.
std::optional<std::string> ReadAdapterString(HDC dc);

/// Whether the driver has both of the optional general escapes.
bool ProbeGeneralEscapes(HDC dc);

}  // namespace vek::device

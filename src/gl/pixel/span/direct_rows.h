#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/pixel/span/pixel_format.h"

namespace vek::gl {

/// Converts a row without going through canonical pixels.
using DirectRowCopy = void (*)(const uint8_t* source, uint8_t* destination, size_t width);

/// The two formats give the same values the same bytes.
bool HaveSameBytes(PixelFormat source, PixelFormat destination);

/// A short cut for a common pair of formats in native order, or null.
DirectRowCopy FindDirectRowCopy(PixelFormat source, PixelFormat destination);

}  // namespace vek::gl

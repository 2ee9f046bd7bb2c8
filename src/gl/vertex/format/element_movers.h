#pragma once

#include <cstddef>

#include "gl/vertex/format/attribute_format.h"

namespace vek::gl {

/// Moves `count` elements of one attribute. It touches no byte outside them, and needs no alignment.
using ElementMover = void (*)(std::byte* to, size_t toStride, const std::byte* from, size_t fromStride, size_t count);

/// `to` is either the same format, or floats of the same count.
ElementMover SelectElementMover(AttributeFormat from, AttributeFormat to);

}  // namespace vek::gl

#pragma once

#include <cstdint>

namespace vek {

/// A rectangle in window coordinates, with its origin at the lower left.
struct WindowRect {
  int32_t x = 0, y = 0, width = 0, height = 0;

  bool operator==(const WindowRect&) const = default;
};

}  // namespace vek

#pragma once

#include <array>

#include "hw/entries/render_state_entries.h"

namespace vek::hw {

/// Scale and offset of x, y and z, as both generations' viewport registers take them.
constexpr std::array<float, 6> ComputeViewportTransform(const HwViewport& v) {
  return {v.width / 2,        v.x + v.width / 2,      v.height / 2,
          v.y + v.height / 2, (v.zFar - v.zNear) / 2, (v.zNear + v.zFar) / 2};
}

}  // namespace vek::hw

// Rectangles on a surface that is shown on a display, which may be rotated.
#pragma once

#include <cstdint>

#include "hw/entries/render_state_entries.h"

namespace vek::device {

/// The part of `box` inside `width` x `height`. A box that lies beyond becomes an empty one at the last row or column.
hw::HwRect ClampBox(const hw::HwRect& box, uint32_t width, uint32_t height);

/// The record's `surfaceBox`, clamped to its display and turned with it.
hw::HwRect DisplayBoxOf(const hw::ScissorRecord& record);

hw::HwViewport RotateViewport(hw::HwViewport viewport, uint32_t degrees, uint32_t displayWidth, uint32_t displayHeight);

}  // namespace vek::device

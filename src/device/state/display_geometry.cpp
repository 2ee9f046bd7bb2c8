/*
 * Clips boxes in the display's unrotated coordinates before turning them, with width and height
 * swapped for quarter turns; viewports are turned without clipping.
 */
#include "device/state/display_geometry.h"

#include <algorithm>

namespace vek::device {

using hw::HwRect;

namespace {

void ClampSpan(int32_t& start, int32_t& length, int64_t limit) {
  const int64_t first = std::max<int64_t>(start, 0);
  // The sum is made in 64 bits so that it cannot overflow. With limit 100, start 90 and length 20
  // become 90 and 10, while start 120 becomes 99 with length 0.
  const int64_t end = std::min(int64_t{start} + length, limit);
  length = static_cast<int32_t>(std::max<int64_t>(end - first, 0));
  start = static_cast<int32_t>(std::min(first, std::max<int64_t>(limit - 1, 0)));
}

}  // namespace

HwRect ClampBox(const HwRect& box, uint32_t width, uint32_t height) {
  HwRect clamped = box;
  ClampSpan(clamped.x, clamped.width, width);
  ClampSpan(clamped.y, clamped.height, height);
  return clamped;
}

HwRect DisplayBoxOf(const hw::ScissorRecord& record) {
  if (!record.placement) return record.surfaceBox;
  const HwRect box = ClampBox(record.surfaceBox, record.displayWidth, record.displayHeight);
  const int32_t fromRight = static_cast<int32_t>(record.displayWidth) - box.width - box.x;
  const int32_t fromBottom = static_cast<int32_t>(record.displayHeight) - box.height - box.y;
  switch (record.rotates ? record.rotation : 0) {
    // On a 100 x 50 display, the box {10, 5, 30, 20} has fromBottom 25 and becomes {25, 10, 20,
    // 30}.
    case 90: return {fromBottom, box.x, box.height, box.width};
    case 180: return {fromRight, fromBottom, box.width, box.height};
    case 270: return {box.y, fromRight, box.height, box.width};
    default: return box;
  }
}

hw::HwViewport RotateViewport(hw::HwViewport v, uint32_t degrees, uint32_t displayWidth, uint32_t displayHeight) {
  const auto width = static_cast<float>(displayWidth);
  const auto height = static_cast<float>(displayHeight);
  switch (degrees) {
    // Quarter turns start at the far corner with negative sizes: {10, 5, 30, 20} on 100 x 50
    // becomes {45, 40, -20, -30}, which covers the same area as the turned box.
    case 90: return {height - v.y, v.x + v.width, -v.height, -v.width, v.zNear, v.zFar};
    case 180: return {width - (v.x + v.width), height - (v.y + v.height), v.width, v.height, v.zNear, v.zFar};
    case 270: return {v.y + v.height, width - v.x, -v.height, -v.width, v.zNear, v.zFar};
    default: return v;
  }
}

}  // namespace vek::device

/*
 * Moves recorded scissors and viewports from the window rectangle they were recorded against to
 * the current one. Both adjusters compare the record's stored rectangle with the drawable shifted
 * by the record's origin, and store the new one last, so a repeat with the same drawable changes
 * nothing.
 */
#include "device/submit/drawable_patcher.h"

#include "device/state/display_geometry.h"

namespace vek::device {

using hw::HwRect;

namespace {

/// What covered the old drawable covers the new one, and nothing is larger than that.
template <class T>
T FitLength(T length, int32_t before, int32_t now) {
  return length == static_cast<T>(before) || length > static_cast<T>(now) ? static_cast<T>(now) : length;
}

}  // namespace

HwRect DrawablePatcher::placementIn(int32_t originX, int32_t originY) const {
  return {drawable_.x - originX, drawable_.y - originY, drawable_.width, drawable_.height};
}

void DrawablePatcher::adjustScissor(hw::ScissorRecord& record) {
  const HwRect before = record.viewRect;
  const HwRect now = placementIn(record.originX, record.originY);
  if (!record.placement || now == before) return;

  HwRect& box = record.surfaceBox;
  if (record.testOff) {
    box = now;
  } else {
    const int32_t fromLeft = box.x - before.x;
    // Taken before the box is resized, as it needs the old height. With `flipY_`, a box at y 100,
    // height 200 in a window at y 0, height 600 lies 300 from the bottom; at height 800 it moves
    // to y 300.
    const int32_t fromBottom = flipY_ ? before.y + before.height - box.height - box.y : box.y - before.y;
    box.width = FitLength(box.width, before.width, now.width);
    box.height = FitLength(box.height, before.height, now.height);
    box.x = now.x + fromLeft;
    box.y = now.y + (flipY_ ? now.height - box.height - fromBottom : fromBottom);
  }
  record.viewRect = now;
  record.displayBox = DisplayBoxOf(record);
}

void DrawablePatcher::adjustViewport(hw::ViewportRecord& record) {
  const HwRect before = record.viewRect;
  const HwRect now = placementIn(record.originX, record.originY);
  if (now == before) return;

  hw::HwViewport& viewport = record.viewport;
  const float sign = flipY_ ? -1.0f : 1.0f;
  const auto bottomEdge = [&](const HwRect& rect) {
    return static_cast<float>(flipY_ ? rect.y + rect.height : rect.y);
  };
  viewport.x += static_cast<float>(now.x - before.x);
  viewport.y += bottomEdge(now) - bottomEdge(before);
  // A viewport may well be larger than its window, so only a change of size touches it.
  if (now.width != before.width) viewport.width = FitLength(viewport.width, before.width, now.width);
  // Flipped heights are negative, so the sign comes off for the comparison and goes back after:
  // -600 becomes -800 when the window grows from 600 to 800.
  if (now.height != before.height)
    viewport.height = sign * FitLength(sign * viewport.height, before.height, now.height);
  record.viewRect = now;
}

}  // namespace vek::device

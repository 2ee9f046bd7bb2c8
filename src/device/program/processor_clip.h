#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::device {

/// How the processor's vertex path measures and cuts at the user's planes. The software renderer cuts so too where the
/// path placed the vertices of the frame's other draws, so that the two meet.

/// A position's distance from a user plane in clip space, summed as the path sums it: x, w, y, then z.
inline float ProcessorPlaneDistance(const std::array<float, 4>& plane, const float* position) {
  return position[0] * plane[0] + position[3] * plane[3] + position[1] * plane[1] + position[2] * plane[2];
}

/// Where along the edge from the kept end to the other the path cuts it at a user plane.
inline float ProcessorPlaneWeight(float innerDistance, float outerDistance) {
  const float inner = std::fabs(innerDistance);
  return inner / (inner + std::fabs(outerDistance));
}

/// The path sends the corners of a polygon that it cut and draws as points to the GPU as points, which it drops where
/// their centre lies beyond a side of the view. A corner that the cut made on a side lies on it, but rounding may leave
/// it a hair beyond: it goes onto the side, so that it is drawn as the GPU draws the corners of what it cuts itself.
inline void KeepWithinTheSides(float* position) {
  const float w = position[3];
  for (unsigned axis = 0; axis < 2; ++axis) {
    if (position[axis] < -w) position[axis] = -w;
    if (position[axis] > w) position[axis] = w;
  }
}

/// The GPU tests the user planes again on what the processor gives it, with sums of its own order. A vertex of a cut
/// that rounding leaves a hair beyond the plane would have it cut the side along the plane at some point of its own,
/// so the vertex moves towards the kept end until it is inside by more than either rounding.
inline void KeepOnKeptSide(const std::array<float, 4>& plane, float* position, const float* inside) {
  for (float step = 0x1p-20f;; step = std::min(2 * step, 1.0f)) {
    float size = 0;
    for (unsigned k = 0; k < 4; ++k) size += std::fabs(plane[k] * position[k]);
    if (ProcessorPlaneDistance(plane, position) >= size * 0x1p-21f || step == 1.0f) return;
    for (unsigned k = 0; k < 4; ++k) position[k] += (inside[k] - position[k]) * step;
  }
}

}  // namespace vek::device

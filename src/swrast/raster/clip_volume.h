#pragma once

#include <deque>
#include <span>
#include <vector>

#include "context/state/transform_group.h"
#include "swrast/raster/sw_vertex.h"

namespace vek::swrast {

/// How the GPU whose frame a draw goes into places its corners, so that what the software renderer draws there meets
/// the depths and the edges that the GPU drew for the same vertices. The software renderer's own frames keep none.
struct GpuPlacement {
  /// The GPU places a filled triangle's corners on this many steps to a pixel; 0 leaves them where they fall.
  int32_t cornerSteps = 0;
  /// Window depths are found in float, as the GPU's viewport transform finds them, and a fragment's depth is rounded
  /// to float before the buffer's steps.
  bool inFloat = false;
};

/// What the software renderer's draws meet: the GPU's placement, unless it draws every frame itself.
GpuPlacement DrawnFramesPlacement();

/// The view volume and the user's planes, all in clip space, with the way from there into the window.
class ClipVolume {
 public:
  ClipVolume(const context::WindowRect& viewport, context::DepthRange depthRange, std::span<const Vec4> userPlanes,
             GpuPlacement placement = {});

  /// Gives a vertex its clip code and, when that is 0, its window position.
  void classify(SwVertex& vertex) const;

  /// A corner of a clipped polygon, with the flag of the edge that starts there.
  struct Corner {
    const SwVertex* vertex;
    bool edgeFlag;
    /// The edge that starts here lies inside the polygon that was drawn, between two of the triangles it was cut into.
    bool inner = false;
    /// Clipping made this corner on such an inner edge: it is no corner of the drawn polygon, and shows no point.
    bool onInnerEdge = false;
  };

  // What these two give is good until the next call of either.
  /// False when nothing is left.
  bool clipLine(const SwVertex*& from, const SwVertex*& to);
  std::span<const Corner> clipPolygon(std::span<const Corner> corners);

 private:
  void project(SwVertex& vertex) const;
  /// Always from the inner vertex outwards, so that primitives with a common edge get the same result.
  const SwVertex* intersect(const Vec4& plane, const SwVertex& inner, double innerDistance, const SwVertex& outer,
                            double outerDistance);

  std::vector<Vec4> planes_;
  std::array<double, 3> scale_;
  std::array<double, 3> centre_;
  GpuPlacement placement_;
  /// The depth part of the viewport transform as the GPU is given it.
  float gpuDepthScale_;
  float gpuDepthCentre_;
  std::deque<SwVertex> made_;
  std::vector<Corner> polygon_;
  std::vector<Corner> scratch_;
};

}  // namespace vek::swrast

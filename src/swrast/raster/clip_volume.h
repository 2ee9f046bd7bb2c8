#pragma once

#include <array>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "context/state/transform_group.h"
#include "device/program/outline_offset.h"
#include "hw/entries/render_state_entries.h"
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
  /// A filled triangle is cut at the sides only this many pixels from the viewport's centre, as the GPU's clipper cuts
  /// it: near and far first, then the sides and the user's planes, in float. 0 cuts it at the view volume.
  float guardBand = 0;
};

/// What the software renderer's draws meet: the GPU's placement, unless it draws every frame itself.
GpuPlacement DrawnFramesPlacement();

/// Where the draws that the software renderer's must meet cut a filled triangle at the sides, as multiples of the
/// viewport's half size from its centre: left, right, bottom and top. They cut in float, near and far first, then the
/// sides and the user's planes.
struct TriangleCut {
  std::array<float, 4> sides{1, 1, 1, 1};
  /// The processor's vertex path cut them: it puts a cut at the near or the far plane onto it, and measures and cuts
  /// at the user's planes in its own way.
  bool byProcessor = false;
};

/// The GPU's own cut, at `guardBand` pixels from the centre of `viewport`.
TriangleCut GuardBandCut(float guardBand, const context::WindowRect& viewport);

/// The view volume and the user's planes, all in clip space, with the way from there into the window.
class ClipVolume {
 public:
  /// Without `triangleCut`, filled triangles are cut at the view volume as everything else is.
  ClipVolume(const context::WindowRect& viewport, context::DepthRange depthRange, std::span<const Vec4> userPlanes,
             GpuPlacement placement = {}, std::optional<TriangleCut> triangleCut = {});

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
  /// `whole`: where the processor's vertex path placed the frame's vertices, it left this line uncut, for the GPU to
  /// cut.
  bool clipLine(const SwVertex*& from, const SwVertex*& to, bool whole = false);
  /// A polygon that is `filled` is cut where the triangle cut says, if there is one; what it keeps may then reach past
  /// the viewport, and only the pixels inside the viewport are its own.
  std::span<const Corner> clipPolygon(std::span<const Corner> corners, bool filled = false);
  /// Whether the processor's vertex path placed the frame's vertices.
  bool cutsAsProcessor() const { return byProcessor_; }
  /// Only where it did: what of a line the path keeps, which it then draws as a quad. Good until the next call of
  /// `clipLine`, `clipPolygon` or `clipQuad`.
  bool cutLineAsProcessor(const SwVertex*& from, const SwVertex*& to);
  /// Where the GPU places the corners of what it draws, in float by its viewport transform, on its grid of corners
  /// and on the rows of a target that `runsDown` or up; the window positions that this gives are placed so too.
  void placeCornersBy(const hw::ViewportRecord& viewport, bool runsDown);
  /// Gives a corner of such a quad its clip codes and, inside the GPU's guard band, its window position.
  void classifyQuadCorner(SwVertex& vertex) const;
  /// A triangle of such a quad, which the GPU cuts as it cuts a triangle that it is given whole: at its own guard band.
  std::span<const Corner> clipQuad(std::span<const Corner> corners);
  /// What of an edge of an outline that `clipPolygon` gave is drawn: where the processor's vertex path placed the
  /// frame's vertices, the GPU cut its outlines' edges as lines. Keeps what `clipPolygon` gave.
  bool cutEdge(const SwVertex*& from, const SwVertex*& to);

  const GpuPlacement& placement() const { return placement_; }
  /// From clip space into the window, about the viewport's centre.
  device::OutlineOffsetScale windowScale() const { return {scale_[0], scale_[1], scale_[2]}; }

 private:
  void project(SwVertex& vertex, bool clamps) const;
  /// As the GPU places a corner, on its grid of corners.
  void placeOnGpuGrid(SwVertex& vertex) const;
  /// Cuts at `planes`, the band planes or the exact ones, in their order as the GPU does; `code` tells which of them
  /// a vertex lies outside of.
  std::span<const Corner> clipAsGpu(std::span<const Corner> corners, const std::vector<Vec4>& planes,
                                    uint32_t SwVertex::*code);
  bool clipLineAsGpu(const SwVertex*& from, const SwVertex*& to, bool whole);
  bool cutLine(const std::vector<Vec4>& planes, uint32_t SwVertex::*code, const SwVertex*& from, const SwVertex*& to);
  uint32_t codeOf(const std::vector<Vec4>& planes, const Vec4& position) const;
  /// Whether a position lies on the kept side of plane `index` of `planes`.
  bool keeps(const std::vector<Vec4>& planes, unsigned index, const Vec4& position) const;
  /// Where the edge from `inner` to `outer` crosses plane `index` of `planes`, found as the GPU finds it.
  const SwVertex* cutAsGpu(const std::vector<Vec4>& planes, unsigned index, const SwVertex& inner,
                           const SwVertex& outer);
  /// Always from the inner vertex outwards, so that primitives with a common edge get the same result.
  const SwVertex* intersect(const Vec4& plane, const SwVertex& inner, double innerDistance, const SwVertex& outer,
                            double outerDistance);

  std::vector<Vec4> planes_;
  /// Near, far, the sides where the triangle cut puts them, then the user's planes; empty without a triangle cut.
  std::vector<Vec4> bandPlanes_;
  /// The same at the view volume, where the GPU cuts everything but filled triangles; empty as the band planes are.
  std::vector<Vec4> exactPlanes_;
  /// The processor's vertex path cuts lines at the same planes, whatever band its triangles have, and drops a line
  /// that lies along one of them.
  std::vector<Vec4> processorLinePlanes_;
  /// Where the GPU cuts the quads of the path's wide lines, in the order of the band planes.
  std::vector<Vec4> quadPlanes_;
  struct GpuGrid {
    std::array<float, 6> transform;
    hw::HwRect target;
    bool runsDown;
  };
  std::optional<GpuGrid> gpuGrid_;
  bool byProcessor_ = false;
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

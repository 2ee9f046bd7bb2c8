#pragma once

#include "gpu/pipeline/clipper.h"
#include "gpu/pipeline/rasteriser.h"

namespace vek::gpu {

/// Takes primitives from clip space to areas of the window: clipping, facing, fill modes, widths and depth offset.
///
/// Which pixel an edge through its centre belongs to is decided in the picture's own directions, so a viewport that
/// turns the picture upside down gives its exact mirror image.
class PrimitiveSetup {
 public:
  /// `stippleCount` is where the line stipple count stands, and goes on from there.
  PrimitiveSetup(const DrawState& state, PrimitiveSink& sink, double& stippleCount);

  void point(const Vertex& vertex) { drawPoint(vertex, {&vertex}); }
  void line(const Vertex& from, const Vertex& to) { drawLine(from, to, {&to}); }
  /// Bit i of `boundary` is set when the edge from corner i to the next belongs to the polygon's outline.
  void triangle(const std::array<const Vertex*, 3>& corners, const Vertex& provoking, uint32_t boundary);
  /// The triangles (0, 1, 2) and (0, 2, 3) of a quad.
  void quad(const std::array<const Vertex*, 4>& corners, const Vertex& provoking);
  /// Corners in turn round a rectangle of the window drawn with one fragment, such as two triangles that split it
  /// give: drawn as that rectangle. False, with nothing drawn, where the corners are anything else.
  bool rectangle(const std::array<const Vertex*, 4>& corners, const Vertex& provoking) {
    return drawRectangle(corners, provoking);
  }
  void restartStipple() { stippleCount_ = 0; }
  /// A new strip, loop or polygon begins, which restarts the count unless the stipple says it never does.
  void startFigure() {
    if (state_.stipple.restart != StippleRestart::Never) restartStipple();
  }

 private:
  /// What the points and lines of an unfilled polygon take from it.
  struct Origin {
    const Vertex* provoking;
    bool front = true;
    double depthOffset = 0;
  };

  struct WindowPoint {
    int64_t x, y;  ///< In subpixels.
    double z;
  };

  WindowPoint project(const Vertex& vertex) const;
  ScreenPrimitive start(ScreenPrimitive::Kind kind, const Origin& origin) const;
  void drawPoint(const Vertex& vertex, const Origin& origin);
  /// For a vertex that clipping has already kept.
  void drawPointInside(const Vertex& vertex, const Origin& origin);
  void drawLine(const Vertex& from, const Vertex& to, const Origin& origin);
  /// For ends that clipping has already cut to the volume.
  void drawLineInside(const Vertex& from, const Vertex& to, const Origin& origin);
  void drawTriangle(const std::array<const Vertex*, 3>& corners, std::array<WindowPoint, 3> at, const Origin& origin);
  bool drawRectangle(const std::array<const Vertex*, 4>& corners, const Vertex& provoking);
  double depthOffset(const FaceState& face, std::span<const WindowPoint> polygon) const;
  void bound(ScreenPrimitive& primitive, std::span<const WindowPoint> corners) const;
  static Plane planeThrough(const std::array<WindowPoint, 3>& at, double first, double second, double third);

  const RasterState& state_;
  const PixelInputs& inputs_;
  PrimitiveSink& sink_;
  Clipper clipper_;
  PixelRect viewport_;
  int up_;  ///< The direction of y in which the picture's top lies.
  /// The direction of y in which a triangle keeps its edges. Where pixel centres decide, the picture's top, so that a
  /// flipped viewport mirrors the picture exactly. Where samples decide, the side of the first row in memory: the
  /// sample patterns lie in those rows and reach the edge that a pixel shares with the row before it, never the one
  /// that it shares with the row after.
  int keptUp_;
  double& stippleCount_;
};

}  // namespace vek::gpu

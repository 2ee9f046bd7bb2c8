#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "device/program/processor_wide_lines.h"
#include "gl/state/state_record.h"
#include "hw/entries/draw_entries.h"
#include "swrast/raster/clip_volume.h"
#include "swrast/raster/primitive_sink.h"

namespace vek::swrast {

/// Makes points, lines and triangles of a draw's vertices: clips them, culls them, and applies the polygon modes and
/// the polygon offset.
class PrimitiveAssembler {
 public:
  struct Options {
    bool twoSidedColors = false;
    /// How far one unit of polygon offset moves a face.
    double offsetUnit = 0;
  };

  PrimitiveAssembler(const gl::GLStateRecord& state, ClipVolume volume, Options options, PrimitiveSink& sink);

  /// `shade` gives vertex i of the draw its clip position and varyings. It is called once for each, in order.
  void draw(hw::HwPrimitive primitive, uint32_t count, const std::function<void(uint32_t, SwVertex&)>& shade);
  /// A strip, loop or polygon that the next draw makes goes on with the one before, whose stipple pattern the sink
  /// keeps.
  void continueStrip() { continuesStrip_ = true; }
  /// The draw is a later piece of a polygon too long for one draw, whose earlier pieces left these vertices.
  void resumePolygon(std::vector<SwVertex> vertices) { polygonVertices_ = std::move(vertices); }
  /// The polygon that the draw makes is a piece of one that the next draw goes on with: it is not finished yet.
  void leavePolygonOpen() { leavesPolygonOpen_ = true; }
  /// After the draw: the vertices of the polygon that it left open, if any.
  std::vector<SwVertex> takeOpenPolygon() {
    return leavesPolygonOpen_ ? std::move(polygonVertices_) : std::vector<SwVertex>{};
  }

 private:
  using Corner = ClipVolume::Corner;

  /// Vertex 0, or one of the last four.
  SwVertex& vertex(uint32_t index) { return index == 0 ? first_ : recent_[index % recent_.size()]; }
  void assemble(hw::HwPrimitive primitive, uint32_t newest, bool isLast);
  /// Whether a quad of this face is drawn as lines or points. Its triangles are then cut from its first corner, so
  /// that they give its sides one after the other round it, as the line stipple runs on along them; which diagonal
  /// cuts a quad shows only where it is filled.
  bool outlines(context::Face face) const;
  /// Both faces are filled, so that a polygon may be cut where the GPU cuts the ones that it fills.
  bool fillsBothFaces() const;
  /// The face of a triangle of twice this area in the window.
  context::Face faceOf(double area) const;
  /// The face of a whole polygon, which every triangle cut from it takes: one with no area, or a sliver whose
  /// rounding turns it over, faces as the rest do. Where its corners need clipping, what is left of it decides.
  context::Face faceOf(std::span<const Corner> polygon);
  Shading shadingOf(const SwVertex& provoking) const;
  /// The shading of a polygon of this face, or nothing where that face is culled.
  std::optional<Shading> facingShading(const SwVertex& provoking, context::Face face) const;
  /// `joined`: a segment of a strip or a loop.
  void line(const SwVertex& from, const SwVertex& to, bool joined = false);
  /// A segment that the processor's vertex path draws as a quad, which the GPU fills.
  void lineAsQuad(const SwVertex& from, const SwVertex& to, bool joined);
  /// An edge of an outline that the volume cut, cut again where the GPU cuts it as a line.
  void outlineEdge(const SwVertex& from, const SwVertex& to, const Shading& shading);
  /// `face` is that of the polygon that the corners are cut from; without it, the triangles face by themselves.
  void polygon(std::initializer_list<Corner> corners, const SwVertex& provoking,
               std::optional<context::Face> face = std::nullopt);
  void triangle(const std::array<Corner, 3>& corners, const SwVertex& provoking, std::optional<context::Face> face);
  /// For a sink that takes triangles: the polygon that `polygonVertices_` holds, as the fan of its first vertex.
  void polygonFan();
  /// For a sink that takes polygons: the polygon as clipping left it, filled, or as its edges or corners.
  void wholePolygon(std::span<const Corner> corners, const SwVertex& provoking);
  /// Vertex `newest` of a GL_POLYGON, which is drawn once its last vertex is there and its facing known.
  void keepPolygonVertex(uint32_t newest, const SwVertex& vertex, bool isLast);
  double polygonOffset(const SwVertex& a, const SwVertex& b, const SwVertex& c, double area) const;
  std::optional<double> gpuSlopeOf(std::span<const Corner> corners);
  std::array<const SwVertex*, 3> movedAsProcessor(const std::array<const SwVertex*, 3>& at, bool offsets, bool points);

  const gl::GLStateRecord& state_;
  ClipVolume volume_;
  Options options_;
  PrimitiveSink& sink_;
  SwVertex first_;
  std::array<SwVertex, 4> recent_;
  bool continuesStrip_ = false;
  bool wholePolygons_;
  /// The draw goes on with a polygon whose earlier vertices `polygonVertices_` holds.
  bool resumesPolygon_ = false;
  bool leavesPolygonOpen_ = false;
  std::vector<SwVertex> polygonVertices_;
  std::vector<Corner> polygonCorners_;
  std::vector<const SwVertex*> filled_;
  /// Where the GPU's draws of lines become quads, what their quads are made of.
  std::optional<device::WideLineParams> lineQuads_;
  /// The corners of the latest quad, and how far along its line the next one starts.
  std::array<SwVertex, 4> quad_;
  float quadDistance_ = 0;
  /// The slope that the GPU would offset the polygon being drawn by; nothing outside a GPU's frame.
  std::optional<double> gpuSlope_;
  /// Where the processor's path cut the polygon being drawn: the slope by which it offsets the outline of every piece.
  std::optional<double> cutOutlineSlope_;
  /// The corners of an outline or points moved as the processor's path moves them.
  std::array<SwVertex, 3> movedCorners_;
};

}  // namespace vek::swrast

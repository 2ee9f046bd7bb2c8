#pragma once

#include "gpu/gpu.h"
#include "gpu/pipeline/back_end.h"

namespace vek::gpu {

/// A function of the window position that is linear in it.
struct Plane {
  double atOrigin = 0, perX = 0, perY = 0;

  double at(double x, double y) const { return atOrigin + perX * x + perY * y; }
  /// At the centres of the four pixels from (x, y): the first in double, what the others add in float.
  Float4 quad(int x, int y) const;
  /// At the centres of the four pixels from (x, y), each found in double.
  Float4 pixels(int x, int y) const {
    const Double4 xs = __builtin_convertvector(Int4{x, x + 1, x, x + 1}, Double4) + 0.5;
    const Double4 ys = __builtin_convertvector(Int4{y, y, y + 1, y + 1}, Double4) + 0.5;
    return __builtin_convertvector(atOrigin + perX * xs + perY * ys, Float4);
  }
};

/// A plane with what it adds across a quad found once, for the planes that every quad asks.
struct QuadPlane {
  QuadPlane() = default;
  explicit QuadPlane(const Plane& plane)
      : plane(plane),
        acrossX(Float4{0, 1, 0, 1} * static_cast<float>(plane.perX)),
        acrossY(Float4{0, 0, 1, 1} * static_cast<float>(plane.perY)) {}

  Float4 quad(int x, int y) const { return static_cast<float>(plane.at(x + 0.5, y + 0.5)) + acrossX + acrossY; }

  Plane plane;
  Float4 acrossX{}, acrossY{};
};

inline Float4 Plane::quad(int x, int y) const { return QuadPlane(*this).quad(x, y); }

/// A sample at (x, y), in subpixels, is on the inner side where the value is not negative.
struct Edge {
  int64_t perX = 0, perY = 0, atOrigin = 0;

  int64_t at(int64_t x, int64_t y) const { return atOrigin + perX * x + perY * y; }
};

/// A point, a line or a triangle as a convex area of the window, with what varies across it.
struct ScreenPrimitive {
  enum class Kind { Point, Line, Triangle };

  Kind kind = Kind::Triangle;
  bool front = true;
  PixelRect box;
  std::array<Edge, 4> edges{};
  unsigned edgeCount = 0;  ///< Without any, it covers all of the box.

  std::array<const Vertex*, 3> vertices{};
  const Vertex* provoking = nullptr;
  std::array<Plane, 2> weights{};  ///< Of the second and the third vertex.
  Plane depth;
  std::array<Plane, 2> generated{};
  std::optional<Plane> stippleCount;
  /// Of a line that counts its pixels: how many lie before a place since the count last restarted.
  Plane pixelsAlong;
};

/// Whether the pixel program's inputs hold nothing of a pixel's own place, so that a triangle whose corners agree
/// gives all its pixels one fragment.
bool TakesOneFragment(const PixelInputs& inputs);

/// Whether every pixel of a primitive with these corners takes the values that the corners have: each corner's w is
/// positive and finite, and they give each varying that is not flat the same bits. Interpolating equal values with
/// finite weights gives each pixel those values.
bool CornersAgree(const PixelInputs& inputs, std::span<const Vertex* const> corners);

/// Where primitive set-up sends what it has made, in the order of the draw.
class PrimitiveSink {
 public:
  virtual void draw(const ScreenPrimitive& primitive) = 0;
  /// After a fault the rest of the draw is dropped.
  virtual bool faulted() const = 0;

 protected:
  ~PrimitiveSink() = default;
};

/// The one fragment of a uniform primitive, shaded before any piece of it is drawn.
struct UniformFragment {
  std::optional<Fragment> fragment;  ///< None when the program killed it.
  bool faulted = false;              ///< Whether the program faulted instead.
};

/// Finds the quads that primitives cover, shades them in batches, and hands the fragments to the back end in order.
class Rasteriser final : public PrimitiveSink {
 public:
  Rasteriser(const DrawState& state, PixelShader& shader, BackEnd& backEnd, uint64_t& fragments);

  void draw(const ScreenPrimitive& primitive) override { draw(primitive, primitive.box); }
  /// Only the pixels of the primitive that lie in `area`. Whether the program runs once for all of them is decided
  /// by the whole primitive, so that the pieces of one primitive are drawn alike.
  void draw(const ScreenPrimitive& primitive, const PixelRect& area);
  void flush();
  bool faulted() const override { return faulted_; }

  /// Whether every pixel of the primitive takes one fragment that the program gives once for all of them.
  bool isUniform(const ScreenPrimitive& primitive) const;
  /// Shades a uniform primitive once, for the pieces of it that `fill` draws; a fault here is the caller's to pass
  /// on, and leaves the rasteriser as it was.
  UniformFragment shadeUniform(const ScreenPrimitive& primitive);
  /// The pixels of uniform `primitive` that lie in `area`, after the quads of the primitives before it.
  void fill(const ScreenPrimitive& primitive, const PixelRect& area, const UniformFragment& uniform);

  /// Whether the pixels inside the triangle take one fragment, which the program gives once for all of them.
  bool hasConstantInputs(const ScreenPrimitive& primitive) const;
  /// Shades such a triangle once, for the pieces of it that `draw` with a shaded fragment draws, at the place where
  /// drawing it whole would have shaded it, so that it gives the same bits. None when no pixel lies wholly inside it,
  /// and then drawing it shades nothing. A fault here is the caller's to pass on, and leaves the rasteriser as it was.
  std::optional<UniformFragment> shadeInside(const ScreenPrimitive& primitive);
  /// As `draw`, with the fragment that `shadeInside` gave for what lies wholly inside the triangle.
  void draw(const ScreenPrimitive& primitive, const PixelRect& area, const UniformFragment& inside);
  /// Whether the rasteriser stopped where it met the fault of the fragment that it was given, which the caller then
  /// passes on in its place.
  bool stoppedAtShadedFault() const { return stoppedAtShadedFault_; }
  /// Forgets a fault and any quads left unshaded, so that the next primitives start afresh.
  void restart();

 private:
  using Quad = FragmentQuad;
  /// The pixels of one row from `from` up to `to`.
  struct Span {
    int from = 0, to = 0;
  };

  std::optional<Fragment> shadeOnce(const ScreenPrimitive& primitive, int x, int y);
  void fill(const ScreenPrimitive& primitive);
  void fillInside(const ScreenPrimitive& primitive, const PixelRect& area);
  void fillSpans(const ScreenPrimitive& primitive);
  template <class Visit>
  void forEachSpanArea(const ScreenPrimitive& primitive, Visit&& visit) const;
  std::optional<PixelRect> firstInside(const ScreenPrimitive& primitive);
  int crossingEdges(const ScreenPrimitive& primitive, int blockX, int blockY, std::array<Edge, 4>& crossing) const;
  std::optional<Fragment> takeShadedInside();
  Span spanOf(const ScreenPrimitive& primitive, int y) const;
  void drawBlock(const ScreenPrimitive& primitive, int blockX, int blockY, bool constant);
  void coverBlock(const ScreenPrimitive& primitive, int blockX, int blockY);
  uint32_t coverQuad(const ScreenPrimitive& primitive, std::span<const Edge> edges, int x, int y) const;
  void addQuad(const ScreenPrimitive& primitive, int x, int y, uint32_t coverage);
  void findSteps(const ScreenPrimitive& primitive);
  void interpolate(const ScreenPrimitive& primitive, const Quad& quad, unsigned lane);
  bool shiftToCentroids(const ScreenPrimitive& primitive, const Quad& quad, Float4& linearB, Float4& linearC) const;
  void setPatternCoordinates(const ScreenPrimitive& primitive, const Quad& quad, unsigned lane, LaneVector& input);
  bool shade(PixelOutputs& outputs);

  const DrawState& state_;
  PixelShader& shader_;
  BackEnd& backEnd_;
  uint64_t& fragments_;
  std::array<LaneVector*, kMaxVaryings> varyingInputs_;
  /// How a varying of the current primitive reaches its pixels.
  enum class Road : uint8_t { PointCoordinates, PatternCoordinates, Constant, Linear, Perspective };
  /// Of each varying of the current primitive, channel by channel as wide as a quad: its value at the first corner (a
  /// constant's value), and what it adds towards the second and the third.
  struct Steps {
    std::array<Float4, 4> first, toB, toC;
    Road road;
  };
  std::array<Steps, kMaxVaryings> steps_;
  std::array<QuadPlane, 2> weights_;  ///< Of the current primitive.
  bool anyCentroid_ = false;          ///< Whether a varying of the current primitive is taken at centroids.
  PixelRect box_;                     ///< The part of the current primitive's box that is drawn.
  /// Of a primitive whose inputs are the same throughout: what every pixel inside it is given, once it is shaded.
  bool insideShaded_ = false;
  std::optional<Fragment> inside_;
  const UniformFragment* shadedInside_ = nullptr;  ///< Given by the caller for the primitive being drawn.
  bool stoppedAtShadedFault_ = false;
  std::array<Quad, kLaneCount / 4> quads_;
  unsigned quadCount_ = 0;
  bool faulted_ = false;
};

}  // namespace vek::gpu

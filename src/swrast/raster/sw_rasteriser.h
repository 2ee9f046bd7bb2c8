#pragma once

#include <vector>

#include "gl/state/state_record.h"
#include "swrast/raster/clip_volume.h"
#include "swrast/raster/interpolation.h"

namespace vek::swrast {

/// Turns primitives into fragments, smooth and stippled as the state asks.
class Rasteriser final : public PrimitiveSink {
 public:
  struct Point {
    double x, y;
  };

  Rasteriser(const gl::GLStateRecord& state, PixelBounds bounds, FragmentSink& sink);

  void point(const SwVertex& vertex, const Shading& shading) override;
  void line(const SwVertex& from, const SwVertex& to, const Shading& shading) override;
  void triangle(const SwVertex& a, const SwVertex& b, const SwVertex& c, const Shading& shading) override;
  void restartLine() override { stipplePosition_ = 0; }
  void continueStrip(int64_t position) override { stipplePosition_ = position; }
  int64_t finishStipple() override { return stipplePosition_; }
  /// In pixels along the lines since the pattern started.
  int64_t stipplePosition() const { return stipplePosition_; }

 private:
  /// Gathers one primitive's fragments and hands them on in groups, the last one when it goes.
  class Gathered {
   public:
    Gathered(Rasteriser& rasteriser, const Interpolation& values)
        : sink_(rasteriser.sink_), values_(values), placed_(rasteriser.placed_) {}
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;
    ~Gathered() { flush(); }

    void add(int32_t x, int32_t y, FragmentSink::Coverage coverage = {});
    /// Hands on what is gathered first unless `count` more fragments fit beside it.
    void keepTogether(size_t count);

   private:
    void flush();

    FragmentSink& sink_;
    const Interpolation& values_;
    std::vector<FragmentSink::Placed>& placed_;
  };

  /// Calls `visit(x, y)` for the pixels inside `bounds` that a box in window coordinates touches.
  template <class Visit>
  static void forEachPixel(const PixelBounds& bounds, double left, double bottom, double right, double top,
                           Visit visit);
  float smoothSize(float size, gl::SizeRange range) const;

  /// Where a filled triangle's corner lies.
  Point cornerOf(const SwVertex* vertex) const;
  /// A square point on the corner grid, and the pixels that it holds.
  struct GpuSquare {
    int64_t x, y, half;
    double left = 0, right = 0, bottom = 0, top = 0;
  };
  GpuSquare gpuSquare(Point centre, double size) const;
  void squarePoint(Interpolation values);
  void gpuSmoothPoint(const Interpolation& values, float size);
  bool discRunsUp(const gl::AuxTextureKey& disc) const;
  void smoothPoint(const Interpolation& values);
  void aliasedLine(const Interpolation& values);
  void gpuLine(const SwVertex& from, const SwVertex& to, const Shading& shading);
  float trueWidthScale(int64_t dx, int64_t dy) const;
  /// Of a smooth line's pixel `offset` from its middle, in its widths.
  uint8_t coverageAcross(const gl::AuxTextureKey& profile, double offset, float acrossScale) const;
  void smoothLine(const Interpolation& values);
  /// Calls `keep(fragments, x, y)` for each pixel that the triangle covers.
  template <class Keep>
  void fillTriangle(const Interpolation& values, Keep keep);
  void lineQuadTriangle(const Interpolation& values);
  void smoothTriangle(const Interpolation& values);
  void polygonFragment(Gathered& fragments, int32_t x, int32_t y, FragmentSink::Coverage coverage = {});
  bool lineStippleShows(int64_t position) const;

  const gl::GLStateRecord& state_;
  PixelBounds bounds_;
  /// A filled triangle's pixels also lie inside the viewport: where it was cut at a guard band it may reach past it.
  PixelBounds triangleBounds_;
  FragmentSink& sink_;
  /// A filled triangle's corners lie on this grid, as the GPU's do in the frames that it draws; 0 for none.
  int32_t cornerSteps_;
  /// The GPU's rasteriser gives the emulation texture's coordinates, which the fragment program takes as they come.
  bool generatedCoordinates_ = false;
  /// The GPU's fragment programs find how a value changes to the next pixel, which the smooth lines' emulation uses to
  /// lay their profile across their true width.
  bool derivatives_ = false;
  std::vector<FragmentSink::Placed> placed_;
  /// In pixels along the lines since the pattern started.
  int64_t stipplePosition_ = 0;
};

}  // namespace vek::swrast

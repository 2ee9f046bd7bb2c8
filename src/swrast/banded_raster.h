#pragma once

#include <vector>

#include "swrast/fragment/fragment_stage.h"
#include "swrast/raster/sw_rasteriser.h"

namespace vek::swrast {

/// Rasterises a draw's primitives on several threads. The primitives are kept in the order they come; each batch of
/// them is then cut into stripes of rows, and a thread draws every primitive over a stripe before it takes the next,
/// so that each pixel meets the primitives in the order that one thread would have drawn them.
class BandedRaster final : public PrimitiveSink {
 public:
  /// `threads` counts the calling thread, which draws stripes itself. The batches' vertices lie in `storage`, which
  /// keeps its memory for the next draw.
  BandedRaster(const gl::GLStateRecord& state, FragmentStage& fragments, unsigned threads,
               std::vector<SwVertex>& storage);
  ~BandedRaster() override;
  BandedRaster(const BandedRaster&) = delete;
  BandedRaster& operator=(const BandedRaster&) = delete;

  void point(const SwVertex& vertex, const Shading& shading) override;
  void line(const SwVertex& from, const SwVertex& to, const Shading& shading) override;
  void triangle(const SwVertex& a, const SwVertex& b, const SwVertex& c, const Shading& shading) override;
  void restartLine() override;
  void continueStrip(int64_t position) override { stipplePosition_ = position; }
  int64_t finishStipple() override;

 private:
  enum class Kind : uint8_t { Point, Line, Triangle, RestartLine };
  struct Primitive {
    Kind kind;
    uint32_t first;
    /// Of `vertices_`, or -1 without one.
    int32_t provoking;
    Shading shading;
  };

  void add(Kind kind, std::initializer_list<const SwVertex*> corners, const Shading& shading);
  /// Draws the primitives kept so far, and returns when every thread is done with them. After the `last` batch of the
  /// draw, each thread writes back the stripes that it drew.
  void flush(bool last = false);
  void drawInStripes(unsigned threads, int64_t stripes, bool last);
  /// Adds a primitive `wide` pixels across over the rows from `bottom` up to `top`.
  void addCost(int32_t bottom, int32_t top, double wide);
  /// The stripes of the kept primitives, the one with the most pixels of bounding boxes first.
  std::vector<int64_t> stripesByCost(int64_t stripes) const;
  void replay(Rasteriser& rasteriser) const;

  const gl::GLStateRecord& state_;
  FragmentStage& fragments_;
  const unsigned threads_;
  const PixelBounds bounds_;
  /// How far beyond its vertices a point or a line can reach.
  double reach_;
  /// The width that lines are drawn at, for how many pixels they cover.
  double lineWidth_;
  std::vector<SwVertex>& storage_;
  std::vector<SwVertex> vertices_;
  std::vector<Primitive> primitives_;
  /// The rows that the kept primitives can touch, and the pixels of their bounding boxes.
  int64_t lowest_ = INT64_MAX, highest_ = INT64_MIN;
  double area_ = 0;
  /// By row from the bottom of `bounds_`, how much wider the kept primitives' boxes are than over the row below: a
  /// row's cost is the sum up to it.
  std::vector<double> rowCosts_;
  /// Where the line stipple's pattern stands after the batches drawn so far.
  int64_t stipplePosition_ = 0;
};

}  // namespace vek::swrast

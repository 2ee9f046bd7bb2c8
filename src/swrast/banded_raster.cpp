#include "swrast/banded_raster.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace vek::swrast {
namespace {

/// A batch ends at this many vertices, which bounds the memory that it takes.
constexpr size_t kBatchVertices = 1 << 14;
/// Below this many pixels of bounding boxes a batch is drawn on the calling thread alone: starting threads would cost
/// more than they save.
constexpr double kThreadedArea = 1 << 10;

}  // namespace

BandedRaster::BandedRaster(const GLStateRecord& state, FragmentStage& fragments, unsigned threads)
    : state_(state), fragments_(fragments), threads_(std::max(threads, 1u)), bounds_(fragments.bounds()) {
  const LimitsGroup& limits = state.limits;
  const double widest =
      std::max({limits.aliasedPointSizeRange.max, limits.smoothPointSizeRange.max, limits.aliasedLineWidthRange.max,
                limits.smoothLineWidthRange.max, state.raster.applied.lineWidth, 1.0f});
  reach_ = widest / 2 + 3;
  vertices_.reserve(kBatchVertices);
}

BandedRaster::~BandedRaster() { flush(); }

void BandedRaster::point(const SwVertex& vertex, const Shading& shading) { add(Kind::Point, {&vertex}, shading); }

void BandedRaster::line(const SwVertex& from, const SwVertex& to, const Shading& shading) {
  add(Kind::Line, {&from, &to}, shading);
}

void BandedRaster::triangle(const SwVertex& a, const SwVertex& b, const SwVertex& c, const Shading& shading) {
  add(Kind::Triangle, {&a, &b, &c}, shading);
}

void BandedRaster::restartLine() {
  primitives_.push_back({Kind::RestartLine, static_cast<uint32_t>(vertices_.size()), -1, {}});
}

void BandedRaster::add(Kind kind, std::initializer_list<const SwVertex*> corners, const Shading& shading) {
  if (vertices_.size() + corners.size() + 1 > kBatchVertices) flush();
  const auto first = static_cast<uint32_t>(vertices_.size());
  double bottom = HUGE_VAL, top = -HUGE_VAL, left = HUGE_VAL, right = -HUGE_VAL;
  for (const SwVertex* corner : corners) {
    vertices_.push_back(*corner);
    bottom = std::min<double>(bottom, corner->window[1]), top = std::max<double>(top, corner->window[1]);
    left = std::min<double>(left, corner->window[0]), right = std::max<double>(right, corner->window[0]);
  }
  int32_t provoking = -1;
  if (shading.provoking) {
    provoking = static_cast<int32_t>(vertices_.size());
    vertices_.push_back(*shading.provoking);
  }
  primitives_.push_back({kind, first, provoking, shading});

  const double margin = kind == Kind::Triangle ? 2 : reach_;
  if (!std::isfinite(bottom) || !std::isfinite(top) || !std::isfinite(left) || !std::isfinite(right)) {
    lowest_ = bounds_.bottom, highest_ = bounds_.top, area_ = HUGE_VAL;
    return;
  }
  const double low = std::clamp<double>(std::floor(bottom - margin), bounds_.bottom, bounds_.top);
  const double high = std::clamp<double>(std::ceil(top + margin), bounds_.bottom, bounds_.top);
  lowest_ = std::min(lowest_, static_cast<int64_t>(low));
  highest_ = std::max(highest_, static_cast<int64_t>(high));
  const double wide = std::clamp<double>(right + margin, bounds_.left, bounds_.right) -
                      std::clamp<double>(left - margin, bounds_.left, bounds_.right);
  area_ += wide * (high - low);
}

void BandedRaster::replay(Rasteriser& rasteriser) const {
  for (const Primitive& primitive : primitives_) {
    Shading shading = primitive.shading;
    shading.provoking = primitive.provoking < 0 ? nullptr : &vertices_[primitive.provoking];
    const SwVertex* corners = vertices_.data() + primitive.first;
    switch (primitive.kind) {
      case Kind::Point: rasteriser.point(corners[0], shading); break;
      case Kind::Line: rasteriser.line(corners[0], corners[1], shading); break;
      case Kind::Triangle: rasteriser.triangle(corners[0], corners[1], corners[2], shading); break;
      case Kind::RestartLine: rasteriser.restartLine(); break;
    }
  }
}

void BandedRaster::flush() {
  if (primitives_.empty()) return;
  const unsigned threads =
      area_ < kThreadedArea || lowest_ >= highest_
          ? 1
          : std::min<unsigned>(threads_, static_cast<unsigned>((highest_ - lowest_ + RowShare::kStripeRows - 1) /
                                                               RowShare::kStripeRows));
  if (threads <= 1) {
    Rasteriser rasteriser(state_, bounds_, fragments_);
    rasteriser.continueStipple(stipplePosition_);
    replay(rasteriser);
    stipplePosition_ = rasteriser.stipplePosition();
  } else {
    // Every row that a thread can reach is read here, and the other threads stay inside them.
    const auto bottom = static_cast<int32_t>(lowest_), top = static_cast<int32_t>(highest_);
    fragments_.prepareRows(bottom, top);
    const PixelBounds rows = {bounds_.left, bottom, bounds_.right, top};
    std::vector<std::unique_ptr<FragmentStage>> stages;
    int64_t ending = 0;
    for (unsigned i = 1; i < threads; ++i) stages.push_back(std::make_unique<FragmentStage>(fragments_));
    {
      std::vector<std::jthread> helpers;
      for (unsigned i = 1; i < threads; ++i) {
        helpers.emplace_back([this, rows, i, threads, &stage = *stages[i - 1]] {
          Rasteriser rasteriser(state_, rows, stage, {i, threads});
          rasteriser.continueStipple(stipplePosition_);
          replay(rasteriser);
        });
      }
      // Every share walks the whole of each line, so all end at the same place of the pattern.
      Rasteriser rasteriser(state_, rows, fragments_, {0, threads});
      rasteriser.continueStipple(stipplePosition_);
      replay(rasteriser);
      ending = rasteriser.stipplePosition();
    }
    stipplePosition_ = ending;
  }
  vertices_.clear();
  primitives_.clear();
  lowest_ = INT64_MAX, highest_ = INT64_MIN, area_ = 0;
}

}  // namespace vek::swrast

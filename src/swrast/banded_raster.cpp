#include "swrast/banded_raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numeric>

#include "swrast/shared_work.h"

namespace vek::swrast {
namespace {

/// A batch ends at this many vertices, which bounds the memory that it takes.
constexpr size_t kBatchVertices = 1 << 14;
/// The rows of the piece of a batch that one thread takes at a time. Stripes go to whichever thread is free, so that
/// a thread that meets costly pixels or loses its processor holds up no others.
constexpr int32_t kStripeRows = 8;
static_assert(kStripeRows % SwSurface::kRowsReadTogether == 0, "a stripe holds whole bands of the rows read together");
/// Below this many pixels of bounding boxes a batch is drawn on the calling thread alone: starting threads would cost
/// more than they save.
constexpr double kThreadedArea = 1 << 10;

/// About how many pixels a line `across` pixels wide covers from `from` to `to`, with a pixel of smoothing on each
/// side: a slanted line covers a band along the diagonal of its bounding box, far less than the box.
double LinePixels(const SwVertex& from, const SwVertex& to, double across) {
  const double along = std::hypot(to.window[0] - from.window[0], to.window[1] - from.window[1]);
  return (along + across + 2) * (across + 2);
}

}  // namespace

BandedRaster::BandedRaster(const gl::GLStateRecord& state, FragmentStage& fragments, unsigned threads,
                           std::vector<SwVertex>& storage)
    : state_(state),
      fragments_(fragments),
      threads_(std::max(threads, 1u)),
      bounds_(fragments.bounds()),
      storage_(storage),
      vertices_(std::move(storage)) {
  const gl::LimitsGroup& limits = state.limits;
  const double widest =
      std::max({limits.aliasedPointSizeRange.max, limits.smoothPointSizeRange.max, limits.aliasedLineWidthRange.max,
                limits.smoothLineWidthRange.max, state.raster.applied.lineWidth, 1.0f});
  reach_ = widest / 2 + 3;
  lineWidth_ = std::max(state.raster.applied.lineWidth, 1.0f);
  vertices_.clear();
  vertices_.reserve(kBatchVertices);
  rowCosts_.resize(std::max(bounds_.top - bounds_.bottom, 0) + 1);
}

BandedRaster::~BandedRaster() {
  flush(true);
  storage_ = std::move(vertices_);
}

void BandedRaster::point(const SwVertex& vertex, const Shading& shading) { add(Kind::Point, {&vertex}, shading); }

void BandedRaster::line(const SwVertex& from, const SwVertex& to, const Shading& shading) {
  add(Kind::Line, {&from, &to}, shading);
}

void BandedRaster::triangle(const SwVertex& a, const SwVertex& b, const SwVertex& c, const Shading& shading) {
  add(Kind::Triangle, {&a, &b, &c}, shading);
}

int64_t BandedRaster::finishStipple() {
  flush(true);
  return stipplePosition_;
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
    addCost(bounds_.bottom, bounds_.top, bounds_.right - bounds_.left);
    return;
  }
  const double low = std::clamp<double>(std::floor(bottom - margin), bounds_.bottom, bounds_.top);
  const double high = std::clamp<double>(std::ceil(top + margin), bounds_.bottom, bounds_.top);
  lowest_ = std::min(lowest_, static_cast<int64_t>(low));
  highest_ = std::max(highest_, static_cast<int64_t>(high));
  const double wide = std::clamp<double>(right + margin, bounds_.left, bounds_.right) -
                      std::clamp<double>(left - margin, bounds_.left, bounds_.right);
  const double box = wide * (high - low);
  area_ += kind == Kind::Line ? std::min(box, LinePixels(*corners.begin()[0], *corners.begin()[1], lineWidth_)) : box;
  addCost(static_cast<int32_t>(low), static_cast<int32_t>(high), wide);
}

void BandedRaster::addCost(int32_t bottom, int32_t top, double wide) {
  rowCosts_[bottom - bounds_.bottom] += wide;
  rowCosts_[top - bounds_.bottom] -= wide;
}

std::vector<int64_t> BandedRaster::stripesByCost(int64_t stripes) const {
  std::vector<double> costs(stripes);
  double wide = 0;
  for (int64_t y = lowest_; y < highest_; ++y) {
    wide += rowCosts_[y - bounds_.bottom];
    costs[y / kStripeRows - lowest_ / kStripeRows] += wide;
  }
  std::vector<int64_t> order(stripes);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return costs[a] > costs[b]; });
  return order;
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

void BandedRaster::flush(bool last) {
  if (primitives_.empty()) return;
  const int64_t stripes = lowest_ >= highest_ ? 0 : (highest_ - 1) / kStripeRows - lowest_ / kStripeRows + 1;
  const unsigned threads = area_ < kThreadedArea ? 1 : static_cast<unsigned>(std::min<int64_t>(threads_, stripes));
  if (threads <= 1) {
    Rasteriser rasteriser(state_, bounds_, fragments_);
    rasteriser.continueStrip(stipplePosition_);
    replay(rasteriser);
    stipplePosition_ = rasteriser.stipplePosition();
  } else {
    drawInStripes(threads, stripes, last);
  }
  vertices_.clear();
  primitives_.clear();
  std::fill(rowCosts_.begin(), rowCosts_.end(), 0.0);
  lowest_ = INT64_MAX, highest_ = INT64_MIN, area_ = 0;
}

void BandedRaster::drawInStripes(unsigned threads, int64_t stripes, bool last) {
  const auto bottom = static_cast<int32_t>(lowest_), top = static_cast<int32_t>(highest_);
  fragments_.prepareRows(bottom, top);
  // Each stripe goes to the first thread that is free for it, which draws every primitive of the batch over it. Every
  // replay walks the whole of each line, so all leave the stipple's pattern at the same place. The costliest stripes go
  // first, so that the last to be taken are short and no thread is left drawing long after the others.
  const std::vector<int64_t> order = stripesByCost(stripes);
  std::atomic<int64_t> next = 0, ending = stipplePosition_;
  const auto drawStripes = [&](FragmentStage& stage) {
    for (int64_t taken; (taken = next.fetch_add(1, std::memory_order_relaxed)) < stripes;) {
      const int64_t stripe = order[taken];
      const int32_t first = static_cast<int32_t>((lowest_ / kStripeRows + stripe) * kStripeRows);
      const PixelBounds rows = {bounds_.left, std::max(first, bottom), bounds_.right,
                                std::min(first + kStripeRows, top)};
      Rasteriser rasteriser(state_, rows, stage);
      rasteriser.continueStrip(stipplePosition_);
      replay(rasteriser);
      ending.store(rasteriser.stipplePosition(), std::memory_order_relaxed);
      if (last) stage.finishRows(rows.bottom, rows.top);
    }
  };
  std::vector<std::unique_ptr<FragmentStage>> stages;
  for (unsigned i = 1; i < threads; ++i) stages.push_back(std::make_unique<FragmentStage>(fragments_));
  ShareAmongThreads(threads, [&](unsigned index) { drawStripes(index == 0 ? fragments_ : *stages[index - 1]); });
  stipplePosition_ = ending.load(std::memory_order_relaxed);
}

}  // namespace vek::swrast

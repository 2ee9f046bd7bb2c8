/*
 * Compresses 16 texels into a colour block by fitting a line through their colours and placing the
 * two end colours on it. The constructor finds the centre and the axis; encode then projects the
 * texels, centres and shrinks the segment, quantises its ends and picks the indices. These steps
 * share the member arrays and must run in that order. The two variants differ in their arithmetic
 * and in how they treat ties, so the same texels may give different blocks.
 */
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "gl/texture/block/block_encoders.h"

namespace vek::gl::block {
namespace {

/// The lanes of a working colour. Blue is averaged with green, which halves its weight; the fourth lane stays 0.
constexpr int kBlueGreen = 0, kGreenLane = 1, kRedLane = 2;

using Projections = std::array<float, kTexelCount>;

float At(const Projections& p, int x, int y) { return p[y * kBlockSide + x]; }

// Equal neighbours set neither flag, so a flat run counts as monotonic.
struct Trend {
  bool rises = false;
  bool falls = false;

  void add(float from, float to) {
    rises |= from < to;
    falls |= from > to;
  }
  bool monotonic() const { return !(rises && falls); }
};

// Taking a trend to start from lets a caller chain several rows into one verdict.
Trend RowTrend(const Projections& p, int y, Trend trend = {}) {
  for (int x = 1; x < kBlockSide; ++x) trend.add(At(p, x - 1, y), At(p, x, y));
  return trend;
}

// Compares each texel with the one above it. One trend covers the four columns, so they must all
// run the same way.
Trend TrendOfColumns(const Projections& p) {
  Trend trend;
  for (int t = kBlockSide; t < kTexelCount; ++t) trend.add(p[t - kBlockSide], p[t]);
  return trend;
}

struct SseVariant {
  using Color = float __attribute__((vector_size(16)));

  // The hardware estimate is coarse, so one Newton step refines it: for 4 and an estimate of 0.49
  // it gives 0.245 * (3 - 0.9604), about 0.4997.
  static float inverseLength(float squared) {
    const float estimate = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(squared)));
    return 0.5f * estimate * (3 - squared * estimate * estimate);
  }
  // Includes equality, unlike the other variant, so in findAxis a deviation of exactly 0 counts as
  // being above the mean.
  static bool exceeds(float value, float limit) { return value >= limit; }
  static bool onHighSide(float projection, float middle) { return projection >= middle; }
  /// Each row may run its own way.
  static bool rowsAreMonotonic(const Projections& p) {
    return std::ranges::all_of(std::array{0, 1, 2, 3}, [&](int y) { return RowTrend(p, y).monotonic(); });
  }
};

struct FpuVariant {
  struct Color {
    float lanes[3];

    float& operator[](int lane) { return lanes[lane]; }
    float operator[](int lane) const { return lanes[lane]; }
    Color operator+(Color b) const { return {lanes[0] + b[0], lanes[1] + b[1], lanes[2] + b[2]}; }
    Color operator-(Color b) const { return {lanes[0] - b[0], lanes[1] - b[1], lanes[2] - b[2]}; }
    Color operator*(Color b) const { return {lanes[0] * b[0], lanes[1] * b[1], lanes[2] * b[2]}; }
    Color operator*(float scale) const { return *this * Color{scale, scale, scale}; }
  };

  static float inverseLength(float squared) { return 1 / std::sqrt(squared); }
  static bool exceeds(float value, float limit) { return value > limit; }
  // Looks at the sign alone, which works because the projections have been centred around 0; -0
  // falls on the low side.
  static bool onHighSide(float projection, float) { return !std::signbit(projection); }
  /// All rows must run the same way.
  static bool rowsAreMonotonic(const Projections& p) {
    Trend trend;
    for (int y = 0; y < kBlockSide; ++y) trend = RowTrend(p, y, trend);
    return trend.monotonic();
  }
};

struct Segment {
  float low;
  float high;

  float middle() const { return (low + high) / 2; }
  /// Texels nearer to the middle than this take one of the two inner colours.
  float innerReach() const { return 0.625f * (high - middle()); }
};

template <class Variant>
class AxisEncoder {
 public:
  explicit AxisEncoder(const Texels& texels) {
    for (int t = 0; t < kTexelCount; ++t) {
      const float green = texels[t][kGreen];
      // Quantise undoes this mix: blue 200 with green 100 is stored as 150, and 2 * 150 - 100
      // gives 200 again.
      deviations_[t] = Color{(texels[t][kBlue] + green) / 2, green, static_cast<float>(texels[t][kRed])};
      center_ = center_ + deviations_[t];
    }
    center_ = center_ * (1.0f / kTexelCount);
    for (Color& deviation : deviations_) deviation = deviation - center_;
    findAxis();
  }

  ColorBlock encode(CompressionStats& stats) {
    constexpr float kPoorFitError = 4080;
    // The call to project also fills projections_, which everything below relies on.
    if (Variant::exceeds(project(), kPoorFitError)) ++stats.poorFitBlocks;

    const Segment segment = shrink(centerProjections());
    const uint16_t low = quantise(segment.low);
    const uint16_t high = quantise(segment.high);
    // Index 0 means color0 whichever mode the order of the ends selects, so one colour needs no
    // more work. Such a block enters neither of the two counts below.
    if (low == high) return {low, high, 0};

    ++stats.twoColorBlocks;
    if (TrendOfColumns(projections_).monotonic() && Variant::rowsAreMonotonic(projections_)) ++stats.gradientBlocks;
    // The larger value goes first, because color0 > color1 selects the four-colour mode. The
    // indices have to know whether that put the high end first.
    return {std::max(low, high), std::min(low, high), chooseIndices(segment, high > low)};
  }

 private:
  using Color = typename Variant::Color;

  static float dot(Color a, Color b) {
    const Color product = a * b;
    return product[0] + product[1] + product[2];
  }

  /// The mean absolute deviations, with signs that follow how the lanes vary together.
  void findAxis() {
    float blueWithGreen = 0, redWithGreen = 0, redWithBlue = 0;
    for (const Color& d : deviations_) {
      axis_ = axis_ + Color{std::abs(d[0]), std::abs(d[1]), std::abs(d[2])};
      // Summing green only where this lane is above its mean is enough for a sign: a negative sum
      // means that green tends to fall where the lane rises.
      if (Variant::exceeds(d[kBlueGreen], 0)) blueWithGreen += d[kGreenLane];
      if (Variant::exceeds(d[kRedLane], 0)) {
        redWithGreen += d[kGreenLane];
        redWithBlue += d[kBlueGreen];
      }
    }
    const bool greenVaries = blueWithGreen != 0 || redWithGreen != 0;
    // Green is the reference for the signs. Where it gives none, blue is set against red instead,
    // and red stays positive.
    if ((greenVaries ? blueWithGreen : redWithBlue) < 0) axis_[kBlueGreen] = -axis_[kBlueGreen];
    if (redWithGreen < 0) axis_[kRedLane] = -axis_[kRedLane];

    axis_ = axis_ * (1.0f / kTexelCount);
    // A block of a single colour has a zero axis, which must not be divided by its length. Its
    // projections are then all 0 and both ends land on the centre.
    if (const float squared = dot(axis_, axis_); squared != 0) axis_ = axis_ * Variant::inverseLength(squared);
  }

  /// Gives the squared error of putting every texel on the axis.
  float project() {
    float error = 0;
    for (int t = 0; t < kTexelCount; ++t) {
      projections_[t] = dot(deviations_[t], axis_);
      const Color offAxis = deviations_[t] - axis_ * projections_[t];
      error += dot(offAxis, offAxis);
    }
    return error;
  }

  // Moves the centre to the middle of the range, so the projections become symmetric: -10 to 30
  // turns into -20 to 20, with the centre 10 further along the axis. The deviations stay relative
  // to the old centre, so project must not run again after this.
  Segment centerProjections() {
    const auto [low, high] = std::ranges::minmax(projections_);
    const float middle = Segment{low, high}.middle();
    center_ = center_ + axis_ * middle;
    for (float& projection : projections_) projection -= middle;
    return {low - middle, high - middle};
  }

  float paletteError(Segment segment) const {
    const float middle = segment.middle();
    const float quarter = (segment.high - middle) / 4;
    // Ordered as low end, high end, inner low, inner high, to match the subscript below.
    const float palette[] = {segment.low, segment.high, middle - quarter, middle + quarter};
    float error = 0;
    for (const float p : projections_) {
      const float miss = p - palette[2 * (std::abs(p) < segment.innerReach()) + Variant::onHighSide(p, middle)];
      error += miss * miss;
    }
    return error;
  }

  /// Pulls the ends in for as long as each step pays.
  Segment shrink(Segment accepted) const {
    constexpr float kStep = 0.95f;
    constexpr float kLeastGain = 5;
    for (float best = paletteError(accepted);;) {
      const Segment trial = {accepted.low * kStep, accepted.high * kStep};
      const float error = paletteError(trial);
      // A step has to lower the error by more than kLeastGain. As the error cannot fall below 0,
      // the loop ends.
      if (error >= best - kLeastGain) return accepted;
      accepted = trial;
      best = error;
    }
  }

  uint16_t quantise(float position) const {
    const Color end = center_ + axis_ * position;
    const auto toByte = [](float value) { return std::clamp(static_cast<int>(value), 0, 255); };
    const int red = toByte(end[kRedLane]);
    const int green = toByte(end[kGreenLane]);
    const int blue = toByte(2 * end[kBlueGreen] - end[kGreenLane]);
    // The offsets round to the nearest 5- or 6-bit level, where PackColor alone would truncate.
    // They cannot overflow a byte: red 255 becomes 255 + 4 - 7 = 252, which packs to 31.
    return PackColor(red + 4 - (red >> 5), green + 2 - (green >> 6), blue + 4 - (blue >> 5));
  }

  uint32_t chooseIndices(Segment segment, bool highEndFirst) const {
    uint32_t indices = 0;
    for (int t = 0; t < kTexelCount; ++t) {
      const bool inner = std::abs(projections_[t]) < segment.innerReach();
      const bool nearSecond = (projections_[t] >= segment.middle()) != highEndFirst;
      // Indices 0 and 1 are the ends, 2 and 3 the inner colours beside them. With the high end
      // first, an outer texel on the high side gets 0 and an inner one 2. Texel 0 takes the lowest
      // bits.
      indices |= (2u * inner + nearSecond) << (2 * t);
    }
    return indices;
  }

  Color deviations_[kTexelCount];
  Color center_ = {};
  Color axis_ = {};
  Projections projections_;
};

}  // namespace

ColorBlock EncodeColorBlockSse(CompressionStats& stats, const Texels& texels) {
  return AxisEncoder<SseVariant>(texels).encode(stats);
}

ColorBlock EncodeColorBlockFpu(CompressionStats& stats, const Texels& texels) {
  return AxisEncoder<FpuVariant>(texels).encode(stats);
}

}  // namespace vek::gl::block

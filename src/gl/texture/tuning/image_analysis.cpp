/*
 * Judges an image in two independent ways. The edge class slides ever narrower windows along the
 * rows and columns, counts the texels that stand out from their surroundings, and stops at the
 * first width that finds too many. The detail level sums the frequency coefficients of square
 * tiles and falls as the highest bands grow. No state is kept between calls, and small images are
 * answered without reading a texel.
 */
#include "gl/texture/tuning/image_analysis.h"

#include <algorithm>
#include <cstdlib>

#include "gl/texture/block/dct.h"

namespace vek::gl {
namespace {

/// A texel that differs from the mean of its window by more than `deviation` counts; more than
/// `perSide` x (width + height) + `fixed` of them make an image edgy.
struct EdgeTest {
  bool luminance;
  float deviation;
  float perSide;
  float fixed;
};

constexpr EdgeTest kEdgeTests[] = {
    {true, 0.08f, 0.5f, 100}, {true, 0.1f, 0, 5}, {false, 0.1f, 0.5f, 100}, {false, 0.13f, 0, 10}};
/// Of the deviations, for each window size.
constexpr float kWindowScales[] = {0.7f, 1.2f, 1.6f, 1.0f};

using EdgeCounts = std::array<int64_t, std::size(kEdgeTests)>;

/// Along one row or column, with a window of 2^(exponent + 1) - 1 texels that wraps round.
void CountEdgePixels(const uint8_t* line, int length, size_t step, int exponent, EdgeCounts& counts) {
  const int reach = (1 << exponent) - 1;
  // Adding the length keeps the remainder from going negative, provided that the line is no
  // shorter than the reach, at most 15; EstimateEdgeClass lets no side under 64 through.
  const auto at = [&](int i, int channel) { return int{line[(i + length) % length * step + channel]}; };
  int sums[3] = {};
  for (int i = -reach; i <= reach; ++i) {
    for (int c = 0; c < 3; ++c) sums[c] += at(i, c);
  }
  for (int i = 0; i < length; ++i) {
    float deviations[3];
    for (int c = 0; c < 3; ++c) {
      deviations[c] = static_cast<float>(std::abs((at(i, c) * (2 * reach + 1) - sums[c]) >> (2 * exponent)));
      // Moves the window on without summing it afresh: with reach 1 at texel 0, texel 2 enters and
      // texel -1, which wraps to the last, leaves.
      sums[c] += at(i + reach + 1, c) - at(i - reach, c);
    }
    const float edge = std::ranges::max(deviations);
    const float luminance = 0.299f * deviations[0] + 0.587f * deviations[1] + 0.114f * deviations[2];
    for (size_t test = 0; test < counts.size(); ++test) {
      counts[test] += (kEdgeTests[test].luminance ? luminance : edge) >
                      kWindowScales[exponent - 1] * kEdgeTests[test].deviation * 255;
    }
  }
}

bool IsEdgy(const RgbaImage& image, int exponent) {
  const size_t pitch = size_t{4} * image.width;
  EdgeCounts counts = {};
  for (int y = 0; y < image.height; ++y) CountEdgePixels(image.texels + y * pitch, image.width, 4, exponent, counts);
  for (int x = 0; x < image.width; ++x) CountEdgePixels(image.texels + 4 * x, image.height, pitch, exponent, counts);
  for (size_t test = 0; test < counts.size(); ++test) {
    // One exceeded test is enough. For 64x64 the first allows 0.5 x 128 + 100 = 164; a texel can
    // count twice, in its row and in its column.
    if (counts[test] >
        static_cast<int64_t>(kEdgeTests[test].perSide * (image.width + image.height) + kEdgeTests[test].fixed))
      return true;
  }
  return false;
}

}  // namespace

uint32_t EstimateEdgeClass(const RgbaImage& image) {
  if (image.width < 64 || image.height < 64) {
    const int side = std::max(image.width, image.height);
    return (side < 16) + (side < 32) + (side < 64) + (side < 128);
  }
  uint32_t smoothWindows = 0;
  // Exponents run from 4 down to 1, so an image first found edgy at 2 gets class 2. The bound is
  // tested first, as exponent 0 would index before kWindowScales.
  while (smoothWindows < std::size(kWindowScales) &&
         !IsEdgy(image, static_cast<int>(std::size(kWindowScales) - smoothWindows)))
    ++smoothWindows;
  return smoothWindows;
}

uint32_t MeasureImageDetail(const RgbaImage& image) {
  // Also keeps the share below from being zero, as it is a divisor.
  if (image.width < 16 || image.height < 16) return 0;
  // By the higher of a coefficient's two frequencies.
  std::array<int64_t, kDctSide> energy = {};
  for (int top = 0; top + kDctSide < image.height; top += kDctSide) {
    for (int left = 0; left + kDctSide < image.width; left += kDctSide) {
      DctTile tile;
      for (int t = 0; t < kDctSide * kDctSide; ++t) {
        tile[t / kDctSide][t % kDctSide] =
            image.texels[(static_cast<size_t>(top + t / kDctSide) * image.width + left + t % kDctSide) * 4 + 3];
      }
      ForwardDct8x8(tile);
      for (int t = 0; t < kDctSide * kDctSide; ++t)
        energy[std::max(t / kDctSide, t % kDctSide)] += std::abs(tile[t / kDctSide][t % kDctSide]);
    }
  }
  const int64_t share = int64_t{image.width} * image.height / 8;
  // The quotients are whole numbers: 400, 300 and 100 give 3.25 - 1.392 = 1.858, cut to 1.
  const double detail =
      3.25 - (0.00225 * (energy[7] / share) + 0.0016 * (energy[6] / share) + 0.00012 * (energy[5] / share));
  return static_cast<uint32_t>(std::max(detail, 0.0));
}

}  // namespace vek::gl

/*
 * Compresses 16 texels into a colour block by clustering them and taking the two cluster means
 * that lie farthest apart as its ends. Cluster leaves at most as many groups as the mode has
 * colours, FarthestMeans picks two of their means, and QuantiseEnds fits these to 5:6:5. The order
 * of the packed ends then selects the mode, and each texel takes its nearest palette entry.
 */
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "gl/texture/block/block_encoders.h"

namespace vek::gl::block {
namespace {

using Color = std::array<int, 3>;
/// For each texel, the first texel of its cluster.
using Roots = std::array<uint8_t, kTexelCount>;

int SquaredDistance(const Texel& texel, const Color& color, int greenWeight) {
  const Color d = {texel[kRed] - color[kRed], texel[kGreen] - color[kGreen], texel[kBlue] - color[kBlue]};
  return d[kRed] * d[kRed] + greenWeight * d[kGreen] * d[kGreen] + d[kBlue] * d[kBlue];
}

/// Groups afresh under a growing threshold until no more than `wanted` clusters are left.
Roots Cluster(const Texels& texels, int wanted) {
  // Only entries with i < j are filled. Looking up a root's distance below is valid because a root
  // always comes before its members.
  int distance[kTexelCount][kTexelCount];
  int threshold = INT_MAX;
  for (int i = 0; i < kTexelCount; ++i) {
    for (int j = i + 1; j < kTexelCount; ++j) {
      distance[i][j] = SquaredDistance(texels[i], {texels[j][kRed], texels[j][kGreen], texels[j][kBlue]}, 1);
      // Starting from the smallest distance makes the very first pass join at least one pair.
      threshold = std::min(threshold, distance[i][j]);
    }
  }

  Roots roots;
  for (int clusters = kTexelCount; clusters > wanted;) {
    std::iota(roots.begin(), roots.end(), uint8_t{0});
    clusters = kTexelCount;
    int next = INT_MAX;
    for (uint8_t i = 0; i < kTexelCount; ++i) {
      // A texel that has joined a cluster gathers no others, so roots remain their own roots.
      if (roots[i] != i) continue;
      for (int j = i + 1; j < kTexelCount; ++j) {
        if (distance[i][j] > threshold) {
          next = std::min(next, distance[i][j]);
        } else if (roots[j] == j) {
          roots[j] = i;
          --clusters;
        } else if (distance[i][j] < distance[roots[j]][j]) {
          roots[j] = i;
        }
      }
    }
    // The smallest distance that was too large becomes the new limit. While too many clusters are
    // left, two roots are farther apart than the threshold, so there is such a distance.
    threshold = next;
  }
  return roots;
}

Color MeanOfCluster(const Texels& texels, const Roots& roots, int root) {
  Color sum = {};
  int members = 0;
  // A cluster has no member before its root, and the root counts itself, so the division below is
  // never by zero.
  for (int t = root; t < kTexelCount; ++t) {
    if (roots[t] != root) continue;
    for (int c = 0; c < 3; ++c) sum[c] += texels[t][c];
    ++members;
  }
  return {sum[0] / members, sum[1] / members, sum[2] / members};
}

std::pair<Color, Color> FarthestMeans(const Texels& texels, const Roots& roots) {
  // Room for four means, so the caller must ask Cluster for no more than four.
  Color means[4];
  int count = 0;
  for (int t = 0; t < kTexelCount; ++t) {
    if (roots[t] == t) means[count++] = MeanOfCluster(texels, roots, t);
  }

  // With a single cluster no pair exists and both ends stay the same.
  std::pair ends = {means[0], means[0]};
  int widest = -1;
  for (int a = 0; a < count; ++a) {
    for (int b = a + 1; b < count; ++b) {
      int width = 0;
      for (int c = 0; c < 3; ++c) width += std::abs(means[a][c] - means[b][c]);
      if (width > widest) ends = {means[a], means[b]};
      widest = std::max(widest, width);
    }
  }
  return ends;
}

/// Truncates to 5:6:5, but keeps apart two channels that differed.
void QuantiseEnds(Color& first, Color& second) {
  for (int c = 0; c < 3; ++c) {
    const int step = c == kGreen ? 4 : 8;
    const bool differed = first[c] != second[c];
    int& larger = first[c] > second[c] ? first[c] : second[c];
    first[c] &= -step;
    second[c] &= -step;
    // Red 9 and 14 both truncate to 8, so the larger becomes 16. For 250 and 255 the step would
    // reach 256, and both stay at 248.
    if (differed && first[c] == second[c] && larger + step < 256) larger += step;
  }
}

uint16_t Pack(const Color& color) { return PackColor(color[kRed], color[kGreen], color[kBlue]); }

}  // namespace

ColorBlock EncodeClusteredColorBlock(const Texels& texels, bool transparency) {
  constexpr int kGreenWeight = 4;
  constexpr uint32_t kTransparentIndex = 3;
  const int colors = transparency ? 3 : 4;

  auto [first, second] = FarthestMeans(texels, Cluster(texels, colors));
  QuantiseEnds(first, second);
  // Four colours need the larger value first, three colours the reverse. Equal ends make all
  // searched colours alike, and the tie then goes to index 0.
  if ((Pack(first) > Pack(second)) == transparency) std::swap(first, second);

  Color palette[4] = {first, second};
  for (int c = 0; c < 3; ++c) {
    palette[2][c] = transparency ? (first[c] + second[c]) / 2 : (2 * first[c] + second[c]) / 3;
    palette[3][c] = (first[c] + 2 * second[c]) / 3;
  }

  ColorBlock block = {Pack(first), Pack(second), 0};
  for (int t = 0; t < kTexelCount; ++t) {
    // The three-colour search stops before entry 3, which is kept for transparent texels.
    const Color* nearest = std::ranges::min_element(palette, palette + colors, {}, [&](const Color& color) {
      return SquaredDistance(texels[t], color, kGreenWeight);
    });
    const bool transparent = transparency && texels[t][kAlpha] < kLeastOpaqueAlpha;
    block.indices |= (transparent ? kTransparentIndex : static_cast<uint32_t>(nearest - palette)) << (2 * t);
  }
  return block;
}

}  // namespace vek::gl::block

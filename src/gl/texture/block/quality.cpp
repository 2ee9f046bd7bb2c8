#include "gl/texture/block/quality.h"

#include <algorithm>
#include <cstdlib>

#include "base/bits.h"
#include "gl/texture/block/blocks.h"
#include "gl/texture/block/dct.h"

namespace vek::gl::block {
namespace {

using ColorTiles = std::array<DctTile, 3>;

/// Transforms the tile in place. Only the frequencies below `width` and `height` count.
bool IsSmoothGradient(ColorTiles& tiles, int width, int height) {
  constexpr int64_t kMostDetail = 512, kLeastBrightness = 32, kFlatSlope = 16;
  int64_t brightness = 0, slope = 0, detail = 0;
  for (DctTile& tile : tiles) {
    ForwardDct8x8(tile);
    brightness += std::abs(tile[0][0]);
    slope += std::abs(tile[0][1]) + std::abs(tile[1][0]);
    for (int v = 0; v < height; ++v) {
      for (int u = std::max(2 - v, 0); u < width; ++u) detail += std::abs(tile[v][u]);
    }
  }
  return detail <= kMostDetail && brightness >= kLeastBrightness && slope > kFlatSlope;
}

}  // namespace

int64_t MeasureSmoothTiles(const BlockSource& source) {
  if (source.width < kDctSide || source.height < kDctSide) return 0;
  // What a partial tile does not fill keeps the coefficients of the tile before it, so such a tile rarely counts.
  ColorTiles tiles = {};
  int64_t smooth = 0, visited = 0;
  for (int top = 0; top < source.height; top += kDctSide) {
    for (int left = 0; left < source.width; left += kDctSide, ++visited) {
      const int width = std::min(kDctSide, source.width - left);
      const int height = std::min(kDctSide, source.height - top);
      for (int t = 0; t < width * height; ++t) {
        const Texel texel = ReadTexel(source, left + t % width, top + t / width);
        for (int c = 0; c < 3; ++c) tiles[c][t / width][t % width] = texel[c];
      }
      smooth += IsSmoothGradient(tiles, width, height);
      // A row of partial tiles would otherwise transform its own leftovers until they overflow.
      if (height < kDctSide) {
        for (DctTile& tile : tiles) std::fill(tile.begin() + height, tile.end(), DctTile::value_type{});
      }
    }
  }
  return smooth * 100 / visited;
}

bool CheckCompressionQuality(const CompressionStats& stats, QualityCheck check) {
  constexpr struct { int smoothTiles, poorFits, gradients; } kMostPercent[] = {{2, 5, 2}, {2, 10, 5}, {5, 12, 13}};

  if (check == QualityCheck::Off) return true;
  const auto& most = kMostPercent[ToUnderlying(check) - ToUnderlying(QualityCheck::Strict)];
  const int64_t blocks = std::max<int64_t>(stats.twoColorBlocks, 1);
  return stats.smoothTilePercent <= most.smoothTiles && stats.poorFitBlocks * 100 / blocks <= most.poorFits &&
         stats.gradientBlocks * 100 / blocks <= most.gradients;
}

}  // namespace vek::gl::block

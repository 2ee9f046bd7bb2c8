/*
 * Turns a tile of samples into frequency coefficients with integer arithmetic, in one pass over
 * the rows and one over the columns. Both passes use the same eight-point routine. The row pass
 * doubles its results for precision and the column pass halves its own, so the two scales cancel.
 */
#include "gl/texture/block/dct.h"

namespace vek::gl {
namespace {

using Line = std::array<int32_t, kDctSide>;

/// The cosine factors are scaled by 2 to this power.
constexpr int kFactorBits = 13;

/// `gainBits` is +1 for the rows, which keep one more bit, and -1 for the columns, which drop it.
Line Transform(const Line& d, int gainBits) {
  // For a constant s the rows shift by 12 and give 16 s; the columns then sum to 128 s, shift by
  // 14 and give 64 s.
  const int shift = kFactorBits - gainBits;
  // Adding half the divisor first rounds to the nearest integer instead of down.
  const auto descale = [shift](int64_t x) { return static_cast<int32_t>((x + (1 << (shift - 1))) >> shift); };
  Line out;

  const int64_t sum[] = {d[0] + d[7], d[1] + d[6], d[2] + d[5], d[3] + d[4]};
  const int64_t outerSum = sum[0] + sum[3], outerDifference = sum[0] - sum[3];
  const int64_t innerSum = sum[1] + sum[2], innerDifference = sum[1] - sum[2];
  // Sharing this product saves a multiplication: `out[2]` amounts to outerDifference * 10703 +
  // innerDifference * 4433.
  const int64_t rotation = (innerDifference + outerDifference) * 4433;
  out[0] = descale((outerSum + innerSum) << kFactorBits);
  out[4] = descale((outerSum - innerSum) << kFactorBits);
  out[2] = descale(rotation + outerDifference * 6270);
  out[6] = descale(rotation - innerDifference * 15137);

  const int64_t odd[] = {d[3] - d[4], d[2] - d[5], d[1] - d[6], d[0] - d[7]};
  // Reaches all four odd outputs, through `z3` and `z4`.
  const int64_t common = (odd[0] + odd[1] + odd[2] + odd[3]) * 9633;
  const int64_t z1 = (odd[0] + odd[3]) * -7373;
  const int64_t z2 = (odd[1] + odd[2]) * -20995;
  const int64_t z3 = (odd[0] + odd[2]) * -16069 + common;
  const int64_t z4 = (odd[1] + odd[3]) * -3196 + common;
  out[7] = descale(odd[0] * 2446 + z1 + z3);
  out[5] = descale(odd[1] * 16819 + z2 + z4);
  out[3] = descale(odd[2] * 25172 + z2 + z3);
  out[1] = descale(odd[3] * 12299 + z1 + z4);
  return out;
}

}  // namespace

void ForwardDct8x8(DctTile& tile) {
  for (Line& row : tile) row = Transform(row, 1);
  for (int u = 0; u < kDctSide; ++u) {
    Line column;
    for (int v = 0; v < kDctSide; ++v) column[v] = tile[v][u];
    column = Transform(column, -1);
    for (int v = 0; v < kDctSide; ++v) tile[v][u] = column[v];
  }
}

}  // namespace vek::gl

#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vek::gpu {

/// How many vertices or pixels run a program in step. Pixels come in quads of four lanes: (x, y), (x + 1, y),
/// (x, y + 1), (x + 1, y + 1).
constexpr unsigned kLaneCount = 64;

/// Work on lanes goes in whole blocks, so that its loops vectorise without a remainder.
constexpr unsigned kLaneBlock = 8;

using LaneMask = uint64_t;

constexpr LaneMask FirstLanes(unsigned count) {
  return count >= kLaneCount ? ~LaneMask{0} : (LaneMask{1} << count) - 1;
}

/// Every lane of each quad that has a lane in `mask`.
constexpr LaneMask WholeQuads(LaneMask mask) {
  constexpr LaneMask kFirstOfQuad = 0x1111111111111111;
  return ((mask | mask >> 1 | mask >> 2 | mask >> 3) & kFirstOfQuad) * 0xF;
}

/// One 32-bit value per lane. Integers are held as their bit patterns.
struct alignas(64) LaneRow {
  float lane[kLaneCount];

  float& operator[](unsigned i) { return lane[i]; }
  float operator[](unsigned i) const { return lane[i]; }
  int32_t integer(unsigned i) const { return std::bit_cast<int32_t>(lane[i]); }
  void setInteger(unsigned i, int32_t value) { lane[i] = std::bit_cast<float>(value); }
};

using LaneVector = std::array<LaneRow, 4>;

/// Calls `body(lane)` for the first `count` lanes and the rest of their last block. No lane may read what another
/// writes.
template <class Body>
inline void ForEachLane(unsigned count, Body body) {
  for (size_t block = 0; block < count; block += kLaneBlock) {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (size_t i = 0; i < kLaneBlock; ++i) body(block + i);
  }
}

inline void FillLanes(LaneRow& row, float value, unsigned count) {
  ForEachLane(count, [&row, value](size_t i) { row.lane[i] = value; });
}

}  // namespace vek::gpu

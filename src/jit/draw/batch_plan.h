// How a software draw is cut into batches that fit the output streams: strips repeat the vertices that join them,
// lists are cut between primitives, and loops, fans and polygons are drawn in pieces that repeat their first vertex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "device/state/draw.h"

namespace vek::jit {

inline constexpr uint32_t kDefaultBatchSize = 65640;

/// Vertices that the next batch of a strip repeats.
inline constexpr std::array<uint32_t, 10> kPrimBatchOverlap = {0, 0, 0, 1, 0, 2, 0, 0, 2, 0};

/// `count` consecutive vertices of the draw from `first`; a piece of a fan or polygon comes after the draw's first
/// vertex, and the last piece of a loop is closed by it.
struct BatchPiece {
  hw::HwPrimitive drawnAs = hw::HwPrimitive::Points;
  uint32_t first = 0;
  uint32_t count = 0;
  bool afterFirstVertex = false;
  bool closedByFirstVertex = false;

  bool operator==(const BatchPiece&) const = default;
  /// Vertices that the batch processes.
  uint32_t vertexCount() const { return count + (afterFirstVertex || closedByFirstVertex ? 1 : 0); }
};

/// The vertices of a draw that make whole primitives: a quad strip of an odd count loses its last vertex, a list its
/// partial primitive, and a draw too short for one primitive draws nothing.
uint32_t TrimToWholePrimitives(hw::HwPrimitive mode, uint32_t count);

/// Calls `run(piece)` for each batch of a draw of `count` vertices, with at most `batchSize` vertices a batch, a
/// multiple of 12 so that list modes are cut between primitives.
template <class Run>
void ForEachBatch(hw::HwPrimitive mode, uint32_t count, uint32_t batchSize, Run run);

/// Calls `run(first, count)` for each run between restart indices of a list of `count` entries of `Index`; an empty
/// run is not drawn.
template <class Index, class Run>
void ForEachRestartRun(const std::byte* list, uint32_t count, uint32_t restartIndex, Run run) {
  uint32_t start = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Index entry;
    std::memcpy(&entry, list + size_t{i} * sizeof(Index), sizeof(Index));
    if (uint32_t{entry} != restartIndex) continue;
    if (i > start) run(start, i - start);
    start = i + 1;
  }
  if (count > start) run(start, count - start);
}

// ---------------------------------------------------------------------------------------------------------------------

template <class Run>
void ForEachBatch(hw::HwPrimitive mode, uint32_t count, uint32_t batchSize, Run run) {
  count = TrimToWholePrimitives(mode, count);
  if (count == 0) return;
  const bool hub = mode == hw::HwPrimitive::TriangleFan || mode == hw::HwPrimitive::Polygon;
  if (mode == hw::HwPrimitive::LineLoop || hub) {
    if (count <= batchSize) return run(BatchPiece{mode, 0, count});
    // The pieces join at one vertex; each of a fan or a polygon starts from the first vertex again, and the loop's
    // last piece goes back to it.
    const hw::HwPrimitive drawnAs = hub ? mode : hw::HwPrimitive::LineStrip;
    run(BatchPiece{drawnAs, 0, batchSize});
    uint32_t start = batchSize - 1;
    const uint32_t room = batchSize - 1;
    while (count - start > room) {
      run(BatchPiece{drawnAs, start, room, hub, false});
      start += room - 1;
    }
    run(BatchPiece{drawnAs, start, count - start, hub, !hub});
    return;
  }
  const uint32_t overlap = kPrimBatchOverlap[static_cast<uint32_t>(mode)];
  uint32_t start = 0;
  while (count >= batchSize) {
    run(BatchPiece{mode, start, batchSize});
    count -= batchSize - overlap;
    start += batchSize - overlap;
  }
  // A tail that only repeats what the last batch drew has no primitive of its own.
  if (count > overlap) run(BatchPiece{mode, start, count});
}

}  // namespace vek::jit

#pragma once

#include "capture/cache_calls.h"

#include <cstdint>
#include <span>

#include "gl/vertex/format/vertex_layout.h"
#include "vek/gl.h"

namespace vek::gl {
struct DrawnRun;
struct PendingDraw;
}  // namespace vek::gl

namespace vek::capture {

struct CaptureReplayRecord;
struct CapturedCommandBlock;
struct DrawPacket;

/// How a run of packets went to the device in one call.
enum class RunDrawType : uint8_t {
  Separate,
  /// One draw of the summed counts.
  Merged,
  /// Merged through an index list of the pass's own that made strips of lines or triangles into lists.
  LineStrips,
  TriangleStrips,
};

/// The current values that a run read in place of per-vertex data: the block of the value log, and for each carried
/// attribute in the order normal, colour, texture coordinates, the hash of its value and where it lay in that block.
struct CarriedValueRecord {
  struct Value {
    uint64_t hash = 0;
    uint64_t offset = 0;
  };
  CapturedCommandBlock* valueBlock = nullptr;
  uint32_t count = 0;
  Value values[3];
};

/// How a run of captured packets was drawn by one call of the device: where its vertices and indices lie among the
/// captured command blocks, the starts and counts of its draws, and the current values it read. Every packet kept for
/// the run names it.
struct VertexDescriptor {
  /// Of the position in the vertex block.
  uint64_t positionOffset = 0;
  /// The records of the run's vertices, as the emission wrote them.
  gl::VertexLayout layout;
  /// Draws, which are also the packets kept for the run.
  uint32_t drawCount = 0;
  uint32_t wordsPerVertex = 0;
  uint8_t mode = 0;
  RunDrawType type = RunDrawType::Separate;
  bool wideIndices = false;
  /// Written only for merged runs: the index data holds restart indices, and it is the application's.
  bool restartIndices = false;
  bool applicationIndices = false;
  /// The kept packets do not all have one mode.
  bool mixedModes = false;
  /// The run's one draw goes on with the line strip of the draw before.
  bool continuesStrip = false;
  /// Starts, then counts rounded to their packets' modes, then with merged counts their running sums, then for strip
  /// runs the start each draw would have as a plain draw.
  uint32_t* runTable = nullptr;
  DrawPacket* lastPacket = nullptr;
  CapturedCommandBlock* vertexBlock = nullptr;
  /// The index data of an indexed run; the sequential indices otherwise.
  CapturedCommandBlock* indexBlock = nullptr;
  /// The vertices of the one merged draw, or of the one packet of a run of one; 0 otherwise.
  uint64_t mergedCount = 0;
  CarriedValueRecord* carried = nullptr;

  std::span<const uint32_t> starts() const { return {runTable, drawCount}; }
  std::span<const uint32_t> counts() const { return {runTable + drawCount, drawCount}; }
};

}  // namespace vek::capture

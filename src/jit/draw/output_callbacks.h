// Where the primitives of a batch go once the run has assembled and clipped them: runs of the assembled list are
// copied into the index stream and drawn from the batch's processed vertices, clipped polygons add vertices and indices
// of their own, and in selection mode nothing is drawn but the depths are kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "device/state/draw.h"
#include "jit/draw/point_sprites.h"
#include "jit/draw/selection.h"
#include "jit/draw/triangle_loops.h"
#include "jit/draw/wide_lines.h"
#include "jit/primitive_clipper.h"

namespace vek::jit {

struct SoftVapRenderCopy;
struct SoftVapStreamState;

/// Where the GPU reads a batch's processed vertices: a block of a stream buffer.
struct VertexSource {
  device::HwResource* buffer = nullptr;
  uint32_t position = 0;
};

/// What the callbacks of one batch work on; the batch sets it up before its run.
struct SoftVapBatchOutput {
  device::HwContext* hardware = nullptr;
  SoftVapStreamState* streams = nullptr;
  VertexSource* source = nullptr;
  hw::HwIndexType indexType = hw::HwIndexType::Index16;
  /// The list that the run writes, and the batch's block of the index stream, which is drawn from.
  const std::byte* written = nullptr;
  std::byte* indexBlock = nullptr;
  /// The polygon modes that clipped polygons are drawn in.
  const SoftVapRenderCopy* copy = nullptr;
  bool selecting = false;
  device::SoftwareSelectionHit* selection = nullptr;
  SelectionRange depthRange;
  /// The batch's processed vertices.
  const std::byte* vertices = nullptr;
  uint32_t stride = 0;
  /// Triangles go through the loops of polygon modes, one edge-flag byte each from `edgeFlags` (by the run's list).
  bool triangleLoops = false;
  const uint8_t* edgeFlags = nullptr;
  /// How the polygon of each triangle winds, a `JitPolygonWinding` each (by the run's list); null where each triangle
  /// winds by itself.
  const uint8_t* windings = nullptr;
  /// The mode that the batch's primitives were made of; under a stipple, the loops join each polygon's outline.
  hw::HwPrimitive pieceMode = hw::HwPrimitive::Triangles;
  bool joinedOutlines = false;
  /// The joined outline of the polygon being drawn, from one run or clipped piece of the list to the next.
  OutlineCarry outline;
  /// The batch is a later piece of a polygon too long for one: its first triangle goes on with the pieces before.
  bool continuesPolygon = false;
  /// Under a stipple, a clipped polygon's outline goes to the GPU as strips round it, one pattern for the polygon.
  bool stippledOutlines = false;
  std::array<uint32_t, 4> colorOffsets{};
  /// Lines drawn as quads of their width, whose vertices carry the pattern's coordinates at `patternOffset`; the
  /// stipple distance runs on from segment to segment of a strip or loop.
  std::optional<WideLineParams> wideLines;
  uint32_t patternOffset = 0;
  /// The line list was made from a strip or loop; under a stipple its joined segments go to the GPU as strips again.
  bool connectedLines = false;
  bool joinedStipple = false;
  /// Points drawn as squares of their size, where the device does not expand them itself.
  std::optional<PointSpriteParams> pointSprites;
  /// The GPU transforms the triangles that survive, numbering their vertices from `gpuFirst` on, as its streams do.
  bool gpuTriangles = false;
  uint32_t gpuFirst = 0;
  uint32_t processedCount = 0;
};

/// The callbacks for the viewport request of a batch drawn through `batch`.
JitOutputCallbacks SoftVapOutputCallbacks(SoftVapBatchOutput& batch);

/// `count` primitives of `type` (0 triangles, 1 lines, 2 the first `count` vertices as points, 3 points by index) from
/// byte `byteOffset` of the run's list.
void DrawPrimitiveList(void* batch, uint32_t type, uint32_t byteOffset, uint32_t count);
/// One clipped polygon (type 0) or line (type 1) of `count` vertices, made of primitive `primitive` of the run's list.
void DrawClippedPolygon(void* batch, const std::byte* vertices, uint32_t type, uint32_t count, uint32_t stride,
                        uint32_t edgeMask, uint32_t cornerMask, uint32_t primitive);
/// Draws what is left of the batch's last joined outline once its run is over.
void EndBatchOutlines(SoftVapBatchOutput& batch);

}  // namespace vek::jit

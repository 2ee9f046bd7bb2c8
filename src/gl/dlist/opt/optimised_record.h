#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "context/table/slot.h"
#include "device/memory/gpu_heap.h"
#include "device/state/command_list.h"
#include "gl/dlist/display_list.h"
#include "gl/vertex/format/vertex_layout.h"

namespace vek::gl {

class BoundingVolume;

/// The kind of the nodes that draw an optimised record, beyond the kinds of the commands that can be stored.
inline constexpr context::Slot kOptimisedDrawKind = static_cast<context::Slot>(context::kSlotCount);

/// How a record's indices are laid out, and how it is drawn.
enum class RecordForm : uint8_t {
  /// An index list for each primitive, all in the record's mode: one draw of many ranges.
  Separate,
  /// One index list in the record's mode: one draw.
  Joined,
  /// Primitives of other modes rewritten as one list of lines, or strips joined by triangles without area: one draw
  /// while the state lets primitives be joined, otherwise each primitive in the mode it was given in.
  JoinedLines,
  JoinedTriangles,
  /// The batcher's merge of the records of lists called in turn: a list for each, drawn together as ranges, and the
  /// whole as one list where the mode and the state let them join.
  Entries,
};

/// The most primitives that one record holds, as many as the vertex path draws at once.
inline constexpr uint32_t kMaxRecordPrimitives = 512;

/// One draw that the optimiser captured from a list: interleaved vertices and 16-bit indices in buffers of the list,
/// drawn from GPU memory once the list has been uploaded. Made in the list heap's pool; owned by its list.
struct OptimisedListRecord {
  OptimisedListRecord* next = nullptr;
  /// The attributes that each vertex carries, their formats and places, and the stride.
  VertexLayout layout;
  ListBufferRecord* vertexBuffer = nullptr;
  ListBufferRecord* indexBuffer = nullptr;
  /// The commands of the draw, kept by the buffered drawer, and their copy in GPU memory.
  std::unique_ptr<device::CommandList> prebuiltDraw;
  device::GpuBufferPtr prebuiltDrawGpu;
  /// Null when the record is never culled.
  BoundingVolume* volume = nullptr;

  /// The mode of the index lists.
  GLenum mode = GL_POINTS;
  RecordForm form = RecordForm::Joined;
  /// 1 to `kMaxRecordPrimitives`.
  uint16_t primitiveCount = 1;
  /// The buffers are in GPU memory.
  bool resident = false;
  /// The vertices carry edge flags that are all true, which the emission is told around each draw.
  bool edgeFlagsAllTrue = false;
  /// Quads became triangles cut from their first vertex, not the usual way.
  bool quadsCutFromFirstVertex = false;

  /// The single draw of a joined record. With one primitive, `counts` and `offsets` point here.
  uint32_t joinedCount = 0;
  uint32_t joinedOffset = 0;
  /// For each primitive: of a separate record, its index count and the byte offset of its first index; of a joined
  /// one, the vertices it was given with and where its part of the list begins.
  uint32_t* counts = &joinedCount;
  uint32_t* offsets = &joinedOffset;
  /// The mode each primitive was given in: `issuedModes` when they differ, else `issuedMode` for all.
  GLenum issuedMode = GL_POINTS;
  GLenum* issuedModes = nullptr;

  std::span<const uint32_t> primitiveCounts() const { return {counts, primitiveCount}; }
  std::span<const uint32_t> primitiveOffsets() const { return {offsets, primitiveCount}; }
  GLenum modeOf(uint32_t primitive) const { return issuedModes ? issuedModes[primitive] : issuedMode; }
  /// The number of indices in all of the record's lists.
  uint64_t indexCount() const;
};

/// A new record in the pool, linked at the head of the list's chain. Null when the pool has no room.
OptimisedListRecord* CreateOptimisedRecord(DisplayList& list);
/// Gives back every record of the list with what it holds. Without a context, GPU memory goes at once.
void FreeOptimisedRecords(device::HwContext* hw, DisplayList& list);

/// The payload of a node that draws a record.
struct OptimisedDrawNode {
  void execute(DriverContext& context, const std::byte* data) const;

  OptimisedListRecord* record;
};

}  // namespace vek::gl

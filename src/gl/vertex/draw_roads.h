#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "context/fwd.h"
#include "context/names/object_lock.h"
#include "device/state/command_list.h"
#include "device/state/draw.h"
#include "gl/vertex/stream/index_span.h"
#include "gl/vertex/stream/vertex_stream_buffer.h"
#include "vek/gl.h"

// The roads that a draw can take, and the one table that chooses between them. A command makes one `DrawCall` for
// each of its draws and hands it to `DrawOnRoad`; the emission does the same for each draw that it sends to the device.
// The table is read top-down, and the first row that takes the call draws it. A new road is a new row.
//
// A command's draw and a device draw are chosen apart because a staged draw waits in a list of the emission: a GL state
// change flushes the lists before the next draw validates it, but one list holds draws of points, lines and triangles
// and rewrites them into other device draws, and the window may change before they go out, so the rendering mode that
// a draw takes is known only once its device draw is prepared. Where a call goes before it reaches a draw command (the
// worker thread's queue, the compile of a display list, the list optimiser's sink for runs) is decided by the tables of
// those layers, not here.

namespace vek::gl {

class BufferIndexedDraws;
class BufferObject;

enum class DrawRoad : uint8_t {
  // The rows for a command's draws.

  /// Drawn vertex by vertex through the immediate road, which can split a loop, fan or polygon that no single device
  /// draw holds, or a strip that must say where its pieces go on from each other.
  SingleVertices,
  /// Recorded by the capture of a frame before it is drawn. A draw that the capture cannot record ends the segment
  /// that it records and takes the rows below.
  Capture,
  /// Indices of a buffer object that the GPU cannot read as they are, copied and read by the processor.
  ProcessorIndices,

  // The rows for device draws.

  /// While a display list is optimised nothing reaches the device: the optimiser counts the draw that it missed.
  ListOptimiser,
  /// The settings ask for no draws at all.
  Skipped,
  /// Trying this row prepares the draw: what was staged is sent, the punt chooses the rendering mode for the state,
  /// and the fetch state is bound. A draw without memory or a surface to draw to draws nothing, with the error
  /// recorded. The rows below read the mode that it chose.
  Unprepared,
  /// Drawn by the software renderer.
  Software,
  /// While the GPU selects: drawn into each of the selection's records, as the primitives' corners.
  SelectionPasses,
  /// Drawn once for each group of samples, each time under its sample mask.
  SamplePasses,
  /// The processor transforms the vertices and the GPU draws what it made.
  ProcessorVertices,

  /// For both: the vertices and indices go to the device as they are, and the GPU draws them. A command's draws of
  /// staged vertices wait in the emission's lists, and those of indices in a buffer wait until the command ends.
  Gpu,
};

/// What a call names: the vertices of a command, its indices in client memory or in a buffer object, or a draw from
/// the streams and index buffer of the render state, which the emission makes.
enum class DrawKind : uint8_t { Arrays, ClientIndices, BufferIndices, Device };

/// Indices in a buffer object: from byte `offset` of the buffer that `draws` draws from.
struct BufferIndices {
  BufferIndexedDraws* draws;
  uintptr_t offset;
};

/// A device draw with indices: the runs of them, and the buffer that holds them.
struct DeviceIndices {
  const device::IndexRanges* ranges;
  const GpuLocation* buffer;
};

/// The firsts and counts of the draws of a glMultiDrawArrays from one on, which the GPU's road may stage together.
struct ArrayGroup {
  std::span<const GLint> firsts;
  const GLsizei* counts;
};

/// One draw on its way to its road. Only the fields of its kind mean anything. It is made for every draw, so it stays
/// small enough to be set up without a loop.
struct DrawCall {
  DriverContext& context;
  DrawKind kind;
  GLenum mode;
  /// Arrays: `count` vertices from `first`. Device: `count` vertices, unless it has indices. BufferIndices: `count`
  /// indices.
  uint32_t first = 0;
  uint32_t count = 0;
  std::optional<IndexRange> range;
  /// How many draws of its `group` the road drew.
  uint32_t drawn = 1;
  /// A frame's capture that may record the draw: null when none records it.
  capture::CaptureReplayRecord* capture = nullptr;
  union {
    /// Arrays, in a glMultiDrawArrays; empty otherwise.
    ArrayGroup group;
    /// ClientIndices.
    IndexSpan indices;
    BufferIndices buffer;
    /// Device, when indexed; null ranges otherwise.
    DeviceIndices device;
  };
};

struct DrawRoadRow {
  DrawRoad road;
  bool (*takes)(const DrawCall& call);
  void (*draw)(DrawCall& call);
  /// Whether the commands of a draw on this road may be kept and run again in the place of drawing it.
  bool keepsCommands;
};

/// Draws `call` on the road that the table chooses for it. The arrays of a command's draw have been validated and
/// have a position.
void DrawOnRoad(DrawCall&& call);

/// For a device draw that is to be kept: the road that the table chooses, and the draw on it. Choosing prepares the
/// draw on the way, as `DrawRoad::Unprepared` says.
DrawRoad ChooseDeviceRoad(DrawCall& call);
void DrawOnChosenRoad(DrawRoad road, DrawCall& call);
/// The rows between the command's and `Software` draw nothing.
constexpr bool DrawsAnything(DrawRoad road) { return road < DrawRoad::ListOptimiser || road >= DrawRoad::Software; }
/// Only the GPU's own rendering mode keeps a draw's commands for later calls: the other modes change or repeat each
/// draw, and timing wraps it.
bool KeepsDrawCommands(const DriverContext& context, DrawRoad road);

/// The draws of one command whose indices lie in a buffer object. Those that the GPU reads where they lie are collected
/// and sent together when the command ends, or before a draw of the command that goes another way. A frame's `capture`
/// cannot record them: it ends its segment before the first is drawn.
class BufferIndexedDraws {
 public:
  BufferIndexedDraws(DriverContext& context, BufferObject& buffer, GLenum mode, uint32_t indexSize,
                     capture::CaptureReplayRecord* capture);
  ~BufferIndexedDraws();
  BufferIndexedDraws(const BufferIndexedDraws&) = delete;
  BufferIndexedDraws& operator=(const BufferIndexedDraws&) = delete;

  /// The draw of `count` indices from byte `offset`, on its road. Indices that run past the buffer draw nothing.
  void draw(uintptr_t offset, uint32_t count, std::optional<IndexRange> range);
  /// Draws those that wait.
  void flush();

  uint32_t indexSize() const { return indexSize_; }
  /// The GPU's road: the indices wait to be drawn where they lie.
  void add(uintptr_t offset, uint32_t count);
  /// Draws a copy of the indices from client memory.
  void drawThroughProcessor(uintptr_t offset, uint32_t count, std::optional<IndexRange> range);
  /// The capture has ended its segment: the later draws of the command have nothing to end.
  void segmentEnded() { capture_ = nullptr; }

 private:
  DriverContext& context_;
  const context::NamespaceSection section_;
  BufferObject& buffer_;
  const GLenum mode_;
  const uint32_t indexSize_;
  capture::CaptureReplayRecord* capture_;
  /// The context's, for as long as this lives.
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> offsets_;
};

/// The draw of a command's vertices: `count` of them from `first`.
void DrawArrayRange(DriverContext& context, GLenum mode, uint32_t first, uint32_t count,
                    capture::CaptureReplayRecord* capture);
/// The draws of a glMultiDrawArrays from those of `group` on, `first` and `count` those of the first. Returns how many
/// of them it drew, at least one. Kept apart from `DrawArrayRange`, whose every draw would otherwise pass an empty
/// group through the stack and read it straight back.
size_t DrawArrayGroup(DriverContext& context, GLenum mode, uint32_t first, uint32_t count,
                      capture::CaptureReplayRecord* capture, const ArrayGroup& group);

/// Draws the validated arrays, which have a position, with indices that the processor can read. Their range is found
/// if it is needed and not given.
void DrawIndexedArrays(DriverContext& context, GLenum mode, IndexSpan indices, std::optional<IndexRange> range);

/// The driver's own draws (clears, copies, presents) on the context's vertex path: they take the processor's vertices
/// by the same test as the table's row for them.
void DrawInternalPrimitives(device::HwContext& hw, hw::HwPrimitive primitive, uint32_t vertexCount);

}  // namespace vek::gl

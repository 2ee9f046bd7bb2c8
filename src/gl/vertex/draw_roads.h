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
#include "vek/gl.h"

// The roads that a draw can take, and the one table that chooses between them. A command makes one `DrawCall` for
// each of its draws and hands it to `DrawOnRoad`; so does the emission for each draw that reaches the device, once the
// punt has chosen the rendering mode for the state that it draws with. The table is read top-down, and the first row
// that takes the call draws it. A new road is a new row.

namespace vek::gl {

class BufferIndexedDraws;
class BufferObject;

enum class DrawRoad : uint8_t {
  /// Drawn vertex by vertex through the immediate road, which can split a loop, fan or polygon that no single device
  /// draw holds, or a strip that must say where its pieces go on from each other.
  SingleVertices,
  /// Recorded by the capture of a frame before it is drawn.
  Capture,
  /// Indices of a buffer object that the GPU cannot read as they are, copied and read by the processor.
  ProcessorIndices,
  /// Drawn by the software renderer.
  Software,
  /// Drawn once for each group of samples, each time under its sample mask.
  SamplePasses,
  /// The processor transforms the vertices and the GPU draws what it made.
  ProcessorVertices,
  /// The vertices and indices go to the device as they are, and the GPU draws them.
  Gpu,
};

/// What a call names: the vertices of a command, its indices in client memory or in a buffer object, or a draw from
/// the streams and index buffer of the render state, which the emission makes.
enum class DrawKind : uint8_t { Arrays, ClientIndices, BufferIndices, Device };

/// One draw on its way to its road. Only the fields of its kind mean anything.
struct DrawCall {
  DriverContext& context;
  DrawKind kind;
  GLenum mode;
  /// Arrays: `count` vertices from `first`. Device: `count` vertices, unless there are `ranges`. BufferIndices:
  /// `count` indices from byte `offset` of the buffer that `bufferDraws` draws from.
  uint32_t first = 0;
  uint32_t count = 0;
  IndexSpan indices;
  std::optional<IndexRange> range;
  uintptr_t offset = 0;
  BufferIndexedDraws* bufferDraws = nullptr;
  const device::IndexRanges* ranges = nullptr;
  /// A frame's capture that may record the draw: null when none records it.
  capture::CaptureReplayRecord* capture = nullptr;
};

struct DrawRoadRow {
  DrawRoad road;
  bool (*takes)(const DrawCall& call);
  void (*draw)(DrawCall& call);
};

/// Draws `call` on the road that the table chooses for it. The arrays have been validated and have a position.
void DrawOnRoad(DrawCall&& call);

/// The draws of one command whose indices lie in a buffer object. Those that the GPU reads where they lie are collected
/// and sent together when the command ends, or before a draw of the command that goes another way.
class BufferIndexedDraws {
 public:
  BufferIndexedDraws(DriverContext& context, BufferObject& buffer, GLenum mode, uint32_t indexSize);
  BufferIndexedDraws(const BufferIndexedDraws&) = delete;
  BufferIndexedDraws& operator=(const BufferIndexedDraws&) = delete;

  /// The draw of `count` indices from byte `offset`, on its road. Indices that run past the buffer draw nothing.
  void draw(uintptr_t offset, uint32_t count, std::optional<IndexRange> range);
  /// Draws those that wait.
  void flush();

  uint32_t indexSize() const { return indexSize_; }
  /// The GPU's road: the indices wait to be drawn where they lie.
  void add(uintptr_t offset, uint32_t count, std::optional<IndexRange> range);
  /// Draws a copy of the indices from client memory.
  void drawThroughProcessor(uintptr_t offset, uint32_t count, std::optional<IndexRange> range);

 private:
  DriverContext& context_;
  const context::NamespaceSection section_;
  BufferObject& buffer_;
  const GLenum mode_;
  const uint32_t indexSize_;
  uint64_t vertexCount_ = 0;
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> offsets_;
};

/// The draws of a command's vertices: a range, and the leading draws of a glMultiDrawArrays that can be staged at
/// once (their number, 0 when the first is too large).
void DrawArrayRange(DriverContext& context, GLenum mode, uint32_t first, uint32_t count,
                    capture::CaptureReplayRecord* capture);
size_t DrawStagedGroup(DriverContext& context, GLenum mode, std::span<const GLint> firsts, const GLsizei* counts);

/// Draws the validated arrays, which have a position, with indices that the processor can read. Their range is found
/// if it is needed and not given.
void DrawIndexedArrays(DriverContext& context, GLenum mode, IndexSpan indices, std::optional<IndexRange> range);

/// These draw from the render state's streams and index buffer, on the road of the mode last chosen.
void DrawDeviceArrays(DriverContext& context, hw::HwPrimitive primitive, uint32_t count);
void DrawDeviceElements(DriverContext& context, hw::HwPrimitive primitive, const device::IndexRanges& ranges);

/// Only the GPU's own road keeps a draw's commands for later calls: the other modes change or repeat each draw, and
/// timing wraps it.
bool KeepsDrawCommands(const DriverContext& context);

}  // namespace vek::gl

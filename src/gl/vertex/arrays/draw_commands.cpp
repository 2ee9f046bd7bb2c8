#include "gl/vertex/arrays/draw_commands.h"

#include "device/hw_context.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/capture_hooks.h"
#include "gl/driver_context.h"
#include "gl/vertex/draw_roads.h"
#include "gl/vertex/draw_validation.h"

// Every draw command reads as the same outline: enter, validate the state, the programs and the arrays, and hand each
// of its draws to the road that the table of `draw_roads.h` chooses for it.

namespace vek::gl {

using capture::CaptureReplayRecord;
using device::SubmissionWaitHold;

namespace {

bool Refuse(DriverContext& context, GLenum error) {
  RecordGLError(context, error);
  return false;
}

/// A draw names the storage of the buffers that it reads from the moment it looks them up, and a stream that it sends
/// part-way still leaves some of it to the next: storage of those that another thread gives up meanwhile waits for the
/// draw to end (`SetArraySources` names it).
SubmissionWaitHold NamingBuffers(DriverContext& context) { return SubmissionWaitHold(*context.hw); }

/// Ends a primitive that the immediate road holds open. True when the count asks for something to draw. A negative
/// count is refused first, then the enums, so that a draw of nothing or without a position still reports them.
[[gnu::always_inline]] inline bool EnterDraw(DriverContext& context, GLenum mode, GLsizei count, bool enumsValid) {
  context.batch.flushPrimitive();
  if (count < 0) return Refuse(context, GL_INVALID_VALUE);
  if (!IsPrimitiveMode(mode) || !enumsValid) return Refuse(context, GL_INVALID_ENUM);
  return count != 0;
}

/// Whether the validated arrays can draw primitives of `mode`: they have a position and the memory that they need.
[[gnu::always_inline]] inline bool ValidateArraysFor(DriverContext& context, GLenum mode) {
  if (!context.emission.fetch.accepts(mode)) return Refuse(context, GL_INVALID_ENUM);
  if (context.arrays.plan.lacksMemory) return Refuse(context, GL_INVALID_OPERATION);
  return context.arrays.plan.hasPosition();
}

/// What all the commands do first, with whether the command's other enums (an index type) are valid. True when there
/// is something to draw.
[[gnu::always_inline]] inline bool EnterAndValidate(DriverContext& context, GLenum mode, GLsizei count,
                                                    bool enumsValid = true) {
  return EnterDraw(context, mode, count, enumsValid) && ValidateForDraw(context) && ValidateArraysFor(context, mode);
}

bool IsIndexType(GLenum type) { return IndexTypeSize(type) != 0; }

/// The record of a context whose frame is being captured, also when the next draw takes the capture up again after
/// a display list ran; null otherwise.
[[gnu::always_inline]] inline CaptureReplayRecord* CapturingRecord(DriverContext& context) {
  CaptureReplayRecord* record = context.capture.get();
  return record && CaptureCalls().capturesNextDraw(*record) ? record : nullptr;
}

/// Indices in client memory; a captured frame records each draw on its own.
void DrawClientIndexLists(DriverContext& context, GLenum mode, std::span<const GLsizei> counts, uint32_t indexSize,
                          const void* const* lists, std::optional<IndexRange> range) {
  for (size_t i = 0; i < counts.size(); ++i) {
    const IndexSpan indices = {static_cast<const std::byte*>(lists[i]), indexSize, UsableVertexCount(mode, counts[i])};
    if (!indices.data || indices.count == 0) continue;
    DrawOnRoad({.context = context,
                .kind = DrawKind::ClientIndices,
                .mode = mode,
                .range = range,
                .capture = CapturingRecord(context),
                .indices = indices});
  }
}

/// Indices in a buffer object.
void DrawBufferIndexLists(DriverContext& context, BufferObject& buffer, GLenum mode, std::span<const GLsizei> counts,
                          uint32_t indexSize, const void* const* lists, std::optional<IndexRange> range) {
  if (buffer.isMapped() && !context.arrays.drawsFromMappedBuffers) return RecordGLError(context, GL_INVALID_OPERATION);
  BufferIndexedDraws draws(context, buffer, mode, indexSize, CapturingRecord(context));
  for (size_t i = 0; i < counts.size(); ++i)
    draws.draw(reinterpret_cast<uintptr_t>(lists[i]), UsableVertexCount(mode, counts[i]), range);
  draws.flush();
}

/// A range is given only with a single draw; the type has been checked.
void DrawElementLists(DriverContext& context, GLenum mode, std::span<const GLsizei> counts, GLenum type,
                      const void* const* lists, std::optional<IndexRange> range) {
  const uint32_t indexSize = IndexTypeSize(type);
  BufferObject* const buffer = BoundBuffer(context, BufferTarget::ElementArray);
  if (!buffer) return DrawClientIndexLists(context, mode, counts, indexSize, lists, range);
  DrawBufferIndexLists(context, *buffer, mode, counts, indexSize, lists, range);
}

}  // namespace

void DrawArraysCore(DriverContext& context, GLenum mode, GLint first, GLsizei count) {
  if (first < 0) return RecordGLError(context, GL_INVALID_VALUE);
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (!EnterAndValidate(context, mode, count)) return;
  DrawArrayRange(context, mode, first, UsableVertexCount(mode, count), CapturingRecord(context));
}

void DrawElementsCore(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (!EnterAndValidate(context, mode, count, IsIndexType(type))) return;
  DrawElementLists(context, mode, {&count, 1}, type, &indices, std::nullopt);
}

void DrawRangeElementsCore(DriverContext& context, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                           const void* indices) {
  if (end < start) return RecordGLError(context, GL_INVALID_VALUE);
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (!EnterAndValidate(context, mode, count, IsIndexType(type))) return;
  DrawElementLists(context, mode, {&count, 1}, type, &indices, IndexRange{start, end});
}

void MultiDrawArraysCore(DriverContext& context, GLenum mode, const GLint* firsts, const GLsizei* counts,
                         GLsizei drawCount) {
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (!EnterDraw(context, mode, drawCount, true)) return;
  const std::span<const GLint> starts(firsts, drawCount);
  if (StartsBeforeTheArrays(starts)) return RecordGLError(context, GL_INVALID_VALUE);
  if (!ValidateForDraw(context) || !ValidateArraysFor(context, mode)) return;
  for (size_t i = 0; i < starts.size();)
    i += DrawArrayGroup(context, mode, starts[i], UsableVertexCount(mode, counts[i]), CapturingRecord(context),
                        {starts.subspan(i), counts + i});
}

void MultiDrawElementsCore(DriverContext& context, GLenum mode, const GLsizei* counts, GLenum type,
                           const void* const* indices, GLsizei drawCount) {
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (!EnterAndValidate(context, mode, drawCount, IsIndexType(type))) return;
  DrawElementLists(context, mode, {counts, static_cast<size_t>(drawCount)}, type, indices, std::nullopt);
}

}  // namespace vek::gl

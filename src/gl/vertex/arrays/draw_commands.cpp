#include "gl/vertex/arrays/draw_commands.h"

#include <vector>

#include "device/hw_context.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/capture_hooks.h"
#include "gl/driver_context.h"
#include "gl/immediate/array_element.h"
#include "gl/vertex/arrays/array_reader.h"
#include "gl/vertex/arrays/array_sources.h"
#include "gl/vertex/draw_validation.h"

namespace vek::gl {

using capture::CaptureReplayRecord;
using device::SubmissionWaitHold;
using hw::HwIndexType;

namespace {

/// With more vertices in its range than this for each index, a draw copies only those that it names.
constexpr uint64_t kSparseRatio = 4;

/// Whether an indexed draw too long for one device draw goes as single vertices, whose pieces the immediate road
/// draws: a loop or fan needs its first vertex in each piece, and the pieces of a strip under a stipple, or in
/// feedback, have to say that they go on from each other, which a list of index ranges cannot.
bool SplitsAsSingleVertices(const VertexEmission& emission, GLenum mode) {
  return RulesOf(mode).needsFirstVertex || (mode == GL_LINE_STRIP && !emission.combiningRules().lines);
}

bool Refuse(DriverContext& context, GLenum error) {
  RecordGLError(context, error);
  return false;
}

/// What all the commands do first. True when there is something to draw.
[[gnu::always_inline]] inline bool EnterDraw(DriverContext& context, GLenum mode, GLsizei count) {
  context.batch.flushPrimitive();
  if (count < 0) return Refuse(context, GL_INVALID_VALUE);
  if (count == 0 || !ValidateForDraw(context)) return false;
  if (!IsPrimitiveMode(mode) || !context.emission.fetch.accepts(mode)) return Refuse(context, GL_INVALID_ENUM);
  if (context.arrays.plan.lacksMemory) return Refuse(context, GL_INVALID_OPERATION);
  return context.arrays.plan.hasPosition();
}

/// 0, with the error recorded, for a type that indices cannot have.
uint32_t IndexSizeOf(DriverContext& context, GLenum type) {
  const uint32_t size = IndexTypeSize(type);
  if (size == 0) RecordGLError(context, GL_INVALID_ENUM);
  return size;
}

/// The record of a context whose frame is being captured, also when the next draw takes the capture up again after
/// a display list ran; null otherwise.
[[gnu::always_inline]] inline CaptureReplayRecord* CapturingRecord(DriverContext& context) {
  CaptureReplayRecord* record = context.capture.get();
  return record && CaptureCalls().capturesNextDraw(*record) ? record : nullptr;
}

/// A piece of a glDrawArrays that the capture records, and whether it is the draw's last.
struct CapturedPiece {
  CaptureReplayRecord* record = nullptr;
  bool last = true;
};

/// The captured draw's packet is completed as soon as the draw waits, before a full list is drawn and described.
void Enqueue(DriverContext& context, const PendingDraw& draw, CapturedPiece piece = {}) {
  VertexEmission& emission = context.emission;
  if (!emission.indexedDraws.empty()) emission.flushPendingDraws();
  emission.arrayDraws.append(draw);
  if (piece.record && piece.last) CaptureCalls().captureDrawHook(*piece.record, draw.count);
  if (piece.record && !piece.last)
    CaptureCalls().captureDrawPiece(*piece.record, draw.mode, draw.count, RulesOf(draw.mode).overlap);
  if (emission.arrayDraws.full()) emission.flushPendingDraws();
}

[[gnu::noinline]] bool DrawStagedPiece(DriverContext& context, GLenum mode, uint32_t first, uint32_t count,
                                       CapturedPiece piece, bool continuesStrip) {
  const std::optional<uint32_t> vertex = StageVertices(context, first, count);
  if (vertex) Enqueue(context, {mode, *vertex, count, continuesStrip}, piece);
  return vertex.has_value();
}

/// `continuesStrip` for the later pieces of a line strip, which go on from the piece before.
[[gnu::always_inline]] inline bool DrawPiece(DriverContext& context, GLenum mode, uint32_t first, uint32_t count,
                                             CapturedPiece piece = {}, bool continuesStrip = false) {
  if (!context.arrays.plan.direct) return DrawStagedPiece(context, mode, first, count, piece, continuesStrip);
  if (!SetArraySources(context, first, count)) return false;
  const auto continues = context.emission.continueStrip(continuesStrip);
  context.emission.drawArrays(mode, count);
  return true;
}

/// Drawn as single vertices, which the recording cannot describe.
[[gnu::noinline]] void DrawAsArrayElements(DriverContext& context, GLenum mode, uint32_t first, uint32_t count,
                                           CaptureReplayRecord* capture) {
  if (capture) CaptureCalls().finishSegment(*capture, false);
  DrawThroughArrayElements(context, mode, count, [first](uint32_t k) { return first + k; });
}

/// A draw that a capture may record, or one too long for one piece.
[[gnu::noinline]] void DrawPieces(DriverContext& context, GLenum mode, uint32_t first, uint32_t count, uint32_t limit,
                                  CaptureReplayRecord* capture) {
  if (capture && (count == 0 || !CaptureCalls().captureArrayDraw(*capture, mode, first, count))) capture = nullptr;
  if (!capture && count <= limit) {
    if (count > RulesOf(mode).overlap) DrawPiece(context, mode, first, count);
    return;
  }
  ForEachPiece(mode, count, limit, [&](uint32_t start, uint32_t length) {
    return DrawPiece(context, mode, first + start, length, {capture, start + length >= count},
                     start != 0 && mode == GL_LINE_STRIP);
  });
  // A piece that could not be staged leaves the draw open: it is not to be replayed.
  if (capture && CaptureCalls().hasOpenArrayDraw(*capture)) CaptureCalls().sealSegment(*capture, false);
}

/// With a `capture`, the draw is recorded first, whole, and its packet is split where the draw is.
void DrawRange(DriverContext& context, GLenum mode, uint32_t first, uint32_t count,
               CaptureReplayRecord* capture = nullptr) {
  const DrawLimits& limits = context.emission.limits;
  const uint32_t limit = context.arrays.plan.stagesAny() ? limits.maxStagedVertices() : limits.maxVertices;
  if (count > limit && RulesOf(mode).needsFirstVertex) return DrawAsArrayElements(context, mode, first, count, capture);
  // Most draws are one piece and recorded by no capture.
  if (!capture && count <= limit) {
    if (count > RulesOf(mode).overlap) DrawPiece(context, mode, first, count);
    return;
  }
  DrawPieces(context, mode, first, count, limit, capture);
}

/// Stages the vertices of the leading draws at once, as far as they lie close enough together, and returns how many
/// draws that were. 0 when the first is too large.
size_t DrawGroup(DriverContext& context, GLenum mode, std::span<const GLint> firsts, const GLsizei* counts) {
  uint64_t low = UINT64_MAX, high = 0, total = 0;
  size_t length = 0;
  for (; length < firsts.size(); ++length) {
    const uint64_t first = firsts[length], count = UsableVertexCount(mode, counts[length]);
    if (count == 0) continue;
    const uint64_t span = std::max(high, first + count) - std::min(low, first);
    total += count;
    if (span > context.emission.limits.maxStagedVertices() || span > kSparseRatio * total) break;
    low = std::min(low, first);
    high = low + span;
  }
  const std::optional<uint32_t> vertex = high ? StageVertices(context, low, high - low) : std::nullopt;
  for (size_t i = 0; vertex && i < length; ++i)
    if (const uint32_t count = UsableVertexCount(mode, counts[i]))
      Enqueue(context, {mode, *vertex + static_cast<uint32_t>(firsts[i] - low), count});
  return length;
}

/// The draws of one command whose indices lie in a buffer object.
class BufferIndexedDraws {
 public:
  BufferIndexedDraws(DriverContext& context, BufferObject& buffer, GLenum mode, uint32_t indexSize)
      : context_(context), section_(*context.names), buffer_(buffer), mode_(mode), indexSize_(indexSize) {}

  void add(uintptr_t offset, uint32_t count, std::optional<IndexRange> range) {
    if (count == 0 || !buffer_.contains(offset, CheckedSize(count) * indexSize_)) return;
    const uint32_t limit = context_.emission.limits.maxIndices(indexSize_);
    const bool stages = context_.arrays.plan.stagesAny();
    if (indexSize_ == 1 || offset % indexSize_ != 0 ||
        (count > limit && SplitsAsSingleVertices(context_.emission, mode_)) ||
        (stages && (!range || range->minimum != 0)) || context_.emission.fetch.corners())
      return drawThroughProcessor(offset, count, range);
    if (stages) vertexCount_ = range->vertexCount();
    ForEachPiece(mode_, count, limit, [&](uint32_t first, uint32_t length) {
      counts_.push_back(length);
      offsets_.push_back(static_cast<uint32_t>(offset + first * indexSize_));
      return true;
    });
  }

  /// Draws those whose indices the GPU reads where they are.
  void flush() {
    if (!counts_.empty() && SetArraySources(context_, 0, vertexCount_)) {
      const device::GpuBufferStorage& storage = *buffer_.storage();
      const HwIndexType type = indexSize_ == 2 ? HwIndexType::Index16 : HwIndexType::Index32;
      context_.emission.drawElements(mode_, {&storage.resource(), storage.offset()}, {type, counts_, offsets_});
    }
    counts_.clear();
    offsets_.clear();
  }

 private:
  void drawThroughProcessor(uintptr_t offset, uint32_t count, std::optional<IndexRange> range) {
    flush();
    // A copy, because the same buffer may hold the vertices, and the GPU must not meet it mapped.
    std::vector<std::byte> indices(size_t{count} * indexSize_);
    {
      const BufferContents contents(context_, buffer_);
      if (contents.bytes().empty()) return RecordGLError(context_, GL_OUT_OF_MEMORY);
      std::ranges::copy(contents.bytes().subspan(offset, indices.size()), indices.begin());
    }
    DrawIndexedArrays(context_, mode_, {indices.data(), indexSize_, count}, range);
  }

  DriverContext& context_;
  const context::NamespaceSection section_;
  BufferObject& buffer_;
  const GLenum mode_;
  const uint32_t indexSize_;
  uint64_t vertexCount_ = 0;
  std::vector<uint32_t> counts_;
  std::vector<uint32_t> offsets_;
};

/// A draw that the device makes in more than one call, or from single vertices, which the recording cannot describe.
bool DrawsInPieces(const DriverContext& context, uint32_t count) {
  const DrawLimits& limits = context.emission.limits;
  return count > std::min(limits.maxIndices16, limits.maxIndices32) || context.emission.fetch.corners();
}

/// With a `capture`, the draw is recorded first.
void DrawClientIndices(DriverContext& context, GLenum mode, IndexSpan indices, std::optional<IndexRange> range,
                       CaptureReplayRecord* capture) {
  if (capture && (indices.count == 0 || DrawsInPieces(context, indices.count))) {
    if (indices.count != 0) CaptureCalls().finishSegment(*capture, false);
    capture = nullptr;
  }
  if (capture && !CaptureCalls().captureDrawElements(*capture, mode, indices, range)) capture = nullptr;
  DrawIndexedArrays(context, mode, indices, range, capture);
  // A draw that could not be staged leaves the draw open: it is not to be replayed.
  if (capture && CaptureCalls().hasOpenArrayDraw(*capture)) CaptureCalls().sealSegment(*capture, false);
}

/// A range is given only with a single draw.
void DrawElementLists(DriverContext& context, GLenum mode, std::span<const GLsizei> counts, GLenum type,
                      const void* const* lists, std::optional<IndexRange> range) {
  const uint32_t indexSize = IndexSizeOf(context, type);
  if (indexSize == 0) return;
  BufferObject* const buffer = BoundBuffer(context, BufferTarget::ElementArray);
  if (!buffer) {
    // A captured frame records each draw on its own.
    for (size_t i = 0; i < counts.size(); ++i) {
      const IndexSpan indices = {static_cast<const std::byte*>(lists[i]), indexSize,
                                 UsableVertexCount(mode, counts[i])};
      if (indices.data) DrawClientIndices(context, mode, indices, range, CapturingRecord(context));
    }
    return;
  }
  // The capture reads indices where they lie in client memory.
  if (CaptureReplayRecord* capture = CapturingRecord(context)) CaptureCalls().finishSegment(*capture, false);
  if (buffer->isMapped() && !context.arrays.drawsFromMappedBuffers) return RecordGLError(context, GL_INVALID_OPERATION);
  BufferIndexedDraws draws(context, *buffer, mode, indexSize);
  for (size_t i = 0; i < counts.size(); ++i)
    draws.add(reinterpret_cast<uintptr_t>(lists[i]), UsableVertexCount(mode, counts[i]), range);
  draws.flush();
}

}  // namespace

void DrawIndexedArrays(DriverContext& context, GLenum mode, IndexSpan indices, std::optional<IndexRange> range,
                       CaptureReplayRecord* capture) {
  indices.count = UsableVertexCount(mode, indices.count);
  if (indices.count == 0) return;
  VertexEmission& emission = context.emission;
  const DrawLimits& limits = emission.limits;
  // Behind the tessellator a patch's corners are its first vertex and the two after that one, so the indices of its
  // corners are resolved here.
  if ((indices.count > std::min(limits.maxIndices16, limits.maxIndices32) && SplitsAsSingleVertices(emission, mode)) ||
      emission.fetch.corners())
    return indices.visit([&](auto indexAt) { DrawThroughArrayElements(context, mode, indices.count, indexAt); });

  const ArrayPlan& plan = context.arrays.plan;
  const bool canGather = plan.singleStream && indices.count <= limits.maxStagedVertices();
  const bool alwaysGathers = canGather && plan.gathersAlways;
  if (!plan.stagesAny()) range = IndexRange{};
  if (!range && !alwaysGathers) range = indices.range();

  if (plan.direct) {
    if (SetArraySources(context, range->minimum, range->vertexCount()))
      emission.indexedDraws.drawNow(emission, mode, indices, range->minimum);
  } else if (alwaysGathers || (canGather && kSparseRatio * indices.count < range->vertexCount())) {
    if (const std::optional<uint32_t> vertex = GatherVertices(context, indices))
      Enqueue(context, {mode, *vertex, indices.count}, {capture});
  } else if (const std::optional<uint32_t> vertex = StageVertices(context, range->minimum, range->vertexCount())) {
    if (!emission.arrayDraws.empty()) emission.flushPendingDraws();
    emission.indexedDraws.append(emission, plan.staged, mode, indices, *range, *vertex);
  }
}

namespace {

/// A draw names the storage of the buffers that it reads from the moment it looks them up, and a stream that it sends
/// part-way still leaves some of it to the next: storage of those that another thread gives up meanwhile waits for the
/// draw to end (`SetArraySources` names it).
SubmissionWaitHold NamingBuffers(DriverContext& context) { return SubmissionWaitHold(*context.hw); }

}  // namespace

void DrawArraysCore(DriverContext& context, GLenum mode, GLint first, GLsizei count) {
  if (first < 0) return RecordGLError(context, GL_INVALID_VALUE);
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (!EnterDraw(context, mode, count)) return;
  DrawRange(context, mode, first, UsableVertexCount(mode, count), CapturingRecord(context));
}

void DrawElementsCore(DriverContext& context, GLenum mode, GLsizei count, GLenum type, const void* indices) {
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (EnterDraw(context, mode, count)) DrawElementLists(context, mode, {&count, 1}, type, &indices, std::nullopt);
}

void DrawRangeElementsCore(DriverContext& context, GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                           const void* indices) {
  if (end < start) return RecordGLError(context, GL_INVALID_VALUE);
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (EnterDraw(context, mode, count))
    DrawElementLists(context, mode, {&count, 1}, type, &indices, IndexRange{start, end});
}

void MultiDrawArraysCore(DriverContext& context, GLenum mode, const GLint* firsts, const GLsizei* counts,
                         GLsizei drawCount) {
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (!EnterDraw(context, mode, drawCount)) return;
  const std::span<const GLint> starts(firsts, drawCount);
  if (std::ranges::min(starts) < 0) return RecordGLError(context, GL_INVALID_VALUE);
  for (size_t i = 0; i < starts.size();) {
    // A captured frame records each draw on its own.
    CaptureReplayRecord* const capture = CapturingRecord(context);
    const size_t grouped =
        context.arrays.plan.direct || capture ? 0 : DrawGroup(context, mode, starts.subspan(i), counts + i);
    if (grouped == 0) DrawRange(context, mode, starts[i], UsableVertexCount(mode, counts[i]), capture);
    i += std::max<size_t>(grouped, 1);
  }
}

void MultiDrawElementsCore(DriverContext& context, GLenum mode, const GLsizei* counts, GLenum type,
                           const void* const* indices, GLsizei drawCount) {
  const SubmissionWaitHold naming = NamingBuffers(context);
  if (EnterDraw(context, mode, drawCount))
    DrawElementLists(context, mode, {counts, static_cast<size_t>(drawCount)}, type, indices, std::nullopt);
}

}  // namespace vek::gl

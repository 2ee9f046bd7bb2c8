#include "gl/vertex/draw_roads.h"

#include <utility>
#include <vector>

#include "base/bits.h"
#include "config/settings.h"
#include "context/state/punt_state.h"
#include "device/hw_context.h"
#include "device/state/render_state.h"
#include "gl/buffer/buffer_back_end.h"
#include "gl/capture_hooks.h"
#include "gl/driver_context.h"
#include "gl/immediate/array_element.h"
#include "gl/state/gl_error.h"
#include "gl/state/punt/draw_timing.h"
#include "gl/state/punt/software_renderer.h"
#include "gl/vertex/arrays/array_reader.h"
#include "gl/vertex/arrays/array_sources.h"

namespace vek::gl {

using capture::CaptureReplayRecord;
using device::CommandList;
using device::IndexRanges;
using hw::HwIndexType;
using hw::HwPrimitive;

namespace {

/// With more vertices in its range than this for each index, a draw copies only those that it names.
constexpr uint64_t kSparseRatio = 4;

constexpr uint8_t kAllSamples = 0xFF;

// What the rows ask of a call.

bool IsCommandDraw(const DrawCall& call) { return call.kind != DrawKind::Device; }

/// The most vertices that one piece of the command's arrays can have.
uint32_t ArrayPieceLimit(const DriverContext& context) {
  const DrawLimits& limits = context.emission.limits;
  return context.arrays.plan.stagesAny() ? limits.maxStagedVertices() : limits.maxVertices;
}

/// Whether an indexed draw too long for one device draw goes as single vertices, whose pieces the immediate road
/// draws: a loop or fan needs its first vertex in each piece, and the pieces of a strip under a stipple, or in
/// feedback, have to say that they go on from each other, which a list of index ranges cannot.
bool SplitsAsSingleVertices(const VertexEmission& emission, GLenum mode) {
  return RulesOf(mode).needsFirstVertex || (mode == GL_LINE_STRIP && !emission.combiningRules().lines);
}

/// More indices than either index size can draw at once.
bool ExceedsIndexLimits(const DrawLimits& limits, uint32_t count) {
  return count > std::min(limits.maxIndices16, limits.maxIndices32);
}

/// A draw that the device makes in more than one call, or from single vertices, which the recording cannot describe.
bool DrawsInPieces(const DriverContext& context, uint32_t count) {
  return ExceedsIndexLimits(context.emission.limits, count) || context.emission.fetch.corners();
}

bool DrawsInSoftware(context::PuntMode mode) {
  return mode == context::PuntMode::FullSoftware || mode == context::PuntMode::SoftwareTransform;
}

uint32_t IndexCount(const IndexRanges& ranges) {
  uint32_t count = 0;
  for (const uint32_t part : ranges.counts) count += part;
  return count;
}

// The vertices of the arrays, staged or read where they lie.

/// The captured draw's packet is completed as soon as the draw waits, before a full list is drawn and described.
struct CapturedPiece {
  CaptureReplayRecord* record = nullptr;
  bool last = true;
};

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

/// Indices in client memory: the GPU reads the arrays where they lie, or the vertices that the indices name are
/// gathered, or the range that they span is staged. A `capture` that recorded the draw is told when it waits.
void DrawClientIndicesOnGpu(DriverContext& context, GLenum mode, IndexSpan indices, std::optional<IndexRange> range,
                            CaptureReplayRecord* capture) {
  VertexEmission& emission = context.emission;
  const DrawLimits& limits = emission.limits;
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

/// The device draw in the state of the sample pass that is set, on the vertex path that the context is on.
void DrawOneSamplePass(DrawCall& call);

// The roads, in the order of the table.

bool TakesSingleVertices(const DrawCall& call) {
  const DriverContext& context = call.context;
  if (call.kind == DrawKind::Arrays)
    return call.count > ArrayPieceLimit(context) && RulesOf(call.mode).needsFirstVertex;
  // Behind the tessellator a patch's corners are its first vertex and the two after that one, so the indices of its
  // corners are resolved here.
  return call.kind == DrawKind::ClientIndices && ((ExceedsIndexLimits(context.emission.limits, call.indices.count) &&
                                                   SplitsAsSingleVertices(context.emission, call.mode)) ||
                                                  context.emission.fetch.corners());
}

/// The recording cannot describe single vertices.
[[gnu::noinline]] void DrawSingleVertices(DrawCall& call) {
  if (call.capture) CaptureCalls().finishSegment(*call.capture, false);
  if (call.kind == DrawKind::Arrays)
    return DrawThroughArrayElements(call.context, call.mode, call.count,
                                    [first = call.first](uint32_t k) { return first + k; });
  call.indices.visit(
      [&](auto indexAt) { DrawThroughArrayElements(call.context, call.mode, call.indices.count, indexAt); });
}

bool TakesCapture(const DrawCall& call) { return call.capture && IsCommandDraw(call); }

/// The draw is recorded first, whole, and its packet is split where the draw is.
[[gnu::noinline]] void DrawCaptured(DrawCall& call) {
  DriverContext& context = call.context;
  if (call.kind == DrawKind::Arrays)
    return DrawPieces(context, call.mode, call.first, call.count, ArrayPieceLimit(context), call.capture);
  CaptureReplayRecord* capture = call.capture;
  if (DrawsInPieces(context, call.indices.count)) {
    CaptureCalls().finishSegment(*capture, false);
    capture = nullptr;
  }
  if (capture && !CaptureCalls().captureDrawElements(*capture, call.mode, call.indices, call.range)) capture = nullptr;
  DrawClientIndicesOnGpu(context, call.mode, call.indices, call.range, capture);
  // A draw that could not be staged leaves the draw open: it is not to be replayed.
  if (capture && CaptureCalls().hasOpenArrayDraw(*capture)) CaptureCalls().sealSegment(*capture, false);
}

bool TakesProcessorIndices(const DrawCall& call) {
  if (call.kind != DrawKind::BufferIndices) return false;
  const DriverContext& context = call.context;
  const uint32_t indexSize = call.bufferDraws->indexSize();
  const bool stages = context.arrays.plan.stagesAny();
  return indexSize == 1 || call.offset % indexSize != 0 ||
         (call.count > context.emission.limits.maxIndices(indexSize) &&
          SplitsAsSingleVertices(context.emission, call.mode)) ||
         (stages && (!call.range || call.range->minimum != 0)) || context.emission.fetch.corners();
}

void DrawProcessorIndices(DrawCall& call) {
  call.bufferDraws->drawThroughProcessor(call.offset, call.count, call.range);
}

bool TakesSoftware(const DrawCall& call) {
  return call.kind == DrawKind::Device && DrawsInSoftware(call.context.punt->mode);
}

void DrawInSoftware(DrawCall& call) {
  const context::PuntState& punt = *call.context.punt;
  const auto primitive = static_cast<HwPrimitive>(call.mode);
  if (call.ranges) return punt.software->drawElements(*punt.links.swPath, primitive, *call.ranges);
  punt.software->drawArrays(*punt.links.swPath, primitive, call.count);
}

bool TakesSamplePasses(const DrawCall& call) {
  return call.kind == DrawKind::Device && call.context.punt->mode == context::PuntMode::SamplePasses;
}

void DrawSamplePasses(DrawCall& call) {
  const uint32_t samples = config::CurrentSettings.OGLFullSceneAAScale, group = config::CurrentSettings.ASD;
  const uint32_t passes = group > 0 ? samples / group : samples;
  if (passes <= 1) return DrawOneSamplePass(call);
  device::HwRenderState& state = *call.context.renderState;
  const uint32_t samplesPerPass = samples / passes;
  for (uint32_t first = 0; first < samples && first < 8; first += samplesPerPass) {
    state.setSampleMask(static_cast<uint8_t>(((1u << std::min(samplesPerPass, 8u)) - 1) << first));
    DrawOneSamplePass(call);
  }
  state.setSampleMask(kAllSamples);
}

bool TakesProcessorVertices(const DrawCall& call) {
  return call.kind == DrawKind::Device && device::ProcessorVertexPath(*call.context.hw);
}

void DrawProcessorVertices(DrawCall& call) {
  device::HwContext& hw = *call.context.hw;
  device::SoftwareVertexPath& path = *hw.softVapPipeline();
  const auto primitive = static_cast<HwPrimitive>(call.mode);
  if (call.ranges) return device::DrawProcessorElements(hw, path, primitive, *call.ranges);
  device::DrawProcessorPrimitives(hw, path, primitive, call.count);
}

bool TakesEveryCall(const DrawCall&) { return true; }

void DrawOnGpu(DrawCall& call) {
  DriverContext& context = call.context;
  switch (call.kind) {
    case DrawKind::Arrays: {
      const uint32_t limit = ArrayPieceLimit(context);
      if (call.count > limit) return DrawPieces(context, call.mode, call.first, call.count, limit, nullptr);
      // Most draws are one piece.
      if (call.count > RulesOf(call.mode).overlap) DrawPiece(context, call.mode, call.first, call.count);
      return;
    }
    case DrawKind::ClientIndices: return DrawClientIndicesOnGpu(context, call.mode, call.indices, call.range, nullptr);
    case DrawKind::BufferIndices: return call.bufferDraws->add(call.offset, call.count, call.range);
    case DrawKind::Device: {
      const auto primitive = static_cast<HwPrimitive>(call.mode);
      if (call.ranges) return device::HwDrawStream(*context.hw, primitive, *call.ranges);
      return device::HwDrawPrimitives(*context.hw, primitive, call.count);
    }
  }
}

/// Rows are in the order of `DrawRoad`.
constexpr DrawRoadRow kDrawRoads[] = {
    {DrawRoad::SingleVertices, TakesSingleVertices, DrawSingleVertices},
    {DrawRoad::Capture, TakesCapture, DrawCaptured},
    {DrawRoad::ProcessorIndices, TakesProcessorIndices, DrawProcessorIndices},
    {DrawRoad::Software, TakesSoftware, DrawInSoftware},
    {DrawRoad::SamplePasses, TakesSamplePasses, DrawSamplePasses},
    {DrawRoad::ProcessorVertices, TakesProcessorVertices, DrawProcessorVertices},
    {DrawRoad::Gpu, TakesEveryCall, DrawOnGpu},
};

constexpr bool RowsFollowRoads() {
  for (size_t i = 0; i < std::size(kDrawRoads); ++i)
    if (ToUnderlying(kDrawRoads[i].road) != i) return false;
  return true;
}
static_assert(RowsFollowRoads());
static_assert(kDrawRoads[std::size(kDrawRoads) - 1].road == DrawRoad::Gpu);

/// Tries the rows from `From` on, top-down, and draws on the first that takes the call. The rows are constants, so
/// each test and draw is a direct call that the compiler may inline: choosing the road costs what a chain of ifs does.
template <DrawRoad From>
[[gnu::always_inline]] inline void DrawOnRoadFrom(DrawCall& call) {
  constexpr size_t kFirst = ToUnderlying(From), kLast = std::size(kDrawRoads) - 1;
  [&]<size_t... I>(std::index_sequence<I...>) {
    const bool drawn = ((kDrawRoads[kFirst + I].takes(call) && (kDrawRoads[kFirst + I].draw(call), true)) || ...);
    if (!drawn) kDrawRoads[kLast].draw(call);
  }
  (std::make_index_sequence<kLast - kFirst>());
}

[[gnu::always_inline]] inline void DrawOnRoadInline(DrawCall&& call) {
  if (IsCommandDraw(call)) return DrawOnRoadFrom<DrawRoad::SingleVertices>(call);
  const CallTiming timing(call.mode, call.ranges ? IndexCount(*call.ranges) : call.count);
  DrawOnRoadFrom<DrawRoad::SingleVertices>(call);
}

void DrawOneSamplePass(DrawCall& call) { DrawOnRoadFrom<DrawRoad::ProcessorVertices>(call); }

}  // namespace

void DrawOnRoad(DrawCall&& call) { DrawOnRoadInline(std::move(call)); }

BufferIndexedDraws::BufferIndexedDraws(DriverContext& context, BufferObject& buffer, GLenum mode, uint32_t indexSize)
    : context_(context), section_(*context.names), buffer_(buffer), mode_(mode), indexSize_(indexSize) {}

void BufferIndexedDraws::draw(uintptr_t offset, uint32_t count, std::optional<IndexRange> range) {
  if (count == 0 || !buffer_.contains(offset, CheckedSize(count) * indexSize_)) return;
  DrawOnRoadInline({.context = context_,
                    .kind = DrawKind::BufferIndices,
                    .mode = mode_,
                    .count = count,
                    .range = range,
                    .offset = offset,
                    .bufferDraws = this});
}

void BufferIndexedDraws::add(uintptr_t offset, uint32_t count, std::optional<IndexRange> range) {
  const uint32_t limit = context_.emission.limits.maxIndices(indexSize_);
  if (context_.arrays.plan.stagesAny()) vertexCount_ = range->vertexCount();
  ForEachPiece(mode_, count, limit, [&](uint32_t first, uint32_t length) {
    counts_.push_back(length);
    offsets_.push_back(static_cast<uint32_t>(offset + first * indexSize_));
    return true;
  });
}

void BufferIndexedDraws::flush() {
  if (!counts_.empty() && SetArraySources(context_, 0, vertexCount_)) {
    const device::GpuBufferStorage& storage = *buffer_.storage();
    const HwIndexType type = indexSize_ == 2 ? HwIndexType::Index16 : HwIndexType::Index32;
    context_.emission.drawElements(mode_, {&storage.resource(), storage.offset()}, {type, counts_, offsets_});
  }
  counts_.clear();
  offsets_.clear();
}

void BufferIndexedDraws::drawThroughProcessor(uintptr_t offset, uint32_t count, std::optional<IndexRange> range) {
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

void DrawArrayRange(DriverContext& context, GLenum mode, uint32_t first, uint32_t count, CaptureReplayRecord* capture) {
  DrawOnRoadInline(
      {.context = context, .kind = DrawKind::Arrays, .mode = mode, .first = first, .count = count, .capture = capture});
}

size_t DrawStagedGroup(DriverContext& context, GLenum mode, std::span<const GLint> firsts, const GLsizei* counts) {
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

void DrawIndexedArrays(DriverContext& context, GLenum mode, IndexSpan indices, std::optional<IndexRange> range) {
  indices.count = UsableVertexCount(mode, indices.count);
  if (indices.count == 0) return;
  DrawOnRoadInline(
      {.context = context, .kind = DrawKind::ClientIndices, .mode = mode, .indices = indices, .range = range});
}

void DrawDeviceArrays(DriverContext& context, HwPrimitive primitive, uint32_t count) {
  DrawOnRoadInline({.context = context, .kind = DrawKind::Device, .mode = ToUnderlying(primitive), .count = count});
}

void DrawDeviceElements(DriverContext& context, HwPrimitive primitive, const IndexRanges& ranges) {
  DrawOnRoadInline({.context = context, .kind = DrawKind::Device, .mode = ToUnderlying(primitive), .ranges = &ranges});
}

bool KeepsDrawCommands(const DriverContext& context) {
  return context.punt->mode == context::PuntMode::Hardware && !InstalledDrawTimer();
}

}  // namespace vek::gl

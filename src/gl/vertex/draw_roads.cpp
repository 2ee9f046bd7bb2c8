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
#include "gl/framebuffer/framebuffer_state.h"
#include "gl/immediate/array_element.h"
#include "gl/state/gl_error.h"
#include "gl/state/punt/draw_timing.h"
#include "gl/state/punt/software_renderer.h"
#include "gl/vertex/arrays/array_reader.h"
#include "gl/vertex/arrays/array_sources.h"
#include "gl/vertex/gpu_selection.h"

namespace vek::gl {

using capture::CaptureReplayRecord;
using device::CommandList;
using device::IndexRanges;
using hw::HwIndexType;
using hw::HwPrimitive;

namespace {

/// With more vertices in its range than this for each index, a draw copies only those that it names.
constexpr uint64_t kSparseRatio = 4;

// What the rows ask of a call.

[[gnu::always_inline]] inline bool IsCommandDraw(const DrawCall& call) { return call.kind != DrawKind::Device; }

/// The most vertices that one piece of the command's arrays can have.
[[gnu::always_inline]] inline uint32_t ArrayPieceLimit(const DriverContext& context) {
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

/// Whether indices of this size may name vertices that the GPU does not fetch as they are, in arrays so long.
bool ReachesPastLargestIndex(const DriverContext& context, uint32_t indexSize) {
  const uint32_t largest = context.emission.limits.largestIndex;
  return indexSize == sizeof(uint32_t) && largest != UINT32_MAX && DirectArraysReachPast(context, largest);
}

/// Indices that span more vertices than the GPU's largest index reaches, from wherever the arrays start.
bool SpansPastLargestIndex(const DriverContext& context, const IndexSpan& indices) {
  return ReachesPastLargestIndex(context, indices.indexSize) &&
         indices.range().vertexCount() > uint64_t{context.emission.limits.largestIndex} + 1;
}

uint32_t IndexCount(const IndexRanges& ranges) {
  uint32_t count = 0;
  for (const uint32_t part : ranges.counts) count += part;
  return count;
}

/// A device draw, on the rows for it: defined after the table, which it walks.
[[gnu::always_inline]] inline void DrawDeviceCall(DrawCall&& call);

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
  DrawDeviceCall({.context = context, .kind = DrawKind::Device, .mode = mode, .count = count, .device = {}});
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
  // Arrays that lie in buffers are fetched from element 0, unless an index lies past the largest that the GPU
  // fetches: then they start at the smallest index, and the indices are written less it.
  if (!plan.stagesAny() && ReachesPastLargestIndex(context, indices.indexSize)) {
    const IndexRange reached = indices.range();
    if (reached.maximum > limits.largestIndex) range = reached;
  }
  // The range that a draw names is only a hint: staging reads from client memory what the indices reach, never more.
  if (!alwaysGathers && (!range || plan.stagesAny())) range = indices.range();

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

/// The leading draws of a glMultiDrawArrays that can be staged at once: their number, 0 when the first is too large.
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

/// The rows below `From` that a call may still take, when a row hands it on: declared here, defined after the table.
template <DrawRoad From>
void DrawOnRowsFrom(DrawCall& call);

// The roads, in the order of the table.

[[gnu::always_inline]] inline bool TakesSingleVertices(const DrawCall& call) {
  const DriverContext& context = call.context;
  if (call.kind == DrawKind::Arrays)
    return call.count > ArrayPieceLimit(context) && RulesOf(call.mode).needsFirstVertex;
  // Behind the tessellator a patch's corners are its first vertex and the two after that one, so the indices of its
  // corners are resolved here; so are indices too far apart for any start of the arrays to bring within the GPU's.
  return call.kind == DrawKind::ClientIndices &&
         ((ExceedsIndexLimits(context.emission.limits, call.indices.count) &&
           SplitsAsSingleVertices(context.emission, call.mode)) ||
          context.emission.fetch.corners() || SpansPastLargestIndex(context, call.indices));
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

[[gnu::always_inline]] inline bool TakesCapture(const DrawCall& call) { return call.capture && IsCommandDraw(call); }

/// The draw is recorded first, whole, and its packet is split where the draw is. Indices in a buffer object are not
/// recorded: the recording reads indices where they lie in client memory.
[[gnu::noinline]] void DrawCaptured(DrawCall& call) {
  DriverContext& context = call.context;
  if (call.kind == DrawKind::Arrays)
    return DrawPieces(context, call.mode, call.first, call.count, ArrayPieceLimit(context), call.capture);
  if (call.kind == DrawKind::BufferIndices) {
    CaptureCalls().finishSegment(*std::exchange(call.capture, nullptr), false);
    call.buffer.draws->segmentEnded();
    return DrawOnRowsFrom<DrawRoad::ProcessorIndices>(call);
  }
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

[[gnu::always_inline]] inline bool TakesProcessorIndices(const DrawCall& call) {
  if (call.kind != DrawKind::BufferIndices) return false;
  const DriverContext& context = call.context;
  const uint32_t indexSize = call.buffer.draws->indexSize();
  // Staged arrays are read from client memory as far as the indices reach, which only a copy of them tells.
  const bool stages = context.arrays.plan.stagesAny();
  return indexSize == 1 || call.buffer.offset % indexSize != 0 ||
         (call.count > context.emission.limits.maxIndices(indexSize) &&
          SplitsAsSingleVertices(context.emission, call.mode)) ||
         stages || context.emission.fetch.corners() || ReachesPastLargestIndex(context, indexSize);
}

void DrawProcessorIndices(DrawCall& call) {
  call.buffer.draws->drawThroughProcessor(call.buffer.offset, call.count, call.range);
}

[[gnu::always_inline]] inline bool TakesListOptimiser(const DrawCall& call) {
  return call.kind == DrawKind::Device && call.context.emission.runSink;
}

void RefuseToListOptimiser(DrawCall& call) { call.context.emission.runSink->refuseDraw(); }

[[gnu::always_inline]] inline bool TakesSkipped(const DrawCall& call) {
  return call.kind == DrawKind::Device && config::CurrentSettings.options[config::Option::SkipDraws].on();
}

void DrawNothing(DrawCall&) {}

[[gnu::always_inline]] inline bool TakesUnprepared(const DrawCall& call) {
  return call.kind == DrawKind::Device &&
         !call.context.emission.prepare(call.mode, call.device.ranges ? call.device.buffer : nullptr);
}

[[gnu::always_inline]] inline bool TakesSoftware(const DrawCall& call) {
  return call.kind == DrawKind::Device && context::DrawsInSoftware(call.context.punt->mode);
}

void DrawInSoftware(DrawCall& call) {
  const context::PuntState& punt = *call.context.punt;
  const auto primitive = static_cast<HwPrimitive>(call.mode);
  if (call.device.ranges) return punt.software->drawElements(*punt.links.swPath, primitive, *call.device.ranges);
  punt.software->drawArrays(*punt.links.swPath, primitive, call.count);
}

[[gnu::always_inline]] inline bool TakesSelectionPasses(const DrawCall& call) {
  return call.kind == DrawKind::Device && call.context.renderMode->selectsOnGpu();
}

[[gnu::noinline]] void DrawSelectionPasses(DrawCall& call) {
  const GLenum mode = call.mode;
  call.context.renderMode->gpuSelection()->drawEachWay(mode, [&call](GLenum passMode) {
    call.mode = passMode;
    DrawOnRowsFrom<DrawRoad::SamplePasses>(call);
  });
  call.mode = mode;
}

[[gnu::always_inline]] inline bool TakesSamplePasses(const DrawCall& call) {
  return call.kind == DrawKind::Device && call.context.punt->mode == context::PuntMode::SamplePasses;
}

void DrawSamplePasses(DrawCall& call) {
  // Forced anti-aliasing draws alpha-tested draws in passes over the samples of the target, which may have more of
  // them than the settings force (the format asked for more) or fewer (the GPU has no such count).
  const bool forced = config::CurrentSettings.OGLFullSceneAAScale != 0;
  const uint32_t samples = forced ? static_cast<uint32_t>(DrawTargetSamples(*call.context.state)) : 0;
  const uint32_t group = config::CurrentSettings.ASD;
  const uint32_t passes = group > 0 ? samples / group : samples;
  if (passes <= 1) return DrawOnRowsFrom<DrawRoad::ProcessorVertices>(call);
  device::HwRenderState& state = *call.context.renderState;
  const uint32_t samplesPerPass = samples / passes;
  for (uint32_t first = 0; first < samples && first < 8; first += samplesPerPass) {
    state.setSampleMask(static_cast<uint8_t>(((1u << std::min(samplesPerPass, 8u)) - 1) << first));
    DrawOnRowsFrom<DrawRoad::ProcessorVertices>(call);
  }
  state.setSampleMask(device::kEverySample);
}

/// Every draw goes to the processor's path when the context is on it, and so does every draw that the load balance
/// may give it; the path gives the GPU those that it does not take.
[[gnu::always_inline]] inline bool UsesProcessorVertices(const device::HwContext& hw) {
  using device::VertexPath;
  return hw.softVapPipeline() &&
         (hw.pathFlags.any(VertexPath::AlwaysSoftware | VertexPath::LoadBalanced) || hw.vertexPathMode() != 0);
}

[[gnu::always_inline]] inline bool TakesProcessorVertices(const DrawCall& call) {
  return call.kind == DrawKind::Device && UsesProcessorVertices(*call.context.hw);
}

void DrawProcessorVertices(DrawCall& call) {
  device::HwContext& hw = *call.context.hw;
  const auto primitive = static_cast<HwPrimitive>(call.mode);
  if (call.device.ranges) return device::DrawProcessorElements(hw, primitive, *call.device.ranges);
  device::DrawProcessorPrimitives(hw, primitive, call.count);
}

[[gnu::always_inline]] inline bool TakesEveryCall(const DrawCall&) { return true; }

/// The arrays of a command: the leading draws of a glMultiDrawArrays that lie close are staged together, and a draw
/// too long for one piece goes in several.
[[gnu::always_inline]] inline void DrawArraysOnGpu(DrawCall& call) {
  DriverContext& context = call.context;
  if (!call.group.firsts.empty() && !context.arrays.plan.direct) {
    call.drawn = static_cast<uint32_t>(DrawStagedGroup(context, call.mode, call.group.firsts, call.group.counts));
    if (call.drawn != 0) return;
    call.drawn = 1;
  }
  const uint32_t limit = ArrayPieceLimit(context);
  if (call.count > limit) return DrawPieces(context, call.mode, call.first, call.count, limit, nullptr);
  // Most draws are one piece.
  if (call.count > RulesOf(call.mode).overlap) DrawPiece(context, call.mode, call.first, call.count);
}

[[gnu::always_inline]] inline void DrawCommandOnGpu(DrawCall& call) {
  switch (call.kind) {
    case DrawKind::Arrays: return DrawArraysOnGpu(call);
    case DrawKind::ClientIndices:
      return DrawClientIndicesOnGpu(call.context, call.mode, call.indices, call.range, nullptr);
    case DrawKind::BufferIndices: return call.buffer.draws->add(call.buffer.offset, call.count);
    case DrawKind::Device: return;
  }
}

[[gnu::always_inline]] inline void DrawDeviceOnGpu(DrawCall& call) {
  const auto primitive = static_cast<HwPrimitive>(call.mode);
  if (call.device.ranges) return device::HwDrawStream(*call.context.hw, primitive, *call.device.ranges);
  device::HwDrawPrimitives(*call.context.hw, primitive, call.count);
}

void DrawOnGpu(DrawCall& call) {
  if (IsCommandDraw(call)) return DrawCommandOnGpu(call);
  DrawDeviceOnGpu(call);
}

/// Rows are in the order of `DrawRoad`.
constexpr DrawRoadRow kDrawRoads[] = {
    {DrawRoad::SingleVertices, TakesSingleVertices, DrawSingleVertices, false},
    {DrawRoad::Capture, TakesCapture, DrawCaptured, false},
    {DrawRoad::ProcessorIndices, TakesProcessorIndices, DrawProcessorIndices, false},
    {DrawRoad::ListOptimiser, TakesListOptimiser, RefuseToListOptimiser, false},
    {DrawRoad::Skipped, TakesSkipped, DrawNothing, false},
    {DrawRoad::Unprepared, TakesUnprepared, DrawNothing, false},
    {DrawRoad::Software, TakesSoftware, DrawInSoftware, false},
    {DrawRoad::SelectionPasses, TakesSelectionPasses, DrawSelectionPasses, false},
    {DrawRoad::SamplePasses, TakesSamplePasses, DrawSamplePasses, false},
    // The load balance's path gives the GPU a draw whose commands were kept; a context that is on the path for every
    // draw keeps none (`device::CommandList`).
    {DrawRoad::ProcessorVertices, TakesProcessorVertices, DrawProcessorVertices, true},
    {DrawRoad::Gpu, TakesEveryCall, DrawOnGpu, true},
};

constexpr bool RowsFollowRoads() {
  for (size_t i = 0; i < std::size(kDrawRoads); ++i)
    if (ToUnderlying(kDrawRoads[i].road) != i) return false;
  return true;
}
static_assert(RowsFollowRoads());
static_assert(kDrawRoads[std::size(kDrawRoads) - 1].road == DrawRoad::Gpu);

constexpr size_t kGpuRow = std::size(kDrawRoads) - 1;

// A draw makes a call record or two on its way. At this size the compiler sets one up with a few stores, not a loop,
// which cost the draw from a buffer a fifth of its time.
static_assert(sizeof(DrawCall) <= 80);

/// Tries the rows from `Row` up to `End`, top-down, and draws on the first that takes the call; false when none did.
/// The rows are constants, so each test and draw is a direct call that the compiler may inline: choosing the road
/// costs what a chain of ifs does.
template <size_t Row, size_t End>
[[gnu::always_inline]] inline bool DrawOnFirstTaking(DrawCall& call) {
  if constexpr (Row == End) {
    return false;
  } else {
    if (kDrawRoads[Row].takes(call)) {
      kDrawRoads[Row].draw(call);
      return true;
    }
    return DrawOnFirstTaking<Row + 1, End>(call);
  }
}

/// As `DrawOnFirstTaking`, but only says which row takes the call; the last row takes every call.
template <size_t Row>
[[gnu::always_inline]] inline DrawRoad FirstTaking(const DrawCall& call) {
  if constexpr (Row == kGpuRow) {
    return DrawRoad::Gpu;
  } else {
    if (kDrawRoads[Row].takes(call)) return kDrawRoads[Row].road;
    return FirstTaking<Row + 1>(call);
  }
}

[[gnu::always_inline]] inline uint32_t DrawnCount(const DrawCall& call) {
  return call.device.ranges ? IndexCount(*call.device.ranges) : call.count;
}

constexpr size_t kFirstDeviceRow = ToUnderlying(DrawRoad::ListOptimiser);

/// A command's draw tries the rows for commands from `From`, and a device draw those for the device; both end on the
/// GPU's road.
template <DrawRoad From>
[[gnu::always_inline]] inline void DrawOnRowsFromInline(DrawCall& call) {
  if constexpr (ToUnderlying(From) < kFirstDeviceRow) {
    if (!DrawOnFirstTaking<ToUnderlying(From), kFirstDeviceRow>(call)) DrawCommandOnGpu(call);
  } else {
    if (!DrawOnFirstTaking<ToUnderlying(From), kGpuRow>(call)) DrawDeviceOnGpu(call);
  }
}

template <DrawRoad From>
void DrawOnRowsFrom(DrawCall& call) {
  DrawOnRowsFromInline<From>(call);
}

[[gnu::noinline]] void DrawTimedCall(DrawCall& call) {
  const CallTiming timing(call.mode, DrawnCount(call));
  DrawOnRowsFromInline<DrawRoad::Software>(call);
}

/// A device draw that has been prepared: timing, where it is installed, wraps what draws it.
[[gnu::always_inline]] inline void DrawPreparedCall(DrawCall& call) {
  if (InstalledDrawTimer()) return DrawTimedCall(call);
  DrawOnRowsFromInline<DrawRoad::Software>(call);
}

[[gnu::always_inline]] inline void DrawDeviceCall(DrawCall&& call) {
  if (DrawOnFirstTaking<kFirstDeviceRow, ToUnderlying(DrawRoad::Software)>(call)) return;
  DrawPreparedCall(call);
}

/// A command's draw takes the rows for commands, and a device draw those for the device.
[[gnu::always_inline]] inline void DrawOnRoadInline(DrawCall&& call) {
  if (IsCommandDraw(call)) return DrawOnRowsFromInline<DrawRoad::SingleVertices>(call);
  DrawDeviceCall(std::move(call));
}

template <size_t... Row>
void DrawOnRow(DrawRoad road, DrawCall& call, std::index_sequence<Row...>) {
  static_cast<void>(((ToUnderlying(road) == Row && (kDrawRoads[Row].draw(call), true)) || ...));
}

}  // namespace

void DrawOnRoad(DrawCall&& call) { DrawOnRoadInline(std::move(call)); }

DrawRoad ChooseDeviceRoad(DrawCall& call) { return FirstTaking<kFirstDeviceRow>(call); }

void DrawOnChosenRoad(DrawRoad road, DrawCall& call) {
  if (!DrawsAnything(road)) return DrawOnRow(road, call, std::make_index_sequence<std::size(kDrawRoads)>());
  const CallTiming timing(call.mode, DrawnCount(call));
  DrawOnRow(road, call, std::make_index_sequence<std::size(kDrawRoads)>());
}

bool KeepsDrawCommands(const DriverContext& context, DrawRoad road) {
  return kDrawRoads[ToUnderlying(road)].keepsCommands && context.punt->mode == context::PuntMode::Hardware &&
         !InstalledDrawTimer();
}

BufferIndexedDraws::BufferIndexedDraws(DriverContext& context, BufferObject& buffer, GLenum mode, uint32_t indexSize,
                                       CaptureReplayRecord* capture)
    : context_(context),
      section_(*context.names),
      buffer_(buffer),
      mode_(mode),
      indexSize_(indexSize),
      capture_(capture),
      counts_(std::move(context.arrays.bufferDrawCounts)),
      offsets_(std::move(context.arrays.bufferDrawOffsets)) {
  counts_.clear();
  offsets_.clear();
}

BufferIndexedDraws::~BufferIndexedDraws() {
  counts_.clear();
  offsets_.clear();
  context_.arrays.bufferDrawCounts = std::move(counts_);
  context_.arrays.bufferDrawOffsets = std::move(offsets_);
}

void BufferIndexedDraws::draw(uintptr_t offset, uint32_t count, std::optional<IndexRange> range) {
  if (count == 0 || !buffer_.contains(offset, CheckedSize(count) * indexSize_)) return;
  DrawOnRoadInline({.context = context_,
                    .kind = DrawKind::BufferIndices,
                    .mode = mode_,
                    .count = count,
                    .range = range,
                    .capture = capture_,
                    .buffer = {this, offset}});
}

void BufferIndexedDraws::add(uintptr_t offset, uint32_t count) {
  const uint32_t limit = context_.emission.limits.maxIndices(indexSize_);
  ForEachPiece(mode_, count, limit, [&](uint32_t first, uint32_t length) {
    counts_.push_back(length);
    offsets_.push_back(static_cast<uint32_t>(offset + first * indexSize_));
    return true;
  });
}

void BufferIndexedDraws::flush() {
  if (!counts_.empty() && SetArraySources(context_, 0, 0)) {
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

namespace {

[[gnu::always_inline]] inline size_t DrawArraysOnRoad(DriverContext& context, GLenum mode, uint32_t first,
                                                      uint32_t count, CaptureReplayRecord* capture, ArrayGroup group) {
  DrawCall call = {.context = context,
                   .kind = DrawKind::Arrays,
                   .mode = mode,
                   .first = first,
                   .count = count,
                   .capture = capture,
                   .group = group};
  DrawOnRoadInline(std::move(call));
  return call.drawn;
}

}  // namespace

void DrawArrayRange(DriverContext& context, GLenum mode, uint32_t first, uint32_t count, CaptureReplayRecord* capture) {
  DrawArraysOnRoad(context, mode, first, count, capture, {});
}

size_t DrawArrayGroup(DriverContext& context, GLenum mode, uint32_t first, uint32_t count, CaptureReplayRecord* capture,
                      const ArrayGroup& group) {
  return DrawArraysOnRoad(context, mode, first, count, capture, group);
}

void DrawIndexedArrays(DriverContext& context, GLenum mode, IndexSpan indices, std::optional<IndexRange> range) {
  indices.count = UsableVertexCount(mode, indices.count);
  if (indices.count == 0) return;
  DrawOnRoadInline(
      {.context = context, .kind = DrawKind::ClientIndices, .mode = mode, .range = range, .indices = indices});
}

void DrawInternalPrimitives(device::HwContext& hw, HwPrimitive primitive, uint32_t vertexCount) {
  if (UsesProcessorVertices(hw)) return device::DrawProcessorPrimitives(hw, primitive, vertexCount);
  device::HwDrawPrimitives(hw, primitive, vertexCount);
}

}  // namespace vek::gl

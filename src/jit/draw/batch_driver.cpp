// The batches of a software draw: each is sized to fit the output streams, its inputs bound, its program's constants
// and the viewport loaded, and then run; the run's callbacks draw what it assembled and clipped.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "device/program/stage_programs.h"
#include "device/resource/constant_array.h"
#include "device/resource/stream_buffer.h"
#include "device/state/hw_state_validation.h"
#include "device/state/render_state.h"
#include "jit/draw/batch_inputs.h"
#include "jit/draw/fetch_cache.h"
#include "jit/draw/program_manager.h"
#include "jit/draw/soft_vap_context.h"
#include "jit/output_map.h"
#include "jit/run.h"

namespace vek::jit {

using device::HwRenderState;
using device::HwStage;
using hw::HwIndexType;
using hw::HwPrimitive;
using shader::FetchDataType;

namespace {

/// The run operation of each primitive's list kind: triangles, lines, points by index.
uint32_t RunOperationOf(HwPrimitive listKind) {
  if (listKind == HwPrimitive::Points) return 3;
  return listKind == HwPrimitive::Lines ? 1 : 0;
}

/// Sprite points on a device that does not expand them: their size, and the sets of the layout that take the
/// coordinates which the rasteriser would generate across them.
std::optional<PointSpriteParams> PointSpritesOf(const HwRenderState& state, const SoftVapDrawContext& draw,
                                                const SoftVapOutputLayout& layout) {
  constexpr uint32_t kFirstSetSlot = 6, kSets = 8, kPointSizeSlot = 15;
  const device::RenderShadow& values = state.values();
  if (state.context().caps().expandsPoints || !(values.pointSprites || values.smoothPointEmulation))
    return std::nullopt;
  uint32_t sets = device::InterpolatorControlOf(state) & hw::interpolator_flags::kSpriteCoordinates;
  const device::HwProgram* fragment = state.program(HwStage::Fragment);
  if (values.emulationUnitActive && fragment && fragment->info().patternSlot >= 0)
    sets |= 1u << fragment->info().patternSlot;
  const hw::HwVector& range = values.spriteCoords;  // s0, s1, t0, t1
  // A target stored top-down has a viewport of negative height; the square's sides are sizes.
  PointSpriteParams params{.viewportWidth = std::fabs(draw.copy.viewport.width * draw.xScale),
                           .viewportHeight = std::fabs(draw.copy.viewport.height * draw.yScale),
                           .pointWidth = values.pointWidth,
                           .pointHeight = values.pointHeight,
                           .sizeMin = values.pointSizeMin,
                           .sizeMax = values.pointSizeMax,
                           .s = {range[0], range[1]}};
  // t starts at the target's first row as it is stored: its top when it is stored top-down, which the viewport's
  // negative height says.
  params.t = draw.copy.viewport.height < 0 ? std::array{range[3], range[2]} : std::array{range[2], range[3]};
  for (const SoftVapOutputEntry& entry : layout.entries) {
    if (entry.slotCode == kPointSizeSlot) params.sizeOffset = entry.offset;
    const uint32_t set = entry.slotCode - kFirstSetSlot;
    if (entry.slotCode >= kFirstSetSlot && set < kSets && (sets >> set & 1) && entry.components >= 2 && !entry.packed)
      params.coordinateOffsets.push_back(entry.offset);
  }
  return params;
}

uint32_t PerPrimitive(HwPrimitive listKind) {
  if (listKind == HwPrimitive::Points) return 1;
  return listKind == HwPrimitive::Lines ? 2 : 3;
}

uint32_t IndexBytes(HwIndexType type) { return 2 * static_cast<uint32_t>(type); }

/// The vertex program's float constants, and its loop constants into the integer registers that loops read their
/// counts from. Constants that the program defines itself go in over these at every run.
void LoadConstants(JitContext& jit, const HwRenderState& state) {
  if (const device::ConstantArray* constants = state.constants(HwStage::Vertex)) {
    const std::span<const std::byte> bytes = constants->bytes();
    const size_t count = std::min<size_t>(bytes.size() / 16, jit.state.limits.floatConstCount);
    std::vector<std::array<float, 4>> values(count);
    std::memcpy(values.data(), bytes.data(), count * 16);
    JitLoadConstants({.context = &jit, .slot = 0, .first = 0, .values = values});
  }
  if (const device::ConstantArray* loops = state.loopConstants(HwStage::Vertex)) {
    std::vector<std::array<int32_t, 4>> values(std::min(loops->count(), jit.state.limits.intConstCount));
    for (uint32_t i = 0; i < values.size(); ++i) values[i] = loops->loopValues(i);
    JitLoadConstants2({.context = &jit, .first = 0, .values = values});
  }
}

/// The batch's edge flags, numbered as its list numbers its vertices (from `first`); none when the layout has no
/// stream of them or the processor cannot read it.
std::optional<EdgeFlagInput> EdgeFlagsOf(device::HwContext& hardware, const HwRenderState& state,
                                         const SoftVapFetchObject& layout, uint32_t first) {
  if (!layout.edgeFlags) return std::nullopt;
  const SoftVapFetchObject::EdgeFlagStream& flags = *layout.edgeFlags;
  uint32_t integerBytes = 0;
  switch (flags.type) {
    case FetchDataType::Float: break;
    case FetchDataType::Byte:
    case FetchDataType::UnsignedByte: integerBytes = 1; break;
    case FetchDataType::Short:
    case FetchDataType::UnsignedShort: integerBytes = 2; break;
    case FetchDataType::Int:
    case FetchDataType::UnsignedInt: integerBytes = 4; break;
    default: return std::nullopt;
  }
  const device::StreamBinding& binding = state.vertexStream(flags.deviceStream);
  if (!binding.buffer) return std::nullopt;
  const uint64_t size = std::min(binding.buffer->bufferBytes(), binding.buffer->storageSize());
  const uint32_t bytes = integerBytes ? integerBytes : 4;
  if (size < binding.offset + bytes) return std::nullopt;
  const std::byte* data = device::SyncStreamBuffer(hardware, *binding.buffer, {0, size}, true);
  if (!data) return std::nullopt;
  // A flag that all vertices share has no stride; past the stream's end the last vertex's flag counts.
  const uint64_t vertices = flags.stride ? (size - binding.offset - bytes) / flags.stride + 1 : 1;
  const uint64_t start = flags.stride ? std::min<uint64_t>(first, vertices - 1) : 0;
  return EdgeFlagInput{.address = data + binding.offset + start * flags.stride,
                       .stride = flags.stride,
                       .vertexCount = static_cast<uint32_t>(std::min<uint64_t>(vertices - start, UINT32_MAX)),
                       .integerBytes = integerBytes};
}

}  // namespace

bool SoftVapContext::makeOutputStreams(bool staging) {
  SoftVapStreamState& streams = streams_;
  if (!streams.vertexPrimary) streams.vertexPrimary = DeviceStreamBuffer::Create(kVertexStreamBytes, *hardware_);
  if (!streams.indexPrimary) streams.indexPrimary = DeviceStreamBuffer::Create(kIndexStreamBytes, *hardware_);
  if (staging && !streams.stagingBuffer) {
    auto buffer = std::make_unique<HostStreamBuffer>();
    if (buffer->grow(kVertexStreamBytes)) streams.stagingBuffer = std::move(buffer);
  }
  return streams.vertexPrimary && streams.indexPrimary && (!staging || streams.stagingBuffer);
}

bool SoftVapContext::prepareOutputStreams(uint32_t vertexBytes, uint32_t indexBytes, bool staging) {
  SoftVapStreamState& streams = streams_;
  streams.owner = hardware_;
  streams.initialized = true;
  streams.vertex = streams.index = {};
  streams.staging = staging;
  streams.stagedBytesMoved = 0;
  // Vertices that the processor reads back are written to its own memory, and reach the GPU's stream only as they
  // are drawn.
  if (staging) streams.stagingBuffer->reset();
  // A stream that cannot grow leaves the batch undrawn rather than written past its end.
  return streams.currentVertexBuffer()->reserve(vertexBytes) && streams.indexPrimary->reserve(indexBytes);
}

bool SoftVapContext::boundProgram(SoftVapProgram*& program, const SoftVapFetchObject*& layout) const {
  const HwRenderState& state = hardware_->state();
  auto* vertexProgram = static_cast<device::HwVertexProgram*>(state.program(HwStage::Vertex));
  auto* fetchProgram = static_cast<device::HwFetchProgram*>(state.program(HwStage::Fetch));
  program = vertexProgram ? static_cast<SoftVapProgram*>(vertexProgram->getSoftwareProgram(*hardware_)) : nullptr;
  layout = fetchProgram ? static_cast<const SoftVapFetchObject*>(fetchProgram->softwareFetch()) : nullptr;
  // Patches go through the GPU's tessellator.
  return program && layout && owner_->jit && !fetchProgram->takesPatches();
}

SoftVapContext::BatchResult SoftVapContext::runBatch(SoftVapProgram& program, const SoftVapFetchObject& layout,
                                                     HwPrimitive mode, const BatchList& list, uint32_t inputFirst) {
  HwRenderState& state = hardware_->state();
  JitContext* jit = owner_->jit;
  if (list.entries == 0) return BatchResult::Skipped;

  mode_ |= kModeBatchActive;
  RefreshDrawFlags(draw_, mode_, options_);
  PrepareSoftVapProgramState(draw_, state, static_cast<uint32_t>(mode));
  const std::optional<uint32_t> runFlags = BatchRunFlags(draw_.copy, mode);
  if (!runFlags) return BatchResult::Skipped;  // both faces of polygons culled

  // Outlines and points of polygons, and quads and polygons whose added diagonals must not show, are drawn triangle by
  // triangle.
  const ResolvedPolygonMode polygonMode = draw_.copy.polygonMode;
  const bool notFilled = polygonMode == ResolvedPolygonMode::Points || polygonMode == ResolvedPolygonMode::Lines ||
                         polygonMode == ResolvedPolygonMode::ByFacing;
  const bool edgeFlags = hardware_->vertexPathMode() & kPathModeEdgeFlags;
  const auto firstLoopMode = edgeFlags ? HwPrimitive::Triangles : HwPrimitive::Quads;
  const bool loops = notFilled && list.drawnAs == HwPrimitive::Triangles && list.pieceMode >= firstLoopMode &&
                     list.pieceMode <= HwPrimitive::Polygon;
  // A balanced draw's filled triangles that survive culling and clipping are transformed by the GPU, from its own
  // streams, as 32-bit indices: of the processor's vertices only the clip codes
  // count, which the position stage gives.
  const uint32_t triangleOutput = kModeTriangleOutput | kModeDrawsTriangles;
  const bool gpuTriangles = (mode_ & triangleOutput) == triangleOutput && list.drawnAs == HwPrimitive::Triangles &&
                            !notFilled && !(hardware_->vertexPathMode() & kPathModeSelection);

  JitResetBindings(*jit);
  const SoftVapFetchRecord* record = SelectFetchCode(*owner_, program, layout);
  const SoftVapLinkedCode* linked = record ? LinkProgramFetch(*owner_, program, *record, gpuTriangles) : nullptr;
  if (!linked) return BatchResult::GiveUp;
  const uint32_t first = inputFirst + list.lowest;
  const uint32_t processed = list.highest - list.lowest + 1;
  switch (BindVertexInputs(*jit, *hardware_, state, program, layout, first, first + processed)) {
    case InputBinding::Refused: return BatchResult::GiveUp;
    case InputBinding::OutOfRange: return BatchResult::Skipped;
    case InputBinding::Bound: break;
  }

  const uint32_t stride = program.layout().vertexSize;
  const uint32_t indexBytes = list.entries * (gpuTriangles ? 4 : IndexBytes(list.type));
  // Streams stay made once they are, so only a draw's first batch can find none: nothing of the draw is drawn yet, and
  // the GPU can take it whole from the application's own streams.
  // A selection cannot see what the processor does not transform, and the GL layer must hear of it.
  const bool selecting = (hardware_->vertexPathMode() & kPathModeSelection) != 0;
  if (!makeOutputStreams(loops)) {
    selection_.incomplete |= selecting;
    return BatchResult::GiveUp;
  }
  if (!prepareOutputStreams((processed + 4) * stride, indexBytes, loops)) {
    selection_.incomplete |= selecting;
    return BatchResult::Skipped;
  }
  std::byte* vertices = streams_.currentVertexBuffer()->block();
  program.source() = {streams_.vertexPrimary->resource(), streams_.vertexPrimary->position()};
  state.markDirty(device::HwDirty::Streams);
  JitBindInput({.context = jit, .kind = 1, .index = 0, .slot = {.enabled = true, .base = vertices, .stride = stride}});
  written_.resize(indexBytes);

  const std::optional<EdgeFlagInput> flagStream =
      loops && edgeFlags ? EdgeFlagsOf(*hardware_, state, layout, inputFirst) : std::nullopt;
  const uint8_t* inputEdgeFlags =
      loops ? ComputeEdgeFlags(draw_.lists, list.entries, flagStream ? &*flagStream : nullptr, list.pieceMode,
                               list.indices, list.type, flagStream.has_value(), list.beginsPolygon, list.endsPolygon)
            : nullptr;
  keptEdgeFlags_.resize(list.entries / 3 + 1);
  // Where triangles are culled or drawn by their facing, those of one quad or polygon take the facing of the whole.
  const bool polygons = list.drawnAs == HwPrimitive::Triangles &&
                        (list.pieceMode == HwPrimitive::Quads || list.pieceMode == HwPrimitive::QuadStrip ||
                         list.pieceMode == HwPrimitive::Polygon);
  const bool facesPolygons = polygons && (loops || (*runFlags & kRunOpCullFacing));
  if (facesPolygons && loops) keptWindings_.resize(list.entries / 3 + 1);
  uint8_t* const windings = facesPolygons && loops ? keptWindings_.data() : nullptr;

  const hw::HwViewport& viewport = draw_.copy.viewport;
  batch_ = {.hardware = hardware_,
            .streams = &streams_,
            .source = &program.source(),
            .indexType = list.type,
            .written = written_.data(),
            .indexBlock = streams_.indexPrimary->block(),
            .copy = &draw_.copy,
            .selecting = selecting,
            .selection = &selection_,
            .depthRange = {viewport.zNear, viewport.zFar},
            .vertices = vertices,
            .stride = stride,
            .triangleLoops = loops,
            .edgeFlags = inputEdgeFlags ? keptEdgeFlags_.data() : nullptr,
            .windings = windings,
            .colorOffsets = program.layout().colorOffsets,
            .gpuTriangles = gpuTriangles,
            .gpuFirst = inputFirst,
            .processedCount = processed};
  if (list.drawnAs == HwPrimitive::Lines && (hardware_->vertexPathMode() & kPathModeWideLines)) {
    // The fragment stage reads the pattern's coordinates from a texture set, which the quads of the lines carry.
    const device::HwProgram* fragment = state.program(HwStage::Fragment);
    const int32_t set = fragment ? fragment->info().patternSlot : -1;
    const auto& entries = program.layout().entries;
    const auto carrier = std::ranges::find_if(entries, [&](const SoftVapOutputEntry& entry) {
      return set >= 0 && entry.output == kTexCoordOutputs + static_cast<uint32_t>(set) && entry.components >= 2;
    });
    if (carrier != entries.end()) {
      const SoftVapRenderCopy& copy = draw_.copy;
      batch_.wideLines = WideLineParams{.viewportWidth = copy.viewport.width * draw_.xScale,
                                        .viewportHeight = copy.viewport.height * draw_.yScale,
                                        .lineWidth = copy.lineWidth,
                                        .stipple = copy.lineStippleEnable,
                                        .stippleRepeat = copy.lineStippleFactor};
      batch_.patternOffset = carrier->offset;
    }
  }
  batch_.connectedLines = list.drawnAs == HwPrimitive::Lines &&
                          (list.pieceMode == HwPrimitive::LineStrip || list.pieceMode == HwPrimitive::LineLoop);
  // The GPU's own stipple, or the pattern that the emulation unit lays along each line.
  const bool stippled = state.values().lineStippleEnable || state.values().emulationUnitActive;
  batch_.joinedStipple = batch_.connectedLines && stippled;
  batch_.pieceMode = list.pieceMode;
  batch_.joinedOutlines = loops && stippled;
  // The outline of a polygon in pieces runs on from the piece before.
  batch_.continuesPolygon = !list.beginsPolygon;
  OutlineCarry carried = std::exchange(pieceOutline_, {});
  if (batch_.continuesPolygon) batch_.outline = std::move(carried);
  batch_.stippledOutlines = notFilled && stippled;
  if (list.drawnAs == HwPrimitive::Points) batch_.pointSprites = PointSpritesOf(state, draw_, program.layout());
  JitViewportRequest viewportRequest = UpdateViewportTransform(draw_, options_, list.drawnAs);
  state.setViewportScissor(ReachesPastViewport(viewportRequest));
  viewportRequest.output = SoftVapOutputCallbacks(batch_);
  JitSetViewportState(viewportRequest);
  draw_.batchDirty = 0;
  LoadConstants(*jit, state);

  // The GPU counts the stipple only along the parts of a strip's segments that it draws, and starts again with each
  // line of its own: joined segments go to it whole, for it to clip, so that the count runs on past a part that leaves
  // the view volume or crosses a user plane as it does when the GPU transforms the vertices.
  const bool gpuClipsLines = batch_.joinedStipple && !batch_.wideLines && !batch_.selecting;
  const uint32_t clipFlags = gpuClipsLines ? ~uint32_t{kRunOpDropOutside | kRunOpCountClipped} : ~0u;
  JitRunRequest request{.context = jit,
                        .flags = (*runFlags & clipFlags) | (gpuTriangles ? uint32_t{kRunOpExternalTriangles} : 0u),
                        .operation = RunOperationOf(list.drawnAs),
                        .program = const_cast<JitProgramSet*>(&linked->set),
                        .count = list.entries / PerPrimitive(list.drawnAs),
                        .indexSize = IndexBytes(list.type),
                        .inputIndices = list.indices,
                        .outputIndices = written_.data(),
                        .inputEdgeFlags = inputEdgeFlags,
                        .outputEdgeFlags = inputEdgeFlags ? keptEdgeFlags_.data() : nullptr,
                        .hiddenEdgesAreDiagonals = !flagStream,
                        .polygonTriangles = !facesPolygons                           ? 0u
                                            : list.pieceMode == HwPrimitive::Polygon ? ~0u
                                                                                     : 2u,
                        .outputWindings = windings,
                        .lowestIndex = list.lowest,
                        .highestIndex = list.highest};
  const JitResult result = JitRun(request);
  if (list.endsPolygon)
    EndBatchOutlines(batch_);
  else
    pieceOutline_ = std::exchange(batch_.outline, {});
  mode_ &= ~kModeBatchActive;
  return result == JitResult::Ok ? BatchResult::Drawn : BatchResult::GiveUp;
}

bool SoftVapContext::processPiece(const SoftVapProgram& program, const SoftVapFetchObject& layout, HwPrimitive mode,
                                  const BatchPiece& piece, const std::byte* indices, HwIndexType type, bool lastPiece) {
  SoftVapIndexLists& lists = draw_.lists;
  const uint32_t vertices = piece.vertexCount();
  const uint32_t entries = DrawnIndexCount(piece.drawnAs, vertices);
  BatchList list{.pieceMode = piece.drawnAs,
                 .drawnAs = ListKind(piece.drawnAs),
                 .entries = entries,
                 .beginsPolygon = !piece.afterFirstVertex && !continuesDrawnPolygon_,
                 .endsPolygon = lastPiece};
  uint32_t inputFirst = 0;
  if (!indices && !piece.afterFirstVertex && !piece.closedByFirstVertex) {
    // An array batch numbers its vertices from its first one, in the prebuilt list of its mode.
    const IndexList& prebuilt = SelectIndexList(lists, piece.drawnAs, piece.count);
    list.indices = prebuilt.data();
    list.type = prebuilt.type();
    list.lowest = 0;
    list.highest = piece.count - 1;
    inputFirst = piece.first;
  } else {
    // The piece's own vertices, with the draw's first one where it joins them, as one list of 32-bit indices.
    pieceList_.clear();
    const auto source = [&](uint32_t at) -> uint32_t {
      if (!indices) return at;
      if (type == HwIndexType::Index16) {
        uint16_t value;
        std::memcpy(&value, indices + size_t{at} * 2, 2);
        return value;
      }
      uint32_t value;
      std::memcpy(&value, indices + size_t{at} * 4, 4);
      return value;
    };
    if (piece.afterFirstVertex) pieceList_.push_back(source(0));
    for (uint32_t i = 0; i < piece.count; ++i) pieceList_.push_back(source(piece.first + i));
    if (piece.closedByFirstVertex) pieceList_.push_back(source(0));
    list.type = HwIndexType::Index32;
    list.indices = ConvertIndexList(lists, piece.drawnAs, HwIndexType::Index32, pieceList_.data(), vertices);
    if (!list.indices) return false;
    const IndexRange range = FindIndexRange(list.indices, list.type, entries);
    if (range.end == 0) return true;
    list.lowest = range.lowest;
    list.highest = static_cast<uint32_t>(range.end - 1);
  }
  return runBatch(const_cast<SoftVapProgram&>(program), layout, mode, list, inputFirst) != BatchResult::GiveUp;
}

/// A draw may be a later piece of a polygon that the driver cut, whose outline then goes on from the draw before.
void SoftVapContext::startOutline(HwPrimitive mode) {
  continuesDrawnPolygon_ = mode == HwPrimitive::Polygon && hardware_->state().validation().continuesStrip;
  pieceOutline_ = {.open = continuesDrawnPolygon_};
}

bool SoftVapContext::processArrays(SoftVapProgram& program, const SoftVapFetchObject& layout, HwPrimitive mode,
                                   uint32_t count) {
  bool ok = true;
  const uint32_t drawn = TrimToWholePrimitives(mode, count);
  startOutline(mode);
  ForEachBatch(mode, count, draw_.batchSize, [&](const BatchPiece& piece) {
    const bool last = piece.first + piece.count >= drawn;
    if (ok) ok = processPiece(program, layout, mode, piece, nullptr, HwIndexType::Index32, last);
  });
  return ok;
}

bool SoftVapContext::processElements(SoftVapProgram& program, const SoftVapFetchObject& layout, HwPrimitive mode,
                                     const std::byte* indices, HwIndexType type, uint32_t count) {
  bool ok = true;
  const uint32_t drawn = TrimToWholePrimitives(mode, count);
  startOutline(mode);
  ForEachBatch(mode, count, draw_.batchSize, [&](const BatchPiece& piece) {
    const bool last = piece.first + piece.count >= drawn;
    if (ok) ok = processPiece(program, layout, mode, piece, indices, type, last);
  });
  return ok;
}

}  // namespace vek::jit

// The portable run operations: the program runs over the vertices that a batch's primitives name, then the
// primitives are assembled into the output list, culled and counted, and handed to the clipper, which draws them.
// The indices that an operation writes number the processed vertices of its run from 0.
#include <algorithm>

#include "jit/context.h"
#include "jit/draw/index_lists.h"
#include "jit/run.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit {
namespace {

/// The vertices that a run processes, and the index that its processed vertex 0 is.
struct ProcessedRange {
  uint32_t lowest = 0;
  uint32_t count = 0;

  /// Indices outside the range read its last vertex.
  uint32_t map(uint32_t index) const {
    const uint32_t p = index - lowest;
    return index < lowest || p >= count ? count - 1 : p;
  }
};

bool ValidIndexSize(uint32_t size) { return size == 2 || size == 4; }

/// Runs the program over the vertices from the request's first vertex plus its offset: the whole, or in the
/// two-pass mode the position stage.
JitResult RunProgram(JitState& state, uint32_t first, uint32_t count, bool twoPass = false) {
  state.programSlot = twoPass ? kPositionStage : 0;
  state.vertexCount = count;
  state.request.firstVertex = first;
  const JitResult result = RunVertexBatch(state);
  if (result == JitResult::Ok) JitBindClipOutputs(state.request.context->clipper, state);
  return result;
}

/// The range of an indexed request: found from its list when it asks, else as the caller gave it.
std::optional<ProcessedRange> IndexedRange(const JitState& state, JitRunRequest& request, uint32_t entries) {
  if (request.flags & kRunOpIndexRange) {
    IndexRange range;
    const JitFixedRoutine scan =
        x86::FixedRoutineAt(state, request.indexSize == 2 ? x86::kIndexRange16Slot : x86::kIndexRange32Slot);
    if (scan && entries) {
      uint32_t lowest = 0, highest = 0;
      x86::IndexRangeParams params{&lowest, &highest, request.inputIndices, entries};
      scan(&params);
      range = {lowest, uint64_t{highest} + 1};
    } else {
      range = FindIndexRange(request.inputIndices, request.indexSize == 2 ? HwIndexType::Index16 : HwIndexType::Index32,
                             entries);
    }
    request.lowestIndex = range.lowest;
    request.highestIndex = static_cast<uint32_t>(range.end - 1);
    if (request.lowestIndex > request.firstVertex)
      request.vertexOffset = static_cast<int32_t>(request.lowestIndex - request.firstVertex);
  }
  if (request.highestIndex < request.lowestIndex) return std::nullopt;
  return ProcessedRange{request.lowestIndex, request.highestIndex - request.lowestIndex + 1};
}

uint32_t RunStart(const JitRunRequest& request) {
  const int64_t start = int64_t{request.firstVertex} + request.vertexOffset;
  return start < 0 ? 0 : static_cast<uint32_t>(start);
}

const float* ProcessedPosition(const JitClipper& clipper, uint32_t p) {
  return reinterpret_cast<const float*>(clipper.layout.vertices + size_t{p} * clipper.layout.stride);
}

/// The homogeneous determinant of the triangle's x, y and w: its winding in the window without dividing by w.
float Determinant(const float* a, const float* b, const float* c) {
  return c[3] * (a[0] * b[1] - a[1] * b[0]) + b[3] * (a[1] * c[0] - a[0] * c[1]) + a[3] * (b[0] * c[1] - b[1] * c[0]);
}

/// Batches smaller than this run the whole program once: two routine calls would cost more than the skipped groups
/// save.
constexpr uint32_t kTwoPassLeastVertices = 32;

/// Whether a triangle batch runs in two passes: the position stage first, for the clip codes and the facing, then
/// the rest only for the groups of vertices that the surviving triangles use. The caller's program set asks for it;
/// its program must be split with both stages in generated code, the outputs written in place, and the list drawn.
/// Only culling by facing drops enough triangles to pay: where every vertex is used, the second pass costs about a
/// tenth more than one pass.
bool TwoPassRun(const JitState& state, uint32_t vertices) {
  const JitRunRequest& request = state.request;
  const JitProgramSet& set = *request.program;
  const JitSlotProgram& position = set.slots[kPositionStage];
  const JitSlotProgram& rest = set.slots[kIndexedStage];
  const auto generated = [](const JitSlotProgram& slot, uint8_t stage) {
    return slot.program && slot.program->stage == stage && slot.program->codeOffset >= 0 && slot.fetchCode >= 0;
  };
  return set.samples.enabled && !state.interpreterMode && vertices >= kTwoPassLeastVertices &&
         generated(position, kPositionStage) && generated(rest, kIndexedStage) &&
         !(state.runFlags & (kRunPackedOutput | kRunOutputToBuffer)) && (request.flags & kRunOpCullFacing) &&
         !(request.flags & (kRunOpNoIndices | kRunOpExternalTriangles)) && request.outputIndices;
}

/// The block of the code road's line and triangle routines: indices are biased into the processed range and clamped
/// to its last vertex, as the loop below does.
x86::PrimitiveRunParams PrimitiveBlock(JitState& state, const ProcessedRange& range) {
  const JitRunRequest& request = state.request;
  x86::PrimitiveRunParams block{};
  block.indexBias = 0u - range.lowest;
  block.indexIn = request.inputIndices;
  block.indexOut = request.outputIndices;
  block.clipCodes = reinterpret_cast<uint32_t*>(state.blockVertexFlags[0].data);
  block.maxIndex = range.count - 1;
  block.primCount = request.count;
  block.indexSize = request.indexSize;
  return block;
}

/// Line assembly by the code road's routine for the index size and flags, marking the vertices of the written lines
/// when asked. False when there is no such routine.
bool AssembleLinesInCode(JitState& state, const ProcessedRange& range, bool mark) {
  JitRunRequest& request = state.request;
  const bool wide = request.indexSize == 4, countClip = request.flags & kRunOpCountClipped,
             reject = request.flags & kRunOpDropOutside;
  const JitFixedRoutine assemble = x86::FixedRoutineAt(
      state, x86::kLineSlots + (wide ? 8u : 0u) + (mark ? 4u : 0u) + (countClip ? 2u : 0u) + (reject ? 1u : 0u));
  if (!assemble) return false;
  x86::PrimitiveRunParams block = PrimitiveBlock(state, range);
  assemble(&block);
  request.primitivesWritten = block.outCount;
  request.primitivesToClip = countClip ? block.clipCount : 0;
  return true;
}

/// Triangle assembly by the code road's routine, which culls by the processed positions as the loop below does,
/// copies the edge flags when the run has both lists and marks the vertices of the written triangles when asked.
/// False when there is no such routine, or no positions to cull by.
bool AssembleTrianglesInCode(JitState& state, const ProcessedRange& range, bool mark) {
  JitRunRequest& request = state.request;
  const JitClipLayout& layout = request.context->clipper.layout;
  const bool wide = request.indexSize == 4, edgeFlags = request.inputEdgeFlags && request.outputEdgeFlags;
  const bool reject = request.flags & kRunOpDropOutside, cull = request.flags & kRunOpCullFacing;
  if (cull && !layout.vertices) return false;
  // The forms that count what needs clipping, by culling, the reject and marking.
  constexpr uint32_t kForms[2][2][2] = {{{10, 6}, {9, 5}}, {{8, 4}, {7, 3}}};
  const uint32_t form = kForms[cull][reject][mark];
  const JitFixedRoutine assemble = x86::FixedRoutineAt(state, x86::TriangleSlot(wide, edgeFlags, form));
  if (!assemble) return false;
  x86::PrimitiveRunParams block = PrimitiveBlock(state, range);
  block.primBytesIn = request.inputEdgeFlags;
  block.primBytesOut = request.outputEdgeFlags;
  block.positions = reinterpret_cast<const float*>(layout.vertices);
  block.positionStride = layout.stride;
  block.cullSign = request.flags & kRunOpKeepPositive ? 1 : 0;
  assemble(&block);
  request.primitivesWritten = block.outCount;
  request.primitivesToClip = request.flags & kRunOpCountClipped ? block.clipCount : 0;
  return true;
}

/// Point gathering by the code road's routine: sequential points number the run's vertices, indexed ones are biased
/// into the processed range and clamped to its last vertex. False when there is no such routine.
bool GatherPointsInCode(JitState& state, uint32_t bias, uint32_t maxIndex, bool sequential) {
  JitRunRequest& request = state.request;
  const bool wide = request.indexSize == 4, test = request.flags & kRunOpDropOutside;
  const JitFixedRoutine gather =
      x86::FixedRoutineAt(state, x86::kPointSlots + (sequential ? 4u : 0u) + (wide ? 2u : 0u) + (test ? 1u : 0u));
  if (!gather) return false;
  x86::PointRunParams block{};
  block.indexIn = request.inputIndices;
  block.indexOut = request.outputIndices;
  block.clipCodes = reinterpret_cast<uint32_t*>(state.blockVertexFlags[0].data);
  block.indexBias = bias;
  block.primCount = request.count;
  block.maxIndex = maxIndex;
  gather(&block);
  request.primitivesWritten = block.outCount;
  return true;
}

/// Triangle (3) and line (2) assembly.
JitResult AssembleList(JitState& state, uint32_t per) {
  JitRunRequest& request = state.request;
  request.primitivesWritten = request.primitivesToClip = 0;
  if (request.count == 0) return JitResult::Ok;
  if (!request.inputIndices || !ValidIndexSize(request.indexSize)) return JitResult::Unsupported;
  const std::optional<ProcessedRange> range = IndexedRange(state, request, request.count * per);
  if (!range) return JitResult::Unsupported;
  const bool twoPass = TwoPassRun(state, range->count);
  if (const JitResult result = RunProgram(state, RunStart(request), range->count, twoPass); result != JitResult::Ok)
    return result;
  // Every vertex lies beyond one plane: nothing of the batch can show.
  if (state.clipAnd & kClipRejectMask) return JitResult::Ok;
  JitClipper& clipper = request.context->clipper;
  auto* codes = reinterpret_cast<uint32_t*>(state.blockVertexFlags[0].data);
  const uint32_t flags = request.flags;
  const bool triangles = per == 3;
  if (triangles && (flags & kRunOpExternalTriangles)) {
    const JitOutputCallbacks& out = state.output;
    if (!out.triangles) return JitResult::Unsupported;
    uint32_t written = 0;
    out.triangles(out.owner, clipper.layout.vertices, codes, request.outputIndices, request.inputIndices, &written,
                  3 * request.count, request.lowestIndex);
    request.primitivesWritten = written / 3;
    return JitResult::Ok;
  }
  const bool write = !(flags & kRunOpNoIndices) && request.outputIndices;
  // The second pass runs before the clipper, which reads every output of the vertices it cuts.
  const auto clip = [&]() {
    if (twoPass)
      if (const JitResult result = RunMarkedVertices(state); result != JitResult::Ok) return result;
    return JitClipPrimitives(clipper, state);
  };
  if (!triangles && write && !request.inputEdgeFlags && AssembleLinesInCode(state, *range, twoPass)) return clip();
  if (triangles && write && AssembleTrianglesInCode(state, *range, twoPass)) return clip();
  for (uint32_t k = 0; k < request.count; ++k) {
    std::array<uint32_t, 3> p{};
    uint32_t all = ~0u, either = 0;
    for (uint32_t v = 0; v < per; ++v) {
      p[v] = range->map(JitReadIndex(request.inputIndices, request.indexSize, size_t{k} * per + v));
      all &= codes[p[v]];
      either |= codes[p[v]];
    }
    if ((flags & kRunOpDropOutside) && (all & kClipRejectMask)) continue;
    if (triangles && (flags & kRunOpCullFacing) && clipper.layout.vertices) {
      const float d = Determinant(ProcessedPosition(clipper, p[0]), ProcessedPosition(clipper, p[1]),
                                  ProcessedPosition(clipper, p[2]));
      if (JitIsNegative(d) == bool(flags & kRunOpKeepPositive)) continue;
    }
    if ((flags & kRunOpCountClipped) && (either & kClipMask)) ++request.primitivesToClip;
    if (twoPass)
      for (uint32_t v = 0; v < per; ++v) codes[p[v]] |= kClipUsed;
    const uint32_t at = request.primitivesWritten++;
    if (write) {
      for (uint32_t v = 0; v < per; ++v)
        JitWriteIndex(request.outputIndices, request.indexSize, size_t{at} * per + v, p[v]);
    }
    if (request.inputEdgeFlags && request.outputEdgeFlags) request.outputEdgeFlags[at] = request.inputEdgeFlags[k];
  }
  if (!write) return JitResult::Ok;
  return clip();
}

JitResult Triangles(JitState& state) { return AssembleList(state, 3); }

JitResult Lines(JitState& state) {
  // Lines have no facing to cull by.
  const uint32_t flags = state.request.flags;
  state.request.flags &= ~uint32_t{kRunOpCullFacing};
  const JitResult result = AssembleList(state, 2);
  state.request.flags = flags;
  return result;
}

/// Every vertex from the first is a point; those inside all planes are kept.
JitResult Points(JitState& state) {
  JitRunRequest& request = state.request;
  request.primitivesWritten = request.primitivesToClip = 0;
  if (request.count == 0) return JitResult::Ok;
  if (!ValidIndexSize(request.indexSize)) return JitResult::Unsupported;
  if (const JitResult result = RunProgram(state, request.firstVertex, request.count); result != JitResult::Ok)
    return result;
  const bool drop = request.flags & kRunOpDropOutside;
  if (drop && (state.clipAnd & kClipRejectMask)) return JitResult::Ok;
  const auto* codes = reinterpret_cast<const uint32_t*>(state.blockVertexFlags[0].data);
  const bool write = !(request.flags & kRunOpNoIndices) && request.outputIndices;
  if (write && GatherPointsInCode(state, 0, request.count - 1, true)) {
    JitDrawIndexedRun(request.context->clipper, state);
    return JitResult::Ok;
  }
  for (uint32_t p = 0; p < request.count; ++p) {
    if (drop && (codes[p] & kClipMask)) continue;
    if (write) JitWriteIndex(request.outputIndices, request.indexSize, request.primitivesWritten, p);
    ++request.primitivesWritten;
  }
  if (write) JitDrawIndexedRun(request.context->clipper, state);
  return JitResult::Ok;
}

/// The points that an index list names; those inside all planes are kept.
JitResult IndexedPoints(JitState& state) {
  JitRunRequest& request = state.request;
  request.primitivesWritten = request.primitivesToClip = 0;
  if (request.count == 0) return JitResult::Ok;
  if (!request.inputIndices || !ValidIndexSize(request.indexSize)) return JitResult::Unsupported;
  const std::optional<ProcessedRange> range = IndexedRange(state, request, request.count);
  if (!range) return JitResult::Unsupported;
  if (const JitResult result = RunProgram(state, RunStart(request), range->count); result != JitResult::Ok)
    return result;
  const bool drop = request.flags & kRunOpDropOutside;
  if (drop && (state.clipAnd & kClipRejectMask)) return JitResult::Ok;
  const auto* codes = reinterpret_cast<const uint32_t*>(state.blockVertexFlags[0].data);
  const bool write = !(request.flags & kRunOpNoIndices) && request.outputIndices;
  const JitOutputCallbacks& out = state.output;
  if (write && GatherPointsInCode(state, 0u - range->lowest, range->count - 1, false)) {
    if (request.primitivesWritten && out.drawRun) out.drawRun(out.owner, 3, 0, request.primitivesWritten);
    return JitResult::Ok;
  }
  for (uint32_t k = 0; k < request.count; ++k) {
    const uint32_t p = range->map(JitReadIndex(request.inputIndices, request.indexSize, k));
    if (drop && (codes[p] & kClipMask)) continue;
    if (write) JitWriteIndex(request.outputIndices, request.indexSize, request.primitivesWritten, p);
    ++request.primitivesWritten;
  }
  if (write && request.primitivesWritten && out.drawRun) out.drawRun(out.owner, 3, 0, request.primitivesWritten);
  return JitResult::Ok;
}

/// Strips and adjacency come only with the code road's group.
JitResult NotPortable(JitState&) { return JitResult::Unsupported; }

constexpr JitRunOperationGroup kPortable{Triangles,   Lines,       Points,      IndexedPoints, NotPortable,
                                         NotPortable, NotPortable, NotPortable, NotPortable,   NotPortable,
                                         NotPortable, NotPortable, NotPortable};

}  // namespace

const JitRunOperationGroup& PortableRunOperations() { return kPortable; }

}  // namespace vek::jit

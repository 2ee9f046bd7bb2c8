// The run operations, in one group for each road: the program runs over the vertices that a batch's primitives name,
// then the primitives are assembled into the output list, culled and counted, and handed to the clipper, which draws
// them. The indices that an operation writes number the processed vertices of its run from 0.
//
// The portable group does all of it in plain loops. The others assemble lines, points and triangles with the code
// road's routines where it built them, and test a batch of points against the clip bits alone. The SSE groups may
// cut a triangle batch into chunks for the worker threads, the two-lane group takes the facing of each triangle from
// its packed-float routine, and only the SSE2 group expands strips and adjacency lists.
#include <x86intrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "jit/chunk_workers.h"
#include "jit/draw/index_lists.h"
#include "jit/jit_context.h"
#include "jit/run.h"
#include "jit/run_expansion.h"
#include "jit/x86/fixed_routines.h"

namespace vek::jit {
namespace {

using Group = JitRunGroup;

constexpr bool UsesRoutines(Group group) { return group != Group::Portable; }

/// The bits that every point of a batch must share for a point operation to drop the batch whole. The code road's
/// groups test only the bits that clip: points beside the frustum but inside the guard band still go to the per-point
/// test.
constexpr uint32_t PointBatchMask(Group group) { return group == Group::Portable ? kClipRejectMask : kClipMask; }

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

uint32_t* ClipCodes(JitState& state) { return reinterpret_cast<uint32_t*>(state.blockVertexFlags[0].data); }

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

/// The range of an indexed request: found from its list when it asks (by the code road's scan where the group has
/// one), else as the caller gave it.
std::optional<ProcessedRange> IndexedRange(const JitState& state, JitRunRequest& request, uint32_t entries,
                                           bool routines) {
  if (request.flags & kRunOpIndexRange) {
    IndexRange range;
    const JitFixedRoutine scan =
        routines ? x86::FixedRoutineAt(state, request.indexSize == 2 ? x86::kIndexRange16Slot : x86::kIndexRange32Slot)
                 : nullptr;
    if (scan && entries) {
      uint32_t lowest = 0, highest = 0;
      x86::IndexRangeParams params{&lowest, &highest, request.inputIndices, entries};
      scan(&params);
      range = {lowest, uint64_t{highest} + 1};
    } else {
      range = FindIndexRange(request.inputIndices,
                             request.indexSize == 2 ? hw::HwIndexType::Index16 : hw::HwIndexType::Index32, entries);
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

/// Batches smaller than this run the whole program once, and assemble in one piece: two routine calls, or a hand-over
/// to other threads, would cost more than they save.
constexpr uint32_t kTwoPassLeastVertices = 32;
constexpr uint32_t kChunkLeastVertices = 32;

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

/// One piece of a list's assembly: its primitives, written from its first primitive's entry of the output list on,
/// with the clip codes that it reads and, in the two-pass mode, marks. Chunks of one batch share nothing that they
/// write.
struct AssemblyChunk {
  JitState* state = nullptr;
  ProcessedRange range;
  uint32_t per = 3;
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t* codes = nullptr;
  bool routines = false;
  bool mark = false;
  /// The two-lane group's facing routine, where the loop takes it for the determinant.
  JitFixedRoutine facing = nullptr;
  // What it gives back.
  uint32_t written = 0;
  uint32_t toClip = 0;
};

/// Whether the polygon of `count` triangles from `first` in the list winds clockwise in the window, by the sign of its
/// whole area: the sum of its triangles' determinants, each divided by its corners' w. A triangle with no area, or a
/// sliver that rounding turns over, then winds as the rest of it does. Nothing where the polygon has no area, or a
/// corner at or behind the eye, where the sum means nothing: its triangles then wind by themselves.
std::optional<bool> PolygonClockwise(const AssemblyChunk& chunk, uint32_t first, uint32_t count) {
  const JitRunRequest& request = chunk.state->request;
  const JitClipper& clipper = request.context->clipper;
  double area = 0;
  for (uint32_t k = first; k < first + count; ++k) {
    std::array<const float*, 3> p{};
    for (uint32_t v = 0; v < 3; ++v)
      p[v] = ProcessedPosition(
          clipper, chunk.range.map(JitReadIndex(request.inputIndices, request.indexSize, size_t{k} * 3 + v)));
    const auto [a, b, c] = p;
    if (!(a[3] > 0 && b[3] > 0 && c[3] > 0)) return std::nullopt;
    const double determinant = double{c[3]} * (double{a[0]} * b[1] - double{a[1]} * b[0]) +
                               double{b[3]} * (double{a[1]} * c[0] - double{a[0]} * c[1]) +
                               double{a[3]} * (double{b[0]} * c[1] - double{b[1]} * c[0]);
    area += determinant / (double{a[3]} * b[3] * c[3]);
  }
  if (area == 0) return std::nullopt;
  return area < 0;
}

size_t EntryBytes(const JitRunRequest& request, const AssemblyChunk& chunk) {
  return size_t{chunk.first} * chunk.per * request.indexSize;
}

/// The block of the code road's line and triangle routines: indices are biased into the processed range and clamped
/// to its last vertex, as the loop below does.
x86::PrimitiveRunParams PrimitiveBlock(const AssemblyChunk& chunk) {
  const JitRunRequest& request = chunk.state->request;
  x86::PrimitiveRunParams block{};
  block.indexBias = 0u - chunk.range.lowest;
  block.indexIn = static_cast<const std::byte*>(request.inputIndices) + EntryBytes(request, chunk);
  block.indexOut = static_cast<std::byte*>(request.outputIndices) + EntryBytes(request, chunk);
  block.clipCodes = chunk.codes;
  block.maxIndex = chunk.range.count - 1;
  block.primCount = chunk.count;
  block.indexSize = request.indexSize;
  return block;
}

/// Line assembly by the code road's routine for the index size and flags, marking the vertices of the written lines
/// when asked. False when there is no such routine.
bool AssembleLinesInCode(AssemblyChunk& chunk) {
  const JitRunRequest& request = chunk.state->request;
  const bool wide = request.indexSize == 4, countClip = request.flags & kRunOpCountClipped,
             reject = request.flags & kRunOpDropOutside;
  const JitFixedRoutine assemble =
      x86::FixedRoutineAt(*chunk.state, x86::kLineSlots + (wide ? 8u : 0u) + (chunk.mark ? 4u : 0u) +
                                            (countClip ? 2u : 0u) + (reject ? 1u : 0u));
  if (!assemble) return false;
  x86::PrimitiveRunParams block = PrimitiveBlock(chunk);
  assemble(&block);
  chunk.written = block.outCount;
  chunk.toClip = countClip ? block.clipCount : 0;
  return true;
}

/// Triangle assembly by the code road's routine, which culls by the processed positions as the loop below does,
/// copies the edge flags when the run has both lists and marks the vertices of the written triangles when asked.
/// False when there is no such routine, or no positions to cull by.
bool AssembleTrianglesInCode(AssemblyChunk& chunk) {
  const JitRunRequest& request = chunk.state->request;
  const JitClipLayout& layout = request.context->clipper.layout;
  const bool wide = request.indexSize == 4, edgeFlags = request.inputEdgeFlags && request.outputEdgeFlags;
  const bool reject = request.flags & kRunOpDropOutside, cull = request.flags & kRunOpCullFacing;
  if (cull && !layout.vertices) return false;
  // The forms that count what needs clipping, by culling, the reject and marking.
  constexpr uint32_t kForms[2][2][2] = {{{10, 6}, {9, 5}}, {{8, 4}, {7, 3}}};
  const uint32_t form = kForms[cull][reject][chunk.mark];
  const JitFixedRoutine assemble = x86::FixedRoutineAt(*chunk.state, x86::TriangleSlot(wide, edgeFlags, form));
  if (!assemble) return false;
  x86::PrimitiveRunParams block = PrimitiveBlock(chunk);
  if (edgeFlags) {
    block.primBytesIn = request.inputEdgeFlags + chunk.first;
    block.primBytesOut = request.outputEdgeFlags + chunk.first;
  }
  block.positions = reinterpret_cast<const float*>(layout.vertices);
  block.positionStride = layout.stride;
  block.cullSign = request.flags & kRunOpKeepPositive ? 1 : 0;
  assemble(&block);
  chunk.written = block.outCount;
  chunk.toClip = request.flags & kRunOpCountClipped ? block.clipCount : 0;
  return true;
}

/// The loop that every group can take: triangles (3) and lines (2), culled, rejected, counted and marked as the
/// request and the chunk ask.
void AssembleInLoop(AssemblyChunk& chunk) {
  const JitRunRequest& request = chunk.state->request;
  const JitClipper& clipper = request.context->clipper;
  const uint32_t flags = request.flags, per = chunk.per;
  const bool write = !(flags & kRunOpNoIndices) && request.outputIndices;
  const bool cull = per == 3 && (flags & kRunOpCullFacing) && clipper.layout.vertices;
  const bool windings = per == 3 && request.outputWindings && clipper.layout.vertices;
  const uint32_t group = per == 3 ? request.polygonTriangles : 0;
  const size_t base = size_t{chunk.first} * per;
  uint32_t* const codes = chunk.codes;
  chunk.written = chunk.toClip = 0;
  // The polygon that the triangles last read belong to, and its winding.
  uint32_t polygonFirst = ~0u;
  std::optional<bool> polygonClockwise;
  for (uint32_t k = chunk.first; k < chunk.first + chunk.count; ++k) {
    std::array<uint32_t, 3> p{};
    uint32_t all = ~0u, either = 0;
    for (uint32_t v = 0; v < per; ++v) {
      p[v] = chunk.range.map(JitReadIndex(request.inputIndices, request.indexSize, size_t{k} * per + v));
      all &= codes[p[v]];
      either |= codes[p[v]];
    }
    if ((flags & kRunOpDropOutside) && (all & kClipRejectMask)) continue;
    bool clockwise = false;
    if (group && (cull || windings)) {
      const uint32_t first = group == ~0u ? 0 : k - k % group;
      if (first != polygonFirst)
        polygonFirst = first, polygonClockwise = PolygonClockwise(chunk, first, std::min(group, request.count - first));
    }
    if (polygonClockwise && group) {
      clockwise = *polygonClockwise;
    } else if (cull || windings) {
      const float *a = ProcessedPosition(clipper, p[0]), *b = ProcessedPosition(clipper, p[1]),
                  *c = ProcessedPosition(clipper, p[2]);
      float d = 0;
      if (chunk.facing) {
        x86::FacingParams block{a, b, c, &d};
        chunk.facing(&block);
      } else {
        d = Determinant(a, b, c);
      }
      clockwise = JitIsNegative(d);
    }
    if (cull && clockwise == bool(flags & kRunOpKeepPositive)) continue;
    if ((flags & kRunOpCountClipped) && (either & kClipMask)) ++chunk.toClip;
    if (chunk.mark)
      for (uint32_t v = 0; v < per; ++v) codes[p[v]] |= kClipUsed;
    const uint32_t at = chunk.written++;
    if (write) {
      for (uint32_t v = 0; v < per; ++v)
        JitWriteIndex(request.outputIndices, request.indexSize, base + size_t{at} * per + v, p[v]);
    }
    if (request.inputEdgeFlags && request.outputEdgeFlags)
      request.outputEdgeFlags[chunk.first + at] = request.inputEdgeFlags[k];
    if (windings)
      request.outputWindings[chunk.first + at] = !polygonClockwise || !group ? kWindsByItself
                                                 : clockwise                 ? kWindsClockwise
                                                                             : kWindsCounterClockwise;
  }
}

/// Assembles one chunk: by the code road's routine where the group has it and the request lets it write, else in
/// the loop.
void AssembleChunk(void* record) {
  AssemblyChunk& chunk = *static_cast<AssemblyChunk*>(record);
  const JitRunRequest& request = chunk.state->request;
  const bool write = !(request.flags & kRunOpNoIndices) && request.outputIndices;
  if (chunk.routines && write) {
    // The code road's routine faces each triangle by itself.
    if (chunk.per == 3 && !request.polygonTriangles && AssembleTrianglesInCode(chunk)) return;
    if (chunk.per == 2 && !request.inputEdgeFlags && AssembleLinesInCode(chunk)) return;
  }
  AssembleInLoop(chunk);
}

/// How many chunks a triangle batch is cut into: one, unless the context has worker settings, the caller lets it, and
/// the batch is big enough; then one for each `chunkPrimitives` primitives, at most one for each bank.
uint32_t ChunkCount(const JitState& state, uint32_t vertices) {
  const JitParallelRun& parallel = state.parallel;
  const JitRunRequest& request = state.request;
  if (!request.program->chunkedAssembly || parallel.chunkPrimitives == 0 || parallel.banks < 2 ||
      vertices < kChunkLeastVertices || (request.flags & kRunOpExternalTriangles))
    return 1;
  const uint32_t chunks = (request.count + parallel.chunkPrimitives - 1) / parallel.chunkPrimitives;
  return std::clamp(chunks, 1u, std::min(parallel.banks, kRunBanks));
}

/// The chunks' lists and edge flags moved together in order, behind each other; their marks go into the run's codes.
void CompactChunks(JitState& state, std::span<AssemblyChunk> chunks) {
  JitRunRequest& request = state.request;
  const bool write = !(request.flags & kRunOpNoIndices) && request.outputIndices;
  uint32_t* const codes = ClipCodes(state);
  uint32_t written = 0, toClip = 0;
  for (const AssemblyChunk& chunk : chunks) {
    const size_t per = chunk.per, size = request.indexSize;
    if (write && written != chunk.first) {
      auto* list = static_cast<std::byte*>(request.outputIndices);
      std::memmove(list + written * per * size, list + chunk.first * per * size, chunk.written * per * size);
    }
    if (request.inputEdgeFlags && request.outputEdgeFlags && written != chunk.first)
      std::memmove(request.outputEdgeFlags + written, request.outputEdgeFlags + chunk.first, chunk.written);
    if (request.outputWindings && written != chunk.first)
      std::memmove(request.outputWindings + written, request.outputWindings + chunk.first, chunk.written);
    if (chunk.mark && chunk.codes != codes)
      for (uint32_t v = 0; v < chunk.range.count; ++v) codes[v] |= chunk.codes[v] & kClipUsed;
    written += chunk.written;
    toClip += chunk.toClip;
  }
  request.primitivesWritten = written;
  request.primitivesToClip = toClip;
}

/// Assembles the batch's primitives in `chunkCount` chunks; the chunks after the first mark into clip codes of their
/// own bank. Cycles per primitive x 1000 go to the caller's samples when it has more than one chunk.
JitResult AssembleInChunks(JitState& state, const ProcessedRange& range, uint32_t per, Group group, bool mark,
                           uint32_t chunkCount) {
  const bool routines = UsesRoutines(group);
  const JitFixedRoutine facing =
      group == Group::TwoLane && per == 3 ? x86::FixedRoutineAt(state, x86::kFacingSlot) : nullptr;
  JitRunRequest& request = state.request;
  const uint64_t start = __rdtsc();
  std::array<AssemblyChunk, kRunBanks> chunks{};
  const uint32_t size = chunkCount > 1 ? state.parallel.chunkPrimitives : request.count;
  for (uint32_t c = 0; c < chunkCount; ++c) {
    AssemblyChunk& chunk = chunks[c];
    chunk = {.state = &state,
             .range = range,
             .per = per,
             .first = c * size,
             .routines = routines,
             .mark = mark,
             .facing = facing};
    chunk.count = c + 1 == chunkCount ? request.count - chunk.first : size;
    chunk.codes = ClipCodes(state);
    if (c == 0 || !mark) continue;
    JitBuffer& bank = state.blockVertexFlags[c];
    if (!bank.callbacks && JitBufferInit(bank, true, *state.callbacks) != JitResult::Ok) return JitResult::OutOfMemory;
    if (JitBufferReserve(bank, size_t{4} * range.count) != JitResult::Ok) return JitResult::OutOfMemory;
    chunk.codes = reinterpret_cast<uint32_t*>(bank.data);
    std::memcpy(chunk.codes, ClipCodes(state), size_t{4} * range.count);
  }
  JitDispatchChunks(state.parallel.workers, AssembleChunk, chunkCount, sizeof(AssemblyChunk),
                    reinterpret_cast<std::byte*>(chunks.data()));
  CompactChunks(state, {chunks.data(), chunkCount});
  if (chunkCount > 1 && request.count) {
    const uint64_t cycles = __rdtsc() - start;
    request.program->samples.current = static_cast<uint32_t>(std::min<uint64_t>(cycles * 1000 / request.count, ~0u));
  }
  return JitResult::Ok;
}

/// Triangle (3) and line (2) assembly, the program run before it and the clipper after it.
template <Group G>
JitResult AssembleList(JitState& state, uint32_t per, bool chunked) {
  constexpr bool kRoutines = UsesRoutines(G);
  JitRunRequest& request = state.request;
  request.primitivesWritten = request.primitivesToClip = 0;
  if (request.count == 0) return JitResult::Ok;
  if (!request.inputIndices || !ValidIndexSize(request.indexSize)) return JitResult::Unsupported;
  const std::optional<ProcessedRange> range = IndexedRange(state, request, request.count * per, kRoutines);
  if (!range) return JitResult::Unsupported;
  const bool twoPass = TwoPassRun(state, range->count);
  if (const JitResult result = RunProgram(state, RunStart(request), range->count, twoPass); result != JitResult::Ok)
    return result;
  // Every vertex lies beyond one plane: nothing of the batch can show.
  if (state.clipAnd & kClipRejectMask) return JitResult::Ok;
  JitClipper& clipper = request.context->clipper;
  const uint32_t flags = request.flags;
  if (per == 3 && (flags & kRunOpExternalTriangles)) {
    const JitOutputCallbacks& out = state.output;
    if (!out.triangles) return JitResult::Unsupported;
    uint32_t written = 0;
    out.triangles(out.owner, clipper.layout.vertices, ClipCodes(state), request.outputIndices, request.inputIndices,
                  &written, 3 * request.count, request.lowestIndex);
    request.primitivesWritten = written / 3;
    return JitResult::Ok;
  }
  const uint32_t chunks = chunked ? ChunkCount(state, range->count) : 1;
  if (const JitResult result = AssembleInChunks(state, *range, per, G, twoPass, chunks); result != JitResult::Ok)
    return result;
  if ((flags & kRunOpNoIndices) || !request.outputIndices) return JitResult::Ok;
  // The second pass runs before the clipper, which reads every output of the vertices it cuts.
  if (twoPass)
    if (const JitResult result = RunMarkedVertices(state); result != JitResult::Ok) return result;
  return JitClipPrimitives(clipper, state);
}

template <Group G>
JitResult Triangles(JitState& state) {
  return AssembleList<G>(state, 3, false);
}

/// The code road's SSE groups may cut a triangle batch into chunks for the worker threads.
template <Group G>
JitResult ChunkedTriangles(JitState& state) {
  return AssembleList<G>(state, 3, true);
}

template <Group G>
JitResult Lines(JitState& state) {
  // Lines have no facing to cull by.
  const uint32_t flags = state.request.flags;
  state.request.flags &= ~uint32_t{kRunOpCullFacing};
  const JitResult result = AssembleList<G>(state, 2, false);
  state.request.flags = flags;
  return result;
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
  block.clipCodes = ClipCodes(state);
  block.indexBias = bias;
  block.primCount = request.count;
  block.maxIndex = maxIndex;
  gather(&block);
  request.primitivesWritten = block.outCount;
  return true;
}

/// Every vertex from the first is a point; those inside all planes are kept.
template <Group G>
JitResult Points(JitState& state) {
  JitRunRequest& request = state.request;
  request.primitivesWritten = request.primitivesToClip = 0;
  if (request.count == 0) return JitResult::Ok;
  if (!ValidIndexSize(request.indexSize)) return JitResult::Unsupported;
  if (const JitResult result = RunProgram(state, request.firstVertex, request.count); result != JitResult::Ok)
    return result;
  const bool drop = request.flags & kRunOpDropOutside;
  if (drop && (state.clipAnd & PointBatchMask(G))) return JitResult::Ok;
  const uint32_t* codes = ClipCodes(state);
  const bool write = !(request.flags & kRunOpNoIndices) && request.outputIndices;
  if (!(UsesRoutines(G) && write && GatherPointsInCode(state, 0, request.count - 1, true))) {
    for (uint32_t p = 0; p < request.count; ++p) {
      if (drop && (codes[p] & kClipMask)) continue;
      if (write) JitWriteIndex(request.outputIndices, request.indexSize, request.primitivesWritten, p);
      ++request.primitivesWritten;
    }
  }
  if (write) JitDrawIndexedRun(request.context->clipper, state);
  return JitResult::Ok;
}

/// The points that an index list names; those inside all planes are kept.
template <Group G>
JitResult IndexedPoints(JitState& state) {
  constexpr bool kRoutines = UsesRoutines(G);
  JitRunRequest& request = state.request;
  request.primitivesWritten = request.primitivesToClip = 0;
  if (request.count == 0) return JitResult::Ok;
  if (!request.inputIndices || !ValidIndexSize(request.indexSize)) return JitResult::Unsupported;
  const std::optional<ProcessedRange> range = IndexedRange(state, request, request.count, kRoutines);
  if (!range) return JitResult::Unsupported;
  if (const JitResult result = RunProgram(state, RunStart(request), range->count); result != JitResult::Ok)
    return result;
  const bool drop = request.flags & kRunOpDropOutside;
  if (drop && (state.clipAnd & PointBatchMask(G))) return JitResult::Ok;
  const uint32_t* codes = ClipCodes(state);
  const bool write = !(request.flags & kRunOpNoIndices) && request.outputIndices;
  if (!(kRoutines && write && GatherPointsInCode(state, 0u - range->lowest, range->count - 1, false))) {
    for (uint32_t k = 0; k < request.count; ++k) {
      const uint32_t p = range->map(JitReadIndex(request.inputIndices, request.indexSize, k));
      if (drop && (codes[p] & kClipMask)) continue;
      if (write) JitWriteIndex(request.outputIndices, request.indexSize, request.primitivesWritten, p);
      ++request.primitivesWritten;
    }
  }
  const JitOutputCallbacks& out = state.output;
  if (write && request.primitivesWritten && out.drawRun) out.drawRun(out.owner, 3, 0, request.primitivesWritten);
  return JitResult::Ok;
}

/// Strips and adjacency lists come only with the SSE2 group.
JitResult NotInGroup(JitState&) { return JitResult::Unsupported; }

template <Group G>
constexpr JitRunOperationGroup BasicGroup(JitRunOperation triangles) {
  JitRunOperationGroup group{};
  group.fill(NotInGroup);
  group[0] = triangles;
  group[1] = Lines<G>;
  group[2] = Points<G>;
  group[3] = IndexedPoints<G>;
  return group;
}

constexpr JitRunOperationGroup Sse2Group() {
  JitRunOperationGroup group = BasicGroup<Group::Sse2>(ChunkedTriangles<Group::Sse2>);
  for (uint32_t operation = kFirstExpandedOperation; operation < kRunOperations; ++operation)
    group[operation] = ExpandAndRun;
  return group;
}

}  // namespace

constinit const std::array<JitRunOperationGroup, kRunOperationGroups> JitRunOpTable = {
    BasicGroup<Group::Portable>(Triangles<Group::Portable>),
    BasicGroup<Group::Sse>(ChunkedTriangles<Group::Sse>),
    Sse2Group(),
    BasicGroup<Group::TwoLane>(Triangles<Group::TwoLane>),
};

JitRunGroup SelectRunGroup(bool interpreterRoad, uint32_t isa) {
  if (interpreterRoad) return Group::Portable;
  if (isa & x86::kIsaSse2) return Group::Sse2;
  if (isa & x86::kIsaSse) return Group::Sse;
  if (isa & x86::kIsaTwoLane) return Group::TwoLane;
  return Group::Portable;
}

const JitRunOperationGroup& RunOperations(JitRunGroup group) { return JitRunOpTable[static_cast<uint32_t>(group)]; }

}  // namespace vek::jit

// The run-time state of a program compiled for the processor: its register-file layout, its work memory, the streams
// bound to it and the request of the current run. Generated code and the interpreter work on the same state.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "jit/code_heap.h"
#include "jit/fetch_format.h"
#include "jit/jit_memory.h"
#include "jit/primitive_clipper.h"
#include "jit/run_record.h"

namespace vek::jit {

class JitChunkWorkers;
struct IlInterpreter;
struct JitCallbacks;
struct JitContext;
struct JitStageProgram;
struct JitState;

/// The register-file sizes and other limits that a descriptor gives, in this order.
struct JitLimits {
  uint32_t inputSlotCount = 32;
  uint32_t poolWord1 = 32;
  uint32_t vertexRegCount = 32;
  uint32_t tempRegCount = 4096;
  uint32_t addrRegCount = 1;
  uint32_t floatConstCount = 256;
  uint32_t outputRegCount = 32;
  uint32_t outputSlotCount = 32;
  uint32_t intConstCount = 16;
  uint32_t boolConstCount = 16;
  uint32_t indexRegCount = 4;  ///< Loop counters: how deep loops may nest.
  uint32_t unused = 15;
  uint32_t constBankCount = 2;  ///< 0 lays the image out with constant buffers in place of banks.
};

/// One input or output stream.
struct JitStreamSlot {
  bool enabled = false;
  bool constant = false;  ///< One value for every vertex.
  const std::byte* base = nullptr;
  uint32_t stride = 0;
  uint32_t offset = 0;
  std::array<uint32_t, 6> format{};  ///< For generated code.
};

/// What one slot of a program set runs: the fetch of its inputs and its program.
struct JitSlotProgram {
  /// Bytes that the program reads from one vertex of each input stream.
  std::array<uint32_t, kStreamSlots> minInputBytes{};
  std::span<const AttribFetch> fetches;
  int64_t auxiliaryOffset = -1;
  /// Of the routine that fetches a group's inputs; -1 when the interpreter fetches them.
  int64_t fetchCode = -1;
  const JitStageProgram* program = nullptr;
};

/// The run times that `JitRun` keeps of a caller's program, when its settings ask for them.
struct JitRunSamples {
  /// Also turns on the two-pass mode of list batches, where the program is split.
  bool enabled = false;
  uint32_t current = 0;  ///< Set by the run operation: cycles per primitive x 1000.
  std::array<uint32_t, 8> ring{};
  uint32_t position = 0;
  uint32_t count = 0;
  uint32_t average = 0;
};

/// The programs of a draw, by slot, with the output slot that the base program selects.
struct JitProgramSet {
  std::array<JitSlotProgram, 4> slots;
  uint32_t outputSlot = 0;
  const JitStageProgram* program = nullptr;  ///< What chained runs and the interpreter's base record run.
  JitRunSamples samples;
  /// The caller lets triangle batches be assembled in chunks on the context's worker threads.
  bool chunkedAssembly = false;
};

/// A second program that runs on what a list's run processed: the run operation that expands the list runs the
/// request's program over the vertices that the list names, then this one once per entry of the expanded list, with
/// each lane's inputs gathered from the processed vertex that its entry names (input i is the vertex's i-th 16 bytes),
/// and draws what this one wrote. Its program must be of IL stage mode 2.
struct JitAdjacencySource {
  uint32_t basicOperation = 0;  ///< The basic kind of its primitives, 0 triangles or 1 lines; a list of another fails.
  JitProgramSet* program = nullptr;
};

/// A run as the draw path asks for it; the run operations read it from the state's copy.
struct JitRunRequest {
  JitContext* context = nullptr;
  uint32_t flags = 0;      ///< Below 512.
  uint32_t operation = 0;  ///< 0-12.
  JitProgramSet* program = nullptr;
  const JitAdjacencySource* adjacencySource = nullptr;
  uint32_t count = 0;  ///< Primitives or vertices.
  uint32_t stripCount = 0;
  uint32_t listLength = 0;
  uint32_t indexSize = 2;
  /// The operations write indices that number the run's processed vertices from 0: vertex `firstVertex + vertexOffset`
  /// of the streams, with `vertexOffset` set from the list's lowest index when the flags ask for the range.
  const void* inputIndices = nullptr;
  void* outputIndices = nullptr;
  const uint8_t* inputEdgeFlags = nullptr;
  uint8_t* outputEdgeFlags = nullptr;
  /// Every edge that the flags hide is a diagonal of a quad or polygon; else bits 3 to 5 of a byte mark those.
  bool hiddenEdgesAreDiagonals = false;
  /// The list's triangles come in polygons of this many, one after another, each of which faces as a whole: 2 for
  /// quads and quad strips, ~0u where the whole list is one polygon; 0 where each triangle faces by itself.
  uint32_t polygonTriangles = 0;
  /// With `polygonTriangles`: a `JitPolygonWinding` for each triangle written.
  uint8_t* outputWindings = nullptr;
  int32_t vertexOffset = 0;
  uint32_t lowestIndex = 0;
  uint32_t highestIndex = 0;
  uint32_t firstVertex = 0;
  uint32_t lastVertex = 0;
  uint32_t instanceNumber = 0;
  /// Results, with the range and offset above.
  uint32_t primitivesWritten = 0;
  uint32_t primitivesToClip = 0;
};

/// How the polygon of a triangle winds in the window. Where its whole area says nothing, the triangle's own winding
/// stands, which only its corners after clipping give.
enum JitPolygonWinding : uint8_t { kWindsCounterClockwise, kWindsClockwise, kWindsByItself };

/// `JitRunRequest::flags` as the run operations read them.
enum JitRunOperationFlag : uint32_t {
  kRunOpCullFacing = 0x1,
  /// With culling: keep the triangles whose determinant is zero or positive, in place of the negative ones.
  kRunOpKeepPositive = 0x2,
  /// Drop primitives whose vertices all lie beyond one plane.
  kRunOpDropOutside = 0x4,
  kRunOpCountClipped = 0x8,
  /// The clipper gives every new vertex the provoking vertex's colours.
  kRunOpFlatColors = 0x10,
  kRunOpIndexRange = 0x40,
  /// Only the counts are wanted: nothing is written or drawn.
  kRunOpNoIndices = 0x80,
  kRunOpExternalTriangles = 0x100,
};

inline constexpr unsigned kRunOperations = 13;
using JitRunOperation = JitResult (*)(JitState& state);
using JitRunOperationGroup = std::array<JitRunOperation, kRunOperations>;

/// The groups of `JitRunOpTable`, one for each road. The portable group assembles in plain loops; the others use the
/// code road's routines, and only the SSE2 group expands strips and adjacency lists.
enum class JitRunGroup : uint32_t { Portable = 0, Sse = 1, Sse2 = 2, TwoLane = 3 };
inline constexpr unsigned kRunOperationGroups = 4;
/// Each group's operations by primitive type.
extern const std::array<JitRunOperationGroup, kRunOperationGroups> JitRunOpTable;
/// The group of a context: the interpreter road's is the portable one, the code road's that of its emitter's
/// instruction set (`x86::IsaBit`).
JitRunGroup SelectRunGroup(bool interpreterRoad, uint32_t isa);
const JitRunOperationGroup& RunOperations(JitRunGroup group);

/// A run's chunks at most: one for each register-file bank.
inline constexpr uint32_t kRunBanks = 4;

/// How a context may split a triangle batch's assembly over worker threads.
struct JitParallelRun {
  JitChunkWorkers* workers = nullptr;  ///< Null: every chunk on the calling thread.
  /// The primitives of each chunk but the last, which takes the rest; 0 assembles every batch in one piece.
  uint32_t chunkPrimitives = 0;
  uint32_t banks = 1;  ///< Chunks at most, up to `kRunBanks`.
};

/// `runFlags` of a vertex run.
enum JitVertexRunFlag : uint32_t {
  kRunPackedOutput = 0x1,
  kRunTailOnSlotZero = 0x2,
  kRunNoTail = 0x4,
  kRunScratchAdvances = 0x8,
  kRunGatherBounds = 0x20,
  kRunOutputToBuffer = 0x40,
};

/// `requestFlags` of a vertex run.
enum JitRequestFlag : uint32_t {
  kRequestInputsStay = 0x400,
  kRequestOutputsStay = 0x800,
  kRequestScratchIsOutput0 = 0x8000,
};

/// What the viewport upload carries.
struct JitViewportRequest {
  JitContext* context = nullptr;
  /// How far the guard band reaches, in viewport halves: x maximum, x minimum, y minimum, y maximum side.
  std::array<float, 4> scales{1, 1, 1, 1};
  std::array<float, 6> values{1, 1, 1, 0, 0, 0};
  std::array<std::array<float, 4>, kMaxUserPlanes> planes{};
  uint32_t planeCount = 0;
  std::array<uint32_t, 3> generatorWords{};
  uint32_t generatorWord = 0;
  JitAcquireImage acquireImage = nullptr;
  JitReleaseImage releaseImage = nullptr;
  uint32_t operationWord = 0;
  JitOutputCallbacks output;
};

struct JitState {
  JitLimits limits;
  bool componentOffsetsOff = false;
  bool interpreterMode = false;
  uint32_t constBank = 0;
  /// The bank that the current slot's constants use.
  uint32_t currentSlot = 0;
  std::array<int32_t, 47> regTypeBase{};
  uint32_t regStride = 64;
  uint32_t componentShift = 4;
  uint32_t laneCount = 4;
  /// The vertices that one iteration of generated code runs: a run's groups of `laneCount` are two iterations of
  /// two-lane code.
  uint32_t codeLanes = 4;

  bool codeFailed = false;
  uint32_t workBlockCount = 1;
  JitBuffer workMemory;
  std::array<std::byte*, 4> registerImage{};
  uint32_t imageSize = 0;
  std::array<JitRunRecord*, 4> runRecord{};
  std::array<uint32_t, 2> constBuffers{};  ///< The constant-buffer counts of the current layout.

  uint32_t splitVertices = 256;
  uint32_t splitVerticesAlt = 32768;
  bool splitEnabled = false;

  std::array<JitStreamSlot, kStreamSlots> inputSlots{};
  std::array<JitStreamSlot, kStreamSlots> outputSlots{};
  std::array<uint8_t, kStreamSlots> activeInputs{};
  std::array<uint8_t, kStreamSlots> activeOutputs{};
  uint32_t activeInputCount = 0;
  uint32_t activeOutputCount = 0;

  /// One clip code a vertex; the other banks keep the marks of the chunks that assemble beside the first.
  std::array<JitBuffer, kRunBanks> blockVertexFlags{};
  JitBuffer vertexScratch;
  JitBuffer tailBuffer;
  JitBuffer extraBuffer;
  JitBuffer outputBuffer;
  /// Where each fixed routine lies in `codeHeap`, or `kNoRoutine`.
  std::array<JitCodePlace, 81> fixedRoutines{};
  /// Generated code: the fixed routines for the state's life, the stage, fetch and gather routines for as long as
  /// their programs live.
  JitCodeHeap codeHeap;

  // The run, as the run operation sets it up.
  uint32_t runFlags = 0;
  uint32_t requestFlags = 0;
  uint32_t programSlot = 0;
  uint32_t vertexCount = 0;
  uint32_t inputStrideSum = 0;
  uint32_t outputSelect = 0;
  const JitRunOperationGroup* operationTable = nullptr;
  JitParallelRun parallel;
  JitRunRequest request;
  bool requestFlag10 = false;

  // What the last run gives back.
  uint32_t clipAnd = ~0u;
  uint32_t clipOr = 0;
  uint32_t outputElementSize = 0;
  std::array<float, 6> bounds{};

  // The viewport as last uploaded.
  uint32_t planeCount = 0;
  std::array<std::array<float, 4>, kMaxUserPlanes> planes{};
  std::array<float, 12> viewportBlock{};
  std::array<uint32_t, 3> generatorWords{};
  uint32_t generatorWord = 0;
  uint32_t operationWord = 0;

  JitOutputCallbacks output;

  const JitCallbacks* callbacks = nullptr;
  IlInterpreter* interpreter = nullptr;  ///< Null for generated code.
  uint32_t stateFlags = 0;
  uint32_t outputFlags = 0;  ///< Bit 1: outputs go straight to their streams, not through staging.
  std::array<std::byte, 256> defaultInput{};
};

/// The descriptor's `flags` bits that reach the state in interpreter mode.
inline constexpr uint32_t kInterpreterStateFlags = 0xFFFF0010;
/// Denormal values are flushed to zero.
inline constexpr uint32_t kFlagDenormalsAsZero = 0x10;

JitResult InitJitState(JitState& state, const JitLimits& limits, IlInterpreter* interpreter,
                       const JitCallbacks& callbacks, uint32_t flags);
void FreeJitState(JitState& state);
/// Lays the work memory out again for the given constant-buffer counts, keeping their contents.
JitResult ResizeWorkMemory(JitState& state, uint32_t countA, uint32_t countB);

/// Runs the current request's program over `vertexCount` vertices and gathers their clip codes.
JitResult RunVertexBatch(JitState& state);
/// The slots of a split program's stages: what the position needs, with the clip codes, and the rest, which runs on
/// the indexed road.
inline constexpr uint32_t kPositionStage = 1;
inline constexpr uint32_t kIndexedStage = 2;
/// The second pass of the two-pass mode: the indexed stage runs over the vertices of the first pass, whose clip
/// codes must still be in place, for the groups that hold a vertex marked used. It writes every output but the
/// position in place; outputs through staging are refused.
JitResult RunMarkedVertices(JitState& state);

// Uploads between runs; each answers 2 when the request does not fit the program.
JitResult UploadFloatConstants(JitState& state, uint32_t bank, uint32_t first,
                               std::span<const std::array<float, 4>> values);
JitResult UploadIntConstants(JitState& state, uint32_t first, std::span<const std::array<int32_t, 4>> values);
JitResult SetStreamSlot(JitState& state, uint32_t kind, uint32_t slot, const JitStreamSlot& record);
void SetViewport(JitState& state, const JitViewportRequest& request);

}  // namespace vek::jit

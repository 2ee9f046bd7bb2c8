// The fixed routines that the software path calls after a vertex program has run, built once per compile into
// the state's code heap: primitive assemblers, clip helpers, the index-range scan and the state save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "jit/code_heap.h"
#include "jit/primitive_clipper.h"
#include "jit/x86/x86_emitter.h"

namespace vek::jit {
struct JitState;
}

namespace vek::jit::x86 {

inline constexpr JitCodePlace kNoRoutine = kNoCode;

/// Slots of `JitState::fixedRoutines`.
enum FixedSlot : uint32_t {
  kTriangleSlots = 0,  ///< 11 forms in each of four groups
  kLineSlots = 44,     ///< 16: wide, mark, count clip, reject
  kPointSlots = 60,    ///< 8: sequential, wide, test
  kStateSaveSlot = 68,
  kIndexRange16Slot = 69,
  kIndexRange32Slot = 70,
  /// Six: z + w, z - w, then g0 w + x, g1 w - x, g2 w + y, g3 w - y.
  kPlaneSlots = 71,
  kColorLerpSlot = 77,
  kVec4LerpSlot = 78,
  kClipCodeSlot = 79,
  /// The two-lane set's facing of one triangle.
  kFacingSlot = 80,
  kFixedSlotCount = 81,
};

/// Registers that a routine uses; only EBX, EBP, ESI and EDI are saved, the rest decide the stack realignment.
enum RoutineRegister : uint32_t {
  kUsesEax = 1u << 0,
  kUsesEbx = 1u << 1,
  kUsesEcx = 1u << 2,
  kUsesEdx = 1u << 3,
  kUsesEsi = 1u << 4,
  kUsesEdi = 1u << 5,
  kUsesEbp = 1u << 6,
  kUsesXmmFirst = 1u << 15,
  kUsesXmm = 0x7FFF8000,
  kRealignStack = 1u << 31,
};
constexpr uint32_t UsesXmm(unsigned n) { return kUsesXmmFirst << n; }

/// One build of the fixed routines: the record list and scratch code that every routine reuses, and the frame of
/// the routine being built.
struct RoutineBuild {
  JitEmitter* emitter = nullptr;
  JitBuffer records;
  JitBuffer code;
  uint32_t regMask = 0;
  /// Bytes on the stack between the frame base and the local area.
  uint32_t pushedBytes = 0;
  uint32_t frameSize = 0;

  uint32_t slotBytes() const { return emitter->is64Bit() ? 8 : 4; }
};

/// Clip-code bits: a primitive is rejected when its vertices' words share one of `kRejectBits`, and needs
/// clipping when one of them has one of `kClipBits`. Bit 0 marks a vertex that a written primitive uses.
inline constexpr uint32_t kRejectBits = 0x1F87E;
inline constexpr uint32_t kClipBits = 0x1FFE0;
inline constexpr uint32_t kUsedMark = 0x1;

/// The block of the triangle-list and line-list routines. The routines work on a copy in their frame; of the
/// caller's block only the counts change.
struct PrimitiveRunParams {
  uint32_t primFlags;
  uint32_t indexBias;
  const void* indexIn;
  void* indexOut;
  const uint8_t* primBytesIn;
  uint8_t* primBytesOut;
  uint32_t* clipCodes;
  /// Each vertex's x, y, z and w, `positionStride` bytes apart.
  const float* positions;
  /// The largest biased index that names a vertex: larger ones are clamped to it.
  uint32_t maxIndex;
  /// With culling, 1 keeps the triangles whose determinant is zero or positive, 0 those whose determinant is
  /// negative and not zero.
  uint32_t cullSign;
  uint32_t positionStride;
  uint32_t primCount;
  uint32_t indexSize;
  void* state;
  uint32_t markUsed;
  /// Added to: the routines count on from what they find.
  uint32_t clipCount;
  uint32_t outCount;
  void* routine;
};

/// The block of the point-list routines, used in place.
struct PointRunParams {
  const void* indexIn;
  void* indexOut;
  uint32_t* clipCodes;
  uint32_t indexBias;
  /// Counted down to 0.
  uint32_t primCount;
  uint32_t outCount;
  uint32_t maxIndex;
};

/// The block of the facing routine: d = w2 (x0 y1 - y0 x1) + w1 (y0 x2 - x0 y2) + w0 (x1 y2 - y1 x2) of three
/// positions (x, y, z, w), summed in that order.
struct FacingParams {
  const float* a;
  const float* b;
  const float* c;
  float* d;
};

/// The parameter block of the index-range scan.
struct IndexRangeParams {
  uint32_t* minimum;
  uint32_t* maximum;
  const void* indices;
  uint32_t count;
};

/// The parameter block of the state save: a 512-byte area, 16-byte aligned.
struct StateSaveParams {
  std::byte* area;
};

/// The parameter block of a plane routine: t = dA / (dA - dB), where the edge from A to B meets the plane.
struct PlaneParams {
  const float* a;
  const float* b;
  /// g0..g3, 16-byte aligned; the depth planes do not read them.
  const float* factors;
  float* t;
};

/// Each byte of A and B lerped by t as a fraction of 255, clamped to 0..255 and truncated.
struct ColorLerpParams {
  uint32_t a;
  uint32_t b;
  float t;
  uint32_t* result;
};

struct Vec4LerpParams {
  float* result;
  const float* a;
  const float* b;
  float t;
};

/// The guard factors that scale x, x, y, y, and the signs that turn them into -x, x, -y, y before each is compared
/// with w.
using ClipCodeConstants = JitClipConstants;

/// ORs into the code: bits 1-4 for x < -w, x > w, y < -w, y > w; bit 6 for z > w; bits 7-10 for g0 x, g1 x, g2 y, g3 y
/// above w. Every compare is strict and false for a NaN.
struct ClipCodeParams {
  uint32_t* code;
  const float* position;
  const ClipCodeConstants* constants;
};

/// The routine in `slot` of the code road's fixed routines; null on the interpreter road or when it was not built.
JitFixedRoutine FixedRoutineAt(const JitState& state, uint32_t slot);

/// Builds every routine that the processor can run. 0, 1 when a primitive routine could not be built on a
/// processor with SSE, 3 when the build's buffers or room in the code heap cannot be had.
JitResult BuildFixedRoutines(JitState& state, JitEmitter& e);

/// Copies a routine into the state's code heap; the answer is its place, or -1 (and `codeFailed`) when the heap
/// cannot take it. Its room is the caller's to give back with `ReleaseCode`.
JitCodePlace AppendCode(JitState& state, std::span<const std::byte> bytes);
void ReleaseCode(JitState& state, JitCodePlace place);

JitResult BeginFixedRoutine(RoutineBuild& build, uint32_t localBytes);
/// The answer is the routine's place, or `kNoRoutine`.
JitCodePlace EndFixedRoutine(RoutineBuild& build, JitState& state);

/// A line or triangle routine works on a copy of its block at [ESP], with the caller's block address behind it.
inline constexpr int32_t kPrimitiveCaller = (sizeof(PrimitiveRunParams) + 7) & ~7;
/// The start of such a routine, block in ECX: its address saved, and the block copied.
void CopyPrimitiveBlock(JitEmitter& e);
/// The end: the copy's output and clip counts go back to the caller's block.
JitCodePlace EndPrimitiveRoutine(RoutineBuild& build, JitState& state);
/// The local area that keeps the stack 16-byte aligned below the pushed bytes and holds `localBytes`.
constexpr uint32_t LocalAreaSize(uint32_t pushedBytes, uint32_t localBytes) {
  return localBytes + 15 - ((pushedBytes + localBytes - 1) & 15);
}

/// The options of one triangle-list routine form: cull, reject, no-clip form, mark used vertices.
struct TriangleForm {
  bool cull, reject, noClip, mark;
};
inline constexpr TriangleForm kTriangleForms[11] = {
    {true, true, true, false},   {true, false, true, false},  {false, true, true, false},   {true, true, false, true},
    {true, false, false, true},  {false, true, false, true},  {false, false, false, true},  {true, true, false, false},
    {true, false, false, false}, {false, true, false, false}, {false, false, false, false},
};
/// Groups of 11 forms: 16-bit, 32-bit, then both again with the per-primitive byte copy.
constexpr uint32_t TriangleSlot(bool wide, bool byteCopy, uint32_t form) {
  return kTriangleSlots + 11 * (2 * byteCopy + wide) + form;
}

/// Writes the triangles of an index list that survive the trivial reject and the cull, counting those that
/// need clipping.
JitCodePlace GenTriangleListRoutine(JitState& state, RoutineBuild& build, bool wide, TriangleForm form, bool byteCopy);
/// Wide: 32-bit indices. Mark: set the used mark of a written line's vertices. Count clip: count written lines
/// that need clipping. Reject: skip lines that lie beyond one plane.
JitCodePlace GenLineListRoutine(JitState& state, RoutineBuild& build, bool wide, bool mark, bool countClip,
                                bool reject);
/// Sequential: vertex numbers 0, 1, ... in place of an index list. Test: skip points that need clipping.
JitCodePlace GenPointListRoutine(JitState& state, RoutineBuild& build, bool sequential, bool wide, bool test);
JitCodePlace GenDepthPlaneRoutine(JitState& state, RoutineBuild& build, uint32_t plane);
/// Axis 1 is x, 2 is y; side 0 adds the coordinate to g w, side 1 subtracts it.
JitCodePlace GenGuardPlaneRoutine(JitState& state, RoutineBuild& build, uint32_t axis, uint32_t side);
JitCodePlace GenColorLerpRoutine(JitState& state, RoutineBuild& build);
JitCodePlace GenVec4LerpRoutine(JitState& state, RoutineBuild& build);
JitCodePlace GenClipCodeRoutine(JitState& state, RoutineBuild& build);
JitCodePlace GenIndexRangeRoutine(JitState& state, RoutineBuild& build, uint32_t indexSize);
/// Only for the two-lane set, in packed-float instructions.
JitCodePlace GenFacingRoutine(JitState& state, RoutineBuild& build);
JitCodePlace GenStateSaveRoutine(JitState& state, RoutineBuild& build);

}  // namespace vek::jit::x86

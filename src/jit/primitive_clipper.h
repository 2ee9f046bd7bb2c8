// The processor's clipper. Primitives whose vertices all lie inside the near and far planes, the guard band and the
// user planes go on in runs of the assembled index list; the others are clipped plane by plane as polygons, and what
// is left of each goes on as a list of new vertices with the edge flags of its sides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "jit/jit_memory.h"
#include "jit/run_record.h"

namespace vek::jit {

struct JitState;

/// Where the run operations and the clipper hand their primitives.
struct JitOutputCallbacks {
  void* owner = nullptr;
  /// `count` primitives of `type` (0 triangles, 1 lines, 2 the first `count` processed vertices as points, 3 points
  /// from the index list) from byte `byteOffset` of the request's output index list.
  void (*drawRun)(void* owner, uint32_t type, uint32_t byteOffset, uint32_t count) = nullptr;
  /// What is left of primitive `primitive` of the output index list once clipped, of `type` (0 a polygon, 1 a line):
  /// `count` vertices of `stride` bytes; bit i of `edgeMask` shows the side from vertex i to the next, and bit i of
  /// `cornerMask` shows vertex i as a point.
  void (*drawPolygon)(void* owner, const std::byte* vertices, uint32_t type, uint32_t count, uint32_t stride,
                      uint32_t edgeMask, uint32_t cornerMask, uint32_t primitive) = nullptr;
  /// Takes a whole triangle list in place of the assembly, when the run asks for it; sets the indices it wrote.
  void (*triangles)(void* owner, const std::byte* vertices, const uint32_t* clipCodes, void* outputIndices,
                    const void* inputIndices, uint32_t* writtenIndices, uint32_t indexCount,
                    uint32_t lowestIndex) = nullptr;
};

/// Polygon-node flags above the clip bits.
inline constexpr uint32_t kClipNodeOwnsSlot = 0x20000000;
inline constexpr uint32_t kClipEdgeVisible = 0x40000000;
/// The edge that starts at this vertex lies inside a quad or polygon, between two of the triangles it was cut into.
inline constexpr uint32_t kClipEdgeInside = 0x10000000;
/// A vertex that clipping made on such an edge: no corner of the quad or polygon, so never a point.
inline constexpr uint32_t kClipCornerHidden = 0x08000000;
/// Bits that reject a primitive whose vertices all share one: the frustum sides, far, guard band and user planes.
inline constexpr uint32_t kClipRejectMask = 0x1F87E;

inline constexpr uint32_t kClipNodes = 32;
inline constexpr uint32_t kClipSlots = 31;
inline constexpr uint32_t kFramePlanes = 6;
inline constexpr uint32_t kClipPlanes = kFramePlanes + kMaxUserPlanes;

/// One vertex of the polygon being clipped: its own copy of the processed vertex.
struct JitClipNode {
  uint32_t code = 0;
  uint32_t slot = 0;
  std::byte* vertex = nullptr;
  JitClipNode* previous = nullptr;
  JitClipNode* next = nullptr;
};

/// Where a processed vertex keeps what the clipper treats apart: its packed colours lerp by the byte, every other
/// word as a float.
struct JitClipLayout {
  const std::byte* vertices = nullptr;  ///< Processed vertex 0 of the run.
  uint32_t stride = 0;
  /// Front primary, front secondary, back primary, back secondary; 0 for none.
  std::array<uint32_t, 4> colorOffsets{};
};

using JitPlaneParameter = float (*)(const float* inside, const float* outside, const float* factors);

/// A fixed routine of the code road: the address of its parameter block is its only argument.
using JitFixedRoutine = void(__attribute__((ms_abi)) *)(void* block);

/// The viewport's clip constants as the code road's routines read them: the guard factors g0..g3 (g x above w is
/// beyond the band), the factors k0..k3 of the band's planes, and the signs that make -x, x, -y, y of x, x, y, y.
struct alignas(16) JitClipConstants {
  std::array<float, 4> guard{};
  std::array<float, 4> planeFactors{};
  std::array<uint32_t, 4> signs{};
};

/// The code road's routines for the clipper's innermost steps, which give the bits that its own functions give; null
/// where the clipper computes a step itself.
struct JitClipRoutines {
  std::array<JitFixedRoutine, kFramePlanes> planes{};
  JitFixedRoutine lerp = nullptr;
  JitFixedRoutine colorLerp = nullptr;
  JitFixedRoutine clipCode = nullptr;
};

struct JitClipper {
  JitClipNode* freeList = nullptr;
  JitClipNode* head = nullptr;
  JitClipNode* tail = nullptr;
  uint32_t nodeCount = 0;
  uint32_t slotMask = 0;
  uint32_t unionCode = 0;
  /// The parameter along an edge from its inside vertex to its outside one, by plane.
  std::array<JitPlaneParameter, kClipPlanes> planeParameter{};
  std::array<JitClipNode, kClipNodes> nodes{};
  /// The vertex of every node by its slot: copies of the primitive's own vertices, and the new ones.
  alignas(16) std::array<std::byte, kClipSlots * kMaxPackedStride> storage{};
  alignas(16) std::array<std::byte, kClipNodes * kMaxPackedStride> output{};
  JitClipLayout layout;
  bool flatColors = false;
  /// Whether the clipper may call the code road's routines; found again for each run.
  bool useRoutines = false;
  JitClipRoutines routines;
  JitClipConstants constants;
};

/// Entry `at` of a list of 2- or 4-byte indices.
inline uint32_t JitReadIndex(const void* list, uint32_t indexSize, size_t at) {
  if (indexSize == 2) return static_cast<const uint16_t*>(list)[at];
  return static_cast<const uint32_t*>(list)[at];
}
inline void JitWriteIndex(void* list, uint32_t indexSize, size_t at, uint32_t value) {
  if (indexSize == 2)
    static_cast<uint16_t*>(list)[at] = static_cast<uint16_t>(value);
  else
    static_cast<uint32_t*>(list)[at] = value;
}

/// Links the nodes into the free list and chooses the plane functions.
void JitInitClipper(JitClipper& clipper);
/// The code road's clip routines and the viewport's constants for the run about to be clipped; none unless the
/// clipper may use them.
void JitBindClipRoutines(JitClipper& clipper, const JitState& state);

/// Draws the request's written list: runs that need no clipping through the run callback, clipped primitives
/// through the polygon callback. 2 for a type that is not triangles or lines.
JitResult JitClipPrimitives(JitClipper& clipper, JitState& state);
/// Clips primitive `primitive` of the output list, of `count` vertices (2 or 3) whose codes carry the visibility of the
/// side they start.
void JitClipPolygon(JitClipper& clipper, const JitState& state, const uint32_t* codes, const std::byte* const* vertices,
                    uint32_t count, uint32_t primitive);
/// The request's written point list, gathered to the front of the processed vertices when some were dropped, drawn as
/// one run.
void JitDrawIndexedRun(JitClipper& clipper, JitState& state);
void JitBindClipOutputs(JitClipper& clipper, const JitState& state);

/// The frustum, far and guard-band bits of a position; never the near bit, which only the program's writer sets.
uint32_t JitComputeClipCode(const float* position, const std::array<float, 12>& viewportBlock);
uint32_t JitUserPlaneCodes(const JitState& state, const float* position);
void JitLerpVertex(float* out, const float* from, const float* to, float t);
/// Each channel of two A8R8G8B8 words, alpha too, lerped as a fraction of 255 and rounded back to a byte.
uint32_t JitLerpPackedColor(uint32_t from, uint32_t to, float t);
/// Null when all nodes are taken.
JitClipNode* JitAllocClipNode(JitClipNode* after, JitClipper& clipper);

}  // namespace vek::jit

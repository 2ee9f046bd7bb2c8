// The block that a compiled routine, or the interpreter in its place, receives for a run: where the streams are, the
// viewport and clip planes, and the clip codes and bounds it gives back. Generated code addresses it by byte offset,
// so every offset is fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::jit {

inline constexpr unsigned kStreamSlots = 32;
inline constexpr unsigned kRunLanes = 4;
inline constexpr unsigned kMaxUserPlanes = 6;
inline constexpr unsigned kVertexTextureUnits = 4;
/// The widest processed vertex that a packed output may have.
inline constexpr uint32_t kMaxPackedStride = 512;

/// One level of one face of a texture, as the caller lends it for a lookup.
struct JitTextureImage {
  enum class Format : uint32_t { Float1, Float4, Argb8, Byte1 };

  const std::byte* data = nullptr;  ///< Null: there is no such image.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  uint32_t rowPitch = 0;
  uint32_t slicePitch = 0;
  uint32_t texelBytes = 0;
  Format format = Format::Argb8;
  const void* owner = nullptr;  ///< The caller's, for the release.
};

using JitAcquireImage = void (*)(uintptr_t texture, uint32_t face, float level, JitTextureImage& image);
using JitReleaseImage = void (*)(JitTextureImage& image);

enum class JitWrap : uint32_t { Repeat, Mirror, Clamp, Border, MirrorOnce };

/// How one unit of a vertex program samples.
struct JitSampler {
  uintptr_t texture = 0;  ///< 0: no texture bound.
  uint32_t reserved = 0;
  std::array<JitWrap, 3> wrap{};  ///< s, t, r.
  uint32_t reserved2[2] = {};
  uint32_t levelFromCoordinate = 0;  ///< 1: the level is the fourth coordinate plus the bias.
  float levelBias = 0;
  uint32_t lowestLevel = 0;
  uint32_t reserved3 = 0;
  uint32_t borderColor = 0;  ///< A8R8G8B8.
  uint32_t reserved4 = 0;
};
static_assert(sizeof(JitSampler) == 56);

/// Clip-code bits of a processed vertex. All comparisons are strict: a vertex on a plane is inside.
enum JitClipBit : uint32_t {
  kClipUsed = 1u << 0,           ///< Set by assembly: a surviving primitive needs the vertex.
  kClipFrustumLeft = 1u << 1,    ///< x < -w
  kClipFrustumRight = 1u << 2,   ///< x > w
  kClipFrustumBottom = 1u << 3,  ///< y < -w
  kClipFrustumTop = 1u << 4,     ///< y > w
  kClipNear = 1u << 5,           ///< z < -w
  kClipFar = 1u << 6,            ///< z > w
  /// Guard band n: g_n times x (n = 0, 1) or y (n = 2, 3) is above w. The factors of the left and bottom edges are
  /// negative.
  kClipGuardLeft = 1u << 7,
  kClipGuardRight = 1u << 8,
  kClipGuardBottom = 1u << 9,
  kClipGuardTop = 1u << 10,
  kClipUserPlane0 = 1u << 11,  ///< Plane i is bit 11 + i: its distance is below 0.
};
/// The bits that send a primitive to the clipper; the frustum bits alone do not.
inline constexpr uint32_t kClipMask = 0x1FFE0;

/// Rows of the viewport area: the four guard-band factors, then the viewport's own values.
enum JitViewportRow : unsigned { kGuardFactor0, kGuardFactor1, kGuardFactor2, kGuardFactor3, kViewportRowCount = 10 };

struct alignas(16) JitRunRecord {
  std::array<const std::byte*, kStreamSlots> inputs{};
  std::array<uint32_t, kStreamSlots> inputStride{};  ///< 0: every vertex reads the same data.
  std::array<uint32_t, kStreamSlots> inputGroupBytes{};
  std::array<std::byte*, kStreamSlots> outputs{};
  std::array<uint32_t, kStreamSlots> outputStride{};
  /// One batch of packed output vertices, when the outputs are not written in place.
  std::array<std::byte, kRunLanes * kMaxPackedStride> staging{};
  std::array<std::array<float, kRunLanes>, kViewportRowCount> viewport{};
  /// Plane p, coefficient c (a, b, c, d), lane l.
  std::array<std::array<std::array<float, kRunLanes>, 4>, kMaxUserPlanes> planes{};
  std::array<uint32_t, kRunLanes> clipAnd{};
  std::array<uint32_t, kRunLanes> clipOr{};
  /// Minimum x, y, z, then maximum x, y, z, per lane.
  std::array<std::array<float, kRunLanes>, 6> bounds{};
  /// Flow control in generated code: per lane, the open ifs, breaks, continues and returns that keep it disabled
  /// (whole floats), and the mask of disabled lanes.
  std::array<float, kRunLanes> ifDepth{};
  std::array<float, kRunLanes> breakDepth{};
  std::array<float, kRunLanes> continueDepth{};
  std::array<float, kRunLanes> returnDepth{};
  std::array<uint32_t, kRunLanes> disabledLanes{};
  std::array<uint32_t, kRunLanes> laneVertexNumbers{};
  JitAcquireImage acquireImage = nullptr;
  JitReleaseImage releaseImage = nullptr;
  uint32_t reserved1[8] = {};
  /// The routine each group calls for its inputs, or a chained run's auxiliary code.
  const std::byte* inputRoutine = nullptr;
  std::byte* packedOutput = nullptr;
  /// One word per vertex: the clip code, whose bit 0 assembly sets on the vertices it uses.
  uint32_t* vertexFlags = nullptr;
  std::byte* scratch = nullptr;  ///< 16 bytes a vertex.
  /// The index list of a chained run.
  const void* chainedIndices = nullptr;
  std::array<JitSampler, kVertexTextureUnits> samplers{};
  /// 1 to 4: one-, two-, three-dimensional or cube; anything else samples (0, 0, 0, 1).
  std::array<uint32_t, kVertexTextureUnits> textureDimension{};
  uint32_t packedStride = 0;
  uint32_t planeCount = 0;
  uint32_t runFlags = 0;
  uint32_t scratchAdvance = 0;
  uint32_t instanceNumber = 0;
  uint32_t loopDepth = 0;
  uint32_t skippedGroups = 0;
  uint32_t savedMxcsr = 0;
  uint32_t mxcsrChanged = 0;
  uint32_t groupsLeft = 0;
  uint32_t chainedRange = 0;
  uint32_t chainedFirstVertex = 0;
  uint32_t reserved4[18] = {};
};

static_assert(sizeof(JitRunRecord) == 0x1040);
static_assert(offsetof(JitRunRecord, inputs) == 0x000);
static_assert(offsetof(JitRunRecord, inputStride) == 0x100);
static_assert(offsetof(JitRunRecord, inputGroupBytes) == 0x180);
static_assert(offsetof(JitRunRecord, outputs) == 0x200);
static_assert(offsetof(JitRunRecord, outputStride) == 0x300);
static_assert(offsetof(JitRunRecord, staging) == 0x380);
static_assert(offsetof(JitRunRecord, viewport) == 0xB80);
static_assert(offsetof(JitRunRecord, planes) == 0xC20);
static_assert(offsetof(JitRunRecord, clipAnd) == 0xDA0);
static_assert(offsetof(JitRunRecord, clipOr) == 0xDB0);
static_assert(offsetof(JitRunRecord, bounds) == 0xDC0);
static_assert(offsetof(JitRunRecord, laneVertexNumbers) == 0xE70);
static_assert(offsetof(JitRunRecord, acquireImage) == 0xE80);
static_assert(offsetof(JitRunRecord, releaseImage) == 0xE88);
static_assert(offsetof(JitRunRecord, inputRoutine) == 0xEB0);
static_assert(offsetof(JitRunRecord, packedOutput) == 0xEB8);
static_assert(offsetof(JitRunRecord, vertexFlags) == 0xEC0);
static_assert(offsetof(JitRunRecord, scratch) == 0xEC8);
static_assert(offsetof(JitRunRecord, chainedIndices) == 0xED0);
static_assert(offsetof(JitRunRecord, samplers) == 0xED8);
static_assert(offsetof(JitRunRecord, textureDimension) == 0xFB8);
static_assert(offsetof(JitRunRecord, packedStride) == 0xFC8);
static_assert(offsetof(JitRunRecord, planeCount) == 0xFCC);
static_assert(offsetof(JitRunRecord, runFlags) == 0xFD0);
static_assert(offsetof(JitRunRecord, scratchAdvance) == 0xFD4);
static_assert(offsetof(JitRunRecord, instanceNumber) == 0xFD8);
static_assert(offsetof(JitRunRecord, skippedGroups) == 0xFE0);
static_assert(offsetof(JitRunRecord, savedMxcsr) == 0xFE4);
static_assert(offsetof(JitRunRecord, groupsLeft) == 0xFEC);
static_assert(offsetof(JitRunRecord, chainedRange) == 0xFF0);
static_assert(offsetof(JitRunRecord, chainedFirstVertex) == 0xFF4);

}  // namespace vek::jit

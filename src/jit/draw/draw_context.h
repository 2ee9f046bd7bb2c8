// The state that every software draw of a hardware context shares: the load-balance threshold and the guard band
// that the clip factors are worked out from.
#pragma once

#include <cstdint>
#include <string_view>

#include "jit/draw/index_lists.h"
#include "jit/draw/render_copy.h"

namespace vek::device {
class HwContext;
class HwRenderState;
}  // namespace vek::device

namespace vek::jit {

struct JitContext;

/// Where a developer can lower the load balance's patience: the file's first number replaces the threshold.
inline constexpr std::string_view kLoadBalanceThresholdFile = "c:\\tmp\\lbthreshold.txt";

struct GuardBand {
  float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

/// The path's mode word: how the context uses the path, and what the current batch does.
enum SoftVapMode : uint32_t {
  kModeCreation = 0xFF,  ///< From the creation record.
  kModeLoadBalanced = 1u << 3,
  kModeTriangleOutput = 1u << 9,
  kModeBatchActive = 1u << 10,
  kModeDrawsTriangles = 1u << 11,
  kModeVertexPathMode = 1u << 18,
  kModeAlwaysSoftware = 1u << 19,
};

/// The path's option word.
inline constexpr uint32_t kOptionBase = 0x100;
/// Triangles that the load balance gave the processor are drawn from the indices that the run writes.
inline constexpr uint32_t kOptionBalancedTriangles = 0x4;
/// Programs import the objects that the compile made for them, and the JIT gets no compiler hooks.
inline constexpr uint32_t kOptionPrecompiled = 0x40;

/// The bits of the context's vertex-path mode that the path reads.
enum VertexPathModeBit : uint32_t {
  kPathModeEdgeFlags = 1u << 0,
  kPathModeWideLines = 1u << 2,
  kPathModeSelection = 1u << 3,
};

struct SoftVapDrawContext {
  device::HwContext* hardware = nullptr;
  JitContext* jit = nullptr;
  SoftVapRenderCopy copy;
  const device::HwRenderState* lastState = nullptr;
  /// The serial of the layer's settings that the copy was taken under.
  uint32_t overrideSerial = 0;
  uint32_t cachedPathFlags = 0;
  uint32_t cachedPathMode = 0;
  uint32_t batchDirty = 0;
  bool guardBandShrink = false;
  /// Vertices of one batch; a multiple of 12, so that every cut falls between two primitives of any list mode.
  uint32_t batchSize = 65640;
  float xScale = 1.0f;
  float yScale = 1.0f;
  GuardBand guardBand;
  /// How many submissions the GPU may lag before a large triangle draw goes to the processor.
  int32_t loadBalanceThreshold = 1;
  SoftVapIndexLists lists;
};

/// True when it is set up; false when the index lists of its batch size cannot be had.
bool SetupDrawContext(SoftVapDrawContext& draw, device::HwContext& hardware, JitContext* jit);
void ReadLoadBalanceThreshold(SoftVapDrawContext& draw);

/// True when the GPU should transform the draw's vertices. Marks the context for the processor while a triangle draw
/// of 24 or more vertices finds the GPU more than the threshold behind; every other draw clears the mark.
bool SoftVapLoadBalance(const SoftVapDrawContext& draw, uint32_t mode, uint32_t count);

}  // namespace vek::jit

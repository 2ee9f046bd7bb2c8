// The state that every software draw of a hardware context shares: the load-balance threshold and the guard band
// that the clip factors are worked out from.
#pragma once

#include <cstdint>
#include <string_view>

namespace vek {
class HwContext;
}

namespace vek::jit {

struct JitContext;

/// Where a developer can lower the load balance's patience: the file's first number replaces the threshold.
inline constexpr std::string_view kLoadBalanceThresholdFile = "c:\\tmp\\lbthreshold.txt";

struct GuardBand {
  float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

struct SoftVapDrawContext {
  HwContext* hardware = nullptr;
  JitContext* jit = nullptr;
  /// Vertices of one batch; a multiple of 12, so that every cut falls between two primitives of any list mode.
  uint32_t batchSize = 65640;
  float xScale = 1.0f;
  float yScale = 1.0f;
  GuardBand guardBand;
  /// How many submissions the GPU may lag before a large triangle draw goes to the processor.
  int32_t loadBalanceThreshold = 1;
};

/// True when it is set up.
bool SetupDrawContext(SoftVapDrawContext& draw, HwContext& hardware, JitContext* jit);
void ReadLoadBalanceThreshold(SoftVapDrawContext& draw);

/// True when the GPU should transform the draw's vertices. Marks the context for the processor while a triangle draw
/// of 24 or more vertices finds the GPU more than the threshold behind; every other draw clears the mark.
bool SoftVapLoadBalance(const SoftVapDrawContext& draw, uint32_t mode, uint32_t count);

}  // namespace vek::jit

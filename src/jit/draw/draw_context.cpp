#include "jit/draw/draw_context.h"

#include <algorithm>
#include <cstdio>

#include "device/hw_context.h"
#include "platform/files.h"

namespace vek::jit {
namespace {

constexpr uint32_t kTriangles = 4;
constexpr uint32_t kBalancedMinimum = 24;

/// Vertices within this many pixels of the hardware's guard band still clip safely.
constexpr double kGuardMargin = 128.0;

}  // namespace

bool SetupDrawContext(SoftVapDrawContext& draw, device::HwContext& hardware, JitContext* jit) {
  draw.hardware = &hardware;
  draw.jit = jit;
  ReadLoadBalanceThreshold(draw);
  const hw::RenderStateCaps& caps = hardware.caps().state;
  const auto low = static_cast<float>(kGuardMargin - double{caps.guardBandNegative});
  const auto high = static_cast<float>(double{caps.guardBandPositive} - kGuardMargin);
  draw.guardBand = {low, high, low, high};
  return SetupIndexLists(draw.lists, draw.batchSize);
}

void ReadLoadBalanceThreshold(SoftVapDrawContext& draw) {
  const platform::File file = platform::OpenFile(kLoadBalanceThresholdFile, "r");
  if (!file) return;
  int threshold = 0;
  if (std::fscanf(file.get(), "%d", &threshold) == 1) draw.loadBalanceThreshold = threshold;
}

bool SoftVapLoadBalance(const SoftVapDrawContext& draw, uint32_t mode, uint32_t count) {
  device::HwContext& hardware = *draw.hardware;
  if (mode != kTriangles || count < kBalancedMinimum) {
    hardware.pathFlags.clear(device::VertexPath::BalancedToProcessor);
    return true;
  }
  // With fewer submissions than the threshold behind it, the GPU cannot lag that far.
  const uint64_t submitted = hardware.stamps().submit;
  const auto threshold = static_cast<uint64_t>(std::max(draw.loadBalanceThreshold, 0));
  const bool done = submitted <= threshold || hardware.tryFlushToStamp(submitted - threshold);
  hardware.pathFlags.set(device::VertexPath::BalancedToProcessor, !done);
  return done;
}

}  // namespace vek::jit

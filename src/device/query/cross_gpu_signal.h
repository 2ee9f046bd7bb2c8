#pragma once

#include <array>
#include <vector>

#include "device/query/hw_query.h"
#include "device/resource/hw_resource.h"

namespace vek::device {

/// Makes some linked GPUs wait for others: at its begin the signalling GPUs write a slot, and at its end the waiting
/// ones wait for that write and rearm the slot.
class CrossGpuSignal final : public HwQuery {
 public:
  explicit CrossGpuSignal(const HwContext& context);

  bool isAvailable(HwContext&) override { return false; }
  bool begin(HwContext& context) override;
  void end(HwContext& context) override;

  const uint32_t allGpusMask;
  uint32_t waitingMask = 0;
  uint32_t signallingMask = 0;

 private:
  static constexpr uint32_t kMaxGpus = 4;
  static constexpr uint32_t kRingLength = 255;
  struct Slot {
    uint32_t gpu;
    uint32_t offset;
  };

  ~CrossGpuSignal() override = default;
  bool prepareMemory(HwContext& context);

  MappedMemory memory_;
  uint32_t slotSize_ = 0;
  std::array<uint32_t, kMaxGpus> ringPositions_{};
  std::vector<Slot> pending_;
};

/// One signal in memory that two adapters share, each through a surface of its own over it.
class HwPatternFill {
 public:
  explicit HwPatternFill(HwContext& context);

  /// The bytes that the surface needs.
  uint32_t size() const { return layout_.size; }
  /// Puts the signal into `surface`, not signalled.
  bool apply(HwContext& context, HwResource& surface);
  /// Clears the signal, and has the GPU set it once it has done all that is recorded.
  void writeFrameMarker(HwContext& context);
  /// Makes the stream of `context`, which may be another adapter's, wait for the signal in its own `surface`.
  static void EmitWait(HwContext& context, HwResource& surface);

 private:
  hw::SignalMemoryLayout layout_;
  Ref<HwResource> surface_;
};

}  // namespace vek::device

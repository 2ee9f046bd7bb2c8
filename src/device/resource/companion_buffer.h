#pragma once

#include <vector>

#include "device/resource/hw_resource.h"
#include "device/submit/kernel_memory.h"

namespace vek::device {

/// The memory that the hardware keeps beside a target, for compressing it and clearing it fast.
class CompanionBuffer final : public HwResource {
 public:
  /// `target` is only looked at here and in `allocateStorage`.
  CompanionBuffer(const HwResourceDesc& desc, const HwResource& target);
  /// A view of one GPU's copy of `whole`.
  CompanionBuffer(CompanionBuffer& whole, uint32_t gpu);

  /// Finds memory for each copy of the target, and fills it with "nothing is compressed".
  bool allocateStorage(HwContext& context, const HwResource& target, SurfaceFormat format);
  /// Fills it so again.
  void reset(HwContext& context);
  /// Marks the whole target as cleared to the bound render state's clear values.
  void fastClear(HwContext& context);

  bool isCompanion() const override { return true; }
  const hw::CompanionBlock* companionBlock(uint32_t gpu = 0) const override { return &records_[gpu].block; }
  void sendClearValue(HwContext& context, uint32_t gpu = 0) override;
  hw::HwRect originRect(const HwContext&, uint32_t = 0) const override;
  const AllocationNode* getStorage(uint32_t gpu = 0) const override;
  void releaseStorage() override;

 private:
  struct Record {
    GpuAllocation storage;
    hw::CompanionBlock block;
  };

  void restamp(const HwContext& context) override;
  bool allocateCopy(HwContext& context, const hw::SurfaceDescription& target, SurfaceFormat format, uint32_t gpu);
  GpuAllocation findMemory(HwContext& context, const hw::CompanionBlock& block, const hw::AuxSurfaceLayout& layout,
                           uint32_t gpu);
  bool initializeCopy(HwContext& context, const hw::SurfaceDescription& target, uint32_t gpu);

  std::vector<Record> records_;
  Ref<CompanionBuffer> whole_;  ///< Of a view, with the GPU that it shows.
  uint32_t viewedGpu_ = 0;
  hw::HwVector clearColor_{};
  float clearDepth_ = 0;
  uint8_t clearStencil_ = 0;
};

}  // namespace vek::device

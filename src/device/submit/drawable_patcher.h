#pragma once

#include "device/submit/allocation_lists.h"
#include "hw/entries/sync_entries.h"

namespace vek {

/// Brings a recorded stream up to date with memory that has moved, and with a window that has.
class DrawablePatcher final : public StreamPatchClient {
 public:
  /// `drawable` is the window's rectangle on the desktop now; `flipY` says that the target is stored top-down.
  DrawablePatcher(AllocationLists& allocations, const HwRect& drawable, bool flipY, uint32_t gpuIndex)
      : allocations_(allocations), drawable_(drawable), flipY_(flipY), gpuIndex_(gpuIndex) {}

  std::optional<uint64_t> rebaseAddress(uint64_t address) override { return allocations_.relocateAddress(address); }
  void adjustScissor(ScissorRecord& record) override;
  void adjustViewport(ViewportRecord& record) override;
  uint32_t gpuIndex() override { return gpuIndex_; }

 private:
  HwRect placementIn(int32_t originX, int32_t originY) const;

  AllocationLists& allocations_;
  HwRect drawable_;
  bool flipY_;
  uint32_t gpuIndex_;
};

}  // namespace vek

#pragma once

#include "device/submit/allocation_lists.h"
#include "hw/entries/sync_entries.h"

namespace vek::device {

/// Brings a recorded stream up to date with memory that has moved, and with a window that has.
class DrawablePatcher final : public hw::StreamPatchClient {
 public:
  /// `drawable` is the window's rectangle on the desktop now; `flipY` says that the target is stored top-down.
  DrawablePatcher(AllocationLists& allocations, const hw::HwRect& drawable, bool flipY, uint32_t gpuIndex)
      : allocations_(allocations), drawable_(drawable), flipY_(flipY), gpuIndex_(gpuIndex) {}

  std::optional<uint64_t> rebaseAddress(uint64_t address) override { return allocations_.relocateAddress(address); }
  void adjustScissor(hw::ScissorRecord& record) override;
  void adjustViewport(hw::ViewportRecord& record) override;
  uint32_t gpuIndex() override { return gpuIndex_; }

 private:
  hw::HwRect placementIn(int32_t originX, int32_t originY) const;

  AllocationLists& allocations_;
  hw::HwRect drawable_;
  bool flipY_;
  uint32_t gpuIndex_;
};

}  // namespace vek::device

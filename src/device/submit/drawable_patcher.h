#pragma once

#include "device/submit/allocation_lists.h"
#include "hw/entries/sync_entries.h"

namespace vek::device {

/// Brings a recorded stream up to date with memory that has moved, and with a window that has.
class DrawablePatcher final : public hw::StreamPatchClient {
 public:
  /// `drawable` is the window's rectangle on the desktop now; `flipY` says that the target is stored top-down. The
  /// stream was begun at lost count `streamBegun`.
  DrawablePatcher(AllocationLists& allocations, const hw::HwRect& drawable, bool flipY, uint32_t gpuIndex,
                  uint32_t streamBegun = 0)
      : allocations_(allocations), drawable_(drawable), flipY_(flipY), gpuIndex_(gpuIndex), streamBegun_(streamBegun) {}

  std::optional<uint64_t> rebaseAddress(uint64_t address) override {
    return allocations_.relocateAddress(address, streamBegun_);
  }
  void adjustScissor(hw::ScissorRecord& record) override;
  void adjustViewport(hw::ViewportRecord& record) override;
  uint32_t gpuIndex() override { return gpuIndex_; }

 private:
  hw::HwRect placementIn(int32_t originX, int32_t originY) const;

  AllocationLists& allocations_;
  hw::HwRect drawable_;
  bool flipY_;
  uint32_t gpuIndex_;
  uint32_t streamBegun_;
};

}  // namespace vek::device

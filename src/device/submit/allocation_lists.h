#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

#include "base/ref.h"
#include "device/kernel/kernel_interface.h"

namespace vek::device {

class DeviceInterface;

enum class AllocationList : uint32_t { Video, System, SideBuffers, Mappings, VisibleVideo };

/// Which creator made an allocation, by the numbers that the capture log writes.
enum class AllocationOrigin : uint32_t {
  DepthTileBuffer = 0,
  HierarchicalDepthBuffer = 1,
  ColorTileBuffer = 2,
  VisibleVideo = 4,
  Video = 5,
  System = 6,
  DisplaySurface = 8,
  SubRange = 9,
};

/// The driver's record of one kernel allocation.
struct AllocationNode {
  const AllocationDescription& description() const { return allocation->description; }

  KernelAllocationPtr allocation;
  DeviceInterface* owner = nullptr;  ///< Holds a reference.
  AllocationList list{};
  AllocationOrigin origin{};
  uint64_t size = 0;
  /// Where it lay before it was last restored; 0 if it never was.
  uint64_t previousAddress = 0;
  AccountingClass accountingClass{};
  AccountingType accountingType{};
  std::list<AllocationNode>::iterator self;
};

/// All allocations of an adapter, so that they can be counted, and found again after memory was lost. Each list has a
/// lock of its own, and recycles its nodes.
class AllocationLists {
 public:
  AllocationNode* add(AllocationNode node);
  /// Returns what is left to give back to the kernel.
  KernelAllocationPtr release(AllocationNode* node);

  /// Restores every allocation that the kernel reports lost. False when there was none.
  bool revalidate(KernelConnection& connection);
  /// Where the byte that lay at `address` before the restoration is now; nothing when no allocation holds it.
  std::optional<uint64_t> relocateAddress(uint64_t address);

  uint64_t totalSizeByType(AccountingType type);
  uint64_t totalSizeByClass(AccountingClass accountingClass);

 private:
  struct List {
    std::mutex lock;
    std::list<AllocationNode> activeNodes;
    std::list<AllocationNode> freeNodes;
  };

  template <class Visit>
  void forEach(Visit visit);

  std::array<List, 5> lists_;
};

}  // namespace vek::device

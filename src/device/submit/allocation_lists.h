#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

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

/// Where an allocation lay until the kernel moved it, when the device's lost count went to `move`: for its own GPU,
/// and for the linked GPU that reaches it through its peer address.
struct FormerAddress {
  uint32_t move = 0;
  uint64_t address = 0;
  uint64_t peerAddress = 0;
};

/// The driver's record of one kernel allocation.
struct AllocationNode {
  const AllocationDescription& description() const { return allocation->description; }

  KernelAllocationPtr allocation;
  DeviceInterface* owner = nullptr;  ///< Holds a reference.
  AllocationList list{};
  AllocationOrigin origin{};
  uint64_t size = 0;
  /// Where it lay before each restoration since the oldest stream that a context still fills was begun, oldest
  /// first: a stream that waits while others are sent may hold addresses of several moves ago.
  std::vector<FormerAddress> formerAddresses;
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

  /// Restores every allocation that the kernel reports lost, as the lost count's `move`, and forgets the former
  /// addresses that no stream begun at lost count `oldestStream` or later can hold. False when nothing was lost.
  bool revalidate(KernelConnection& connection, uint32_t move, uint32_t oldestStream);
  /// Where the byte that lay at `address` in a stream begun at lost count `streamBegun` is now; nothing when no
  /// allocation held it since.
  std::optional<uint64_t> relocateAddress(uint64_t address, uint32_t streamBegun = 0);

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

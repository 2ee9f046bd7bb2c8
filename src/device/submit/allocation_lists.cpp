/*
 * Keeps the driver's allocations in locked lists and translates addresses that recorded streams
 * still hold after memory has moved. Revalidation files an allocation's old addresses before
 * restoring it, and relocation searches those to find where a byte lies now. Nodes pass between
 * the active and free list by splicing, so a node's address and its self iterator stay good until
 * it is released.
 */
#include "device/submit/allocation_lists.h"

#include <algorithm>

#include "base/bits.h"

namespace vek::device {

// The visitor runs with the list's lock held, so it must not call add or release, which take the
// same mutex.
template <class Visit>
void AllocationLists::forEach(Visit visit) {
  for (List& list : lists_) {
    const std::lock_guard guard(list.lock);
    for (AllocationNode& node : list.activeNodes) visit(node);
  }
}

AllocationNode* AllocationLists::add(AllocationNode node) {
  List& list = lists_[ToUnderlying(node.list)];
  const std::lock_guard guard(list.lock);
  if (list.freeNodes.empty()) list.freeNodes.emplace_front();
  list.activeNodes.splice(list.activeNodes.begin(), list.freeNodes, list.freeNodes.begin());
  // Set before the move below, so that the stored node carries it.
  node.self = list.activeNodes.begin();
  return &(list.activeNodes.front() = std::move(node));
}

KernelAllocationPtr AllocationLists::release(AllocationNode* node) {
  List& list = lists_[ToUnderlying(node->list)];
  const std::lock_guard guard(list.lock);
  list.freeNodes.splice(list.freeNodes.begin(), list.activeNodes, node->self);
  // Moved out while the lock is held, because another add may reuse the node as soon as it is
  // free.
  return std::move(node->allocation);
}

bool AllocationLists::revalidate(KernelConnection& connection, uint32_t move, uint32_t oldestStream) {
  bool restored = false;
  forEach([&](AllocationNode& node) {
    // An address of the move to count k was written while the count was k - 1.
    std::erase_if(node.formerAddresses, [&](const FormerAddress& former) { return former.move <= oldestStream; });
    // The others keep their former addresses: a context that has not submitted since may still have to look them up.
    if (!connection.isAllocationLost(*node.allocation)) return;
    node.formerAddresses.push_back({move, node.description().gpuAddress, node.description().peerAddress});
    connection.restoreAllocation(*node.allocation);
    restored = true;
  });
  return restored;
}

std::optional<uint64_t> AllocationLists::relocateAddress(uint64_t address, uint32_t streamBegun) {
  // Of the places that held the address since the stream began, the latest.
  std::optional<uint64_t> moved;
  uint32_t movedAt = 0;
  bool current = false;
  forEach([&](const AllocationNode& node) {
    const AllocationDescription& now = node.description();
    // A size of 0 counts as 1, so that the base address itself still matches.
    const uint64_t size = std::max<uint64_t>(now.size, 1);
    for (const FormerAddress& former : node.formerAddresses) {
      if (former.move <= streamBegun || former.move <= movedAt) continue;
      // The unsigned difference tests both ends at once, as an address below the base wraps to a
      // huge offset. With base 0x1000 and size 0x100, 0x1040 maps to offset 0x40 of the new place.
      if (address - former.address < size) {
        moved = now.gpuAddress + (address - former.address);
      } else if (former.peerAddress != 0 && address - former.peerAddress < size) {
        moved = now.peerAddress + (address - former.peerAddress);
      } else {
        continue;
      }
      movedAt = former.move;
    }
    const bool reaches = address - now.gpuAddress < size || (now.peerAddress != 0 && address - now.peerAddress < size);
    current |= node.list != AllocationList::Mappings && reaches;
  });
  // A move since the stream began wins over a present holder, which may have come to the address
  // later.
  if (!moved && current) return address;
  return moved;
}

// Locks one list at a time, so a total taken while others add or release is no single snapshot.
uint64_t AllocationLists::totalSizeByType(AccountingType type) {
  uint64_t total = 0;
  forEach([&](const AllocationNode& node) { total += node.accountingType == type ? node.size : 0; });
  return total;
}

uint64_t AllocationLists::totalSizeByClass(AccountingClass accountingClass) {
  uint64_t total = 0;
  forEach([&](const AllocationNode& node) { total += node.accountingClass == accountingClass ? node.size : 0; });
  return total;
}

}  // namespace vek::device

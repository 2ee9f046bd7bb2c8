#include "gl/dlist/display_list.h"

#include <algorithm>

namespace vek {
namespace {

/// Blocks double between these sizes: most lists are tiny, and a few are huge.
constexpr size_t kFirstBlockBytes = 256, kLargestBlockBytes = 32768;
constexpr uint64_t kLargestData = uint64_t{1} << 32;

}  // namespace

ListNode& DisplayList::allocate(Slot kind, size_t payloadBytes, uint64_t dataBytes) {
  if (dataBytes > kLargestData) throw std::bad_alloc();
  const size_t size = sizeof(ListNode) + payloadBytes + Padded(dataBytes);
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < size) {
    const size_t usual = blocks_.empty() ? kFirstBlockBytes : std::min(2 * blocks_.back().capacity, kLargestBlockBytes);
    const size_t capacity = std::max(size, usual);
    blocks_.push_back({std::make_unique<std::byte[]>(capacity), capacity});
  }
  Block& block = blocks_.back();
  return *new (&block.bytes[std::exchange(block.used, block.used + size)]) ListNode{nullptr, size, SlotIndex(kind)};
}

void DisplayList::execute(DriverContext& context) const {
  for (const Block& block : blocks_) {
    for (size_t offset = 0; offset < block.used;) {
      const ListNode& node = *std::launder(reinterpret_cast<const ListNode*>(&block.bytes[offset]));
      node.execute(context, node);
      offset += node.size;
    }
  }
}

void DisplayList::clear() {
  blocks_.clear();
  holdsGeometry = false;
}

}  // namespace vek

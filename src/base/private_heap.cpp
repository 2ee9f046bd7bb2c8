/*
 * Puts a header before each block and links the headers into a list from newest to oldest, which
 * lets the destructor free what is left. `link` and `unlink` keep the list and the byte count in
 * step; the count and the limit leave headers out.
 */
#include "base/private_heap.h"

#include <cstdlib>
#include <cstring>

namespace vek {
namespace {

alignas(std::max_align_t) std::byte gEmptyBlock[alignof(std::max_align_t)];

}  // namespace

void* const PrivateHeap::kEmptyBlock = gEmptyBlock;

PrivateHeap::~PrivateHeap() {
  while (newest_) {
    Header* header = newest_;
    newest_ = header->previous;
    std::free(header);
  }
}

bool PrivateHeap::hasRoomFor(size_t oldSize, size_t newSize) const {
  if (newSize > SIZE_MAX - sizeof(Header)) return false;
  // Subtracting on both sides avoids overflow: limit 100, 60 in use, old 20 and new 50 compare 40
  // with 50.
  return maximumBytes_ == 0 || (newSize <= maximumBytes_ && bytesInUse() - oldSize <= maximumBytes_ - newSize);
}

void PrivateHeap::link(Header* header) {
  header->previous = newest_;
  header->next = nullptr;
  if (newest_) newest_->next = header;
  newest_ = header;
  bytesInUse_.store(bytesInUse() + header->size, std::memory_order_relaxed);
}

void PrivateHeap::unlink(Header* header) {
  if (header->next) {
    header->next->previous = header->previous;
  } else {
    newest_ = header->previous;
  }
  if (header->previous) header->previous->next = header->next;
  bytesInUse_.store(bytesInUse() - header->size, std::memory_order_relaxed);
}

void* PrivateHeap::allocate(size_t size) {
  if (!hasRoomFor(0, size)) return nullptr;
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (!header) return nullptr;
  header->size = size;
  link(header);
  return header + 1;
}

void* PrivateHeap::reallocate(void* block, size_t size) {
  if (!block || block == kEmptyBlock) return size == 0 ? kEmptyBlock : allocate(size);
  if (size == 0) {
    free(block);
    return kEmptyBlock;
  }
  Header* old = HeaderOf(block);
  if (!hasRoomFor(old->size, size)) return nullptr;
  // `realloc` may move the header, so its neighbours must let go of it first, while `size` still
  // holds the old count.
  unlink(old);
  auto* header = static_cast<Header*>(std::realloc(old, sizeof(Header) + size));
  if (!header) {
    // The old block survives a failed `realloc` and rejoins as the newest.
    link(old);
    return nullptr;
  }
  header->size = size;
  link(header);
  return header + 1;
}

void PrivateHeap::free(void* block) {
  if (!block || block == kEmptyBlock) return;
  Header* header = HeaderOf(block);
  unlink(header);
  std::free(header);
}

}  // namespace vek

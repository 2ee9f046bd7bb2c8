#include "sc/arena.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

#include "sc/host_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEK_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_ARENA_POISON 1
#endif
#endif
#ifdef VEK_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace vek::sc {
namespace {

/// A spare block is unreadable until it is reused, so that a reader who kept a pointer to the object that was there
/// fails at once rather than reading the next one: under the address checker it is poisoned, and with assertions
/// it is filled with a pattern that no pointer or count of ours holds.
void MarkSpare([[maybe_unused]] std::byte* block, [[maybe_unused]] size_t bytes) {
#ifndef NDEBUG
  constexpr unsigned char kSpareFill = 0xA5;
#ifdef VEK_ARENA_POISON
  // A block that was discarded is marked once more when it becomes spare.
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
  std::memset(block, kSpareFill, bytes);
#endif
#ifdef VEK_ARENA_POISON
  ASAN_POISON_MEMORY_REGION(block, bytes);
#endif
}

/// Distinct blocks, highest address first. Blocks are noted mostly in rising or falling runs, which a scan finds;
/// others are sorted by their address bits, a digit at a time from the lowest, in time linear in their number.
void SortByFallingAddress(std::vector<std::byte*>& blocks) {
  if (std::is_sorted(blocks.begin(), blocks.end(), std::greater<>())) return;
  if (std::is_sorted(blocks.begin(), blocks.end(), std::less<>())) {
    std::reverse(blocks.begin(), blocks.end());
    return;
  }
  const auto [low, high] = std::minmax_element(blocks.begin(), blocks.end(), std::less<>());
  const uintptr_t base = reinterpret_cast<uintptr_t>(*low);
  uintptr_t offsets = 0;
  for (const std::byte* block : blocks) offsets |= reinterpret_cast<uintptr_t>(block) - base;
  // Bits that no offset has below the highest set one say nothing of the order.
  const int shift = std::countr_zero(offsets);
  const int bits = std::bit_width((reinterpret_cast<uintptr_t>(*high) - base) >> shift);
  constexpr int kMostDigitBits = 12;
  const int digits = (bits + kMostDigitBits - 1) / kMostDigitBits;
  const int digitBits = (bits + digits - 1) / digits;
  const uintptr_t digitMask = (uintptr_t{1} << digitBits) - 1;
  std::vector<std::byte*> sorted(blocks.size());
  std::vector<size_t> starts(size_t{1} << digitBits);
  for (int digit = 0; digit < digits; ++digit) {
    const int at = shift + digit * digitBits;
    // Highest digit first, so that each stable pass leaves the blocks by falling address.
    const auto bucket = [&](const std::byte* block) {
      return digitMask - (((reinterpret_cast<uintptr_t>(block) - base) >> at) & digitMask);
    };
    std::fill(starts.begin(), starts.end(), 0);
    for (const std::byte* block : blocks) ++starts[bucket(block)];
    size_t start = 0;
    for (size_t& count : starts) start += std::exchange(count, start);
    for (std::byte* block : blocks) sorted[starts[bucket(block)]++] = block;
    blocks.swap(sorted);
  }
}

void MarkInUse([[maybe_unused]] std::byte* block, [[maybe_unused]] size_t bytes) {
#ifdef VEK_ARENA_POISON
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#endif
}

}  // namespace

void* CompilerArena::allocate(size_t bytes, size_t alignment) {
  if (!spare_.empty() && alignment <= alignof(std::max_align_t)) {
    if (void* block = reuse(bytes)) return block;
  }
  return allocateFresh(bytes, alignment);
}

void* CompilerArena::allocateFresh(size_t bytes, size_t alignment) {
  void* block = next_;
  size_t room = static_cast<size_t>(end_ - next_);
  if (!block || !std::align(alignment, bytes, block, room)) {
    const size_t payload = std::max(bytes, kChunkBytes);
    chunks_ = new (host_.allocate(sizeof(Chunk) + payload)) Chunk{chunks_, payload};
    ++chunkCount_;
    block = chunks_ + 1;
    end_ = static_cast<std::byte*>(block) + payload;
  }
  mostRecent_ = static_cast<std::byte*>(block);
  next_ = mostRecent_ + bytes;
  return block;
}

void* CompilerArena::reuse(size_t bytes) {
  for (SpareList& list : spare_) {
    if (list.bytes != bytes) continue;
    std::byte* block = takeLowest(list);
    if (!block) return nullptr;
    MarkInUse(block, bytes);
    std::memset(block, 0, bytes);
    return block;
  }
  return nullptr;
}

std::byte* CompilerArena::takeLowest(SpareList& list) {
  // A pass that asks for a few blocks has the lowest of the unsorted ones found by a look at each, which costs far less
  // than sorting them all; one that keeps asking has them sorted.
  constexpr int kLooksBeforeSorting = 4;
  std::vector<std::byte*>& unsorted = list.unsorted;
  if (!unsorted.empty() && list.looks < kLooksBeforeSorting) {
    ++list.looks;
    const auto lowest = std::min_element(unsorted.begin(), unsorted.end(), std::less<>());
    if (list.blocks.empty() || std::less<>()(*lowest, list.blocks.back())) {
      std::byte* block = std::exchange(*lowest, unsorted.back());
      unsorted.pop_back();
      if (unsorted.empty()) list.looks = 0;
      return block;
    }
  } else if (!unsorted.empty()) {
    sortUnsorted(list);
  }
  if (list.blocks.empty()) return nullptr;
  std::byte* block = list.blocks.back();
  list.blocks.pop_back();
  return block;
}

void CompilerArena::free(void* block) {
  if (reclaim_ && block && block == mostRecent_) next_ = std::exchange(mostRecent_, nullptr);
}

void CompilerArena::makeAvailable() {
  SpareList* list = nullptr;
  for (const Spare& spare : noted_) {
    if (!list || list->bytes != spare.bytes) {
      auto found =
          std::find_if(spare_.begin(), spare_.end(), [&](const SpareList& l) { return l.bytes == spare.bytes; });
      list = found != spare_.end() ? &*found : &spare_.emplace_back(SpareList{spare.bytes, {}, {}, 0});
    }
    list->unsorted.push_back(spare.block);
    MarkSpare(spare.block, spare.bytes);
  }
  noted_.clear();
}

void CompilerArena::sortUnsorted(SpareList& list) {
  std::vector<std::byte*>& added = list.unsorted;
  SortByFallingAddress(added);
  // Both run by falling address: merged from the low end, each block of `blocks` moves at most once.
  std::vector<std::byte*>& blocks = list.blocks;
  size_t kept = blocks.size();
  size_t taken = added.size();
  blocks.resize(kept + taken);
  for (size_t to = blocks.size(); taken > 0;) {
    if (kept > 0 && std::less<>()(blocks[kept - 1], added[taken - 1])) {
      blocks[--to] = blocks[--kept];
    } else {
      blocks[--to] = added[--taken];
    }
  }
  added.clear();
  list.looks = 0;
}

void CompilerArena::discard(void* block, size_t bytes) { MarkSpare(static_cast<std::byte*>(block), bytes); }

size_t CompilerArena::spareCount() const {
  size_t count = 0;
  for (const SpareList& list : spare_) count += list.blocks.size() + list.unsorted.size();
  return count;
}

void CompilerArena::release() {
  spare_.clear();
  noted_.clear();
  // Spare and discarded blocks go back to the host readable.
  while (chunks_) {
    MarkInUse(reinterpret_cast<std::byte*>(chunks_ + 1), chunks_->payload);
    host_.free(std::exchange(chunks_, chunks_->previous));
  }
  next_ = end_ = mostRecent_ = nullptr;
  chunkCount_ = 0;
}

}  // namespace vek::sc

#include "sc/arena.h"

#include <algorithm>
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
    if (list.bytes != bytes || list.blocks.empty()) continue;
    std::byte* block = list.blocks.back();
    list.blocks.pop_back();
    MarkInUse(block, bytes);
    std::memset(block, 0, bytes);
    return block;
  }
  return nullptr;
}

void CompilerArena::free(void* block) {
  if (reclaim_ && block && block == mostRecent_) next_ = std::exchange(mostRecent_, nullptr);
}

void CompilerArena::makeAvailable() {
  std::sort(noted_.begin(), noted_.end(), [](const Spare& a, const Spare& b) {
    return a.bytes != b.bytes ? a.bytes < b.bytes : std::greater<>()(a.block, b.block);
  });
  std::vector<std::byte*> merged;
  for (auto run = noted_.begin(); run != noted_.end();) {
    const size_t bytes = run->bytes;
    const auto runEnd = std::find_if(run, noted_.end(), [&](const Spare& spare) { return spare.bytes != bytes; });
    auto list =
        std::find_if(spare_.begin(), spare_.end(), [&](const SpareList& spare) { return spare.bytes == bytes; });
    if (list == spare_.end()) list = spare_.insert(spare_.end(), SpareList{bytes, {}});
    merged.clear();
    merged.reserve(list->blocks.size() + static_cast<size_t>(runEnd - run));
    auto from = list->blocks.begin();
    for (auto spare = run; spare != runEnd; ++spare) {
      for (; from != list->blocks.end() && std::greater<>()(*from, spare->block); ++from) merged.push_back(*from);
      merged.push_back(spare->block);
    }
    merged.insert(merged.end(), from, list->blocks.end());
    list->blocks.swap(merged);
    run = runEnd;
  }
  for (const Spare& spare : noted_) MarkSpare(spare.block, spare.bytes);
  noted_.clear();
}

void CompilerArena::discard(void* block, size_t bytes) { MarkSpare(static_cast<std::byte*>(block), bytes); }

size_t CompilerArena::spareCount() const {
  size_t count = 0;
  for (const SpareList& list : spare_) count += list.blocks.size();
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

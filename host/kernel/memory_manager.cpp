/*
 * Gives allocations their host bytes and a GPU address, maps them on each GPU of the board, and
 * takes both back at the end. `allocate` and `wrapClientMemory` go through `place`, which takes an
 * address and maps it; `destroy` undoes this and hands large blocks to the spares that `newHost`
 * draws on. Aliases borrow their parent's bytes and address, and keep it alive through
 * `liveParts`. Where GPUs hold copies of their own, `noteGpuWrites` records what the GPUs left,
 * and `shareProcessorWrites` finds the processor's writes against that record and carries them to
 * the copies.
 */
#include "kernel/memory_manager.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "gpu/link_watch.h"

namespace vek::kernel {
namespace {

using Kind = Allocation::Kind;

/// Base registers hold an address divided by this.
constexpr uint64_t kMinAlignment = 256;
constexpr uint64_t kApertureBytes = 256 << 20;
constexpr uint64_t kFirstAddress = 0x4000'0000;
constexpr uint64_t kEndOfAddresses = 0x1'0000'0000;

bool HasCopies(Heap heap) { return heap != Heap::System; }

/// Whether the processor may write the memory behind the kernel's back, so that the kernel must look for its writes.
/// It cannot reach hidden memory, and the screen only through the display, which writes every GPU's copy itself.
bool WatchesProcessorWrites(Heap heap) { return heap == Heap::VisibleVideo; }

/// Smaller blocks come from the heap, whose pages stay; the spares held are bounded.
constexpr uint64_t kSmallestSpare = 1 << 20;
constexpr uint64_t kMostSpareBytes = 64 << 20;

}  // namespace

MemoryManager::MemoryManager(std::vector<gpu::GpuMemory*> memories, const MemoryBudget& budget)
    : memories_(std::move(memories)),
      budget_(budget),
      // Linked GPUs keep the top of the space for the aperture, so that every address stays below 4 GB.
      addresses_(kFirstAddress, memories_.size() > 1 ? kFirstAddress + kLinkApertureOffset : kEndOfAddresses,
                 kGuardGap) {}

// GPU 0 uses `host` and GPU n uses `copies[n - 1]`. Without copies, as for system or client
// memory, GPU 1 finds 0 < 1 and gets `host` too.
std::byte* MemoryManager::BytesOf(const Allocation& allocation, size_t gpu) {
  return gpu == 0 || allocation.copies.size() < gpu ? allocation.host : allocation.copies[gpu - 1].get();
}

Handle NewHandle() {
  static std::atomic<Handle> next = 0x1000;
  return next++;
}

// Null when the size is 0, the heap's budget is short, or host memory or addresses run out. The
// budget is charged last, so the early returns have nothing to undo: the blocks free themselves
// with `allocation`. The size is charged once, however many GPUs hold a copy.
Allocation* MemoryManager::allocate(Kind kind, Heap heap, uint64_t size, uint64_t alignment) {
  if (size == 0 || size > counters(heap).free) return nullptr;
  Allocation allocation{.kind = kind, .heap = heap, .size = size, .alignment = std::max(alignment, kMinAlignment)};
  allocation.ownedHost = newHost(size);
  allocation.host = allocation.ownedHost.get();
  for (size_t gpu = 1; gpu < memories_.size() && HasCopies(heap); ++gpu) {
    allocation.copies.push_back(newHost(size));
    if (!allocation.copies.back()) return nullptr;
  }
  if (!allocation.copies.empty() && WatchesProcessorWrites(heap)) {
    allocation.lastSeen = newHost(size);
    if (!allocation.lastSeen) return nullptr;
  }
  if (!allocation.host || !place(allocation)) return nullptr;
  used_[static_cast<size_t>(heap)] += size;
  return add(std::move(allocation));
}

Allocation* MemoryManager::allocateSideBuffer(escape::SideBufferClass bufferClass, uint64_t size) {
  const size_t space = static_cast<size_t>(bufferClass);
  if (space >= sideSpaces_.size()) return nullptr;
  const auto offset = sideSpaces_[space].take(size, kMinAlignment);
  if (!offset) return nullptr;
  return add({.kind = Kind::SideBuffer, .address = *offset, .size = size, .sideClass = bufferClass});
}

Allocation* MemoryManager::wrapClientMemory(std::span<std::byte> client) {
  Allocation allocation{.kind = Kind::Client, .size = client.size(), .alignment = kGuardGap, .host = client.data()};
  return allocation.host && place(allocation) ? add(std::move(allocation)) : nullptr;
}

Allocation* MemoryManager::alias(Kind kind, const Allocation& parent, uint64_t offset, uint64_t size) {
  // Subtracting instead of adding keeps the check from overflowing. In a parent of 0x1000 bytes,
  // offset 0xF00 leaves 0x100, so a size of 0x200 is refused.
  if (!parent.host || offset > parent.size || size > parent.size - offset) return nullptr;
  Allocation* const owner = find(parent.handle);
  if (owner) ++owner->liveParts;
  return add({.kind = kind,
              .address = parent.address + offset,
              .size = size,
              .host = parent.host + offset,
              .parent = owner ? parent.handle : 0});
}

// A released allocation stays in the table for the sake of its live parts, but is no longer found
// here.
Allocation* MemoryManager::find(Handle handle) {
  const auto found = allocations_.find(handle);
  return found == allocations_.end() || found->second.released ? nullptr : &found->second;
}

void MemoryManager::setTenBitLayout(Allocation& surface, std::optional<uint32_t> layoutWord) {
  const std::lock_guard changes(changes_);
  surface.tenBitLayoutWord = layoutWord;
}

void MemoryManager::collect(uint64_t passedFence) {
  // The lowest fence comes first: with 5, 7 and 9 retired and 7 passed, the first two are
  // destroyed and the loop stops at 9.
  while (!retired_.empty() && retired_.begin()->first <= passedFence)
    destroy(retired_.extract(retired_.begin()).mapped());
}

void MemoryManager::loseVideoMemory() {
  // An allocation has room for one former address, so those of the last move are given back before
  // `restore` can write new ones.
  forgetFormerAddresses();
  for (auto& [handle, allocation] : allocations_) {
    const bool inVideoMemory = allocation.heap == Heap::HiddenVideo || allocation.heap == Heap::VisibleVideo;
    allocation.lost = allocation.kind == Kind::Plain && inVideoMemory;
  }
}

void MemoryManager::restore(Allocation& allocation) {
  if (!std::exchange(allocation.lost, false)) return;
  const gpu::GpuAddress former = allocation.address;
  // The former address stays mapped to the same bytes until `forgetFormerAddresses`, so both work
  // meanwhile. If no address is free, `place` leaves the allocation where it was.
  if (place(allocation)) allocation.formerAddress = former;
}

void MemoryManager::forgetFormerAddresses() {
  for (auto& [handle, allocation] : allocations_) unplace(std::exchange(allocation.formerAddress, 0));
}

void MemoryManager::shareProcessorWrites() {
  for (auto& [handle, allocation] : allocations_) shareProcessorWrites(allocation);
}

void MemoryManager::shareProcessorWrites(std::span<const Handle> handles) {
  for (const Handle handle : handles) {
    const auto found = allocations_.find(handle);
    if (found == allocations_.end()) continue;
    // A part's bytes are those of the allocation that it belongs to.
    const auto owner = found->second.parent != 0 ? allocations_.find(found->second.parent) : found;
    if (owner != allocations_.end()) shareProcessorWrites(owner->second);
  }
}

void MemoryManager::shareProcessorWrites(Allocation& allocation) {
  constexpr size_t kPage = 4096;
  if (!allocation.lastSeen) return;
  std::byte* const seen = allocation.lastSeen.get();
  for (size_t page = 0; page < allocation.size; page += kPage) {
    const size_t bytes = std::min(kPage, allocation.size - page);
    if (std::memcmp(allocation.host + page, seen + page, bytes) == 0) continue;
    // Byte by byte, so that what the other GPUs drew beside the processor's writes stays theirs.
    for (size_t at = page; at < page + bytes; ++at) {
      // A host byte of 5 against a last-seen 3 is a processor write, and 5 goes to the copies. A 3
      // against 3 is left alone, even where a copy holds a 9 that its own GPU drew.
      if (allocation.host[at] == seen[at]) continue;
      for (const auto& copy : allocation.copies) copy.get()[at] = allocation.host[at];
      seen[at] = allocation.host[at];
    }
    if (gpu::LinkWatch* watch = memories_.front()->watch()) {
      watch->processorWrote({allocation.host + page, bytes});
      for (const auto& copy : allocation.copies) watch->processorWrote({copy.get() + page, bytes});
    }
  }
}

// Takes the host bytes as seen, so that a later difference counts as a processor write. Processor
// writes must be shared before this, since what is copied here no longer shows as a difference.
void MemoryManager::noteGpuWrites() {
  gpu::LinkWatch* watch = memories_.front()->watch();
  std::vector<gpu::LinkWatch::ByteRun> written;
  for (auto& [handle, allocation] : allocations_) {
    if (!allocation.lastSeen) continue;
    // Only the pages that a GPU wrote have changed as the GPUs left them; any other difference is the processor's.
    if (watch) {
      watch->takeGpuWrites(allocation.host, allocation.size, written);
    } else {
      written.assign(1, {0, allocation.size});
    }
    for (const gpu::LinkWatch::ByteRun& run : written)
      std::memcpy(allocation.lastSeen.get() + run.offset, allocation.host + run.offset, run.size);
  }
}

escape::PoolCounters MemoryManager::counters(Heap heap) const {
  const uint64_t total = capacity(heap);
  // Clamped, so that use above the total gives 0 free instead of wrapping round to a huge number.
  const uint64_t free = total - std::min(total, bytesInUse(heap));
  return {.total = total, .free = free, .largestFree = free};
}

uint64_t MemoryManager::capacity(Heap heap) const {
  // The visible part is half of the video memory, up to 256 MB: 128 MB splits into 64 and 64, and
  // 1024 MB into 256 visible and 768 hidden.
  const uint64_t visible = std::min(budget_.videoBytes / 2, kApertureBytes);
  switch (heap) {
    case Heap::HiddenVideo: return budget_.videoBytes - visible;
    case Heap::VisibleVideo: return visible;
    case Heap::System: return budget_.systemBytes;
    case Heap::Unbudgeted: break;
  }
  return UINT32_MAX;
}

Allocation* MemoryManager::add(Allocation allocation) {
  ++made_;
  const Handle handle = allocation.handle;
  const std::lock_guard changes(changes_);
  return &allocations_.emplace(handle, std::move(allocation)).first->second;
}

bool MemoryManager::place(Allocation& allocation) {
  const auto address = addresses_.take(allocation.size, allocation.alignment);
  if (!address) return false;
  allocation.address = *address;
  mapEverywhere(allocation);
  return true;
}

void MemoryManager::mapEverywhere(const Allocation& allocation) {
  // Of two linked GPUs, each sees its own bytes at the address and the other's, picked by `1 -
  // gpu`, at `kLinkApertureOffset` above it.
  const bool linked = memories_.size() == 2;
  for (size_t gpu = 0; gpu < memories_.size(); ++gpu) {
    memories_[gpu]->map(allocation.address, {BytesOf(allocation, gpu), allocation.size});
    if (linked)
      memories_[gpu]->map(allocation.address + kLinkApertureOffset, {BytesOf(allocation, 1 - gpu), allocation.size});
  }
}

// Address 0 stands for none, so an unset former address may be passed. The mappings go before the
// address is given back, so that nothing else can be placed there while they last.
void MemoryManager::unplace(gpu::GpuAddress address) {
  if (address == 0) return;
  for (gpu::GpuMemory* memory : memories_) {
    memory->unmap(address);
    if (memories_.size() == 2) memory->unmap(address + kLinkApertureOffset);
  }
  addresses_.give(address);
}

void MemoryManager::destroy(Handle handle) {
  const auto found = allocations_.find(handle);
  if (found == allocations_.end()) return;
  Allocation* const allocation = &found->second;
  // The processor may still use a part that was mapped: the memory goes with the last part.
  if (allocation->liveParts != 0) {
    const std::lock_guard changes(changes_);
    allocation->released = true;
    return;
  }
  if (allocation->kind == Kind::SideBuffer) {
    sideSpaces_[static_cast<size_t>(allocation->sideClass)].give(allocation->address);
  } else if (allocation->kind != Kind::SubRange && allocation->kind != Kind::Screen) {
    unplace(allocation->address);
    unplace(allocation->formerAddress);
  }
  // `allocate` alone charges a heap and sets `ownedHost`, so this tells whether there is a charge
  // to take back. It must be read before the block is moved away below.
  if (allocation->ownedHost) used_[static_cast<size_t>(allocation->heap)] -= allocation->size;
  keepSpare(std::move(allocation->ownedHost), allocation->size);
  for (auto& copy : allocation->copies) keepSpare(std::move(copy), allocation->size);
  keepSpare(std::move(allocation->lastSeen), allocation->size);
  // Copied because `allocation` is gone after the erase. When the last part of a released parent
  // goes, the parent is destroyed in turn.
  const Handle parent = allocation->parent;
  {
    const std::lock_guard changes(changes_);
    allocations_.erase(found);
  }
  if (const auto owner = allocations_.find(parent); owner != allocations_.end())
    if (--owner->second.liveParts == 0 && owner->second.released) destroy(parent);
}

std::unique_ptr<std::byte, Allocation::Free> MemoryManager::newHost(uint64_t size) {
  const auto spare = std::ranges::find(spareHost_, size, &decltype(spareHost_)::value_type::first);
  if (size < kSmallestSpare || spare == spareHost_.end())
    return std::unique_ptr<std::byte, Allocation::Free>(static_cast<std::byte*>(std::calloc(size, 1)));
  auto host = std::move(spare->second);
  spareBytes_ -= size;
  spareHost_.erase(spare);
  // A spare still holds its last owner's bytes; zeroing makes it like a block from `calloc`.
  std::memset(host.get(), 0, size);
  return host;
}

void MemoryManager::keepSpare(std::unique_ptr<std::byte, Allocation::Free> host, uint64_t size) {
  if (!host || size < kSmallestSpare || size > kMostSpareBytes) return;
  // The oldest spares go first: with one block of 40 MB held, 30 MB more would make 70, so the
  // older block is dropped. The loop ends because `size` alone is within the limit, so an emptied
  // list has room.
  while (spareBytes_ + size > kMostSpareBytes) {
    spareBytes_ -= spareHost_.front().first;
    spareHost_.erase(spareHost_.begin());
  }
  spareBytes_ += size;
  spareHost_.emplace_back(size, std::move(host));
}

}  // namespace vek::kernel

#pragma once

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "gpu/gpu_memory.h"
#include "hw/chip/escapes.h"
#include "kernel/address_space.h"

namespace vek::kernel {

using escape::Handle;

/// A handle that nothing has had before. All fit in 32 bits, which is what a relocation entry holds.
Handle NewHandle();

struct MemoryBudget {
  uint64_t videoBytes = 512 << 20;
  uint64_t systemBytes = 512 << 20;
};

/// What an allocation is charged to, in the order of the memory query's pools.
enum class Heap { HiddenVideo, VisibleVideo, System, Unbudgeted };

struct Allocation {
  enum class Kind {
    Plain,
    SideBuffer,
    SubRange,  ///< The processor's view of part of another allocation.
    Client,
    Surface,
    Screen,  ///< One more handle of the memory that the display scans out.
  };
  struct Free {
    void operator()(std::byte* memory) const { std::free(memory); }
  };

  Handle handle = NewHandle();
  Kind kind = Kind::Plain;
  Heap heap = Heap::Unbudgeted;
  gpu::GpuAddress address = 0;
  uint64_t size = 0;
  uint64_t alignment = 0;
  std::byte* host = nullptr;
  std::unique_ptr<std::byte, Free> ownedHost;
  /// The memory of each further GPU, which has a copy of its own of everything but system and client memory.
  std::vector<std::unique_ptr<std::byte, Free>> copies;
  /// Of memory with copies that the processor sees: the first GPU's copy as the GPUs last left it. What differs from
  /// it since was written by the processor, whose writes reach every GPU.
  std::unique_ptr<std::byte, Free> lastSeen;
  escape::SideBufferClass sideClass{};
  /// Of a window surface of ten bits a channel: its layout word. The screen shows such a surface in its own eight bits
  /// a channel, converted at each present.
  std::optional<uint32_t> tenBitLayoutWord;
  /// Of a further handle for part of another allocation: that allocation, which lives while any of its parts does.
  Handle parent = 0;
  uint32_t liveParts = 0;
  /// Released while parts of it live: it is no longer found, and goes with the last of them.
  bool released = false;
  bool lost = false;
  /// Where it lay before it moved, while that address still reaches it.
  gpu::GpuAddress formerAddress = 0;
};

/// Where the other GPU of a linked pair reaches a GPU's memory: at the same address plus this.
inline constexpr uint64_t kLinkApertureOffset = 0x6000'0000;

/// The allocations of one board: their budgets, addresses and host memory. Every GPU of the board sees each
/// allocation at the same address; system and client memory are the same bytes for all of them, everything else is
/// a copy of each GPU's own, which the processor sees as the first GPU's. Linked GPUs also reach each other's copies
/// through the link aperture.
class MemoryManager {
 public:
  MemoryManager(std::vector<gpu::GpuMemory*> memories, const MemoryBudget& budget);
  MemoryManager(gpu::GpuMemory& memory, const MemoryBudget& budget) : MemoryManager({&memory}, budget) {}

  /// The bytes of `allocation` that GPU `gpu` sees.
  static std::byte* BytesOf(const Allocation& allocation, size_t gpu);
  /// Where the other GPU of a linked pair reaches the allocation; its own address without a link.
  gpu::GpuAddress peerAddressOf(const Allocation& allocation) const {
    return allocation.address + (memories_.size() == 2 ? kLinkApertureOffset : 0);
  }

  /// These return null when the budget, the address space or the host has no room.
  Allocation* allocate(Allocation::Kind kind, Heap heap, uint64_t size, uint64_t alignment);
  Allocation* allocateSideBuffer(escape::SideBufferClass bufferClass, uint64_t size);
  Allocation* wrapClientMemory(std::span<std::byte> client);
  /// A further handle for part of `parent`. It owns nothing, but keeps `parent` until it goes.
  Allocation* alias(Allocation::Kind kind, const Allocation& parent, uint64_t offset, uint64_t size);

  Allocation* find(Handle handle);
  /// For a request answered without the kernel's lock: `read` is given the allocation, or null where `find` finds
  /// none, while no allocation comes or goes and no surface's layout changes. Nothing else of it may be read there.
  template <class Read>
  auto readBesideLock(Handle handle, Read read) {
    const std::shared_lock changes(changes_);
    return read(static_cast<const Allocation*>(find(handle)));
  }
  /// A window surface's ten-bit layout, or none for one of eight bits a channel.
  void setTenBitLayout(Allocation& surface, std::optional<uint32_t> layoutWord);

  /// The allocation lives on until `collect` is told that the fence has passed.
  void releaseAfter(Handle handle, uint64_t fence) { retired_.emplace(fence, handle); }
  void collect(uint64_t passedFence);
  bool retiring() const { return !retired_.empty(); }

  /// Everything in video memory is lost until it is restored, which gives it another address and keeps its contents.
  void loseVideoMemory();
  void restore(Allocation& allocation);
  void forgetFormerAddresses();

  /// Before streams run: gives each further GPU what the processor has written into the first GPU's copies since
  /// `noteGpuWrites`, as a board whose processor writes reach all its GPUs would. Of all allocations, or of those that
  /// `handles` name, which are all that the streams to run address.
  void shareProcessorWrites();
  void shareProcessorWrites(std::span<const Handle> handles);
  /// After streams ran: what the first GPU wrote is its own.
  void noteGpuWrites();

  escape::PoolCounters counters(Heap heap) const;
  uint64_t bytesInUse(Heap heap) const { return used_[static_cast<size_t>(heap)]; }
  size_t liveCount() const { return allocations_.size(); }
  uint64_t madeCount() const { return made_; }

 private:
  static constexpr uint64_t kGuardGap = 4096;

  uint64_t capacity(Heap heap) const;
  Allocation* add(Allocation allocation);
  bool place(Allocation& allocation);
  void unplace(gpu::GpuAddress address);
  void destroy(Handle handle);

  void mapEverywhere(const Allocation& allocation);
  void shareProcessorWrites(Allocation& allocation);
  /// Zeroed host memory.
  std::unique_ptr<std::byte, Allocation::Free> newHost(uint64_t size);
  void keepSpare(std::unique_ptr<std::byte, Allocation::Free> host, uint64_t size);

  std::vector<gpu::GpuMemory*> memories_;
  const MemoryBudget& budget_;
  AddressSpace addresses_;
  std::vector<AddressSpace> sideSpaces_{3, AddressSpace(256, escape::kSideBufferSpace, 0)};
  std::unordered_map<Handle, Allocation> allocations_;
  /// Held by whatever changes what `readBesideLock` reads, beside the kernel's lock, which every change holds too.
  std::shared_mutex changes_;
  std::multimap<uint64_t, Handle> retired_;
  std::array<uint64_t, 4> used_{};
  uint64_t made_ = 0;
  /// The host memory of large allocations that have gone, the oldest first, kept for new ones of the same size:
  /// zeroing pages that are there costs much less than the system's mapping, zeroing and unmapping of fresh ones.
  std::vector<std::pair<uint64_t, std::unique_ptr<std::byte, Allocation::Free>>> spareHost_;
  uint64_t spareBytes_ = 0;
};

}  // namespace vek::kernel

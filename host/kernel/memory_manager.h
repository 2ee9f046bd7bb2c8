#pragma once

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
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
  escape::SideBufferClass sideClass{};
  bool lost = false;
  /// Where it lay before it moved, while that address still reaches it.
  gpu::GpuAddress formerAddress = 0;
};

/// The allocations of one GPU: their budgets, addresses and host memory.
class MemoryManager {
 public:
  MemoryManager(gpu::GpuMemory& memory, const MemoryBudget& budget) : memory_(memory), budget_(budget) {}

  /// These return null when the budget, the address space or the host has no room.
  Allocation* allocate(Allocation::Kind kind, Heap heap, uint64_t size, uint64_t alignment);
  Allocation* allocateSideBuffer(escape::SideBufferClass bufferClass, uint64_t size);
  Allocation* wrapClientMemory(std::span<std::byte> client);
  /// A further handle for part of `parent`. It owns nothing.
  Allocation* alias(Allocation::Kind kind, const Allocation& parent, uint64_t offset, uint64_t size);

  Allocation* find(Handle handle);

  /// The allocation lives on until `collect` is told that the fence has passed.
  void releaseAfter(Handle handle, uint64_t fence) { retired_.emplace(fence, handle); }
  void collect(uint64_t passedFence);

  /// Everything in video memory is lost until it is restored, which gives it another address and keeps its contents.
  void loseVideoMemory();
  void restore(Allocation& allocation);
  void forgetFormerAddresses();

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

  gpu::GpuMemory& memory_;
  const MemoryBudget& budget_;
  AddressSpace addresses_{0x4000'0000, 0x1'0000'0000, kGuardGap};
  std::vector<AddressSpace> sideSpaces_{3, AddressSpace(256, escape::kSideBufferSpace, 0)};
  std::unordered_map<Handle, Allocation> allocations_;
  std::multimap<uint64_t, Handle> retired_;
  std::array<uint64_t, 4> used_{};
  uint64_t made_ = 0;
};

}  // namespace vek::kernel

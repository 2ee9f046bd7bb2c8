#include "base/bits.h"
#include "device/kernel/escape_connection.h"

namespace vek::device {
namespace {

using escape::Pool;
using escape::Status;

struct EscapeAllocation final : KernelAllocation {
  enum class Kind { Plain, SideBuffer, SubRange, Surface, Client };

  Kind kind = Kind::Plain;
  escape::Handle handle = 0;  ///< 0 for a sub-range that the kernel has not heard of.
  escape::Handle parent = 0;
  bool hidden = false;
  escape::OpenSurface request;  ///< That a surface was opened with.
};
using Kind = EscapeAllocation::Kind;

const EscapeAllocation& Own(const KernelAllocation& allocation) {
  return static_cast<const EscapeAllocation&>(allocation);
}

void TakeAddresses(EscapeAllocation& allocation, const escape::AllocationReply& reply) {
  allocation.handle = reply.handle;
  allocation.description.handle = static_cast<uint32_t>(reply.handle);
  allocation.description.gpuAddress = reply.gpuAddress;
  allocation.description.peerAddress = reply.peerAddress;
  allocation.description.cpuAddress = reinterpret_cast<std::byte*>(reply.cpuAddress);
}

std::unique_ptr<EscapeAllocation> MakeAllocation(Kind kind, const escape::AllocationReply& reply, uint64_t size) {
  auto allocation = std::make_unique<EscapeAllocation>();
  allocation->kind = kind;
  allocation->description.size = size;
  TakeAddresses(*allocation, reply);
  return allocation;
}

void TakeSurfaceLayout(AllocationDescription& description, const escape::SurfaceReply& reply) {
  description.pitch = reply.pitch;
  description.rows = reply.rows;
  description.tiling = hw::TileModeWord::FromPacked(reply.layoutWord);
  description.compression = reply.compression;
  description.originX = reply.originX;
  description.originY = reply.originY;
}

uint32_t FormatOfSurface(const escape::OpenSurface& request, const escape::SurfaceReply& reply) {
  switch (request.type) {
    case escape::SurfaceType::Screen:
    case escape::SurfaceType::SecondScreen: return reply.format;
    case escape::SurfaceType::Overlay:
      return request.format == escape::kTenBitFormat ? reply.format : escape::kOverlayFormat;
    default: return request.format;
  }
}

/// How hard the kernel should try to keep the memory where it is.
uint32_t PriorityClassOf(AccountingType type) {
  struct Row {
    uint32_t types;  ///< One bit for each.
    uint32_t priority;
  };
  constexpr uint32_t kTargets =
      1 << 0 | 1 << 1 | 1 << 3 | 1 << 4 | 1 << 6 | 0xF << 9 | 3 << 14 | 1 << 22 | 3 << 25 | 1 << 28;
  constexpr uint32_t kTextures = 0xF << 16 | 1 << 23;
  constexpr uint32_t kBuffers = 3 << 20 | 1 << 24;
  constexpr uint32_t kInternal = 1 << 29;
  for (const Row row : {Row{kTargets, 255}, Row{kTextures, 129}, Row{kBuffers, 128}, Row{kInternal, 127}})
    if (row.types >> ToUnderlying(type) & 1) return row.priority;
  return 0;
}

Pool VcamPoolOf(Placement placement, bool displayable) {
  switch (placement) {
    case Placement::HiddenVideo: return displayable ? Pool::VcamHiddenVideo : Pool::HiddenVideo;
    case Placement::VisibleVideo: return displayable ? Pool::VcamVisibleVideo : Pool::VisibleVideo;
    default: return Pool::System;
  }
}

/// The bit of the memory query's mask that selects one of a pool's three values.
bool Selects(uint32_t mask, uint32_t pool, uint32_t value) {
  constexpr uint32_t kBasicPools = 5;
  const uint32_t bit = pool < kBasicPools ? pool + kBasicPools * value : 15 + (pool - kBasicPools) + 3 * value;
  return mask >> bit & 1;
}

}  // namespace

KernelAllocationPtr EscapeConnection::allocatePlain(Pool pool, const MemoryRequest& request, uint32_t priorityClass) {
  escape::AllocationReply reply{};
  if (!channel_.done(escape::Allocate{.pool = pool,
                                      .size = request.size,
                                      .alignment = request.alignment,
                                      .alignmentOffset = request.alignmentOffset,
                                      .priorityClass = priorityClass},
                     &reply))
    return nullptr;
  auto allocation = MakeAllocation(Kind::Plain, reply, request.size);
  allocation->hidden = pool == Pool::HiddenVideo || pool == Pool::VcamHiddenVideo;
  return allocation;
}

KernelAllocationPtr EscapeConnection::allocateInPool(Pool pool, const MemoryRequest& request) {
  return allocatePlain(pool, request, 0);
}

KernelAllocationPtr EscapeConnection::allocateWithPreferences(const MemoryRequest& request) {
  if (!adapter_.vcamMode()) return nullptr;
  const uint32_t priority = PriorityClassOf(request.accountingType);
  if (request.placements.empty()) return allocatePlain(Pool::System, request, priority);
  for (const Placement placement : request.placements)
    if (auto allocation = allocatePlain(VcamPoolOf(placement, request.displayable), request, priority))
      return allocation;
  return nullptr;
}

KernelAllocationPtr EscapeConnection::allocateSideBuffer(escape::SideBufferClass bufferClass, uint32_t size,
                                                         uint32_t flags) {
  escape::SideBufferReply reply{};
  if (!channel_.done(escape::AllocateSideBuffer{.bufferClass = bufferClass, .size = size, .flags = flags}, &reply))
    return nullptr;
  auto allocation = MakeAllocation(Kind::SideBuffer, {.handle = reply.handle, .gpuAddress = reply.offset}, size);
  allocation->description.sidePitch = reply.pitchIn16 * 16;
  return allocation;
}

KernelAllocationPtr EscapeConnection::createSubAllocation(const KernelAllocation& parent, uint64_t offset,
                                                          uint64_t size) {
  const EscapeAllocation& whole = Own(parent);
  const AllocationDescription& place = whole.description;
  if (whole.kind == Kind::SideBuffer || whole.kind == Kind::SubRange || whole.hidden) return nullptr;
  if (offset > place.size || size > place.size - offset) return nullptr;

  // The kernel has to be asked only for memory that it has not mapped already.
  escape::AllocationReply mapped{.cpuAddress = reinterpret_cast<uintptr_t>(place.cpuAddress)};
  if (!place.cpuAddress &&
      !channel_.done(escape::MapSubRange{.parent = whole.handle, .offset = offset, .size = size}, &mapped))
    return nullptr;
  auto range = MakeAllocation(
      Kind::SubRange,
      {mapped.handle, place.gpuAddress + offset, place.peerAddress + offset, mapped.cpuAddress + offset}, size);
  range->parent = whole.handle;
  return range;
}

KernelAllocationPtr EscapeConnection::createSurface(const DisplaySurfaceRequest& wanted) {
  const escape::OpenSurface request{.type = wanted.type,
                                    .gpuIndex = wanted.gpuIndex,
                                    .layoutWord = wanted.tiling.packed(),
                                    .format = ToUnderlying(wanted.format),
                                    .flags = wanted.flags};
  escape::SurfaceReply reply{};
  if (channel_.once(request, &reply) != Status::Done) return nullptr;
  auto surface = MakeAllocation(Kind::Surface, reply.memory, reply.size);
  surface->request = request;
  surface->description.format = static_cast<SurfaceFormat>(FormatOfSurface(request, reply));
  TakeSurfaceLayout(surface->description, reply);
  return surface;
}

KernelAllocationPtr EscapeConnection::createAdapterAllocation(std::span<std::byte> clientMemory) {
  const auto address = reinterpret_cast<uintptr_t>(clientMemory.data());
  escape::ClientMemoryReply reply{};
  if (!channel_.done(escape::WrapClientMemory{.address = address, .size = clientMemory.size()}, &reply)) return nullptr;
  return MakeAllocation(Kind::Client, {reply.handle, reply.gpuAddress, reply.gpuAddress, address}, reply.size);
}

void EscapeConnection::releaseAllocation(KernelAllocationPtr allocation, uint64_t fence) {
  const EscapeAllocation& own = Own(*allocation);
  if (own.handle == 0) return;
  switch (own.kind) {
    case Kind::Plain: channel_.retry(escape::Release{.object = own.handle, .fence = fence}); break;
    case Kind::SideBuffer: channel_.retry(escape::ReleaseSideBuffer{.object = own.handle, .fence = fence}); break;
    case Kind::SubRange: channel_.retry(escape::UnmapSubRange{.object = own.handle, .parent = own.parent}); break;
    case Kind::Surface: channel_.retry(escape::CloseSurface{.object = own.handle, .fence = fence}); break;
    case Kind::Client: channel_.retry(escape::ReleaseClientMemory{.object = own.handle, .fence = fence}); break;
  }
}

bool EscapeConnection::isAllocationLost(const KernelAllocation& allocation) {
  const EscapeAllocation& own = Own(allocation);
  if (own.kind == Kind::Plain)
    return channel_.retry(escape::TestAllocation{.object = own.handle}) == Status::MemoryMoved;
  return own.kind == Kind::Surface && own.handle != 0 &&
         channel_.retry(escape::TestSurface{.object = own.handle}) == Status::MemoryMoved;
}

void EscapeConnection::restoreAllocation(KernelAllocation& allocation) {
  auto& own = static_cast<EscapeAllocation&>(allocation);
  AllocationDescription& description = own.description;
  if (own.kind == Kind::Plain) {
    escape::RestoreReply reply{};
    if (!channel_.done(escape::RestoreAllocation{.object = own.handle}, &reply)) return;
    description.gpuAddress = reply.gpuAddress;
    description.peerAddress = reply.peerAddress;
    return;
  }

  // A surface is opened anew, as it was.
  channel_.retry(escape::CloseSurface{.object = own.handle});
  escape::OpenSurface request = own.request;
  request.layoutWord = description.tiling.packed();
  request.compression = description.compression;
  request.format = ToUnderlying(description.format);
  request.size = description.size;
  request.pitch = description.pitch;
  request.height = description.rows;
  escape::SurfaceReply reply{};
  channel_.retry(request, &reply);
  TakeAddresses(own, reply.memory);
  TakeSurfaceLayout(description, reply);
}

bool EscapeConnection::queryMemoryInfo(uint32_t mask, escape::MemoryCounters& counters) {
  escape::MemoryCounters answer{};
  size_t poolCount = answer.size();
  if (channel_.once(escape::QueryMemory{.mask = mask}, &answer) != Status::Done) {
    escape::QueryMemoryBasic::Reply basic{};
    if (channel_.once(escape::QueryMemoryBasic{.mask = mask}, &basic) != Status::Done) return false;
    poolCount = basic.size();
    for (size_t pool = 0; pool < poolCount; ++pool)
      answer[pool] = {basic[pool].total, basic[pool].free, basic[pool].free};
  }
  for (uint32_t pool = 0; pool < poolCount; ++pool) {
    if (Selects(mask, pool, 0)) counters[pool].total = answer[pool].total;
    if (Selects(mask, pool, 1)) counters[pool].free = answer[pool].free;
    if (Selects(mask, pool, 2)) counters[pool].largestFree = answer[pool].largestFree;
  }
  return true;
}

}  // namespace vek::device

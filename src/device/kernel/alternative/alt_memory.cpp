// The memory of the alternative interface: pools, buffers, sub-ranges, display surfaces and client memory.
#include <algorithm>
#include <bit>

#include "base/bits.h"
#include "device/kernel/alternative/alt_device.h"
#include "platform/display_driver.h"

namespace vek::device {
namespace {

namespace service = escape::service;
namespace usage = service::usage;
using service::status::kDone;

// Exclusive limit. Sizes are narrowed to 32 bits in several request bodies: 0xFFFFFFFF still fits,
// while 0x100000000 would be sent as 0.
constexpr uint64_t kMostBytes = uint64_t{1} << 32;

/// What the kernel's memory replies say, in either layout.
struct MemoryAnswer {
  uint32_t flags = 0;
  uint32_t handle = 0;
  std::byte* cpu = nullptr;
  // Index into kPlacementLayouts; ShapeOf checks its range.
  uint32_t placementCode = 0;
  // Index into kFormats, checked in the same way.
  uint32_t formatCode = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // In bytes, unlike QueriedSurface::pitch, which ShapeOf derives from it in pixels.
  uint32_t pitchBytes = 0;
  uint32_t rows = 0;
  uint64_t gpuAddress = 0;
  uint32_t placementWord = 0;
  uint64_t size = 0;
  uint64_t peerAddress = 0;
};

// Both reply layouts name their fields alike, so one template reads either, and the code after it
// need not know which layout the kernel uses. The address token is turned into a pointer here. The
// initialisers must keep the order of the members.
template <class Reply>
MemoryAnswer Normalise(const Reply& reply) {
  return {.flags = reply.flags,
          .handle = reply.handle,
          .cpu = platform::ResolvePointerToken(reply.addressToken).data(),
          .placementCode = reply.placementCode,
          .formatCode = reply.formatCode,
          .width = reply.surfaceWords[0],
          .height = reply.surfaceWords[1],
          .pitchBytes = reply.pitchBytes,
          .rows = reply.rows,
          .gpuAddress = reply.gpuAddress,
          .placementWord = reply.placementWord,
          .size = reply.bytes,
          .peerAddress = reply.peerAddress};
}

/// Sends a request that answers in the shared memory reply; nothing when it is refused, with the status in `status`.
template <class Body>
std::optional<MemoryAnswer> AskMemory(const AltDevice& device, service::RequestPair request, const Body& body,
                                      uint32_t gpu = 0, uint32_t* status = nullptr) {
  // The request number and the reply type have to be chosen together, since the number decides
  // which layout is written. `status` is set on success too, so a caller can tell one refusal from
  // another, as QuerySurface does for lost memory.
  uint32_t result = 0;
  std::optional<MemoryAnswer> answer;
  if (device.newLayout) {
    service::MemoryReplyNew reply{};
    result = device.dispatch(request.newer, body, reply, gpu);
    if (result == kDone) answer = Normalise(reply);
  } else {
    service::MemoryReplyOld reply{};
    result = device.dispatch(request.older, body, reply, gpu);
    if (result == kDone) answer = Normalise(reply);
  }
  if (status) *status = result;
  return answer;
}

/// The layout word of a surface, by the placement code of the query.
constexpr uint32_t kPlacementLayouts[] = {0x10000, 0x10000,  0x100001, 0x20100, 0x80101, 0x20100,
                                          0x20100, 0x110200, 0x120201, 0,       0x30100, 0x40101};

// Rows are found by position, so a row inserted in the middle shifts the codes after it. Code 3
// gives 16 bits and format 33; code 26 gives 64 bits and format 37. Zero bits per pixel means that
// no pitch can be worked out.
struct FormatRow {
  uint8_t bitsPerPixel;
  uint8_t format;
};
/// The bits per pixel and the format code of a surface, by the format code of the query.
constexpr FormatRow kFormats[] = {
    {1, 34},  {1, 34},  {8, 4},   {16, 33}, {16, 17}, {16, 34},  {32, 34}, {32, 34}, {8, 34},   {8, 34},
    {16, 34}, {16, 34}, {16, 34}, {0, 34},  {32, 34}, {16, 34},  {16, 34}, {32, 34}, {4, 34},   {8, 34},
    {8, 34},  {0, 34},  {32, 34}, {32, 34}, {16, 34}, {32, 34},  {64, 37}, {16, 34}, {32, 34},  {64, 34},
    {16, 34}, {32, 34}, {32, 34}, {32, 34}, {64, 34}, {128, 38}, {32, 34}, {64, 34}, {128, 34}, {8, 34},
};
constexpr uint8_t kCompressedDepthFormats[2] = {53, 57};  ///< Otherwise, and at 32 bits per pixel.

/// What the surface query tells of a surface.
struct QueriedSurface {
  MemoryAnswer memory;
  uint32_t pitch = 0;  ///< In pixels.
  uint32_t format = 0;
  // Zero when the placement code lies outside the table.
  uint32_t layoutWord = 0;
  /// The kernel tells that the memory holds a depth buffer, whose format `format` then is.
  bool depth = false;
};

// Turns the kernel's codes into a pitch, a format and a layout word. A format code past the table
// gives an empty row, hence pitch 0, instead of a read beyond the end. With format code 6, at 32
// bits per pixel, 7680 bytes become 7680 * 8 / 32 = 1920 pixels; with code 0, at 1 bit, 128 bytes
// become 1024. A compressed depth surface has its format replaced: 57 at 32 bits per pixel,
// otherwise 53.
QueriedSurface ShapeOf(const MemoryAnswer& answer) {
  const FormatRow row = answer.formatCode < std::size(kFormats) ? kFormats[answer.formatCode] : FormatRow{};
  const bool compressedDepth =
      (answer.flags >> service::kSurfaceKindShift & service::kSurfaceKindMask) == service::kCompressedDepthKind;
  return {
      .memory = answer,
      // Pitches of formats below a byte a pixel are counted in bits, so that they do not divide by zero.
      .pitch = row.bitsPerPixel == 0 ? 0 : answer.pitchBytes * 8 / row.bitsPerPixel,
      .format = compressedDepth ? kCompressedDepthFormats[row.bitsPerPixel == 32] : row.format,
      .layoutWord = answer.placementCode < std::size(kPlacementLayouts) ? kPlacementLayouts[answer.placementCode] : 0,
      .depth = compressedDepth};
}

/// The kernel's answer for memory that has been lost, as the query's status says it.
struct QueryResult {
  // Empty with `lost` false means that the query was refused for some other reason.
  std::optional<QueriedSurface> shape;
  bool lost = false;
};

// Without a reference the handle is sent as 0, which is how createSurface and queryAdapterInfo ask
// about the display itself. `gpu` is passed on to the dispatch. `lost` can be true only when there
// is no shape.
QueryResult QuerySurface(const AltDevice& device, uint32_t gpu, const AltAllocation* reference) {
  uint32_t status = 0;
  const auto answer =
      AskMemory(device, service::request::kQuerySurface,
                service::ObjectBody{.adapterWord = device.adapterWord, .handle = reference ? reference->handle : 0},
                gpu, &status);
  if (!answer) return {.lost = status == service::status::kLost};
  return {.shape = ShapeOf(*answer)};
}

// Touches the three addresses and nothing else, so restoreAllocation can use it on an allocation
// whose handle, size and shape must stay as they are.
void TakeAddresses(AltAllocation& allocation, const MemoryAnswer& answer) {
  AllocationDescription& description = allocation.description;
  description.cpuAddress = answer.cpu;
  description.gpuAddress = answer.gpuAddress;
  description.peerAddress = answer.peerAddress;
}

// The size is the caller's and not the one in the answer. The handle is stored twice: the record's
// own is used in later requests to the kernel, the description's is what the rest of the driver
// sees.
std::unique_ptr<AltAllocation> MakeAllocation(AltType type, const MemoryAnswer& answer, uint64_t size) {
  auto allocation = std::make_unique<AltAllocation>();
  allocation->type = type;
  allocation->handle = answer.handle;
  allocation->description.handle = answer.handle;
  allocation->description.size = size;
  TakeAddresses(*allocation, answer);
  return allocation;
}

// Relies on the order of the enumerators: every type up to and including ColorTileBuffer counts as
// a buffer. allocateSideBuffer also uses these values as indices into the map flags and the mapped
// buffers, so renumbering them breaks both.
bool IsBuffer(AltType type) { return ToUnderlying(type) <= ToUnderlying(AltType::ColorTileBuffer); }

// What a pool means to this interface: the type of the record, the usage word to send, and whether
// sub-allocations may be cut from it.
struct PoolChoice {
  AltType type;
  uint32_t usage;
  bool mayBeParent;
};

// Both visible video pools lead to the same choice. Hidden video has its own usage word and is the
// one pool here that may not be a parent. A pool that is not listed gives nothing, and
// allocateInPool then returns null.
std::optional<PoolChoice> ChoosePool(escape::Pool pool) {
  using enum escape::Pool;
  switch (pool) {
    case VisibleVideo:
    case AlternateVisibleVideo: return PoolChoice{AltType::Pool, usage::kPool0, true};
    case HiddenVideo: return PoolChoice{AltType::Pool, usage::kPool1, false};
    case System: return PoolChoice{AltType::SystemPool, usage::kPool2[0], true};
    case SecondSystem: return PoolChoice{AltType::SecondSystemPool, usage::kPool2[1], true};
    case ThirdSystem: return PoolChoice{AltType::ThirdSystemPool, usage::kPool2[2], true};
    case FourthSystem: return PoolChoice{AltType::FourthSystemPool, usage::kPool2[3], true};
    default: return std::nullopt;
  }
}

}  // namespace

// The count changes through a const parent because sub-allocations hold their parent as const. The
// lock belongs to the adapter, since parents and their ranges may be handled through different
// connections.
void AltAdapter::addReference(const AltAllocation& parent) {
  const std::lock_guard lock(parentsLock_);
  ++parent.references;
}

// Takes ownership only when it returns true; on false the allocation is still the caller's. The
// count is tested and the parent stored under one lock, so the last dropReference cannot slip in
// between and miss the orphan.
bool AltAdapter::keepWhileReferenced(std::unique_ptr<AltAllocation>& allocation, uint64_t fence) {
  const std::lock_guard lock(parentsLock_);
  if (allocation->references == 0) return false;
  orphans_.emplace_back(std::move(allocation), fence);
  return true;
}

// Returns the parent only when its last range goes and the parent itself was released earlier;
// otherwise its owner still holds it and the result is null. `fence` is raised to the later of the
// two: a last range released at 40 and a parent released at 55 give 55.
std::unique_ptr<AltAllocation> AltAdapter::dropReference(const AltAllocation& parent, uint64_t& fence) {
  const std::lock_guard lock(parentsLock_);
  if (--parent.references != 0) return nullptr;
  const auto found =
      std::find_if(orphans_.begin(), orphans_.end(), [&](const auto& orphan) { return orphan.first.get() == &parent; });
  if (found == orphans_.end()) return nullptr;
  auto orphan = std::move(found->first);
  fence = std::max(fence, found->second);
  orphans_.erase(found);
  return orphan;
}

KernelAllocationPtr AltConnection::allocateInPool(escape::Pool pool, const MemoryRequest& request) {
  const auto choice = ChoosePool(pool);
  // The size test must come before the casts to 32 bits below, which it keeps from losing bits.
  if (!choice || request.size >= kMostBytes) return nullptr;
  std::optional<MemoryAnswer> answer;
  // A non-zero alignmentOffset selects registration, where the alignment and the offset travel as
  // the two caller's words. The plain request sends the alignment alone.
  if (request.alignmentOffset != 0) {
    // Memory with a caller's word beside its alignment is registered rather than allocated.
    const uint32_t registered = choice->usage | usage::kRegister;
    if (device_.newLayout) {
      answer = AskMemory(device_, service::request::kRegisterMemory,
                         service::RegisterBodyNew{.usage = registered,
                                                  .adapterWord = device_.adapterWord,
                                                  .bytes = request.size,
                                                  .callerWords0 = request.alignment,
                                                  .callerWords1 = request.alignmentOffset});
    } else {
      answer = AskMemory(device_, service::request::kRegisterMemory,
                         service::RegisterBodyOld{.usage = registered,
                                                  .adapterWord = device_.adapterWord,
                                                  .bytes = static_cast<uint32_t>(request.size),
                                                  .callerWords0 = request.alignment,
                                                  .callerWords1 = request.alignmentOffset});
    }
  } else {
    answer = AskMemory(device_, service::request::kAllocate,
                       service::AllocateBody{.usage = choice->usage,
                                             .adapterWord = device_.adapterWord,
                                             .extent = {1, static_cast<uint32_t>(request.size)},
                                             .units = {1, 1},
                                             .alignment = request.alignment});
  }
  if (!answer) return nullptr;
  auto allocation = MakeAllocation(choice->type, *answer, request.size);
  // Decides whether createSubAllocation will accept this memory. Ranges are then checked against
  // the requested size that MakeAllocation stored.
  allocation->mayBeParent = choice->mayBeParent;
  return allocation;
}

// Works in two steps: the first request allocates the buffer and the second maps it, and each
// yields a handle. The address handed out is that of the mapping; the one from the allocation is
// kept in allocatedAddress.
KernelAllocationPtr AltConnection::allocateSideBuffer(escape::SideBufferClass bufferClass, uint32_t size,
                                                      uint32_t flags) {
  // Classes 1 and 2 send their flags; class 0 only keeps them.
  using enum escape::SideBufferClass;
  const AltType type = bufferClass == ColorTiles   ? AltType::ColorTileBuffer
                       : bufferClass == DepthTiles ? AltType::DepthTileBuffer
                                                   : AltType::HierarchicalDepthBuffer;
  const bool sendsFlags = type != AltType::ColorTileBuffer;
  const auto allocated = AskMemory(device_, service::request::kAllocate,
                                   service::AllocateBody{.usage = usage::kBuffer,
                                                         .adapterWord = device_.adapterWord,
                                                         .isBuffer = 1,
                                                         .extent = {1, 1},
                                                         .alignment = sendsFlags ? flags : 0});
  if (!allocated) return nullptr;

  const auto slot = ToUnderlying(type);
  // The size is rounded up to whole units of 64: 100 becomes 2, and 128 is also 2. `slot` picks
  // the flags for this kind of buffer here, and its entry in the reply below.
  const service::MapBody map{.flags = service::kMapFlags[slot] | service::kMapAlways,
                             .adapterWord = device_.adapterWord,
                             .handle = allocated->handle,
                             .sizeIn64 = (size + 63) / 64};
  uint32_t result = 0;
  service::MappedBuffer mapped;
  uint32_t mappingHandle = 0;
  if (device_.newLayout) {
    service::MapReplyNew reply{};
    result = device_.dispatch(service::request::kMap.newer, map, reply);
    mapped = reply.buffers[slot], mappingHandle = reply.handle;
  } else {
    service::MapReplyOld reply{};
    result = device_.dispatch(service::request::kMap.older, map, reply);
    mapped = reply.buffers[slot], mappingHandle = reply.handle;
  }
  // No record owns the allocated handle yet, so it has to be released here; returning alone would
  // leave the memory allocated with nobody to free it.
  if (result != kDone) {
    device_.dispatch(service::request::kRelease,
                     service::ReleaseAllocationBody{.adapterWord = device_.adapterWord, .handle = allocated->handle});
    return nullptr;
  }

  auto buffer = std::make_unique<AltAllocation>();
  buffer->type = type;
  // `handle` is the mapping and `bufferHandle` the allocation behind it. releaseAllocation needs
  // both and releases them in that order.
  buffer->handle = mappingHandle;
  buffer->bufferHandle = allocated->handle;
  buffer->allocatedAddress = allocated->gpuAddress;
  buffer->requestWords[1] = sendsFlags ? 0 : flags;
  buffer->description.handle = mappingHandle;
  buffer->description.gpuAddress = mapped.address;
  buffer->description.size = size;
  // The reply's pitch is scaled by 16, so 60 becomes 960.
  buffer->description.sidePitch = mapped.pitch * 16;
  return buffer;
}

// Makes a range that shares its parent's memory without asking the kernel. `whole` must come from
// this interface, because it is cast without a check.
KernelAllocationPtr AltConnection::createSubAllocation(const KernelAllocation& whole, uint64_t offset, uint64_t size) {
  const auto* parent = static_cast<const AltAllocation*>(&whole);
  if (parent->type == AltType::SubRange) {
    // A range of a range is attached to the real parent, so parents are never ranges themselves:
    // 0x200 within a range at 0x1000 becomes offset 0x1200. The offset must be added before
    // `parent` is replaced.
    offset += parent->offset;
    parent = parent->parent;
  } else if (!parent->mayBeParent || IsBuffer(parent->type) || parent->type == AltType::ClientMemory ||
             parent->type == AltType::OverlayMemory || parent->type == AltType::DepthMemory) {
    return nullptr;
  }
  const AllocationDescription& place = parent->description;
  // Written as a subtraction so that no sum can overflow; the first test keeps the subtraction
  // from going below zero. In a parent of 0x1000 bytes, offset 0xF00 leaves 0x100, so a size of
  // 0x200 is refused.
  if (offset > place.size || size > place.size - offset) return nullptr;

  auto range = std::make_unique<AltAllocation>();
  range->type = AltType::SubRange;
  range->parent = parent;
  range->offset = offset;
  range->description = place;
  range->description.size = size;
  range->description.gpuAddress += offset;
  // A null address has to stay null: with the offset added, memory without a CPU address would
  // look mapped.
  if (place.cpuAddress) range->description.cpuAddress = place.cpuAddress + offset;
  // Pairs with the dropReference in releaseAllocation. It keeps the parent's memory alive if the
  // parent is released before this range.
  adapter_.addReference(*parent);
  return range;
}

KernelAllocationPtr AltConnection::createSurface(const DisplaySurfaceRequest& request) {
  using escape::SurfaceType;
  const uint32_t gpu = request.gpuIndex;
  if (!device_.dc(gpu)) return nullptr;
  auto surface = std::make_unique<AltAllocation>();
  surface->mayBeParent = true;

  // Only the screens are the kernel's own memory. Every other surface of a window gets a screen-sized buffer behind
  // it, made as that of a depth surface is, so that no window buffer is left without memory. This interface carries no
  // tiling wish: the kernel says how the memory is laid out.
  const bool screen = request.type == SurfaceType::Screen || request.type == SurfaceType::SecondScreen;
  std::optional<QueriedSurface> shape;
  if (!screen) {
    const bool overlay = request.type == SurfaceType::Overlay;
    // Asked without a handle, to learn the pitch and height that the companion buffer is to have.
    // If this is refused, both are sent as 0.
    const std::optional<QueriedSurface> scratch = QuerySurface(device_, gpu, nullptr).shape;
    const QueriedSurface base = scratch.value_or(QueriedSurface{});
    const auto memory =
        AskMemory(device_, service::request::kAllocate,
                  service::AllocateBody{.usage = overlay ? usage::kScreenCompanion : usage::kScreenDepth,
                                        .adapterWord = device_.adapterWord,
                                        .isBuffer = overlay ? 1u : 4u,
                                        .placement = overlay ? 4u : 6u,
                                        .extent = {base.pitch, base.memory.height},
                                        .alignment = request.flags,
                                        .fill = overlay ? 0xF81Fu : 0u},
                  gpu);
    if (memory) {
      surface->companion = MakeAllocation(overlay ? AltType::OverlayMemory : AltType::DepthMemory, *memory, 0);
      surface->companion->mayBeParent = true;
      surface->companion->requestWords[0] = base.pitch;
      surface->companion->requestWords[1] = base.memory.height;
    }
    // Asks again, now about the companion, so that the addresses and shape below are those of the
    // new memory. If the allocation was refused, there is no companion and the handle is 0, as for
    // a screen.
    shape = QuerySurface(device_, gpu, surface->companion.get()).shape;
  } else {
    shape = QuerySurface(device_, gpu, nullptr).shape;
  }

  const auto origin = platform::GetDcOrigin(device_.dc(gpu));
  if (!origin) {
    // The companion is already the kernel's memory, so it goes back through releaseAllocation
    // before the surface is dropped. Fence 0 asks for no wait, as no caller has seen the surface
    // yet.
    if (surface->companion) releaseAllocation(std::move(surface->companion), 0);
    return nullptr;
  }
  // A refused query does not fail the call: the surface is returned with zeros for its addresses,
  // size and pitch.
  const QueriedSurface described = shape.value_or(QueriedSurface{});
  AllocationDescription& description = surface->description;
  TakeAddresses(*surface, described.memory);
  // Only the description receives the queried handle; the record's own, which releaseAllocation
  // sends, is not set here.
  description.handle = described.memory.handle;
  description.size = described.memory.size;
  description.pitch = described.pitch;
  description.rows = described.memory.rows;
  // The overlay takes the kernel's word for its format, and so does the depth surface where the kernel tells that its
  // memory holds depth; the others are drawn as they were asked. A depth buffer in the format of a colour one would
  // lose its stencil and its precision.
  const bool kernelsFormat =
      request.type == SurfaceType::Overlay || (request.type == SurfaceType::Depth && described.depth);
  // Screens take the queried format whatever was requested. A depth surface that the kernel
  // reports as compressed depth at 32 bits per pixel gets 57, while an ordinary colour surface
  // keeps the format of its request.
  description.format = !screen && !kernelsFormat ? request.format : static_cast<SurfaceFormat>(described.format);
  description.tiling = hw::TileModeWord::FromPacked(described.layoutWord);
  description.originX = origin->x;
  description.originY = origin->y;
  surface->requestWords[0] = described.memory.width;
  surface->requestWords[1] = described.memory.height;
  return surface;
}

// Gives the GPU access to memory that stays the caller's: only the pointer is kept, so the caller
// must keep the memory alive until the allocation is released.
KernelAllocationPtr AltConnection::createAdapterAllocation(std::span<std::byte> clientMemory) {
  if (clientMemory.size() >= kMostBytes) return nullptr;
  // Stands for the client's memory in the request body, and must live until the dispatch has
  // returned.
  const platform::PointerToken token(clientMemory);
  uint32_t result = 0;
  uint32_t handle = 0;
  uint64_t address = 0;
  uint64_t bytes = 0;
  if (device_.newLayout) {
    service::AdapterAllocationReplyNew reply{};
    result = device_.dispatch(service::request::kAdapterAllocation.newer,
                              service::AdapterAllocationBodyNew{.adapterWord = device_.adapterWord,
                                                                .addressToken = token.value(),
                                                                .bytes = static_cast<uint32_t>(clientMemory.size())},
                              reply);
    handle = reply.handle, address = reply.gpuAddress, bytes = reply.bytes;
  } else {
    service::AdapterAllocationReplyOld reply{};
    result = device_.dispatch(service::request::kAdapterAllocation.older,
                              service::AdapterAllocationBodyOld{.adapterWord = device_.adapterWord,
                                                                .addressToken = token.value(),
                                                                .bytes = static_cast<uint32_t>(clientMemory.size())},
                              reply);
    handle = reply.handle, address = reply.gpuAddress, bytes = reply.bytes;
  }
  if (result != kDone) return nullptr;
  auto allocation = std::make_unique<AltAllocation>();
  allocation->type = AltType::ClientMemory;
  allocation->handle = handle;
  // The size is what the kernel answered, which need not equal the span's; the CPU address is the
  // client's own pointer.
  allocation->description = {.handle = handle, .gpuAddress = address, .cpuAddress = clientMemory.data(), .size = bytes};
  return allocation;
}

// Takes ownership in every case, and a null pointer is ignored. What is sent depends on the type:
// a range sends nothing for itself, client memory has its own request, and the rest may first have
// to wait for their ranges.
void AltConnection::releaseAllocation(KernelAllocationPtr released, uint64_t fence) {
  std::unique_ptr<AltAllocation> allocation(static_cast<AltAllocation*>(released.release()));
  if (!allocation) return;
  // The body is taken by value, so each call fills a fresh one. A zero handle names nothing and is
  // skipped.
  const auto release = [&](uint32_t number, auto body, uint32_t handle) {
    if (handle == 0) return;
    body.adapterWord = device_.adapterWord;
    body.handle = handle;
    // Fence 0 leaves the body in its default mode. Otherwise the fence is split with the low half
    // first: 0x100000002 is sent as 2 and then 1.
    if (fence != 0) {
      body.mode = service::kReleaseAfterFence;
      body.fence[0] = static_cast<uint32_t>(fence), body.fence[1] = static_cast<uint32_t>(fence >> 32);
    }
    device_.dispatch(number, body);
  };

  switch (allocation->type) {
    case AltType::SubRange: {
      // A parent that went first is released with the last of its sub-allocations.
      uint64_t parentFence = fence;
      // Not null only when this was the last range of a parent already released. parentFence may
      // have been raised by the call, so the parent is released with it and not with `fence`.
      if (auto orphan = adapter_.dropReference(*allocation->parent, parentFence))
        releaseAllocation(std::move(orphan), parentFence);
      return;
    }
    case AltType::ClientMemory:
      release(service::request::kReleaseAdapterAllocation, service::ReleaseAdapterAllocationBody{}, allocation->handle);
      return;
    default: break;
  }
  // On true the adapter has taken the allocation and the pointer is empty, so nothing below may
  // run. A companion stays with its parent and is released together with it later.
  if (adapter_.keepWhileReferenced(allocation, fence)) return;
  release(service::request::kRelease, service::ReleaseAllocationBody{}, allocation->handle);
  if (IsBuffer(allocation->type) && allocation->bufferHandle != allocation->handle)
    release(service::request::kRelease, service::ReleaseAllocationBody{}, allocation->bufferHandle);
  // The companion goes after its surface and under the same fence.
  if (allocation->companion) releaseAllocation(std::move(allocation->companion), fence);
}

// Only the kernel's own status for lost memory counts; a query refused for another reason reads as
// not lost.
bool AltConnection::isAllocationLost(const KernelAllocation& allocation) {
  return QuerySurface(device_, 0, static_cast<const AltAllocation*>(&allocation)).lost;
}

void AltConnection::restoreAllocation(KernelAllocation& restored) {
  auto& allocation = static_cast<AltAllocation&>(restored);
  // Without a handle there is nothing to name in the request, so such an allocation is left
  // untouched.
  if (allocation.handle == 0) return;
  // A refused restoration keeps the addresses that there were: the allocation stays lost.
  const auto answer = AskMemory(device_, service::request::kRestore,
                                service::ObjectBody{.adapterWord = device_.adapterWord, .handle = allocation.handle});
  if (answer) TakeAddresses(allocation, *answer);
}

bool AltConnection::queryMemoryInfo(uint32_t mask, escape::MemoryCounters& counters) {
  // The two masks share no bit and together cover the low 24, so each bit of the caller's mask
  // leads to exactly one of the requests below: 0x1 to the first, 0x400 to the second. Counters
  // that were not asked for keep their old values.
  constexpr uint32_t kFirstTwoValues = 0x1F83FF;
  constexpr uint32_t kThirdValue = 0xE07C00;
  const auto ask = [&](uint32_t selector, auto fill) {
    const service::CounterBody body{.selector = selector};
    if (device_.newLayout) {
      service::CounterReplyNew reply{};
      // The first word tells the kernel the size of the reply in bytes and must be set before the
      // dispatch.
      reply[0] = sizeof reply;
      if (device_.dispatch(service::request::kMemoryCounters.newer, body, reply) != kDone) return false;
      fill(std::span<const uint32_t>(reply), true);
    } else {
      service::CounterReplyOld reply{};
      reply[0] = sizeof reply;
      if (device_.dispatch(service::request::kMemoryCounters.older, body, reply) != kDone) return false;
      fill(std::span<const uint32_t>(reply), false);
    }
    return true;
  };
  // The table holds byte offsets, one set for each layout, while the reply is read in words:
  // offset 24 is word 6.
  const auto at = [](std::span<const uint32_t> reply, const service::CounterOffsets& row, bool current, int pool) {
    return uint64_t{reply[(current ? row.current[pool] : row.old[pool]) / sizeof(uint32_t)]};
  };
  if (mask & kFirstTwoValues) {
    if (!ask(service::kPoolSelector, [&](std::span<const uint32_t> reply, bool current) {
          for (size_t q = 0; q < counters.size(); ++q) {
            counters[q].total = at(reply, service::kCounterOffsets[q], current, 0);
            counters[q].free = at(reply, service::kCounterOffsets[q], current, 1);
          }
        }))
      return false;
  }
  // The added selector bit makes the kernel answer for the third value, which is read from the
  // same place as the total above. If this request is refused, the result is false although the
  // first two values may already be written.
  if (mask & kThirdValue) {
    if (!ask(service::kPoolSelector | service::kThirdPool, [&](std::span<const uint32_t> reply, bool current) {
          for (size_t q = 0; q < counters.size(); ++q)
            counters[q].largestFree = at(reply, service::kCounterOffsets[q], current, 0);
        }))
      return false;
  }
  return true;
}

escape::DisplayModeReply AltConnection::queryAdapterInfo(uint32_t display) {
  // There are four DCs, one for each GPU index: a larger code names none.
  if (display >= kAltGpuSlots) return {};
  const auto shape = QuerySurface(device_, display, nullptr).shape;
  // A refused query gives an empty mode, the same answer as for an index out of range.
  if (!shape) return {};
  return {.width = shape->memory.width, .height = shape->memory.height};
}

}  // namespace vek::device

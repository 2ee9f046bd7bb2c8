/*
 * Answers a service's numbered commands by translating them into the adapter's own typed escapes.
 * `answer` handles the version, context, submission and present commands itself and passes those
 * that carry a request number to `dispatched`, which checks the reply size and the adapter word
 * before `answerMemory` does the work. Between calls the service remembers open adapter words,
 * contexts, buffers without memory and the tokens that lend memory to the client. A client
 * therefore opens an adapter before it names one in a memory request, and creates a context before
 * it submits. `answerGeneral` is a separate entry that uses none of this state.
 */
#include "kernel/escape_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/bits.h"
#include "hw/chip/general_escapes.h"
#include "platform/desktop.h"

namespace vek::kernel {
namespace {

namespace service = escape::service;
namespace command = service::command;
using escape::Status;

// Selecting and the version query answer with this plain zero; the other commands succeed with
// `kDone`.
constexpr int kRawDone = 0;
constexpr int kDone = static_cast<int>(service::kDoneAnswer);
// The major version fills the upper 16 bits, and the lower ones hold minor version 1.
constexpr uint32_t kMajorMinor = service::kMajorVersion << 16 | 1;
constexpr uint32_t kScreenFormatCode = 6;  ///< 32 bits a pixel.
/// Every surface that the service describes is laid out linearly, as the screen is.
constexpr uint32_t kLinearPlacementCode = 0;

/// The codes that a submission is answered with, for what the adapter tells of the context.
uint32_t SubmitCodeOf(Status status) {
  switch (status) {
    case Status::Done: return 0;
    case Status::MemoryMoved: return 6;
    case Status::BuffersLost: return 5;
    case Status::DrawableChanged:
    case Status::DrawableMoved: return 8;
    // Whatever has no code of its own, such as running out of memory, is told as 9.
    default: return 9;
  }
}

// The register flag is masked off, so it does not affect the choice of pool. Any other extra bit
// matches no case and gives no pool, which `answerMemory` turns into an invalid argument.
std::optional<escape::Pool> PoolOfUsage(uint32_t usage) {
  switch (usage & ~service::usage::kRegister) {
    case service::usage::kPool0: return escape::Pool::VisibleVideo;
    case service::usage::kPool1: return escape::Pool::HiddenVideo;
    case service::usage::kPool2[0]: return escape::Pool::System;
    case service::usage::kPool2[1]: return escape::Pool::SecondSystem;
    case service::usage::kPool2[2]: return escape::Pool::ThirdSystem;
    case service::usage::kPool2[3]: return escape::Pool::FourthSystem;
    default: return std::nullopt;
  }
}

// Reads a request of any length: missing bytes stay zero and surplus ones are ignored. Eight bytes
// loaded as sixteen words give two words and fourteen zeros. Copying also spares the bytes from
// having to be aligned for `T`.
template <class T>
T Load(std::span<const std::byte> bytes) {
  T value{};
  if (!bytes.empty()) std::memcpy(&value, bytes.data(), std::min(sizeof value, bytes.size()));
  return value;
}

// Writes as much of the reply as the output holds. The result is the same for a short or empty
// output, so a command whose reply size matters must check it beforehand.
template <class T>
int Give(std::span<std::byte> output, const T& reply, int result = kDone) {
  if (!output.empty()) std::memcpy(output.data(), &reply, std::min(sizeof reply, output.size()));
  return result;
}

int Refuse(uint32_t status) { return service::AnswerFor(status); }

/// The identity reply gives the video memory size as the sum of two 32-bit words; a size past the first word goes on
/// in the second, so that 4 GiB or more never reads as 0 or as a small size.
escape::AdapterIdentityReply IdentityReplyFor(const escape::AdapterReply& described) {
  const uint64_t size = described.videoMemoryBytes;
  // For 6 GiB the first word is 4,294,967,295 and the second 2,147,483,649, which add up to the
  // full size. Both words stop at their maximum, so the sum never exceeds 8,589,934,590.
  const uint32_t low = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
  return {.flags = escape::kIdentityHasCapability,
          .familyId = described.familyId,
          .revision = described.revision,
          .extraVideoBytes = static_cast<uint32_t>(std::min<uint64_t>(size - low, UINT32_MAX)),
          .memoryBusWidth = described.memoryBusWidth,
          .videoBytes = low,
          .capabilityLevel = static_cast<uint16_t>(described.capabilityLevel)};
}

/// What the shared memory reply says of an allocation, in either layout.
struct Described {
  // The zeros matter: a buffer that has no memory yet is described by its handle alone.
  uint32_t handle = 0;
  // 0 where the processor has no view of the allocation.
  uint32_t token = 0;
  uint64_t gpuAddress = 0;
  uint64_t size = 0;
  uint32_t width = 0, height = 0, pitchBytes = 0, rows = 0;
};

// Both reply layouts use the same member names, so one body fills either. The casts take each
// field's own type, and a narrower field keeps just the low bits.
template <class Reply>
Reply Fill(const Described& what) {
  Reply reply{};
  reply.handle = what.handle;
  reply.addressToken = what.token;
  reply.gpuAddress = static_cast<decltype(reply.gpuAddress)>(what.gpuAddress);
  // The service reports one address for both, not the allocation's own peer address as
  // `Display::openSurface` does.
  reply.peerAddress = reply.gpuAddress;
  reply.bytes = static_cast<decltype(reply.bytes)>(what.size);
  reply.placementCode = kLinearPlacementCode;
  reply.formatCode = kScreenFormatCode;
  reply.surfaceWords[0] = what.width;
  reply.surfaceWords[1] = what.height;
  reply.pitchBytes = what.pitchBytes;
  reply.rows = what.rows;
  return reply;
}

int GiveMemory(std::span<std::byte> output, bool newLayout, const Described& what) {
  return newLayout ? Give(output, Fill<service::MemoryReplyNew>(what))
                   : Give(output, Fill<service::MemoryReplyOld>(what));
}

// Any number but the newer one counts as old, so the caller must have matched the pair first.
bool IsNew(uint32_t number, service::RequestPair pair) { return number == pair.newer; }

}  // namespace

// Counts under the kind alone or under the kind and a word in capital hex: kind "serviceMemory"
// with word 0x1a is counted as "serviceMemory:0x1A". `counter` finds it under exactly that text.
// Names are cut at 47 characters. The precision in the format is needed because a string view need
// not end in a zero.
void EscapeService::countMade(std::string_view kind, std::optional<uint32_t> word) {
  char name[48];
  if (word)
    std::snprintf(name, sizeof name, "%.*s:0x%X", static_cast<int>(kind.size()), kind.data(), *word);
  else
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(kind.size()), kind.data());
  ++made_[name];
}

uint64_t EscapeService::counter(std::string_view name) const {
  // This name is answered from the buffers that were allocated without memory and not yet
  // released; memory of the adapter is not in it. Other names come from the tallies, and one never
  // counted gives 0.
  if (name == "liveAllocations") return unmappedBuffers_.size();
  const auto found = made_.find(name);
  return found == made_.end() ? 0 : found->second;
}

// Forgets the service's own records, and with them the tokens they own. The contexts and
// allocations of the adapters are not released here, and the scripted codes and the choice of
// layout stay.
void EscapeService::clear() {
  adapterWords_.clear();
  contexts_.clear();
  memory_.clear();
  unmappedBuffers_.clear();
  made_.clear();
}

// The gate for commands that name a context: a handle that the service did not open, or has
// closed, is recorded as a fault and gives null.
EscapeService::Context* EscapeService::context(uint32_t handle) {
  const auto found = contexts_.find(handle);
  if (found != contexts_.end()) return &found->second;
  faults_.record("a service request names context 0x%X, which is not open", handle);
  return nullptr;
}

bool EscapeService::knows(Adapter& adapter, uint32_t adapterWord) {
  const auto found = adapterWords_.find(adapterWord);
  // The word must have been opened on this very adapter; one that belongs to another is refused
  // like an unknown one.
  if (found != adapterWords_.end() && found->second == &adapter) return true;
  faults_.record("a service request names adapter 0x%X, which is not open", adapterWord);
  return false;
}

// The token is made when an allocation is first described and kept under its handle, so later
// descriptions give the same value. Memory without a host pointer and memory in the hidden heap
// get 0.
uint32_t EscapeService::cpuToken(const Allocation& allocation) {
  if (!allocation.host || allocation.heap == Heap::HiddenVideo) return 0;
  Memory& memory = memory_[allocation.handle];
  if (!memory.cpu) memory.cpu = std::make_unique<platform::PointerToken>(std::span(allocation.host, allocation.size));
  return memory.cpu->value();
}

int EscapeService::answer(Adapter& adapter, uint32_t code, std::span<const std::byte> input,
                          std::span<std::byte> output) {
  // The input must hold at least a whole header, since `subspan` requires its offset to lie within
  // the span.
  const std::span<const std::byte> body = input.subspan(sizeof(escape::EscapeRequestHeader));
  // Words past the end of a short body read as 0.
  const auto words = Load<std::array<uint32_t, 16>>(body);
  switch (code) {
    case command::kSelect: return kRawDone;
    // This query insists on a reply of exactly four bytes.
    case command::kQueryVersion: return output.size() == 4 ? Give(output, kMajorMinor, kRawDone) : -1;
    case command::kHandshake:
      // Versions must match exactly; the refusal tells the client on which side it missed.
      if (words[0] == service::kVersion) return kDone;
      return Refuse(words[0] < service::kVersion ? service::status::kVersionTooOld : service::status::kVersionTooNew);
    case command::kExchangeVersionedRecord: {
      auto record = Load<service::VersionedRecord<48>>(body);
      // Only the 48-byte form has the GPU count filled in, as one GPU. A record that states
      // another size goes back as it came.
      if (record.size == 48) record.gpuWord = 1 << service::kGpuCountShift;
      return Give(output, record);
    }
    case command::kExchangeAfterHandshake: {
      const Handle handle = adapter.createContext(service::kLentBufferBytes);
      // The other context commands look here before they ask the adapter, so a context missing
      // from this map could not be used through the service.
      contexts_[static_cast<uint32_t>(handle)].adapter = &adapter;
      return Give(output, service::ContextReply{.context = static_cast<uint32_t>(handle)});
    }
    case command::kSendWordA:
    case command::kSendWordB: {
      Context* open = context(words[0]);
      if (!open) return Refuse(service::status::kInvalidArgument);
      // The two commands share the lookup: B only unbinds the window, while A goes on to destroy
      // the context.
      if (code == command::kSendWordB) {
        adapter.findContext(words[0])->bindWindow(nullptr);
        return kDone;
      }
      escape::NoReply none;
      // Destroyed through the adapter that created it, which is read from the entry; hence the
      // entry, with the token it lends, is erased afterwards.
      open->adapter->answer(escape::DestroyContext{.context = words[0]}, none);
      contexts_.erase(words[0]);
      return kDone;
    }
    case command::kExchangeFlaggedRecord: {
      const auto record = Load<service::BindRecord>(body);
      if (!context(record.context)) return Refuse(service::status::kInvalidArgument);
      const bool bound = adapter.findContext(record.context)->bindWindow(platform::WindowFromNumber(record.window));
      // The record is returned even when the window could not be bound; just the result tells the
      // difference.
      return Give(output, record, bound ? kDone : Refuse(service::status::kInvalidArgument));
    }
    case command::kExchangeRecordA: {
      auto record = Load<service::LongLend>(body);
      Context* open = context(record.context);
      if (!open) return Refuse(service::status::kInvalidArgument);
      // The new token replaces the one lent before, whose object is destroyed by the assignment.
      open->lent = std::make_unique<platform::PointerToken>(adapter.findContext(record.context)->commandMemory());
      // A context lends one buffer at a time, so its own handle serves as the buffer's name.
      record.buffer = record.context;
      record.addressToken = open->lent->value();
      return Give(output, record);
    }
    case command::kExchangeRecordWithRecovery: {
      const auto head = Load<service::SubmitHead>(body);
      Context* open = context(head.context);
      if (!open) return Refuse(service::status::kInvalidArgument);
      // The whole body goes along, because `submit` has yet to find out which of two forms it has.
      return submit(*open, head.context, body, output);
    }
    case command::kExchangeEightWords: {
      auto record = Load<service::RecoveryRecord>(body);
      if (!context(record.context)) return Refuse(service::status::kInvalidArgument);
      // Only the window is filled in, from what the context is bound to now; the rest of the
      // record goes back unchanged.
      record.window = platform::WindowNumber(adapter.findContext(record.context)->window());
      return Give(output, record);
    }
    case command::kSendSixteenWords: {
      const auto query = Load<service::FenceQuery>(body);
      if (!context(query.context)) return Refuse(service::status::kInvalidArgument);
      const uint64_t passed = adapter.pollFence();
      // Low word first: fence 0x100000002 is given as 2 and 1.
      service::FenceReply reply{.passed = {static_cast<uint32_t>(passed), static_cast<uint32_t>(passed >> 32)}};
      // An empty output is allowed, and the fence has been polled even then.
      return output.empty() ? kDone : Give(output, reply);
    }
    case command::kSendFourWordsB: {
      if (!context(words[0])) return Refuse(service::status::kInvalidArgument);
      escape::NoReply none;
      // Words 2 and 3 are the low and high half of the fence. The high one is widened before the
      // shift, as shifting a 32-bit value by 32 is undefined.
      adapter.answer(escape::WaitFence{.fence = uint64_t{words[3]} << 32 | words[2]}, none);
      return kDone;
    }
    case command::kPresent: {
      if (!context(words[0])) return Refuse(service::status::kInvalidArgument);
      // Noted before the present is answered, so that the surface's ten-bit mark already fits the
      // format named with this frame.
      noteShownFormat(adapter, words[1], words[2]);
      escape::NoReply none;
      const Status status = adapter.answer(escape::Present{.context = words[0], .object = words[1]}, none);
      return status == Status::Done ? kDone : Refuse(service::status::kInvalidArgument);
    }
    case command::kControlFlip: {
      if (!context(words[0])) return Refuse(service::status::kInvalidArgument);
      escape::NoReply none;
      const Status status =
          adapter.answer(escape::ControlFlip{.target = words[1], .layoutWord = words[2], .pitch = words[3]}, none);
      return status == Status::Done ? kDone : Refuse(service::status::kInvalidArgument);
    }
    default: break;
  }
  // Request number 0 stands for a command that carries no request, which falls through to the
  // zeroed reply below.
  if (const uint32_t number = service::RequestOfCommand(code)) return dispatched(adapter, number, body, output);
  // The other commands of the service are taken, and change nothing here.
  std::fill(output.begin(), output.end(), std::byte{0});
  return kDone;
}

// Runs at each present and clears the mark for any other format, so a surface that was ten-bit
// once is not taken for one later. Handles that are unknown or name another kind of allocation are
// left alone.
void EscapeService::noteShownFormat(Adapter& adapter, uint32_t handle, uint32_t format) {
  Allocation* shown = adapter.findAllocation(handle);
  if (!shown || shown->kind != Allocation::Kind::Surface) return;
  // The service describes every surface with the linear placement code.
  adapter.setTenBitLayout(
      *shown, format == escape::kTenBitFormat ? std::optional<uint32_t>(escape::kLinearLayoutWord) : std::nullopt);
}

// Takes a submission through its possible ends in order: a status query, a scripted code, the
// adapter's refusal, or acceptance with a newly lent buffer. The context must be open in the
// service and in the adapter, since both entries are used unchecked.
int EscapeService::submit(Context& open, uint32_t contextHandle, std::span<const std::byte> body,
                          std::span<std::byte> output) {
  Adapter& adapter = *open.adapter;
  const auto head = Load<service::SubmitHead>(body);
  KernelContext& context = *adapter.findContext(contextHandle);
  if (head.flags == 0) {
    // A status query: it tells what the next submission would hear, and runs nothing.
    const auto news = context.takeNews();
    return news ? Refuse(SubmitCodeOf(*news)) : kDone;
  }
  // Each scripted code answers one real submission, first in first out, and the stream is not run.
  // Status queries return above and use none up. The codes are already the client's numbers, so
  // they skip `SubmitCodeOf`.
  if (!scriptedCodes_.empty()) {
    const uint32_t scripted = scriptedCodes_.front();
    scriptedCodes_.pop_front();
    return Refuse(scripted);
  }

  // The submit word is the mask of the GPUs that run the stream, as the guarded submission's is: the driver leaves it
  // at the first GPU, the one GPU that the service tells it of, and the other GPUs of a linked board stay idle.
  const service::SubmitTail tail = head.size == sizeof(service::LongSubmit) ? Load<service::LongSubmit>(body).tail
                                                                            : Load<service::ShortSubmit>(body).tail;
  escape::SubmitReply accepted{};
  const Status status = adapter.answer(
      escape::Submit{.context = contextHandle, .byteCount = head.byteCount, .gpuMask = tail.submitWord}, accepted);
  // A refused submission returns before the buffer is lent anew, so the token from before stays
  // valid.
  if (status != Status::Done) return Refuse(SubmitCodeOf(status));
  // The command memory is asked for after the submission, so the token covers what the context
  // offers for the next stream.
  open.lent = std::make_unique<platform::PointerToken>(context.commandMemory());
  service::LongSubmitReply reply{};
  reply.size = head.size;
  reply.buffer = contextHandle;
  reply.bufferBytes = service::kLentBufferBytes;
  reply.fence[0] = static_cast<uint32_t>(accepted.next.fence);
  reply.fence[1] = static_cast<uint32_t>(accepted.next.fence >> 32);
  reply.addressToken = open.lent->value();
  // The reply is built in the long form for both kinds of submission; `Give` cuts it to the
  // output.
  return Give(output, reply);
}

// `number` indexes the table directly, so it must be one that `RequestOfCommand` gave.
int EscapeService::dispatched(Adapter& adapter, uint32_t number, std::span<const std::byte> body,
                              std::span<std::byte> output) {
  const service::DispatchRow& row = service::kDispatchRows[number];
  // An exact match is required, and code further on relies on it: the memory counters are placed
  // at fixed offsets in a buffer of this size.
  if (output.size() != row.replyBytes) {
    faults_.record("service request %u has a reply of %zu bytes", number, output.size());
    return Refuse(service::status::kInvalidArgument);
  }
  if (number == service::request::kOpen) {
    const uint32_t adapterWord = static_cast<uint32_t>(NewHandle());
    // Memory requests must repeat this word, and `knows` checks it against the adapter stored
    // here.
    adapterWords_[adapterWord] = &adapter;
    return Give(output,
                service::OpenReply{.flags = oldLayout_ ? 0 : service::kNewLayoutFlag, .adapterWord = adapterWord});
  }
  // Every request about memory names the adapter in its third word; that of the counters does not.
  const bool namesAdapter = number != service::request::kMemoryCounters.newer &&
                            number != service::request::kMemoryCounters.older && body.size() >= 12;
  if (namesAdapter && !knows(adapter, Load<std::array<uint32_t, 3>>(body)[2]))
    return Refuse(service::status::kInvalidArgument);
  return answerMemory(adapter, number, body, output);
}

// Handles the memory requests, each by its newer or older number; the number also decides which
// reply layout is written. The helpers at the top are shared by several requests, so that memory
// is described, allocated and released in one way.
int EscapeService::answerMemory(Adapter& adapter, uint32_t number, std::span<const std::byte> body,
                                std::span<std::byte> output) {
  namespace request = service::request;
  const Display& display = adapter.display();
  // Width, height, pitch and rows are the display's for every allocation, whatever its size. The
  // display counts its pitch in pixels, so 2048 becomes 8192 bytes.
  const auto describe = [&](const Allocation& allocation) {
    return Described{.handle = static_cast<uint32_t>(allocation.handle),
                     .token = cpuToken(allocation),
                     .gpuAddress = allocation.address,
                     .size = allocation.size,
                     .width = display.width(),
                     .height = display.height(),
                     .pitchBytes = display.pitch() * 4,
                     .rows = display.rows()};
  };
  const auto allocate = [&](uint32_t usage, uint64_t size, uint32_t alignment, bool newLayout) {
    const auto pool = PoolOfUsage(usage);
    if (!pool) return Refuse(service::status::kInvalidArgument);
    escape::AllocationReply reply{};
    if (adapter.answer(escape::Allocate{.pool = *pool, .size = size, .alignment = alignment}, reply) != Status::Done)
      return Refuse(service::status::kNoMemory);
    // Counted after the adapter has agreed, so refused requests do not show in the tallies.
    countMade("serviceMemory", usage);
    return GiveMemory(output, newLayout, describe(*adapter.findAllocation(reply.handle)));
  };
  const auto release = [&](uint32_t handle, uint32_t mode, uint64_t fence) {
    // Buffers without memory exist in this service alone. They are tried first, as the adapter
    // would not know their handles and the request would be recorded as a fault.
    if (unmappedBuffers_.erase(handle)) return kDone;
    if (!adapter.findAllocation(handle)) {
      faults_.record("allocation 0x%X does not exist", handle);
      return Refuse(service::status::kInvalidArgument);
    }
    escape::NoReply none;
    // The fence counts only in the mode that waits for it; otherwise 0 is passed, whatever the
    // request holds.
    adapter.answer(escape::Release{.object = handle, .fence = mode == service::kReleaseAfterFence ? fence : 0}, none);
    forget(handle);
    return kDone;
  };

  if (number == request::kAllocate.newer || number == request::kAllocate.older) {
    const auto allocation = Load<service::AllocateBody>(body);
    const bool newLayout = IsNew(number, request::kAllocate);
    // A buffer of this usage gets a handle but no memory, and the rest of its description is zero.
    // Its size and type come with the map request, which allocates the memory.
    if (allocation.usage == service::usage::kBuffer) {
      const uint32_t handle = static_cast<uint32_t>(NewHandle());
      unmappedBuffers_[handle] = &adapter;
      countMade("serviceMemory", allocation.usage);
      return GiveMemory(output, newLayout, {.handle = handle});
    }
    if (allocation.usage == service::usage::kScreenDepth || allocation.usage == service::usage::kScreenCompanion) {
      // These usages are opened as back surfaces, sized by the display rather than by the request.
      // The request's alignment field carries the surface flags here.
      escape::SurfaceReply surface{};
      if (adapter.answer(escape::OpenSurface{.type = escape::SurfaceType::Back, .flags = allocation.alignment},
                         surface) != Status::Done)
        return Refuse(service::status::kNoMemory);
      countMade("serviceMemory", allocation.usage);
      return GiveMemory(output, newLayout, describe(*adapter.findAllocation(surface.memory.handle)));
    }
    // The second extent word is taken as the size in bytes.
    return allocate(allocation.usage, allocation.extent[1], allocation.alignment, newLayout);
  }
  if (number == request::kRegisterMemory.newer) {
    const auto registered = Load<service::RegisterBodyNew>(body);
    // Registering allocates new memory like the request above, with the first caller word as its
    // alignment; the two numbers differ in body and reply layout.
    return allocate(registered.usage, registered.bytes, registered.callerWords0, true);
  }
  if (number == request::kRegisterMemory.older) {
    const auto registered = Load<service::RegisterBodyOld>(body);
    return allocate(registered.usage, registered.bytes, registered.callerWords0, false);
  }
  if (number == request::kRelease || number == request::kReleaseAdapterAllocation) {
    const auto released = Load<service::ReleaseAllocationBody>(body);
    // The fence comes as two words, the low one first.
    return release(released.handle, released.mode, uint64_t{released.fence[1]} << 32 | released.fence[0]);
  }
  if (number == request::kMap.newer || number == request::kMap.older) {
    const auto map = Load<service::MapBody>(body);
    // The entry stays after a map, so a buffer may be mapped again. Each map allocates a side
    // buffer with a handle of its own, and releasing the first handle does not release that one.
    if (!unmappedBuffers_.contains(map.handle)) {
      faults_.record("buffer 0x%X was not allocated", map.handle);
      return Refuse(service::status::kInvalidArgument);
    }
    // With the common flag gone, the rest must equal one slot exactly; a combination of slots is
    // refused.
    const uint32_t flags = map.flags & ~service::kMapAlways;
    const auto slot = std::find(std::begin(service::kMapFlags), std::end(service::kMapFlags), flags);
    if (slot == std::end(service::kMapFlags)) return Refuse(service::status::kInvalidArgument);
    // The slots are the buffer types: depth tiles, hierarchical depth, colour tiles.
    constexpr escape::SideBufferClass kClasses[] = {escape::SideBufferClass::DepthTiles,
                                                    escape::SideBufferClass::HierarchicalDepth,
                                                    escape::SideBufferClass::ColorTiles};
    // One index picks both the class and the place in the reply, so `kClasses` must keep the order
    // of `kMapFlags`.
    const size_t index = static_cast<size_t>(slot - std::begin(service::kMapFlags));
    escape::SideBufferReply buffer{};
    // Sizes come in units of 64 bytes: 16 asks for 1024.
    if (adapter.answer(escape::AllocateSideBuffer{.bufferClass = kClasses[index], .size = map.sizeIn64 * 64}, buffer) !=
        Status::Done)
      return Refuse(service::status::kNoMemory);
    countMade("serviceMaps", flags);
    // The pitch field carries the whole size in bytes, and the address is the buffer's offset cut
    // to 32 bits.
    const service::MappedBuffer mapped{.address = static_cast<uint32_t>(buffer.offset), .pitch = map.sizeIn64 * 64};
    if (IsNew(number, request::kMap)) {
      service::MapReplyNew reply{.handle = static_cast<uint32_t>(buffer.handle)};
      reply.buffers[index] = mapped;
      return Give(output, reply);
    }
    service::MapReplyOld reply{.handle = static_cast<uint32_t>(buffer.handle)};
    reply.buffers[index] = mapped;
    return Give(output, reply);
  }
  if (number == request::kQuerySurface.newer || number == request::kQuerySurface.older) {
    const auto query = Load<service::ObjectBody>(body);
    // Handle 0 asks about the screen itself.
    const Allocation* allocation = query.handle ? adapter.findAllocation(query.handle) : &display.screen();
    if (!allocation) {
      faults_.record("allocation 0x%X does not exist", query.handle);
      return Refuse(service::status::kInvalidArgument);
    }
    // Told apart from an unknown handle, so that the client can learn that this allocation needs
    // the restore request.
    if (allocation->lost) return Refuse(service::status::kLost);
    return GiveMemory(output, IsNew(number, request::kQuerySurface), describe(*allocation));
  }
  if (number == request::kRestore.newer || number == request::kRestore.older) {
    const auto restored = Load<service::ObjectBody>(body);
    escape::RestoreReply reply{};
    // The lookup comes first, so the adapter is not asked to restore a handle it does not have.
    if (!adapter.findAllocation(restored.handle) ||
        adapter.answer(escape::RestoreAllocation{.object = restored.handle}, reply) != Status::Done)
      return Refuse(service::status::kInvalidArgument);
    // Looked up again, so that the reply tells the state after the restore.
    return GiveMemory(output, IsNew(number, request::kRestore), describe(*adapter.findAllocation(restored.handle)));
  }
  if (number == request::kAdapterAllocation.newer || number == request::kAdapterAllocation.older) {
    const bool newLayout = IsNew(number, request::kAdapterAllocation);
    // The same bytes are read in both forms, which `Load` allows for any length; below, only the
    // form that the number names is used.
    const auto old = Load<service::AdapterAllocationBodyOld>(body);
    const auto current = Load<service::AdapterAllocationBodyNew>(body);
    const std::span<std::byte> client =
        platform::ResolvePointerToken(newLayout ? current.addressToken : old.addressToken);
    const uint32_t bytes = newLayout ? current.bytes : old.bytes;
    escape::ClientMemoryReply wrapped{};
    // The token must resolve to at least as many bytes as the request states, or the adapter is
    // not asked. The memory stays the client's: the adapter gets its address and the stated size,
    // not a copy.
    if (client.size() < bytes ||
        adapter.answer(escape::WrapClientMemory{.address = reinterpret_cast<uintptr_t>(client.data()), .size = bytes},
                       wrapped) != Status::Done)
      return Refuse(service::status::kInvalidArgument);
    countMade("serviceClientMemory", std::nullopt);
    if (newLayout)
      return Give(output, service::AdapterAllocationReplyNew{.handle = static_cast<uint32_t>(wrapped.handle),
                                                             .gpuAddress = wrapped.gpuAddress,
                                                             .bytes = wrapped.size});
    // The older reply has 32-bit fields, so it gets the low words of the address and size.
    return Give(output, service::AdapterAllocationReplyOld{.handle = static_cast<uint32_t>(wrapped.handle),
                                                           .gpuAddress = static_cast<uint32_t>(wrapped.gpuAddress),
                                                           .bytes = static_cast<uint32_t>(wrapped.size)});
  }
  if (number == request::kMemoryCounters.newer || number == request::kMemoryCounters.older) {
    const bool newLayout = IsNew(number, request::kMemoryCounters);
    const auto counterBody = Load<service::CounterBody>(body);
    escape::MemoryCounters counters{};
    adapter.answer(escape::QueryMemory{}, counters);
    // As long as the output, whose size `dispatched` has matched to the table; its first word
    // repeats that size in bytes.
    std::vector<uint32_t> reply(output.size() / sizeof(uint32_t));
    reply[0] = static_cast<uint32_t>(output.size());
    for (size_t q = 0; q < counters.size(); ++q) {
      const service::CounterOffsets& at = service::kCounterOffsets[q];
      const auto put = [&](int pool, uint64_t value) {
        // The offsets are in bytes and differ between the layouts; dividing by four turns them
        // into indices of words, so byte 12 is word 3.
        reply[(newLayout ? at.current[pool] : at.old[pool]) / sizeof(uint32_t)] = static_cast<uint32_t>(value);
      };
      // With this selector bit the first slot holds the largest free block and the second stays 0;
      // without it they hold the total and the free amount.
      if (counterBody.selector & service::kThirdPool) {
        put(0, counters[q].largestFree);
      } else {
        put(0, counters[q].total);
        put(1, counters[q].free);
      }
    }
    if (!output.empty()) std::memcpy(output.data(), reply.data(), output.size());
    return kDone;
  }
  // Requests without a case above succeed with a reply of zeros that starts with its own size.
  std::fill(output.begin(), output.end(), std::byte{0});
  if (!output.empty()) StoreUnaligned(output.data(), static_cast<uint32_t>(output.size()));
  return kDone;
}

// Answers the general commands from the adapter's description and registers. No value means that
// the command is not one of these and the caller has to answer it; the handled ones return
// `kGeneralDone` even if the output is too short for the reply.
std::optional<int> EscapeService::answerGeneral(Adapter& adapter, escape::Command command,
                                                std::span<const std::byte> input, std::span<std::byte> output) {
  using escape::Command;
  const escape::AdapterReply described = adapter.describe(0);
  switch (command) {
    case Command::ReadRegister:
    case Command::WriteRegister: {
      // Reads and writes share one block, so it is loaded the same way for both, and the command
      // alone sets the direction.
      const auto block = Load<escape::ReadRegister>(input).block;
      escape::AccessRegisters access{
          .accesses = {{{.isRead = command == Command::ReadRegister, .index = block.index, .value = block.value}}}};
      uint32_t value = 0;
      adapter.answer(access, value);
      // A write leaves the output untouched. A read returns the index along with the value.
      if (command == Command::ReadRegister) Give(output, escape::RegisterBlock{.index = block.index, .value = value});
      return escape::kGeneralDone;
    }
    case Command::QueryAdapterIdentity: Give(output, IdentityReplyFor(described)); return escape::kGeneralDone;
    case Command::QueryMemoryLayout:
      // Only the low words fit here. The wide form below adds the high ones: 5 GiB, or
      // 0x140000000, is split there into 0x40000000 and 1.
      Give(output, escape::MemoryLayoutReply{.visibleBytes = static_cast<uint32_t>(described.visibleMemoryBytes),
                                             .systemBytes = static_cast<uint32_t>(described.systemMemoryBytes[0])});
      return escape::kGeneralDone;
    case Command::QueryWideMemoryLayout:
      Give(output,
           escape::WideMemoryLayoutReply{.visibleBytes = {static_cast<uint32_t>(described.visibleMemoryBytes),
                                                          static_cast<uint32_t>(described.visibleMemoryBytes >> 32)},
                                         .systemBytes = {static_cast<uint32_t>(described.systemMemoryBytes[0]),
                                                         static_cast<uint32_t>(described.systemMemoryBytes[0] >> 32)}});
      return escape::kGeneralDone;
    case Command::QueryAdapterFlags: Give(output, escape::AdapterFlagsReply{}); return escape::kGeneralDone;
    case Command::QueryWideLinkState:
      // Both link queries report an unlinked adapter, whatever the adapter is; their replies
      // differ in layout and in the `answered` value.
      Give(output, escape::WideLinkStateReply{.linkMode = escape::kNotLinked, .answered = 1});
      return escape::kGeneralDone;
    case Command::QueryLinkState:
      Give(output, escape::LinkStateReply{.answered = 2, .linkMode = escape::kNotLinked});
      return escape::kGeneralDone;
    case Command::ControlLinkState: Give(output, escape::LinkTablesReply{}); return escape::kGeneralDone;
    default: return std::nullopt;
  }
}

}  // namespace vek::kernel

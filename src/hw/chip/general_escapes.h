// The general requests that the alternative kernel interface sends besides the escape service: registers, the
// adapter's identity and memory layout, and the link between GPUs. They have no guard words and answer
// `kGeneralDone` when they are done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/chip/escapes.h"

namespace vek::escape {

/// The part of a register request that the reply overwrites.
struct RegisterBlock {
  uint32_t bytes = sizeof(RegisterBlock);
  uint32_t index = 0;
  uint32_t value = 0;
};

struct ReadRegister {
  using Reply = RegisterBlock;
  Header<Command::ReadRegister> header{};
  RegisterBlock block{};
};

struct WriteRegister {
  using Reply = NoReply;
  Header<Command::WriteRegister> header{};
  RegisterBlock block{};
};

/// Bit 10 of `flags`: `capabilityLevel` is given.
constexpr uint32_t kIdentityHasCapability = 1u << 10;

struct AdapterIdentityReply {
  uint32_t size = sizeof(AdapterIdentityReply);
  uint32_t flags = 0;
  uint32_t deviceId = 0;
  uint32_t familyId = 0;
  uint32_t revision = 0;
  uint32_t extraVideoBytes = 0;  ///< Counted with `videoBytes`.
  uint32_t busType = 0;
  uint32_t memoryBusWidth = 0;
  uint16_t subsystem[2] = {};
  uint32_t reserved36 = 0;
  uint32_t videoBytes = 0;
  uint32_t reserved44[2] = {};
  uint16_t capabilityLevel = 0;
  uint16_t reserved54 = 0;
  uint32_t reserved56[2] = {};
};
using QueryAdapterIdentity = PlainRequest<Command::QueryAdapterIdentity, AdapterIdentityReply>;

/// Where the adapter's memory lies, in the short form and in the wide one of drivers that have it.
struct MemoryLayoutReply {
  uint32_t size = sizeof(MemoryLayoutReply);
  uint32_t reserved4[6] = {};
  uint32_t visibleBytes = 0;  // +28
  uint32_t systemBytes = 0;   // +32
  uint32_t reserved36[3] = {};
  uint32_t poolWord = 0;  // +48
  uint32_t reserved52[11] = {};
};
using QueryMemoryLayout = PlainRequest<Command::QueryMemoryLayout, MemoryLayoutReply>;

struct WideMemoryLayoutReply {
  uint32_t size = sizeof(WideMemoryLayoutReply);
  uint32_t reserved4 = 0;
  uint32_t visibleBytes[2] = {};
  uint32_t systemBytes[2] = {};
  uint32_t reserved24[20] = {};
  uint32_t poolWord = 0;  // +104
  uint32_t reserved108[21] = {};
};
using QueryWideMemoryLayout = PlainRequest<Command::QueryWideMemoryLayout, WideMemoryLayoutReply>;

/// The bits of `AdapterFlagsReply::flags` that give the adapter's pool layout.
namespace adapter_flag {
constexpr uint32_t kSingleSystemPool = 1u << 6;
constexpr uint32_t kSharedPoolA = 1u << 11;
constexpr uint32_t kSharedPoolB = 1u << 13;
constexpr uint32_t kSplitPool = 1u << 14;
}  // namespace adapter_flag

struct AdapterFlagsReply {
  uint32_t size = sizeof(AdapterFlagsReply);
  uint32_t reserved4 = 0;
  uint32_t flags = 0;
  uint32_t reserved12[19] = {};
};
using QueryAdapterFlags = PlainRequest<Command::QueryAdapterFlags, AdapterFlagsReply>;

/// A link mode of all ones: the GPU is not linked. Bit 21 of a link's flags: its aperture is not shared.
constexpr uint32_t kNotLinked = 0xFFFF'FFFF;
constexpr uint32_t kLinkPrivateAperture = 1u << 21;

struct WideLinkStateReply {
  uint32_t size = sizeof(WideLinkStateReply);
  uint32_t flags = 0;
  uint32_t linkMode = 0;
  uint32_t linkDetail = 0;
  uint32_t reserved16 = 0;
  uint32_t answered = 0;  ///< 1 for an answer that holds.
  uint32_t reserved24[2] = {};
  uint32_t localId[4] = {};  ///< Words 2 and 3 are the aperture.
  uint32_t reserved48[12] = {};
  uint32_t peerId[4] = {};
  uint32_t reserved112[132] = {};
};

struct QueryWideLinkState {
  using Reply = WideLinkStateReply;
  Header<Command::QueryWideLinkState> header{};
  uint32_t replyBytes = sizeof(WideLinkStateReply);
  uint32_t one = 1;
  uint32_t part = 576;
  uint32_t reserved[157] = {};
};

struct LinkStateReply {
  uint32_t size = sizeof(LinkStateReply);
  uint32_t answered = 0;  ///< 2 for an answer that holds.
  uint32_t reserved8[4] = {};
  uint32_t localId[2] = {};  ///< Word 1 is the aperture.
  uint32_t reserved32[14] = {};
  uint32_t peerId[2] = {};
  uint32_t reserved96[46] = {};
  uint32_t linkMode = 0;  // +280
  uint32_t flags = 0;
  uint32_t reserved288[3] = {};
  uint32_t linkDetail = 0;  // +300
  uint32_t reserved304[4] = {};
};

struct QueryLinkState {
  using Reply = LinkStateReply;
  Header<Command::QueryLinkState> header{};
  uint32_t bytes = 64;
  uint32_t one = 1;
  uint32_t kind = 2;
  uint32_t reserved[13] = {};
};

/// The link's two register tables, as the link describes itself.
struct LinkTablesReply {
  uint32_t size = sizeof(LinkTablesReply);
  uint32_t reserved4 = 0;
  uint32_t counts0[4] = {};
  uint32_t pairs0[32] = {};
  uint32_t counts1[4] = {};
  uint32_t pairs1[32] = {};
  uint32_t reserved296[8] = {};
};

/// Selector 2 describes the link, 1 resets it; the others are the controls of `multiGpuControl`.
struct ControlLinkState {
  using Reply = LinkTablesReply;
  Header<Command::ControlLinkState> header{};
  uint32_t bytes = 64;
  uint32_t kind = 7;
  uint32_t selector = 0;
  uint32_t apply = 0;
  uint32_t reserved[12] = {};
};

static_assert(kHasSizes<ReadRegister, 28, 12> && kHasSizes<WriteRegister, 28>);
static_assert(kHasSizes<QueryAdapterIdentity, 16, 64> && offsetof(AdapterIdentityReply, videoBytes) == 40 &&
              offsetof(AdapterIdentityReply, capabilityLevel) == 52);
static_assert(kHasSizes<QueryMemoryLayout, 16, 96> && kHasSizes<QueryWideMemoryLayout, 16, 192> &&
              offsetof(WideMemoryLayoutReply, poolWord) == 104);
static_assert(kHasSizes<QueryAdapterFlags, 16, 88>);
static_assert(kHasSizes<QueryWideLinkState, 656, 640> && offsetof(WideLinkStateReply, peerId) == 96);
static_assert(kHasSizes<QueryLinkState, 80, 320> && offsetof(LinkStateReply, linkMode) == 280 &&
              offsetof(LinkStateReply, peerId) == 88 && offsetof(LinkStateReply, linkDetail) == 300);
static_assert(kHasSizes<ControlLinkState, 80, 328> && offsetof(LinkTablesReply, pairs1) == 168);

}  // namespace vek::escape

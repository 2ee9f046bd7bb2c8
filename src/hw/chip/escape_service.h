// The escape service: a second family of guarded requests, numbered from 0x600001, with its own second guard word,
// its own answer for a request that was carried out, and a version handshake. Its records keep the byte layout that
// the kernel reads; fields too narrow for a host pointer carry the platform's pointer tokens.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hw/chip/escapes.h"

namespace vek::escape::service {

/// The second guard word of a service request; the first is that of every guarded request.
constexpr uint32_t kGuardWord = 0x5E4C'A11E;
/// What the kernel answers for a request that it has carried out: `kServiceDoneAnswer`. The client XORs every answer
/// with it, so that a done request gives status 0 and the kernel's other answers a nonzero status.
constexpr uint32_t kDoneAnswer = kServiceDoneAnswer;
/// The version of the service that the driver speaks, and the major version that it takes.
constexpr uint32_t kVersion = 0x11001;
constexpr uint32_t kMajorVersion = 1;

constexpr EscapeRequestHeader MakeHeader(uint32_t command) {
  return {.command = Command{command}, .guard = {kGuardWords[0], kGuardWord}};
}
constexpr bool IsServiceHeader(const EscapeRequestHeader& header) {
  return header.size == sizeof(EscapeRequestHeader) && header.guard[0] == kGuardWords[0] &&
         header.guard[1] == kGuardWord;
}

/// The kernel's answer for a status other than done.
constexpr int32_t AnswerFor(uint32_t status) { return static_cast<int32_t>(status ^ kDoneAnswer); }

/// The commands that the client sends directly; the dispatched ones are in `kDispatchRows`.
namespace command {
constexpr uint32_t kSelect = 0x600001;  ///< Its body names what the next probe step asks.
constexpr uint32_t kQueryVersion = 0x600002;
constexpr uint32_t kHandshake = 0x600300;
constexpr uint32_t kExchangeRecordA = 0x600301;
constexpr uint32_t kExchangeRecordB = 0x600302;
constexpr uint32_t kExchangeRecordWithRecovery = 0x600303;
constexpr uint32_t kSendThreeWords = 0x600304;
constexpr uint32_t kSendFourWordsA = 0x600305;
constexpr uint32_t kSendFourWordsB = 0x600306;
constexpr uint32_t kExchangeVersionedRecord = 0x600307;
constexpr uint32_t kReadServiceWord = 0x600308;
constexpr uint32_t kSendWordA = 0x600309;
constexpr uint32_t kSendSignal = 0x60030B;
constexpr uint32_t kExchangeFlaggedRecord = 0x60030C;
constexpr uint32_t kSendWordB = 0x60030D;
constexpr uint32_t kExchangeEightWords = 0x60030E;
constexpr uint32_t kExchangeFourWords = 0x60030F;
constexpr uint32_t kSendSixteenWords = 0x600310;
constexpr uint32_t kQueryVariableReply = 0x600311;
constexpr uint32_t kSendBlock = 0x600312;
constexpr uint32_t kExchangeModeRecord = 0x600313;
constexpr uint32_t kExchangeAfterHandshake = 0x600314;
constexpr uint32_t kLargeBlockWhole = 0x6003F0;
constexpr uint32_t kLargeBlockRows = 0x6003F4;
constexpr uint32_t kQuerySubInterface = 0x600500;
constexpr uint32_t kCallSubInterface = 0x600501;
/// A context tells of a present with {context, allocation shown, the format code that it is drawn in}, and asks leave
/// to flip between buffers of one layout with {context, target, layout word, pitch}, where a target of 0 ends flipping.
/// The service's requests for a window's memory carry no format, so the kernel learns at the present what it shows.
constexpr uint32_t kPresent = kSendThreeWords;
constexpr uint32_t kControlFlip = kSendFourWordsA;
/// The bodies of the two selection steps of the probe.
constexpr uint32_t kSelectHandshake = 0x600300;
constexpr uint32_t kSelectThreeWords = 0x600304;
}  // namespace command

/// The statuses of the client itself, besides 0 and those that the kernel's answers give.
namespace status {
constexpr uint32_t kDone = 0;
constexpr uint32_t kNoMemory = 1;  ///< Also: the service's major version is not ours.
constexpr uint32_t kUnknownSubKind = 2;
constexpr uint32_t kUnknownSubInterface = 4;
constexpr uint32_t kHandshakeRefused = 32;
constexpr uint32_t kVersionTooNew = 48;
constexpr uint32_t kVersionTooOld = 64;
constexpr uint32_t kUnknownRequest = 0x6C;
constexpr uint32_t kWrongSubTable = 0x800;
constexpr uint32_t kInvalidArgument = 0x1000;
/// What the kernel answers to tell that the context's window binding must be renewed before the submission is sent
/// again, and what a surface query answers for memory that has been lost.
constexpr uint32_t kRecover = 0x400000;
constexpr uint32_t kLost = 202;
/// What a fence wait answers while the GPU is still busy.
constexpr uint32_t kFenceBusy = 0x4000000;
constexpr uint32_t kFenceBusyToo = 0x10000;
}  // namespace status

/// How a dispatched request's body and reply are sized.
enum class Shape : uint8_t {
  Fixed,
  Refused,           ///< Answers `kUnknownRequest` without a request.
  SizedByFirstWord,  ///< The body is as long as the input's first word says, at most `bodyBytes`.
  ReplyToToken,      ///< Input word 3 words of reply go to the memory of the token in input word 4.
  CopiesFromToken,   ///< Up to 64 words at the token in input word 4 travel in a client buffer.
  LongWhenForty,     ///< 24 bytes, or 40 when the input's first word is 40.
};

struct DispatchRow {
  uint32_t command = 0;
  uint16_t bodyBytes = 0;
  uint16_t replyBytes = 0;
  Shape shape = Shape::Refused;
};

inline constexpr size_t kDispatchRequestCount = 37;

/// The dispatched requests, by their number 1-37; row 0 stands for no request.
inline constexpr std::array<DispatchRow, kDispatchRequestCount + 1> kDispatchRows = {{
    {},
    {0x600400, 32, 32, Shape::Fixed},
    {0x600401, 32, 0, Shape::Fixed},
    {0x600402, 80, 144, Shape::Fixed},
    {0x600403, 48, 0, Shape::Fixed},
    {0x600404, 48, 144, Shape::Fixed},
    {0x600405, 48, 144, Shape::Fixed},
    {0x600406, 48, 144, Shape::Fixed},
    {0x600407, 80, 0, Shape::SizedByFirstWord},
    {0x600408, 80, 0, Shape::SizedByFirstWord},
    {0x600409, 0, 352, Shape::Fixed},
    {0x60040A, 44, 40, Shape::Fixed},
    {0x60040D, 48, 0, Shape::Fixed},
    {0x60040B, 32, 32, Shape::Fixed},
    {0x60040C, 32, 0, Shape::Fixed},
    {0x60040E, 16, 112, Shape::Fixed},
    {0x60040F, 32, 0, Shape::ReplyToToken},
    {0x600410, 32, 0, Shape::CopiesFromToken},
    {0x600411, 40, 144, Shape::LongWhenForty},
    {0x600412, 16, 16, Shape::Fixed},
    {0x600413, 16, 0, Shape::Fixed},
    {0x600414, 784, 0, Shape::Fixed},
    {0x600415, 64, 144, Shape::Fixed},
    {},
    {},
    {0x600418, 80, 208, Shape::Fixed},
    {0x600419, 40, 208, Shape::Fixed},
    {0x60041A, 48, 208, Shape::Fixed},
    {0x60041B, 48, 208, Shape::Fixed},
    {0x60041C, 64, 208, Shape::Fixed},
    {0x60041D, 48, 208, Shape::Fixed},
    {0x60041E, 80, 0, Shape::Fixed},
    {0x60041F, 72, 64, Shape::Fixed},
    {0x600420, 16, 212, Shape::Fixed},
    {0x600421, 0, 1848, Shape::Fixed},
    {0x600422, 0, 152, Shape::Fixed},
    {},
    {0x600424, 80, 0, Shape::Fixed},
}};

/// The dispatched requests that the alternative interface makes, in the newer and the older numbering.
struct RequestPair {
  uint32_t newer;
  uint32_t older;
  constexpr uint32_t of(bool newLayout) const { return newLayout ? newer : older; }
};
namespace request {
constexpr uint32_t kOpen = 1;
constexpr RequestPair kDescribeAdapter{34, 10};
constexpr RequestPair kAllocate{25, 3};
constexpr RequestPair kRegisterMemory{26, 18};
constexpr uint32_t kRelease = 4;
constexpr RequestPair kMap{30, 6};
constexpr RequestPair kQuerySurface{27, 5};
constexpr RequestPair kRestore{28, 7};
constexpr RequestPair kAdapterAllocation{32, 13};
constexpr uint32_t kReleaseAdapterAllocation = 14;
constexpr RequestPair kMemoryCounters{33, 15};
}  // namespace request

/// The first dispatched command, and the number of the request that a command carries.
constexpr uint32_t RequestOfCommand(uint32_t command) {
  for (uint32_t number = 1; number <= kDispatchRequestCount; ++number)
    if (kDispatchRows[number].command == command && command != 0) return number;
  return 0;
}

// Opening an adapter.

/// What the open request's reply says in its flags word.
constexpr uint32_t kNewLayoutFlag = 1u << 23;

struct OpenBody {
  uint32_t size = sizeof(OpenBody);
  uint32_t kind = 0x440122;
  uint32_t reserved8 = 0;
  uint32_t mode = 5;
  uint32_t reserved16[4] = {};
};

struct OpenReply {
  uint32_t size = sizeof(OpenReply);
  uint32_t flags = 0;
  uint32_t adapterWord = 0;
  uint32_t reserved12[5] = {};
};

/// The adapter description in both numberings: the second system pool, its reserve and a further pool word.
struct DescriptionOld {
  uint32_t size = sizeof(DescriptionOld);
  uint32_t reserved4[46] = {};
  uint32_t poolWord = 0;  // +188
  uint32_t reserved192[2] = {};
  uint32_t poolBytes = 0;  // +200
  uint32_t reserved204[3] = {};
  uint32_t poolReserve = 0;  // +216
  uint32_t reserved220[33] = {};
};

struct DescriptionNew {
  uint32_t size = sizeof(DescriptionNew);
  uint32_t reserved4[133] = {};
  uint32_t poolWord = 0;  // +536
  uint32_t reserved540[25] = {};
  uint32_t poolBytes = 0;  // +640
  uint32_t reserved644[3] = {};
  uint32_t poolReserve = 0;  // +656
  uint32_t reserved660[297] = {};
};

/// The record of the versioned exchange made while opening. The kernel answers the number of GPUs in it.
template <size_t Bytes>
struct VersionedRecord {
  uint32_t size = Bytes;
  uint32_t reserved4[8] = {};
  uint32_t gpuWord = 0;  ///< Bits 3-6: the number of GPUs; only in the short form.
  uint32_t reserved40[Bytes / 4 - 10] = {};
};
constexpr uint32_t kGpuCountShift = 3;
constexpr uint32_t kGpuCountMask = 0xF;

// Contexts, windows and submission.

/// The creation flags that every context has, and those that it never has.
constexpr uint32_t kContextFlagsSet = 0x9;
constexpr uint32_t kContextFlagsCleared = 0x6;
/// A bit of the creation reply's flags: submissions take the long record.
constexpr uint32_t kLongSubmitFlag = 1u << 3;

struct ContextBody {
  uint32_t size = sizeof(ContextBody);
  uint32_t flags = 0;
  uint32_t reserved8[14] = {};
};

struct ContextReply {
  uint32_t size = sizeof(ContextReply);
  uint32_t context = 0;
  uint32_t flags = 0;
  uint32_t reserved12[13] = {};
};

/// The window binding, exchanged through the flagged record. The client sets `kBindFlag` in `kind`.
constexpr uint32_t kBindFlag = 1u << 20;
struct BindRecord {
  uint32_t size = sizeof(BindRecord);
  uint32_t kind = 1024;
  uint32_t context = 0;
  uint32_t window = 0;  ///< The window's 32-bit number.
  uint32_t reserved16[4] = {};
};

/// The record of the eight-word exchange that recovers a submission.
constexpr uint32_t kRecoveryKind = 0x8000;
struct RecoveryRecord {
  uint32_t size = sizeof(RecoveryRecord);
  uint32_t kind = kRecoveryKind;
  uint32_t context = 0;
  uint32_t reserved12[3] = {};
  uint32_t window = 0;  ///< Answered: the window to track again.
  uint32_t reserved28 = 0;
};

/// The kernel's command buffer that receives the next submission, in the short and the long form.
constexpr uint32_t kLendKind = 0x14000;
constexpr uint32_t kLentBufferBytes = 0x10000;
template <size_t Bytes>
struct LendRecord {
  uint32_t size = Bytes;
  uint32_t kind = kLendKind;
  uint32_t context = 0;
  uint32_t reserved12 = 0;
  uint32_t buffer = 0;  ///< Answered: the buffer's handle.
  uint32_t bytes = kLentBufferBytes;
  uint32_t reserved24[2] = {};
  uint32_t addressToken = 0;  ///< Answered: the buffer's memory.
  uint32_t reserved36[Bytes / 4 - 9] = {};
};

/// The flags of every submission, those that say that the window is bound, and that the stream is a status query.
constexpr uint32_t kSubmitFlags = 0x10209802;
constexpr uint32_t kStateBase = 1u << 3;
constexpr uint32_t kStateWindowBound = 1u << 9;

/// The part of a submission record that follows the byte count, at +44 in the short form and at +52 in the long one.
struct SubmitTail {
  uint32_t state = 0;
  uint32_t submitWord = 0;
  uint32_t window = 0;
  uint32_t reserved = 0;
  uint32_t bufferBytes = 0;
};

struct SubmitHead {
  uint32_t size = 0;
  uint32_t flags = 0;
  uint32_t context = 0;
  uint32_t buffer = 0;
  uint32_t reserved16 = 0;
  uint32_t byteCount = 0;
};

struct ShortSubmit {
  SubmitHead head{.size = 64};
  uint32_t reserved24[5] = {};
  SubmitTail tail{};
};

struct LongSubmit {
  SubmitHead head{.size = 104};
  uint32_t reserved24[7] = {};
  SubmitTail tail{};
  uint32_t trail[8] = {};
};

/// What a submission answers into its record: the next lent buffer and the submission's fence.
template <size_t Bytes>
struct SubmitReply {
  uint32_t size = Bytes;
  uint32_t reserved4[3] = {};
  uint32_t buffer = 0;
  uint32_t bufferBytes = 0;
  uint32_t fence[2] = {};
  uint32_t addressToken = 0;
  uint32_t reserved36[Bytes / 4 - 9] = {};
};

using ShortLend = LendRecord<64>;
using LongLend = LendRecord<104>;
using ShortSubmitReply = SubmitReply<64>;
using LongSubmitReply = SubmitReply<104>;

/// The fence state, read through the sixteen-word request.
struct FenceQuery {
  uint32_t size = sizeof(FenceQuery);
  uint32_t context = 0;
  uint32_t reserved8 = 0;
  uint32_t replyBytes = sizeof(FenceQuery);
  uint32_t one = 1;
  uint32_t reserved20[11] = {};
};
struct FenceReply {
  uint32_t size = sizeof(FenceReply);
  uint32_t reserved4[5] = {};
  uint32_t passed[2] = {};  // +24
  uint32_t reserved32[8] = {};
};

/// The last word of a fence wait.
constexpr uint32_t kWaitKind = 0x10000;

// Memory.

/// The usage words of allocations: bits 9-10 set ask the kernel to register caller memory instead.
namespace usage {
constexpr uint32_t kBuffer = 0x601;
constexpr uint32_t kPool0 = 0x10021;
constexpr uint32_t kPool1 = 0x26;
constexpr uint32_t kPool2[4] = {0x27, 0x28, 0x2B, 0x2A};
constexpr uint32_t kScreenCompanion = 0x4000A21;  ///< The buffer behind a surface of type 3.
constexpr uint32_t kScreenDepth = 0x10921;        ///< That behind a surface of type 1 or of any other window's type.
constexpr uint32_t kRegister = 0x600;
constexpr uint32_t kKindMask = 0xFF;
}  // namespace usage

/// The flags that map a buffer of each class, and the flag that every mapping has.
constexpr uint32_t kMapFlags[3] = {0x100000, 0x1200000, 0x80000};
constexpr uint32_t kMapAlways = 0x40000000;
constexpr uint32_t kPlacementSystem = 2;

struct AllocateBody {
  uint32_t size = sizeof(AllocateBody);
  uint32_t usage = 0;
  uint32_t adapterWord = 0;
  uint32_t reserved12 = 0;
  uint32_t isBuffer = 0;  ///< 1 for a buffer; for the memory behind a surface, 4 or 1.
  uint32_t placement = kPlacementSystem;
  uint32_t extent[2] = {};  ///< 1 and the size's low word; for a surface its pitch and height.
  uint32_t units[2] = {};   ///< 1 and 1 for pool memory.
  uint32_t alignment = 0;   ///< Or a buffer's flags; for a surface the caller's request word 5.
  uint32_t fill = 0;        ///< That of a surface of type 3.
  uint32_t reserved48[8] = {};
};

/// The reply that allocation, registration, the surface query and restoration share. The address word carries a
/// pointer token of the processor's view, 0 for memory that the processor cannot reach.
struct MemoryReplyOld {
  uint32_t size = sizeof(MemoryReplyOld);
  uint32_t flags = 0;
  uint32_t handle = 0;
  uint32_t addressToken = 0;
  uint32_t reserved16 = 0;
  uint32_t placementCode = 0;
  uint32_t formatCode = 0;
  uint32_t surfaceWords[2] = {};  ///< Width and height.
  uint32_t pitchBytes = 0;
  uint32_t rows = 0;
  uint32_t gpuAddress = 0;  // +44
  uint32_t reserved48[7] = {};
  uint32_t placementWord = 0;  // +76
  uint32_t reserved80[2] = {};
  uint32_t bytes = 0;  // +88
  uint32_t reserved92[4] = {};
  uint32_t peerAddress = 0;  // +108
  uint32_t reserved112[8] = {};
};

struct MemoryReplyNew {
  uint32_t size = sizeof(MemoryReplyNew);
  uint32_t flags = 0;
  uint32_t handle = 0;
  uint32_t addressToken = 0;
  uint32_t reserved16 = 0;
  uint32_t placementCode = 0;
  uint32_t formatCode = 0;
  uint32_t surfaceWords[2] = {};
  uint32_t pitchBytes = 0;
  uint32_t rows = 0;
  uint32_t reserved44 = 0;
  uint64_t gpuAddress = 0;  // +48
  uint32_t reserved56[8] = {};
  uint32_t placementWord = 0;  // +88
  uint32_t reserved92[3] = {};
  uint64_t bytes = 0;  // +104
  uint32_t reserved112[6] = {};
  uint64_t peerAddress = 0;  // +136
  uint32_t reserved144[16] = {};
};

/// Bits 8-14 of a surface's flags word, and the value that asks for the formats of a compressed depth buffer.
constexpr uint32_t kSurfaceKindShift = 8;
constexpr uint32_t kSurfaceKindMask = 0x7F;
constexpr uint32_t kCompressedDepthKind = 0x900 >> kSurfaceKindShift;

/// Registers memory of the caller's. Its two caller words are pointer tokens.
struct RegisterBodyOld {
  uint32_t size = sizeof(RegisterBodyOld);
  uint32_t usage = 0;
  uint32_t adapterWord = 0;
  uint32_t bytes = 0;
  uint32_t callerWords0 = 0;
  uint32_t reserved20 = 0;
  uint32_t callerWords1 = 0;
  uint32_t reserved28[3] = {};
};

struct RegisterBodyNew {
  uint32_t size = sizeof(RegisterBodyNew);
  uint32_t usage = 0;
  uint32_t adapterWord = 0;
  uint32_t reserved12 = 0;
  uint64_t bytes = 0;
  uint32_t callerWords0 = 0;
  uint32_t reserved28 = 0;
  uint32_t callerWords1 = 0;
  uint32_t reserved36 = 0;
};

/// How a release takes effect.
constexpr uint32_t kReleaseNow = 4;
constexpr uint32_t kReleaseAfterFence = 1;

template <size_t Bytes>
struct ReleaseBody {
  uint32_t size = Bytes;
  uint32_t mode = kReleaseNow;
  uint32_t adapterWord = 0;
  uint32_t handle = 0;
  uint32_t fence[2] = {};
  uint32_t reserved24[Bytes / 4 - 6] = {};
};
using ReleaseAllocationBody = ReleaseBody<48>;
using ReleaseAdapterAllocationBody = ReleaseBody<32>;

struct MapBody {
  uint32_t size = sizeof(MapBody);
  uint32_t flags = 0;
  uint32_t adapterWord = 0;
  uint32_t handle = 0;
  uint32_t unit = 8;
  uint32_t sizeIn64 = 0;
  uint32_t granularity = 64;
  uint32_t reserved28[5] = {};
};

struct MappedBuffer {
  uint32_t address = 0;
  uint32_t reserved = 0;
  uint32_t pitch = 0;
};

template <size_t Bytes, size_t Lead>
struct MapReply {
  uint32_t size = Bytes;
  uint32_t reserved4 = 0;
  uint32_t handle = 0;
  uint32_t reserved12[Lead] = {};
  MappedBuffer buffers[3] = {};  ///< By the class of the mapped buffer.
  uint32_t trail[(Bytes - 48) / 4 - Lead] = {};
};
using MapReplyOld = MapReply<144, 10>;
using MapReplyNew = MapReply<208, 13>;

/// The surface query and the restoration both name an object: for the query, the allocation to describe, or none for
/// the display's own surface.
struct ObjectBody {
  uint32_t size = sizeof(ObjectBody);
  uint32_t reserved4 = 0;
  uint32_t adapterWord = 0;
  uint32_t handle = 0;
  uint32_t reserved16[8] = {};
};

constexpr uint32_t kAdapterAllocationKind = 2;

struct AdapterAllocationBodyOld {
  uint32_t size = sizeof(AdapterAllocationBodyOld);
  uint32_t kind = kAdapterAllocationKind;
  uint32_t adapterWord = 0;
  uint32_t addressToken = 0;
  uint32_t reserved16 = 0;
  uint32_t bytes = 0;
  uint32_t reserved24[2] = {};
};

struct AdapterAllocationReplyOld {
  uint32_t size = sizeof(AdapterAllocationReplyOld);
  uint32_t reserved4 = 0;
  uint32_t handle = 0;
  uint32_t gpuAddress = 0;
  uint32_t bytes = 0;
  uint32_t reserved20[3] = {};
};

struct AdapterAllocationBodyNew {
  uint32_t size = sizeof(AdapterAllocationBodyNew);
  uint32_t kind = kAdapterAllocationKind;
  uint32_t adapterWord = 0;
  uint32_t addressToken = 0;
  uint32_t reserved16[2] = {};
  uint32_t bytes = 0;
  uint32_t flags = 0;
  uint32_t reserved32[10] = {};
};

struct AdapterAllocationReplyNew {
  uint32_t size = sizeof(AdapterAllocationReplyNew);
  uint32_t reserved4 = 0;
  uint32_t handle = 0;
  uint32_t reserved12 = 0;
  uint64_t gpuAddress = 0;
  uint64_t bytes = 0;
  uint32_t reserved32[8] = {};
};

/// The memory counters of pools 0 and 1 (`kPoolSelector`) or of pool 2 (with `kThirdPool`).
constexpr uint32_t kPoolSelector = 0x7FF;
constexpr uint32_t kThirdPool = 0x8000'0000;
struct CounterBody {
  uint32_t size = sizeof(CounterBody);
  uint32_t selector = 0;
  uint32_t reserved8[2] = {};
};
using CounterReplyOld = std::array<uint32_t, 28>;
using CounterReplyNew = std::array<uint32_t, 53>;

/// Where the reply holds each of the eight counted quantities for pools 0 and 1, in bytes.
struct CounterOffsets {
  uint16_t old[2];
  uint16_t current[2];
};
inline constexpr CounterOffsets kCounterOffsets[8] = {
    {{12, 16}, {24, 32}}, {{4, 8}, {8, 16}},      {{44, 48}, {64, 72}},   {{36, 40}, {56, 60}},
    {{28, 32}, {48, 52}}, {{72, 76}, {100, 108}}, {{88, 92}, {132, 136}}, {{96, 100}, {140, 144}},
};

/// A dispatched request as it travels.
template <class Body>
struct Dispatched {
  EscapeRequestHeader header{};
  Body body{};
};

template <class Body, size_t BodyBytes>
constexpr bool kBodyIs = sizeof(Body) == BodyBytes;

static_assert(kBodyIs<OpenBody, 32> && kBodyIs<OpenReply, 32>);
static_assert(kBodyIs<DescriptionOld, 352> && kBodyIs<DescriptionNew, 1848>);
static_assert(kBodyIs<VersionedRecord<48>, 48> && kBodyIs<VersionedRecord<112>, 112>);
static_assert(kBodyIs<ContextBody, 64> && kBodyIs<ContextReply, 64> && kBodyIs<BindRecord, 32>);
static_assert(kBodyIs<RecoveryRecord, 32> && offsetof(RecoveryRecord, window) == 24);
static_assert(kBodyIs<ShortLend, 64> && kBodyIs<LongLend, 104> && offsetof(ShortLend, addressToken) == 32);
static_assert(kBodyIs<ShortSubmit, 64> && offsetof(ShortSubmit, tail) == 44);
static_assert(kBodyIs<LongSubmit, 104> && offsetof(LongSubmit, tail) == 52);
static_assert(kBodyIs<ShortSubmitReply, 64> && kBodyIs<LongSubmitReply, 104> &&
              offsetof(ShortSubmitReply, fence) == 24 && offsetof(ShortSubmitReply, addressToken) == 32);
static_assert(kBodyIs<FenceQuery, 64> && kBodyIs<FenceReply, 64> && offsetof(FenceReply, passed) == 24);
static_assert(kBodyIs<AllocateBody, 80> && offsetof(AllocateBody, alignment) == 40);
static_assert(kBodyIs<MemoryReplyOld, 144> && offsetof(MemoryReplyOld, gpuAddress) == 44 &&
              offsetof(MemoryReplyOld, placementWord) == 76 && offsetof(MemoryReplyOld, bytes) == 88 &&
              offsetof(MemoryReplyOld, peerAddress) == 108 && offsetof(MemoryReplyOld, rows) == 40);
static_assert(kBodyIs<MemoryReplyNew, 208> && offsetof(MemoryReplyNew, gpuAddress) == 48 &&
              offsetof(MemoryReplyNew, placementWord) == 88 && offsetof(MemoryReplyNew, bytes) == 104 &&
              offsetof(MemoryReplyNew, peerAddress) == 136);
static_assert(kBodyIs<RegisterBodyOld, 40> && offsetof(RegisterBodyOld, callerWords1) == 24);
static_assert(kBodyIs<RegisterBodyNew, 40> && offsetof(RegisterBodyNew, callerWords1) == 32);
static_assert(kBodyIs<ReleaseAllocationBody, 48> && kBodyIs<ReleaseAdapterAllocationBody, 32>);
static_assert(kBodyIs<MapBody, 48> && kBodyIs<ObjectBody, 48>);
static_assert(kBodyIs<MapReplyOld, 144> && offsetof(MapReplyOld, buffers) == 52);
static_assert(kBodyIs<MapReplyNew, 208> && offsetof(MapReplyNew, buffers) == 64);
static_assert(kBodyIs<AdapterAllocationBodyOld, 32> && kBodyIs<AdapterAllocationReplyOld, 32>);
static_assert(kBodyIs<AdapterAllocationBodyNew, 72> && kBodyIs<AdapterAllocationReplyNew, 64> &&
              offsetof(AdapterAllocationBodyNew, bytes) == 24 && offsetof(AdapterAllocationReplyNew, bytes) == 24);
static_assert(kBodyIs<CounterBody, 16> && kBodyIs<CounterReplyOld, 112> && kBodyIs<CounterReplyNew, 212>);
static_assert(kBodyIs<Dispatched<AllocateBody>, 96>);

}  // namespace vek::escape::service

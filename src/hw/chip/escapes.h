// The request and reply blocks that travel between the driver and the kernel-mode display driver.
// Both sides read them by byte offset, so every layout here is fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::escape {

/// The escape codes of the display driver.
constexpr int kPrivateEscape = 0x7306;
constexpr int kDisplayUsageEscape = 0x1100;  ///< Also carries the page-table requests.
constexpr int kOpenGlInfoEscape = 0x1101;
constexpr int kTrackWindowEscape = 0x1102;

constexpr uint32_t kGuardWords[2] = {0x5645'4B31, 0xA9BA'B4CE};
constexpr uint32_t kInterfaceRevision = 0x01D0'0603;
constexpr uint32_t kGeneralEscapeVersion = 0x0001'0007;
/// What the escape service writes into a request that it has carried out.
constexpr uint32_t kServiceDoneAnswer = 0x600D'D04E;
constexpr uint32_t kCommandBufferBytes = 0xFFC8;

/// The result of a guarded request.
enum class Status : int32_t {
  Done = 1,
  NotTaken = 0,
  Invalid = -1,
  OutOfMemory = -2,
  DrawableChanged = -10,
  BuffersLost = -11,
  MemoryMoved = -12,
  FencePending = -16,
  TryAgain = -17,
  Unsupported = -21,
  DrawableMoved = -22,
  RenderPathChanged = -23,
};

/// General requests have no guard words and answer with this when they are done.
constexpr int kGeneralDone = 0;

enum class Command : uint32_t {
  QueryVersion = 0x110000,
  QueryRegistryPath = 0x110004,
  QuerySupport = 0x400001,
  ReadRegister = 0x400100,
  WriteRegister = 0x400101,
  QueryAdapterIdentity = 0x400103,
  QueryMemoryLayout = 0x400104,
  QueryAdapterFlags = 0x400105,
  ReadRegistryValue = 0x40010D,
  QueryLinkState = 0x400134,
  ControlLinkState = 0x400137,
  QueryWideLinkState = 0x400148,
  OptionalGeneralA = 0x400150,
  OptionalGeneralB = 0x400151,
  QueryWideMemoryLayout = OptionalGeneralA,

  OpenAdapter = 0xB00064,
  CloseAdapter,
  CreateContext,
  DestroyContext,
  AcquireCommandBuffer,
  Allocate,
  Release,
  MapSubRange,
  UnmapSubRange,
  AllocateSideBuffer,
  ReleaseSideBuffer,
  QueryDisplayMode,
  TestAllocation = 0xB00072,
  RestoreAllocation,
  BindWindow,
  UnbindWindow,
  AccessRegisters,
  TestFence,
  WaitFence,
  QueryLink,
  ControlLink,
  ControlFlip,
  OpenSurface,
  CloseSurface,
  WrapClientMemory,
  ReleaseClientMemory,
  QueryActiveGpuCount,
  QueryWindowState,
  Submit,
  QueryMemoryBasic,
  QueryContextStatus,
  TestSurface,
  Present = 0xB00088,
  CreateDmaContext,
  DestroyDmaContext,
  SubmitDma,
  QueryDisplayKey,
  QueryMemory,
  QueryActiveGpuMasks,
  QueryDisplayState,
  OpenLinkedAdapter,
  QueryAdapterLimits,
  QueryPeerTable,
};

constexpr bool IsGuarded(Command command) { return command >= Command::OpenAdapter; }

struct EscapeRequestHeader {
  uint32_t size = 16;
  Command command{};
  uint32_t guard[2] = {};
};

constexpr EscapeRequestHeader MakeHeader(Command command) {
  if (!IsGuarded(command)) return {.command = command};
  return {.command = command, .guard = {kGuardWords[0], kGuardWords[1]}};
}

/// A kernel handle. It is never a host pointer, and never handed out twice.
using Handle = uint64_t;
/// A pointer of the calling process, in an eight-byte slot.
using ProcessAddress = uint64_t;

struct NoReply {};

/// The first member of every request: it fills the header and ties the command to its reply.
template <Command C>
struct Header : EscapeRequestHeader {
  static constexpr Command kCommand = C;
  constexpr Header() : EscapeRequestHeader(MakeHeader(C)) {}
};

template <class Request>
constexpr Command kCommandOf = decltype(Request::header)::kCommand;

/// The shapes that several commands share.
template <Command C, class R = NoReply>
struct PlainRequest {
  using Reply = R;
  Header<C> header{};
};

template <Command C, class R = NoReply>
struct AdapterRequest {
  using Reply = R;
  Header<C> header{};
  Handle adapter = 0;
};

template <Command C, class R = NoReply>
struct ContextRequest {
  using Reply = R;
  Header<C> header{};
  Handle adapter = 0;
  Handle context = 0;
};

template <Command C, class R = NoReply>
struct ObjectRequest {
  using Reply = R;
  Header<C> header{};
  Handle adapter = 0;
  Handle context = 0;
  Handle object = 0;
};

template <Command C>
struct FencedReleaseRequest {
  using Reply = NoReply;
  Header<C> header{};
  Handle adapter = 0;
  Handle context = 0;
  Handle object = 0;
  uint64_t fence = 0;  ///< 0 frees at once.
};

template <Command C>
struct FenceRequest {
  using Reply = NoReply;
  Header<C> header{};
  Handle adapter = 0;
  Handle context = 0;
  uint64_t fence = 0;
};

template <Command C>
struct WindowRequest {
  using Reply = NoReply;
  Header<C> header{};
  Handle adapter = 0;
  Handle context = 0;
  int64_t window = 0;  ///< The 32-bit handle, sign-extended.
};

// Adapters.

struct AdapterReply {
  Handle adapter;
  uint32_t gpuCount;
  uint32_t familyId;
  uint32_t deviceId;
  uint32_t revision;
  uint32_t busType;
  uint32_t reserved28;
  uint64_t visibleMemoryBytes;
  uint64_t videoMemoryBytes;
  uint32_t engineClock;
  uint32_t memoryClock;
  uint32_t memoryBusWidth;
  uint32_t reserved60;
  uint64_t systemMemoryBytes[2];
  uint32_t singleSystemPool;  ///< Nonzero: there is no second system pool to fall back to.
  uint32_t reserved84[6];
  uint32_t sharedWindowBuffers;  ///< 0: every window has buffers of its own.
  uint32_t multiGpuTarget;
  uint32_t capabilityLevel;  ///< For a linked adapter also its display key.
  uint32_t reserved120[16];
};

struct OpenAdapter {
  using Reply = AdapterReply;
  Header<Command::OpenAdapter> header{};
  uint32_t interfaceRevision = kInterfaceRevision;
  uint32_t vcamMode = 0;
};

struct OpenLinkedAdapter {
  using Reply = AdapterReply;
  Header<Command::OpenLinkedAdapter> header{};
  Handle adapter = 0;
  uint32_t index = 0;
  uint32_t vcamMode = 0;
};

using CloseAdapter = AdapterRequest<Command::CloseAdapter>;
using QueryDisplayKey = PlainRequest<Command::QueryDisplayKey, uint32_t>;
/// The long form of the key query, which only asks whether a device context reaches this driver.
using ProbeDisplay = AdapterRequest<Command::QueryDisplayKey, AdapterReply>;
using QueryDisplayState = AdapterRequest<Command::QueryDisplayState, uint32_t>;
using QueryAdapterLimits = PlainRequest<Command::QueryAdapterLimits, std::array<uint32_t, 9>>;

struct DisplayModeReply {
  uint32_t width;
  uint32_t height;
  uint32_t reserved8[3];
  uint32_t rotation;
  uint32_t presentState;
  uint32_t reserved28;
};

struct QueryDisplayMode {
  using Reply = DisplayModeReply;
  Header<Command::QueryDisplayMode> header{};
  Handle adapter = 0;
  uint32_t display = 0;
  uint32_t reserved = 0;
};

struct RegisterAccess {
  uint32_t isRead;
  uint32_t index;
  uint32_t value;
};

struct AccessRegisters {
  using Reply = uint32_t;  ///< Absent for a write.
  Header<Command::AccessRegisters> header{};
  Handle adapter = 0;
  uint32_t count = 1;
  std::array<RegisterAccess, 100> accesses{};
  uint32_t reserved = 0;
};

// Contexts and submission.

struct CreateContext {
  using Reply = Handle;
  Header<Command::CreateContext> header{};
  Handle adapter = 0;
  uint32_t flags = 0;
  uint32_t reserved = 0;
};

using DestroyContext = ContextRequest<Command::DestroyContext>;
using QueryContextStatus = ContextRequest<Command::QueryContextStatus>;
using BindWindow = WindowRequest<Command::BindWindow>;
using UnbindWindow = WindowRequest<Command::UnbindWindow>;
using TestFence = FenceRequest<Command::TestFence>;
using WaitFence = FenceRequest<Command::WaitFence>;

struct WindowStateReply {
  uint32_t reserved[4];
  uint32_t state;
};
using QueryWindowState = ContextRequest<Command::QueryWindowState, WindowStateReply>;

struct CommandBufferReply {
  uint64_t fence;  ///< Of the submission just made; 0 for the first buffer.
  ProcessAddress commands;
  uint32_t commandBytes;
  uint32_t reserved20;
  ProcessAddress relocations;
  uint32_t relocationCapacity;
  uint32_t renderPath;
};

struct AcquireCommandBuffer {
  using Reply = CommandBufferReply;
  Header<Command::AcquireCommandBuffer> header{};
  Handle adapter = 0;
  Handle context = 0;
  uint32_t bytes = kCommandBufferBytes;
  uint32_t reserved = 0;
};

struct SubmitReply {
  CommandBufferReply next;
  uint32_t backBufferRenderPath;  ///< With `next.renderPath`, valid for `RenderPathChanged`.
  uint32_t reserved44;
};

/// The bits of `Submit::flags`.
namespace submit_flag {
constexpr uint32_t kDrawsToWindow = 0x01;
constexpr uint32_t kWaitOnFlush = 0x02;
constexpr uint32_t kAlways = 0x04;
constexpr uint32_t kDrawsToWindowBuffer = 0x08;
constexpr uint32_t kEndsPresent = 0x10;
constexpr uint32_t kDrawsToOverlay = 0x20;
constexpr uint32_t kClearsDepth = 0x40;
}  // namespace submit_flag

struct Submit {
  using Reply = SubmitReply;
  Header<Command::Submit> header{};
  Handle adapter = 0;
  Handle context = 0;
  uint64_t reserved32 = 0;
  uint32_t byteCount = 0;
  uint32_t gpuMask = 0;
  uint32_t flags = 0;
  uint32_t gpuIndex = 0;
  uint32_t relocationCount = 0;
  float clearDepth = 0;
  uint8_t clearStencil = 0;
  uint8_t reserved65[7] = {};
};

struct DmaContextReply {
  Handle dmaContext;
  ProcessAddress commands;
  uint32_t commandBytes;
  uint32_t reserved20;
};

struct CreateDmaContext {
  using Reply = DmaContextReply;
  Header<Command::CreateDmaContext> header{};
  Handle adapter = 0;
  uint32_t engine = 0;
  uint32_t reserved = 0;
};

using DestroyDmaContext = ContextRequest<Command::DestroyDmaContext>;

struct DmaBufferReply {
  ProcessAddress commands;
  uint32_t commandBytes;
  uint32_t reserved12;
};

struct SubmitDma {
  using Reply = DmaBufferReply;
  Header<Command::SubmitDma> header{};
  Handle adapter = 0;
  Handle context = 0;
  uint32_t byteCount = 0;
  uint32_t reserved = 0;
};

// Memory.

enum class Pool : uint32_t {
  VisibleVideo = 0,
  HiddenVideo = 1,  ///< Has no processor address.
  System = 2,
  VcamVisibleVideo = 4,
  AlternateVisibleVideo = 5,
  VcamHiddenVideo = 6,
  SecondSystem = 7,
  ThirdSystem = 8,
  FourthSystem = 9,
};

struct AllocationReply {
  Handle handle;
  uint64_t gpuAddress;
  uint64_t peerAddress;
  ProcessAddress cpuAddress;
};

struct Allocate {
  using Reply = AllocationReply;
  Header<Command::Allocate> header{};
  Handle adapter = 0;
  Handle context = 0;
  Pool pool = Pool::System;
  uint32_t reserved36 = 0;
  uint64_t size = 0;
  uint32_t alignment = 0;
  uint32_t reserved52 = 0;
  uint32_t alignmentOffset = 0;
  uint32_t flags = 0;
  uint32_t priorityClass = 0;
  uint32_t reserved68 = 0;
};

struct RestoreReply {
  uint64_t gpuAddress;
  uint64_t peerAddress;
};

using Release = FencedReleaseRequest<Command::Release>;
using TestAllocation = ObjectRequest<Command::TestAllocation>;
using RestoreAllocation = ObjectRequest<Command::RestoreAllocation, RestoreReply>;

struct MapSubRange {
  using Reply = AllocationReply;
  Header<Command::MapSubRange> header{};
  Handle adapter = 0;
  Handle context = 0;
  Handle parent = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct UnmapSubRange {
  using Reply = NoReply;
  Header<Command::UnmapSubRange> header{};
  Handle adapter = 0;
  Handle context = 0;
  Handle object = 0;
  Handle parent = 0;
};

/// Side buffers lie in on-chip memories that have address spaces of their own.
enum class SideBufferClass : uint32_t { ColorTiles, DepthTiles, HierarchicalDepth };
constexpr uint64_t kSideBufferSpace = 0x80000;

struct SideBufferReply {
  Handle handle;
  uint64_t offset;
  uint32_t pitchIn16;
  uint32_t reserved20;
};

struct AllocateSideBuffer {
  using Reply = SideBufferReply;
  Header<Command::AllocateSideBuffer> header{};
  Handle adapter = 0;
  Handle context = 0;
  SideBufferClass bufferClass{};
  uint32_t size = 0;
  uint32_t flags = 0;
  uint32_t reserved = 0;
};

using ReleaseSideBuffer = FencedReleaseRequest<Command::ReleaseSideBuffer>;

struct ClientMemoryReply {
  Handle handle;
  uint64_t gpuAddress;
  uint64_t size;
};

struct WrapClientMemory {
  using Reply = ClientMemoryReply;
  Header<Command::WrapClientMemory> header{};
  Handle adapter = 0;
  ProcessAddress address = 0;
  uint64_t size = 0;
};

struct ReleaseClientMemory {
  using Reply = NoReply;
  Header<Command::ReleaseClientMemory> header{};
  Handle adapter = 0;
  Handle object = 0;
  uint64_t fence = 0;
};

/// What is known of one pool. `QueryMemory::mask` selects single values.
struct PoolCounters {
  uint64_t total;
  uint64_t free;
  uint64_t largestFree;
};
using MemoryCounters = std::array<PoolCounters, 8>;

struct BasicPoolCounters {
  uint64_t total;
  uint64_t free;
};

template <Command C, class R>
struct MemoryRequest {
  using Reply = R;
  Header<C> header{};
  Handle adapter = 0;
  Handle context = 0;
  uint32_t mask = 0;
  uint32_t reserved = 0;
};
using QueryMemory = MemoryRequest<Command::QueryMemory, MemoryCounters>;
using QueryMemoryBasic = MemoryRequest<Command::QueryMemoryBasic, std::array<BasicPoolCounters, 5>>;

// Buffers that belong to the display.

enum class SurfaceType : uint32_t {
  Back = 0,
  Depth = 1,
  Screen = 2,
  Overlay = 3,
  Multisample = 4,
  Auxiliary = 5,
  SecondScreen = 6,
  Front = 7,
  TenBitBack = 8,
  Shared = 9,
  SharedCompanion = 10,
};

constexpr uint32_t kLinearLayoutWord = 0x10000;
constexpr uint32_t kScreenFormat = 34;
constexpr uint32_t kOverlayFormat = 17;
constexpr uint32_t kTenBitFormat = 70;

struct SurfaceReply {
  AllocationReply memory;
  uint64_t size;
  uint32_t pitch;  ///< In pixels.
  uint32_t width;
  uint32_t height;
  uint32_t rows;
  uint32_t layoutWord;
  uint32_t compression;
  uint32_t format;
  int32_t originX;
  int32_t originY;
  uint32_t reserved76[3];
};

struct OpenSurface {
  using Reply = SurfaceReply;
  Header<Command::OpenSurface> header{};
  Handle adapter = 0;
  Handle context = 0;
  SurfaceType type{};
  uint32_t gpuIndex = 0;
  uint32_t layoutWord = 0;
  uint32_t compression = 0;
  uint32_t format = 0;
  uint32_t flags = 0;
  // Given only when a lost surface is opened again.
  uint64_t size = 0;
  uint32_t pitch = 0;
  uint32_t height = 0;
};

using CloseSurface = FencedReleaseRequest<Command::CloseSurface>;
using TestSurface = ObjectRequest<Command::TestSurface>;

/// Asks leave to flip the display between the context's own buffers, which have this layout.
struct ControlFlip {
  using Reply = NoReply;
  Header<Command::ControlFlip> header{};
  Handle adapter = 0;
  Handle context = 0;
  uint32_t target = 0;
  uint32_t layoutWord = 0;
  uint32_t pitch = 0;
  uint32_t reserved = 0;
};

struct Present {
  using Reply = NoReply;
  Header<Command::Present> header{};
  Handle context = 0;
  Handle adapter = 0;
  Handle object = 0;
};

// Linked GPUs.

struct LinkedGpu {
  uint32_t familyId;
  uint32_t revision;
  uint32_t reserved;
};

struct LinkReply {
  uint32_t reserved0[9];
  uint32_t linkMode;
  uint32_t linkModeDetail;
  uint32_t reserved44;
  uint64_t linkAperture;
  uint32_t linkFlag;
  uint32_t listsFamilies;
  uint32_t hasPeerTables;
  uint32_t reserved68;
  std::array<LinkedGpu, 8> gpus;
};
using QueryLink = AdapterRequest<Command::QueryLink, LinkReply>;

using LinkDescription = std::array<uint32_t, 80>;

struct ControlLink {
  using Reply = LinkDescription;  ///< Absent unless the description is asked for.
  Header<Command::ControlLink> header{};
  Handle adapter = 0;
  uint32_t control = 0;
  uint32_t apply = 0;
};

struct GpuMasksReply {
  uint32_t count;
  std::array<uint32_t, 8> masks;
};
using QueryActiveGpuCount = AdapterRequest<Command::QueryActiveGpuCount, uint32_t>;
using QueryActiveGpuMasks = AdapterRequest<Command::QueryActiveGpuMasks, GpuMasksReply>;

struct PeerTableReply {
  uint32_t width;
  uint32_t height;
  std::array<uint32_t, 256> values;
};

struct QueryPeerTable {
  using Reply = PeerTableReply;
  Header<Command::QueryPeerTable> header{};
  Handle adapter = 0;
  uint32_t sourceGpu = 0;
  uint32_t destinationGpu = 0;
  uint32_t table = 0;
  uint32_t reserved = 0;
};

// General requests.

/// The answer to `kOpenGlInfoEscape`: the name under which the driver is registered with the system.
struct OpenGlInfoReply {
  uint32_t version = 0;
  uint32_t driverVersion = 0;
  char name[1016] = {};
};

struct VersionReply {
  uint32_t size = sizeof(VersionReply);
  uint32_t version = 0;
};
using QueryVersion = PlainRequest<Command::QueryVersion, VersionReply>;

struct RegistryPathReply {
  uint32_t size = sizeof(RegistryPathReply);
  char path[1284] = {};
};
using QueryRegistryPath = PlainRequest<Command::QueryRegistryPath, RegistryPathReply>;

struct QuerySupport {
  using Reply = NoReply;
  Header<Command::QuerySupport> header{};
  Command command{};
};

/// The three pointers have four-byte fields, so they travel as the platform's pointer tokens.
struct RegistryValueBlock {
  uint32_t size = sizeof(RegistryValueBlock);
  uint32_t read = 1;
  uint32_t nameToken = 0;
  uint32_t bufferBytes = 0;
  uint32_t bufferToken = 0;
  uint32_t subkeyToken = 0;
  uint32_t rootKey = 0x8000'0005;
  uint32_t reserved[9] = {};
};

struct ReadRegistryValue {
  using Reply = RegistryValueBlock;
  Header<Command::ReadRegistryValue> header{};
  RegistryValueBlock block{};
};

/// The block of `kDisplayUsageEscape`; `Word` is as wide as the system's pointers.
constexpr uint32_t kDisplayUsageRequest = 0x10020;
template <class Word>
struct DisplayUsageBlock {
  uint32_t request = kDisplayUsageRequest;
  uint32_t reserved4 = 0;
  Word reserved[2] = {};
  int32_t value = 0;  ///< The change of the usage count on the way in, the answer on the way out.
};

/// The page-table requests of `kDisplayUsageEscape`, in their 64-bit form. Map answers in `address` with the process
/// address of the page-table page that holds the given entry, 0 when it cannot; its 512 entries describe a 2 MB
/// region. Entries that the map's answer does not mark live are brought up to date only by a refresh, which rewrites
/// the entries that it names, and only those.
enum class PageTableRequest : uint32_t { Map = 0x1001A, Unmap = 0x1001B, Refresh = 0x1001C };

/// Set in a map's answer when the table's entries change as the pages are written, so that no refresh is needed.
constexpr uint32_t kPageTableLive = 1;

struct PageTableBlock {
  PageTableRequest request{};
  uint32_t flags = 0;  ///< Map's answer: `kPageTableLive` or 0.
  /// Map's answer for a live table: the process address of a word that is nonzero while the system is still marking
  /// pages that an unmap, a discard or a move took away. Until it reads 0 again those entries may read clean.
  uint64_t marking = 0;
  uint32_t reserved[2] = {};
  uint64_t address = 0;  ///< Map: the system address of an entry; unmap: the page-table page's process address.
};

/// Neighbouring entries of one mapped page-table page, which a refresh is to rewrite.
struct PageTableRun {
  uint64_t table = 0;  ///< The page-table page's process address.
  uint32_t first = 0;  ///< The index of the first entry.
  uint32_t count = 0;
};

/// The head of a refresh, which `runs` runs follow.
struct PageTableRefreshBlock {
  PageTableRequest request = PageTableRequest::Refresh;
  uint32_t runs = 0;
};
/// The most runs that one refresh may name.
constexpr uint32_t kMostRefreshRuns = 64;

/// Where the system shows the entries of the page tables: the entry of page P lies at `PageEntryAddress(P)`.
constexpr uint64_t kPageEntryWindow = 0xFFFF'F680'0000'0000;
constexpr uint64_t kPageEntryMask = 0x7F'FFFF'FFF8;
constexpr uint64_t PageEntryAddress(uint64_t page) { return kPageEntryWindow + ((page >> 9) & kPageEntryMask); }
/// Page-table entry bits that the map hands out.
constexpr uint64_t kPageEntryPresent = 0x01;
constexpr uint64_t kPageEntryDirty = 0x40;
constexpr size_t kPageTableEntries = 512;
constexpr uint64_t kPageTableRegion = kPageTableEntries * 4096;

template <class Request, size_t RequestBytes, size_t ReplyBytes = sizeof(NoReply)>
constexpr bool kHasSizes = sizeof(Request) == RequestBytes && sizeof(typename Request::Reply) == ReplyBytes;

static_assert(kHasSizes<OpenAdapter, 24, 184> && kHasSizes<OpenLinkedAdapter, 32, 184>);
static_assert(kHasSizes<ProbeDisplay, 24, 184> && kHasSizes<QueryAdapterLimits, 16, 36>);
static_assert(kHasSizes<QueryDisplayMode, 32, 32> && kHasSizes<AccessRegisters, 1232, 4>);
static_assert(kHasSizes<CreateContext, 32, 8> && kHasSizes<AcquireCommandBuffer, 40, 40>);
static_assert(kHasSizes<Submit, 72, 48> && kHasSizes<QueryWindowState, 32, 20>);
static_assert(kHasSizes<CreateDmaContext, 32, 24> && kHasSizes<SubmitDma, 40, 16>);
static_assert(kHasSizes<Allocate, 72, 32> && kHasSizes<Release, 48> && kHasSizes<MapSubRange, 56, 32>);
static_assert(kHasSizes<AllocateSideBuffer, 48, 24> && kHasSizes<WrapClientMemory, 40, 24>);
static_assert(kHasSizes<QueryMemory, 40, 192> && kHasSizes<QueryMemoryBasic, 40, 80>);
static_assert(kHasSizes<OpenSurface, 72, 88> && kHasSizes<ControlFlip, 48> && kHasSizes<Present, 40>);
static_assert(offsetof(OpenSurface, type) == 32 && offsetof(OpenSurface, layoutWord) == 40 &&
              offsetof(OpenSurface, format) == 48 && offsetof(OpenSurface, flags) == 52);
static_assert(kHasSizes<QueryLink, 24, 168> && kHasSizes<ControlLink, 32, 320>);
static_assert(kHasSizes<QueryActiveGpuMasks, 24, 36> && kHasSizes<QueryPeerTable, 40, 1032>);
static_assert(kHasSizes<QueryRegistryPath, 16, 1288> && kHasSizes<ReadRegistryValue, 80, 64>);
static_assert(sizeof(PageTableBlock) == 32 && offsetof(PageTableBlock, address) == 24);
static_assert(sizeof(PageTableRun) == 16 && sizeof(PageTableRefreshBlock) == 8);
static_assert(sizeof(DisplayUsageBlock<uint32_t>) == 20 && sizeof(DisplayUsageBlock<uint64_t>) == 32);
static_assert(Command::QueryDisplayMode == Command{0xB0006F} && Command::TestSurface == Command{0xB00085} &&
              Command::QueryPeerTable == Command{0xB00092});

}  // namespace vek::escape

/*
 * Writes the capture log: adapter facts, allocations, memory contents, presents and command
 * streams, as numbered records in three streams of files. The logging functions test whether the
 * log is on, build a payload with `RecordEncoder` and pass it to the one `Pm4Log` of the process,
 * which adds a header and picks the file. `Pm4LogInit` with a mode other than 0 must come first.
 * `Pm4LogAdapterStart` then names the files, and `Pm4LogAdapterEnd` closes them and turns the log
 * off until the next init.
 */
#include "device/capture_log/pm4_log.h"

#include <array>
#include <mutex>

#include "device/capture_log/allocation_words.h"
#include "device/capture_log/capture_file.h"
#include "device/capture_log/record_encoder.h"
#include "device/kernel/kernel_interface.h"
#include "device/submit/allocation_lists.h"

namespace vek::device {
namespace {

enum class Stream { Information, CommandStreams, Memory };
// These values are written as the first word of a record's header, so a reader depends on them.
// Those of `Stream` stay in memory and only index `files_`.
enum class Kind : uint32_t { Information = 2, Memory = 3, CommandStream = 4, End = 5 };

namespace info_code {
constexpr uint32_t kMarker = 0, kName = 1, kAdapter = 2, kDisplay = 3, kPresent = 4;
}
namespace memory_code {
constexpr uint32_t kSurface = 0, kAllocation = 1, kReleased = 2, kContents = 3, kBuffer = 4, kObjectReleased = 5;
}

constexpr size_t kNameBytes = 32;
constexpr uint32_t kBitsPerPixel = 32;
constexpr uint32_t kBufferGranule = 64;
constexpr size_t kListCount = 16;  ///< Room for the placement lists of an allocation record.

/// Which files a record goes to, and the one counter that numbers the records of all three.
class Pm4Log {
 public:
  void init(uint32_t mode) {
    const std::lock_guard guard(lock_);
    mode_ = mode;
    on_.store(mode != 0, std::memory_order_relaxed);
  }
  bool on() const { return on_.load(std::memory_order_relaxed); }
  bool wantsContents() const { return on() && mode_ == kCaptureWithContents; }

  void start() {
    const std::lock_guard guard(lock_);
    // Closes what is open and sets the names; a file is made by the first write to its stream. The
    // record numbers run on from where they were.
    for (CaptureFile& file : files_) file.start(kCaptureDirectory, kCaptureName);
  }

  /// The header and the payload go out under one lock, so records and their numbers never interleave.
  void write(Stream stream, Kind kind, std::span<const std::byte> payload, std::span<const std::byte> more = {}) {
    // The header has 32 bits for the length. A longer record is dropped whole and before it takes
    // a number, so it leaves no gap in the sequence.
    const uint64_t length = payload.size() + more.size();
    if (length > UINT32_MAX) return;
    const std::lock_guard guard(lock_);
    // Tested again under the lock: a caller may have seen the log on just before `end` closed the
    // files, and writing to a closed `CaptureFile` would create another one.
    if (!on()) return;
    RecordEncoder header;
    header.u32(static_cast<uint32_t>(kind)).u32(static_cast<uint32_t>(length)).u64(++sequence_);
    CaptureFile& file = files_[static_cast<size_t>(stream)];
    file.write(header.bytes());
    file.write(payload);
    file.write(more);
  }

  // Writes a last information record, then one end record into all three files. If the last number
  // was 9, the marker gets 10 and the end record 11 in each file. A stream that had no records yet
  // gets its file here. The headers are built in place because `write` would take the lock that is
  // already held.
  void end(std::span<const std::byte> marker) {
    const std::lock_guard guard(lock_);
    if (!on()) return;
    RecordEncoder header;
    header.u32(static_cast<uint32_t>(Kind::Information)).u32(static_cast<uint32_t>(marker.size())).u64(++sequence_);
    files_[0].write(header.bytes());
    files_[0].write(marker);

    RecordEncoder last;
    last.u32(static_cast<uint32_t>(Kind::End)).u32(0).u64(++sequence_);
    for (const Stream stream : {Stream::Information, Stream::Memory, Stream::CommandStreams})
      files_[static_cast<size_t>(stream)].write(last.bytes());
    for (CaptureFile& file : files_) file.close();
    // A thread that still submits after the end, as the process ends under it, must not write past the end records.
    on_.store(false, std::memory_order_relaxed);
  }

 private:
  // Guards the files and the counter. `on_` is atomic so that callers can skip their work without
  // taking the lock.
  std::mutex lock_;
  std::atomic<bool> on_ = false;
  uint32_t mode_ = 0;
  // Raised before each use, so the first record of the process carries 2. Neither `init` nor
  // `start` sets it back, which keeps numbers unique across restarts.
  uint64_t sequence_ = 1;
  // In the order of `Stream`, whose values are the indexes.
  std::array<CaptureFile, 3> files_{CaptureFile("pm4_is"), CaptureFile("pm4_cs"), CaptureFile("pm4_ms")};
};

/// Never destroyed: adapters may close while the process ends.
Pm4Log& Log() {
  static auto* const log = new Pm4Log;
  return *log;
}

void Information(const RecordEncoder& payload) { Log().write(Stream::Information, Kind::Information, payload.bytes()); }
void Memory(const RecordEncoder& payload) { Log().write(Stream::Memory, Kind::Memory, payload.bytes()); }

// Joins what `Put64` split: words 4 and 5 of 0x1000 and 0x2 give 0x200001000.
uint64_t GpuAddress(const AllocationWords& words) { return uint64_t{words[5]} << 32 | words[4]; }
uint64_t Size(const AllocationWords& words) { return uint64_t{words[1]} << 32 | words[0]; }

RecordEncoder Marker() {
  RecordEncoder marker;
  marker.u32(info_code::kMarker).padding().u64(1);
  return marker;
}

/// The placement word's two bytes as the flags of a surface record.
uint32_t SurfaceFlags(const AllocationWords& words) {
  uint32_t flags = 0;
  // Each byte is tested as a whole: a placement word of 0x101 gives 0xC0000000, and 0x100 gives
  // 0x40000000.
  if ((words[18] & 0xFF) != 0) flags |= 1u << 31;
  if ((words[18] & 0xFF00) != 0) flags |= 1u << 30;
  return flags;
}

void DescribeSurface(uint64_t handle, const AllocationWords& words) {
  Memory(RecordEncoder()
             .u32(memory_code::kSurface)
             .padding()
             .u64(handle)
             .u64(GpuAddress(words))
             .u32(words[0])
             .u32(words[1])
             .u32(SurfaceFlags(words))
             .u32(0));
}

/// An allocation record: the address it was made at, three words of its request and one list of placement codes.
void DescribeAllocation(uint64_t handle, uint64_t address, std::array<uint32_t, 3> request, uint32_t placementCode) {
  RecordEncoder payload;
  payload.u32(memory_code::kAllocation).padding().u64(handle).u64(address);
  for (const uint32_t word : request) payload.u32(word);
  payload.u32(1).u32(0);
  // Each list holds the low bytes of its words: the first one placement code, the second none.
  payload.u8(static_cast<uint8_t>(placementCode)).zeros(kListCount - 1).zeros(kListCount);
  payload.u32(1);
  Memory(payload);
}

// Memory of these origins gets a second record beside the allocation's own, both when it is made
// and when it is released.
bool IsSideBuffer(AllocationOrigin origin) {
  return origin == AllocationOrigin::DepthTileBuffer || origin == AllocationOrigin::HierarchicalDepthBuffer ||
         origin == AllocationOrigin::ColorTileBuffer;
}

bool IsPlainMemory(AllocationOrigin origin) {
  return origin == AllocationOrigin::VisibleVideo || origin == AllocationOrigin::Video ||
         origin == AllocationOrigin::System;
}

/// The code by which the replay tool places plain memory again.
uint32_t PlacementCode(AllocationOrigin origin) {
  // Called for plain origins only, so the default stands for `System`. Client memory is given the
  // same code 3 by its caller.
  switch (origin) {
    case AllocationOrigin::VisibleVideo: return 1;
    case AllocationOrigin::Video: return 2;
    default: return 3;
  }
}

void WriteAdapter(const AdapterInfo& info) {
  const auto low = [](uint64_t value) { return static_cast<uint32_t>(value); };
  const auto high = [](uint64_t value) { return static_cast<uint32_t>(value >> 32); };
  RecordEncoder payload;
  payload.u32(info_code::kAdapter)
      .u32(info.singleSystemPool ? 1 : 0)
      .u32(info.familyId)
      .u32(info.deviceId)
      .u32(info.revision)
      .u32(0)
      .u32(info.engineClock)
      .u32(info.memoryClock)
      .u32(info.busType)
      .u32(info.memoryBusWidth)
      .u32(0)  // Two 16-bit words that the kernel leaves empty.
      .u32(0);
  // Each size goes out as two words, low half first: 8 GiB is 0, then 2.
  for (const uint64_t bytes :
       {info.visibleMemoryBytes, info.videoMemoryBytes, info.systemMemoryBytes[0], info.systemMemoryBytes[1]})
    payload.u32(low(bytes)).u32(high(bytes));
  payload.u32(0).u32(0);
  Information(payload);
}

/// A surface of the screen, made for a moment on a context of its own, tells the tool the display's size.
void WriteDisplaySurface(KernelAdapter& adapter) {
  // If the context or the surface cannot be made, the display records are left out and the rest of
  // the log goes on.
  const auto connection = adapter.createContext(0);
  if (!connection) return;
  KernelAllocationPtr surface = connection->createSurface({.type = escape::SurfaceType::Screen});
  if (!surface) return;
  // Taken before the release, which gives the surface away; the words are a copy and outlive it.
  const AllocationWords words = DescribeAllocationWords(surface->description, AllocationList::VisibleVideo);
  connection->releaseAllocation(std::move(surface), 0);
  Information(RecordEncoder().u32(info_code::kDisplay).u32(words[11]).u32(words[12]).u32(kBitsPerPixel));
  // The surface is already released, so it is recorded under handle 0 and not its own.
  DescribeSurface(0, words);
}

}  // namespace

void Pm4LogInit(uint32_t mode) { Log().init(mode); }
bool Pm4LogOn() { return Log().on(); }
bool Pm4LogWantsContents() { return Log().wantsContents(); }

void Pm4LogAdapterStart(KernelAdapter& adapter, const AdapterInfo& info) {
  if (!Pm4LogOn()) return;
  // Must come before the first record, which would otherwise go to a file under the earlier name.
  Log().start();
  Information(Marker());
  Information(RecordEncoder().u32(info_code::kName).text(kCaptureName, kNameBytes).u32(0));
  WriteAdapter(info);
  WriteDisplaySurface(adapter);
}

void Pm4LogAdapterEnd() {
  if (Pm4LogOn()) Log().end(Marker().bytes());
}

void Pm4LogAllocationCreated(const AllocationNode& node, const CreationWords& request) {
  if (!Pm4LogOn()) return;
  const AllocationWords words = DescribeAllocationWords(node.description(), node.list);
  const uint64_t handle = words[2];
  const uint64_t size = Size(words);
  const auto origin = static_cast<uint32_t>(node.origin);
  // The order of the tests counts: client memory is caught before the plain origins, so it is
  // recorded with the words of its request and not with its size. An origin that no branch takes
  // leaves no record.
  if (node.origin == AllocationOrigin::DisplaySurface) {
    DescribeSurface(handle, words);
  } else if (request.clientMemory) {
    DescribeAllocation(handle, GpuAddress(words), {request.first, request.second, 0}, 3);
  } else if (IsPlainMemory(node.origin)) {
    // The size fills the first two request words, low half first: 0x100002000 becomes 0x2000 and
    // 1.
    DescribeAllocation(handle, GpuAddress(words),
                       {static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32), request.first},
                       PlacementCode(node.origin));
  } else if (IsSideBuffer(node.origin)) {
    DescribeAllocation(handle, uint64_t{words[7]} << 32 | words[6], {1, 0, request.first}, 1);
    // The buffer's size is also given in granules: 4096 bytes are 64 granules of 64.
    Memory(RecordEncoder()
               .u32(memory_code::kBuffer)
               .u32(origin)
               .u64(handle)
               .u32(words[4])
               .u32(words[0])
               .u32(static_cast<uint32_t>(static_cast<int64_t>(size) / kBufferGranule))
               .u32(kBufferGranule)
               .u32(0)
               .u32(0));
  }
}

void Pm4LogAllocationReleased(const AllocationNode& node) {
  if (!Pm4LogOn()) return;
  const uint64_t handle = node.description().handle;
  // A side buffer gets two records, the object's before the memory's; plain memory gets the second
  // only, and a display surface none.
  if (IsSideBuffer(node.origin))
    Memory(RecordEncoder().u32(memory_code::kObjectReleased).u32(static_cast<uint32_t>(node.origin)).u64(handle));
  if (IsSideBuffer(node.origin) || IsPlainMemory(node.origin))
    Memory(RecordEncoder().u32(memory_code::kReleased).padding().u64(handle));
}

void Pm4LogContents(uint32_t handle, uint64_t offset, std::span<const std::byte> bytes) {
  // Contents are logged only in the mode that asks for them, and an empty range leaves no record.
  if (!Log().wantsContents() || bytes.empty()) return;
  RecordEncoder head;
  head.u32(memory_code::kContents).padding().u64(handle).u64(offset).u64(bytes.size()).zeros(6 * sizeof(uint32_t));
  // Head and contents go as two spans, so the contents need not be copied into the encoder; the
  // header's length covers both.
  Log().write(Stream::Memory, Kind::Memory, head.bytes(), bytes);
}

void Pm4LogPresent(KernelConnection& connection, const AllocationNode& surface) {
  if (!Pm4LogOn()) return;
  const AllocationWords words = DescribeAllocationWords(surface.description(), surface.list);
  // Without a window rectangle a default one is recorded, so the present itself is not lost.
  const hw::HwRect window = connection.getWindowRect().value_or(hw::HwRect());
  // Four bytes a pixel: a pitch of 1920 gives rows of 7680 bytes, and a size of 8294400 then gives
  // 1080 rows.
  const uint32_t rowBytes = words[10] * 4;
  // A buffer without a row length has no rows to count.
  const uint32_t rows = rowBytes == 0 ? 0 : static_cast<uint32_t>(static_cast<int64_t>(Size(words)) / rowBytes);
  uint32_t flags = 0;
  // `DescribeAllocationWords` puts only 0 or 1 in each of these bytes. Video memory that the
  // processor reaches has 0x101 and so gets 0x60000.
  if ((words[18] & 0xFF) == 1) flags |= 0x20000;
  if (((words[18] >> 8) & 0xFF) == 1) flags |= 0x40000;

  RecordEncoder payload;
  payload.u32(info_code::kPresent)
      .u32(static_cast<uint32_t>(window.x))
      .u32(static_cast<uint32_t>(window.y))
      .u32(0)
      .u32(words[4])
      .u32(words[5])
      .u32(static_cast<uint32_t>(window.right()))
      .u32(static_cast<uint32_t>(window.top()))
      .u32(words[10])
      .u32(rows)
      .u32(rowBytes)
      .u32(flags);
  // The pixel format: 32 bits of X8R8G8B8.
  for (const uint32_t word : {32u, 0x41u, 0u, 32u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0u}) payload.u32(word);
  Information(payload);
}

void Pm4LogCommandStream(std::span<const std::byte> bytes) {
  // An empty stream still leaves a record, a header with length 0.
  if (Pm4LogOn()) Log().write(Stream::CommandStreams, Kind::CommandStream, bytes);
}

}  // namespace vek::device

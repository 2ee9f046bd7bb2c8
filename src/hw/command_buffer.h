#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/assert.h"
#include "hw/chip/relocation.h"

namespace vek::hw {

/// Called to submit a full buffer. It leaves the same `CommandBuffer` ready for more packets.
struct FlushCallback {
  void (*function)(void* context) = nullptr;
  void* context = nullptr;
};

/// Called once with what was written since it was armed.
struct RangeCallback {
  void (*function)(void* context, std::span<const uint32_t> dwords,
                   std::span<const RelocationEntry> relocations) = nullptr;
  void* context = nullptr;
};

/// The memory that the kernel driver lends for one command stream.
struct CommandStorage {
  std::span<uint32_t> dwords;
  std::span<RelocationEntry> relocations;  ///< Empty: none are recorded.
};

struct CommandBufferUsage {
  uint32_t bytes = 0;
  uint32_t relocations = 0;
};

/// A command stream that is being written.
///
/// Packets are written in groups (`PacketGroup`), unchecked. The buffer is handed on when the
/// outermost group closes past a threshold; the head-room behind the thresholds takes any one
/// group of ordinary size, and an emitter that may write more calls `reserve` first.
class CommandBuffer {
 public:
  static constexpr uint32_t kHeadRoomDwords = 1024;

  struct HeadRoom {
    uint32_t dwords = kHeadRoomDwords;
    uint32_t relocations = 64;
  };

  enum class State { Reported, Detached, Attached };

  /// Starts a new stream in `storage`. Auto-flush stays as it was set.
  void reset(const CommandStorage& storage, HeadRoom headRoom, bool highRelocations);

  void attach(FlushCallback flush);
  void detach() { state_ = State::Detached; }
  State state() const { return state_; }

  /// Switching it on flushes at once when a threshold has been passed.
  void setAutoFlush(bool on);

  /// Reports what there is to submit.
  CommandBufferUsage takeUsage();

  void armRange(RangeCallback callback);
  void fireRange();

  /// Hands the buffer on first when this much would not fit before the thresholds.
  void reserve(size_t dwords, size_t relocations = 0);

  /// Before the threshold; negative once it has been passed.
  ptrdiff_t bytesLeft() const { return (limit_ - write_) * 4; }
  size_t dwordsLeft() const { return write_ < limit_ ? static_cast<size_t>(limit_ - write_) : 0; }
  /// Before the threshold; unlimited when relocations are not recorded.
  size_t relocationsLeft() const;

  std::span<uint32_t> written() const { return {start_, write_}; }
  std::span<const RelocationEntry> relocations() const { return {relocStart_, relocWrite_}; }
  /// Where the next dword goes.
  uint32_t* position() const { return write_; }
  bool highRelocations() const { return highRelocations_; }

  void put(uint32_t dword) {
    VEK_ASSERT(write_ < end_);
    *write_++ = dword;
  }
  void putBytes(const void* data, size_t dwords) {
    VEK_ASSERT(dwords <= static_cast<size_t>(end_ - write_));
    if (dwords != 0) std::memcpy(write_, data, dwords * 4);
    write_ += dwords;
  }
  void put(std::span<const uint32_t> dwords) { putBytes(dwords.data(), dwords.size()); }

  /// Records the address that was written at `place`, unless the memory has no handle. Inline, so that an entry
  /// made for the call is written straight into the list: a swap by the DMA engine records two for each row.
  void relocate(RelocationEntry entry, const uint32_t* place) {
    if (relocWrite_ == nullptr || entry.handle == 0) return;
    VEK_ASSERT(relocWrite_ < relocEnd_);
    entry.streamOffset = static_cast<uint32_t>(place - start_) * 4;
    *relocWrite_++ = entry;
  }
  /// The same for an address whose high bits lie at `highPlace`.
  void relocatePair(RelocationEntry entry, const uint32_t* place, uint32_t highValue, const uint32_t* highPlace);

  /// Register values that a layer hands from one context to the next through the buffer. A new stream keeps them.
  struct CarriedState {
    bool set = false;
    std::array<uint32_t, 2> words{};
  };
  CarriedState carried;

  void openGroup() { ++nesting_; }
  void closeGroup() {
    if (--nesting_ == 0 && pastThreshold()) handOn();
  }
  /// Closes a group without handing the buffer on, however full it is.
  void closeGroupInPlace() { --nesting_; }

 private:
  bool pastThreshold() const { return write_ >= limit_ || relocWrite_ > relocLimit_; }
  void handOn();

  uint32_t* start_ = nullptr;
  uint32_t* write_ = nullptr;
  uint32_t* limit_ = nullptr;
  uint32_t* end_ = nullptr;
  RelocationEntry* relocStart_ = nullptr;
  RelocationEntry* relocWrite_ = nullptr;
  RelocationEntry* relocLimit_ = nullptr;
  RelocationEntry* relocEnd_ = nullptr;
  FlushCallback flush_;
  RangeCallback range_;
  uint32_t* rangeStart_ = nullptr;
  RelocationEntry* rangeRelocStart_ = nullptr;
  uint32_t nesting_ = 0;
  bool autoFlush_ = false;
  bool highRelocations_ = false;
  State state_ = State::Reported;
};

/// Keeps the packets written during its life in one submission.
class PacketGroup {
 public:
  explicit PacketGroup(CommandBuffer& buffer) : buffer_(buffer) { buffer_.openGroup(); }
  PacketGroup(const PacketGroup&) = delete;
  PacketGroup& operator=(const PacketGroup&) = delete;
  ~PacketGroup() { buffer_.closeGroup(); }

  CommandBuffer& buffer() const { return buffer_; }

 private:
  CommandBuffer& buffer_;
};

/// How much of `dwords` goes into a buffer at one time, so that a long list is written in runs that no buffer is too
/// small for: whole packets, added until the run reaches four head-rooms. `dataDwordsOf` reads a packet's length from
/// its header, as the generation's packets have it.
template <class DataDwordsOf>
size_t WholePacketRun(std::span<const uint32_t> dwords, DataDwordsOf dataDwordsOf) {
  size_t run = 0;
  do run += 1 + dataDwordsOf(dwords[run]);
  while (run < dwords.size() && run < CommandBuffer::kHeadRoomDwords * 4);
  return std::min(run, dwords.size());
}

}  // namespace vek::hw

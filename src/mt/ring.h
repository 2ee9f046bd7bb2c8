#pragma once

#include <atomic>
#include <cstddef>
#include <new>

#include "base/spin_pause.h"
#include "mt/mt_queue.h"
#include "platform/thread.h"

namespace vek::context {
struct ContextRoot;
}  // namespace vek::context

namespace vek::mt {

constexpr size_t RoundToPacket(size_t bytes) { return (bytes + 7) & ~size_t{7}; }

/// A packet of a header and a record of `recordBytes`.
constexpr size_t PacketBytes(size_t recordBytes) { return sizeof(MtPacket) + RoundToPacket(recordBytes); }

/// What the bind packet carries.
struct MtBindRecord {
  context::ContextRoot* root;
};

/// Kept at the end of every segment, so that the packet that leaves it always fits.
inline constexpr size_t kSegmentTail = PacketBytes(0);
/// The most that a writer may owe before its packet: a bind and a re-install.
inline constexpr size_t kPreambleBytes = PacketBytes(sizeof(MtBindRecord)) + PacketBytes(0);

/// Moves the writer to the start of the next segment, or of the ring after the last, once the worker has left it.
void QueueWaitForSpace(MtQueue& queue);
void WritePreamble(MtQueue& queue);

/// Where a packet of `bytes` goes, with the room made and the preamble written.
inline std::byte* BeginPacket(MtQueue& queue, size_t bytes) {
  MtWriterBlock& writer = queue.writer;
  if (static_cast<size_t>(queue.endMark - writer.write) < bytes + kPreambleBytes) [[unlikely]]
    QueueWaitForSpace(queue);
  if (writer.preamble.any()) [[unlikely]]
    WritePreamble(queue);
  return writer.write;
}

/// Hands the packet that ends at `next` to the worker. A packet written while nothing is pending and the context has
/// no surface is dropped, and the next one takes its place: false then.
bool PublishPacketEndingAt(MtQueue& queue, std::byte* next);

inline bool PublishPacket(MtQueue& queue, size_t bytes) {
  return PublishPacketEndingAt(queue, queue.writer.write + bytes);
}

/// Writes the header at the write position; the record goes at `body()`.
inline std::byte* WriteHeader(std::byte* at, MtPacket::Decoder decoder, size_t bytes) {
  new (at) MtPacket{decoder, static_cast<uint32_t>(bytes)};
  return at + sizeof(MtPacket);
}

/// Writes and publishes a packet of the queue's own, whose record is built from `fields`.
template <class Record = void, class... Fields>
bool QueueControlPacket(MtQueue& queue, MtPacket::Decoder decoder, Fields... fields) {
  constexpr size_t kBytes = PacketBytes([] {
    if constexpr (std::is_void_v<Record>) {
      return 0;
    } else {
      return sizeof(Record);
    }
  }());
  std::byte* body = WriteHeader(BeginPacket(queue, kBytes), decoder, kBytes);
  if constexpr (!std::is_void_v<Record>) new (body) Record{fields...};
  return PublishPacket(queue, kBytes);
}

/// The record that follows a packet's header.
template <class Record>
const Record& RecordOf(const MtPacket& packet) {
  return *std::launder(reinterpret_cast<const Record*>(packet.body()));
}

// The control packets, run on the worker.
void MtStopPacket(gl::DriverContext& context, const MtPacket& packet);
void MtReinstallTablePacket(gl::DriverContext& context, const MtPacket& packet);
void MtBindPacket(gl::DriverContext& context, const MtPacket& packet);

/// How often a waiter reads again, with a pause between, before it sleeps.
inline constexpr int kSpinsBeforeSleep = 1000;

/// Run by the worker after each change that a waiter may wait for: wakes those that sleep on the queue's progress.
inline void WakeQueueWaiters(MtReaderBlock& reader) {
  // Read by a change of its own, which comes before or after a waiter's in the count's order: either this thread sees
  // the waiter, or the waiter, which acquires this change, sees what was changed before it.
  if (reader.sleepers.fetch_add(0, std::memory_order_acq_rel) == 0) return;
  reader.progress.fetch_add(1, std::memory_order_release);
  platform::WakeAllWaitingOn(reader.progress);
}

/// Waits until `done()`, which the worker makes true: spins a while, then sleeps until the worker's next wake.
template <class Done>
void AwaitWorker(MtReaderBlock& reader, Done done) {
  for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
    if (done()) return;
    SpinPause();
  }
  reader.sleepers.fetch_add(1, std::memory_order_acq_rel);
  for (;;) {
    const uint32_t seen = reader.progress.load(std::memory_order_acquire);
    if (done()) break;
    platform::WaitWhileEqual(reader.progress, seen);
  }
  reader.sleepers.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace vek::mt

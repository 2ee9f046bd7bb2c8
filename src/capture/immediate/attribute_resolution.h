#pragma once

#include <cstdint>
#include <span>

namespace vek {

struct CaptureReplayRecord;
struct DrawPacket;

/// The records of `count` vertices of a kept immediate-mode packet, from its `first` on, as the capture left them in
/// its run's vertex data; empty when the packet has no such data or the range leaves it.
std::span<const std::byte> RecordedVertices(const DrawPacket& packet, uint32_t first, uint32_t count);

/// Copies into the current normal, colour and texture coordinate the values of the recorded vertices whose tokens the
/// replay matched in the open primitive's packet, `currentPacket`, and forgets the tokens. Whatever reads the current
/// values, or moves `currentPacket` on, calls it first.
void ResolvePendingAttribs(CaptureReplayRecord& record);

/// Brings the current values up to the last vertex that the immediate-mode batch holds, for a capture that is about
/// to hash them, and forgets the packet that the record entries compare formats with.
void SyncCurrentAttribsFromBatch(CaptureReplayRecord& record);

}  // namespace vek

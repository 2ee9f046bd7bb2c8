#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/vec4.h"
#include "context/state/attribute.h"

namespace vek::gl {
class VertexLayout;
}  // namespace vek::gl

namespace vek::capture {

struct CaptureReplayRecord;
struct DrawPacket;

/// The records of `count` vertices of a kept immediate-mode packet, from its `first` on, as the capture left them in
/// its run's vertex data; empty when the packet has no such data or the range leaves it.
std::span<const std::byte> RecordedVertices(const DrawPacket& packet, uint32_t first, uint32_t count);

/// The normal, colour and texture coordinate, in that order.
using PrimitiveValues = std::array<Vec4, 3>;
PrimitiveValues CurrentPrimitiveValues(const CaptureReplayRecord& record);

/// Whether a kept immediate-mode packet's recorded vertices hold `values` for every attribute that its calls do not
/// give before its first vertex: the capture wrote the values then current into them, so a packet drawn where other
/// values are current stands for its primitive only when these agree.
bool TakesValues(const CaptureReplayRecord& record, const DrawPacket& packet, const PrimitiveValues& values);

/// The value of `attribute` in a record of `layout`, as floats.
Vec4 RecordedValue(const gl::VertexLayout& layout, const std::byte* vertex, context::Attribute attribute);

/// Copies into the current normal, colour and texture coordinate the values of the recorded vertices whose tokens the
/// replay matched in the open primitive's packet, `currentPacket`, and forgets the tokens. Whatever reads the current
/// values, or moves `currentPacket` on, calls it first.
void ResolvePendingAttribs(CaptureReplayRecord& record);

/// The packet is accepted and waits to be drawn: the attribute groups that it reads from the current values are
/// noted in `currentReaders`.
void NoteCurrentReaders(CaptureReplayRecord& record, const DrawPacket& packet);

/// Gives `attribute` the current value `value` for the replay, as the ordinary entries would: what was drawn before
/// with the value it had, the primitives that the immediate-mode batch holds and the accepted packets that read it,
/// is drawn first.
void SetCurrentValue(CaptureReplayRecord& record, context::Attribute attribute, const Vec4& value);

/// Brings the current values up to the vertex that the immediate-mode batch assembles, for a capture that is about to
/// hash them, and forgets the packet that the record entries compare formats with. Nothing is drawn, so that the
/// capture batches draws as the ordinary entries do.
void SyncCurrentAttribsFromBatch(CaptureReplayRecord& record);

}  // namespace vek::capture

#include "capture/immediate/attribute_resolution.h"

#include <utility>

#include "capture/capture_record.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/vertex_descriptor.h"
#include "context/driver_context.h"
#include "gl/vertex/format/element_movers.h"

namespace vek {
namespace {

/// The vertex number that a token recorded outside a primitive keeps.
constexpr uint32_t kOutsidePrimitive = 0x7FFF;

Vec4 ReadField(const VertexLayout& layout, const std::byte* vertex, Attribute attribute) {
  Vec4 value = {0, 0, 0, 1};
  const AttributeFormat format = layout.format(attribute);
  SelectElementMover(format, AttributeFormat::Floats(format.count))(reinterpret_cast<std::byte*>(&value), 0,
                                                                    vertex + layout.offset(attribute), 0, 1);
  return value;
}

void Resolve(CaptureReplayRecord& record, Token*& pending, Attribute attribute) {
  Token* const token = std::exchange(pending, nullptr);
  const DrawPacket* const packet = record.currentPacket;
  if (!token || !packet || !packet->descriptor) return;
  const uint32_t vertex = record.companionOf(token).info.vertex;
  const VertexLayout& layout = packet->descriptor->layout;
  if (vertex == kOutsidePrimitive || !layout.has(attribute)) return;
  const std::span<const std::byte> data = RecordedVertices(*packet, vertex, 1);
  if (data.empty()) return;
  SetCurrentValue(record, attribute, ReadField(layout, data.data(), attribute));
}

constexpr VertexFormatFlags GroupOf(Attribute attribute) {
  return attribute == Attribute::Normal  ? kCarriedNormal
         : attribute == Attribute::Color ? kCarriedColor
                                         : kCarriedTexCoord;
}

}  // namespace

std::span<const std::byte> RecordedVertices(const DrawPacket& packet, uint32_t first, uint32_t count) {
  const VertexDescriptor* const d = packet.descriptor;
  if (!d || packet.dropped() || !d->vertexBlock || !d->vertexBlock->cpuCopy || !d->layout.has(Attribute::Position))
    return {};
  const uint64_t stride = d->layout.stride();
  const uint64_t positionField = d->layout.offset(Attribute::Position);
  if (d->positionOffset < positionField) return {};
  const uint64_t begin = d->positionOffset - positionField + (uint64_t{packet.firstVertex} + first) * stride;
  const uint64_t end = begin + uint64_t{count} * stride;
  if (end > d->vertexBlock->size) return {};
  return {d->vertexBlock->cpuCopy + begin, static_cast<size_t>(end - begin)};
}

void ResolvePendingAttribs(CaptureReplayRecord& record) {
  if (!record.pendingNormal && !record.pendingColor && !record.pendingTexCoord) return;
  Resolve(record, record.pendingNormal, Attribute::Normal);
  Resolve(record, record.pendingColor, Attribute::Color);
  Resolve(record, record.pendingTexCoord, Attribute::TexCoord0);
}

void NoteCurrentReaders(CaptureReplayRecord& record, const DrawPacket& packet) {
  if (packet.formatId == 0 || packet.formatId == kNoVertexFormat) return;
  record.currentReaders |= kCarriedGroups & ~GroupsPresent(packet.formatFlags);
}

void SetCurrentValue(CaptureReplayRecord& record, Attribute attribute, const Vec4& value) {
  ImmediateBatch& batch = record.context.batch;
  Vec4& current = batch.current[ToUnderlying(attribute)];
  if (SameBits(current, value)) return;
  batch.flushPrimitive();
  if ((record.currentReaders & GroupOf(attribute)) && record.logCursor.pos != record.currentPacket)
    DrawAcceptedPackets(record);
  current = value;
}

void SyncCurrentAttribsFromBatch(CaptureReplayRecord& record) {
  record.context.batch.refreshCurrent();
  record.referencePacket = nullptr;
}

}  // namespace vek

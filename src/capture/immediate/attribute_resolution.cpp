#include "capture/immediate/attribute_resolution.h"

#include <utility>

#include "capture/capture_record.h"
#include "capture/immediate/immediate_calls.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/vertex_descriptor.h"
#include "gl/driver_context.h"
#include "gl/vertex/format/element_movers.h"

namespace vek::capture {

using context::Attribute;
using gl::VertexLayout;

namespace {

/// The vertex number that a token recorded outside a primitive keeps.
constexpr uint32_t kOutsidePrimitive = 0x7FFF;

void Resolve(CaptureReplayRecord& record, Token*& pending, context::Attribute attribute) {
  Token* const token = std::exchange(pending, nullptr);
  const DrawPacket* const packet = record.currentPacket;
  if (!token || !packet || !packet->descriptor) return;
  const uint32_t vertex = record.companionOf(token).info.vertex;
  const VertexLayout& layout = packet->descriptor->layout;
  if (vertex == kOutsidePrimitive || !layout.has(attribute)) return;
  const std::span<const std::byte> data = RecordedVertices(*packet, vertex, 1);
  if (data.empty()) return;
  SetCurrentValue(record, attribute, RecordedValue(layout, data.data(), attribute));
}

constexpr VertexFormatFlags GroupOf(context::Attribute attribute) {
  return attribute == context::Attribute::Normal  ? kCarriedNormal
         : attribute == context::Attribute::Color ? kCarriedColor
                                                  : kCarriedTexCoord;
}

}  // namespace

Vec4 RecordedValue(const VertexLayout& layout, const std::byte* vertex, context::Attribute attribute) {
  Vec4 value = {0, 0, 0, 1};
  const gl::AttributeFormat format = layout.format(attribute);
  gl::SelectElementMover(format, gl::AttributeFormat::Floats(format.count))(reinterpret_cast<std::byte*>(&value), 0,
                                                                            vertex + layout.offset(attribute), 0, 1);
  return value;
}

std::span<const std::byte> RecordedVertices(const DrawPacket& packet, uint32_t first, uint32_t count) {
  const VertexDescriptor* const d = packet.descriptor;
  if (!d || packet.dropped() || !d->vertexBlock || !d->vertexBlock->cpuCopy ||
      !d->layout.has(context::Attribute::Position))
    return {};
  const uint64_t stride = d->layout.stride();
  const uint64_t positionField = d->layout.offset(context::Attribute::Position);
  if (d->positionOffset < positionField) return {};
  const uint64_t begin = d->positionOffset - positionField + (uint64_t{packet.firstVertex} + first) * stride;
  const uint64_t end = begin + uint64_t{count} * stride;
  if (end > d->vertexBlock->size) return {};
  return {d->vertexBlock->cpuCopy + begin, static_cast<size_t>(end - begin)};
}

PrimitiveValues CurrentPrimitiveValues(const CaptureReplayRecord& record) {
  return {*record.currentNormal, *record.currentColor, *record.currentTexCoord};
}

bool TakesValues(const CaptureReplayRecord& record, const DrawPacket& packet, const PrimitiveValues& values) {
  const VertexDescriptor* const d = packet.descriptor;
  const std::span<const std::byte> first = RecordedVertices(packet, 0, 1);
  if (!d || first.empty() || !packet.beginToken) return false;
  // What the calls give before the first vertex lies in its record as given.
  VertexFormatFlags given = 0;
  StreamCursor<Token> walk = StreamCursor<Token>::At(record.tokenStream, packet.beginToken);
  for (walk.advance(); walk.pos && !record.isMarker(*walk.pos); walk.advance()) {
    const VertexFormatFlags bits = kTokenKindBits[record.companionOf(walk.pos).info.kind];
    if (bits & kPositionLayouts) break;
    given |= bits;
  }
  constexpr context::Attribute kAttributes[] = {context::Attribute::Normal, context::Attribute::Color,
                                                context::Attribute::TexCoord0};
  constexpr VertexFormatFlags kGroups[] = {kCarriedNormal, kCarriedColor, kCarriedTexCoord};
  const VertexLayout& layout = d->layout;
  for (size_t k = 0; k < std::size(kAttributes); ++k) {
    if (!layout.has(kAttributes[k]) || (GroupsPresent(given) & kGroups[k])) continue;
    const Vec4 recorded = RecordedValue(layout, first.data(), kAttributes[k]);
    for (int c = 0; c < layout.format(kAttributes[k]).count; ++c)
      if (!SameBits(recorded[c], values[k][c])) return false;
  }
  return true;
}

void ResolvePendingAttribs(CaptureReplayRecord& record) {
  if (!record.pendingNormal && !record.pendingColor && !record.pendingTexCoord) return;
  Resolve(record, record.pendingNormal, context::Attribute::Normal);
  Resolve(record, record.pendingColor, context::Attribute::Color);
  Resolve(record, record.pendingTexCoord, context::Attribute::TexCoord0);
}

void NoteCurrentReaders(CaptureReplayRecord& record, const DrawPacket& packet) {
  if (packet.formatId == 0 || packet.formatId == kNoVertexFormat) return;
  record.currentReaders |= kCarriedGroups & ~GroupsPresent(packet.formatFlags);
}

void SetCurrentValue(CaptureReplayRecord& record, context::Attribute attribute, const Vec4& value) {
  gl::ImmediateBatch& batch = record.context.batch;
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

}  // namespace vek::capture

#include "capture/replay/replay_state_log.h"

#include <span>

#include "capture/capture_record.h"
#include "capture/stream/command_capture.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/patch_uploads.h"
#include "capture/stream/vertex_descriptor.h"
#include "gl/driver_context.h"
#include "gl/flush.h"
#include "gl/vertex/draw_validation.h"
#include "gl/vertex/vertex_emission.h"

namespace vek::capture {
namespace {

using PacketCursor = StreamCursor<DrawPacket>;

/// One call of the device for one or more waiting packets of a run.
struct ReplayDraw {
  GLenum mode = GL_POINTS;
  std::span<const uint32_t> starts;
  std::span<const uint32_t> counts;
  const CapturedCommandBlock* indexBlock = nullptr;
  bool wideIndices = false;
  /// The packets drawn, of which the walk goes on after the last.
  size_t packets = 1;
  DrawPacket* lastCovered = nullptr;
  /// The count of a draw that `counts` names alone.
  uint32_t singleCount = 0;
};

/// The last waiting packet that was kept for its run; null when every waiting packet was dropped.
DrawPacket* LastPending(const CaptureReplayRecord& record, PacketCursor walk) {
  DrawPacket* last = nullptr;
  for (; walk.pos && walk.pos != record.currentPacket; walk.advance())
    if (!walk.pos->dropped()) last = walk.pos;
  return last;
}

/// Of a run drawn as one merged strip list: each waiting packet again as a draw of its own mode from the sequential
/// indices, as far as the packets that follow it have its mode when the run mixes modes.
void StripDraws(const CaptureReplayRecord& record, const VertexDescriptor& d, PacketCursor walk, uint32_t first,
                uint32_t last, DrawPacket* runEnd, const DrawPacket* lastPending, ReplayDraw& draw) {
  const uint32_t n = d.drawCount;
  draw.mode = walk.pos->mode;
  draw.indexBlock = d.applicationIndices ? d.indexBlock : record.commands.vertexDataBlock;
  draw.wideIndices = false;
  if (!d.mixedModes) {
    draw.packets = last - first + 1;
    draw.lastCovered = runEnd;
  } else {
    size_t taken = 1;
    DrawPacket* at = walk.pos;
    for (walk.advance(); at != lastPending && walk.pos && walk.pos != record.currentPacket &&
                         walk.pos->descriptor == &d && walk.pos->mode == draw.mode;
         walk.advance())
      at = walk.pos, ++taken;
    draw.packets = taken;
    draw.lastCovered = at;
  }
  draw.starts = {d.runTable + 3 * n + first, draw.packets};
  draw.counts = {d.runTable + n + first, draw.packets};
}

/// The draw that packet P begins, after the cases of its run's shape: a run of one, separate draws, one merged draw
/// whole or in part, or strips drawn again one by one.
void DrawFor(const CaptureReplayRecord& record, const PacketCursor& walk, DrawPacket* lastPending, ReplayDraw& draw) {
  const DrawPacket& p = *walk.pos;
  const VertexDescriptor& d = *p.descriptor;
  const uint32_t n = d.drawCount;
  const auto i = static_cast<uint32_t>(p.runIndex);
  const bool lastInRun = lastPending && lastPending->descriptor == &d;
  const uint32_t e = lastInRun ? static_cast<uint32_t>(lastPending->runIndex) : n - 1;
  DrawPacket* const runEnd = lastInRun ? lastPending : d.lastPacket;
  const uint32_t* const table = d.runTable;
  draw = {.mode = d.mode, .indexBlock = d.indexBlock, .wideIndices = d.wideIndices, .lastCovered = runEnd};

  switch (d.type) {
    case RunDrawType::Separate:
      if (n == 1) {
        draw.starts = {table, 1};
        draw.singleCount = static_cast<uint32_t>(d.mergedCount);
        draw.counts = {&draw.singleCount, 1};
        draw.lastCovered = walk.pos;
        return;
      }
      draw.starts = {table + i, e - i + 1};
      draw.counts = {table + n + i, e - i + 1};
      draw.packets = e - i + 1;
      return;
    case RunDrawType::Merged:
      draw.starts = {table + i, 1};
      draw.packets = e - i + 1;
      draw.singleCount = i == 0 && e == n - 1 ? static_cast<uint32_t>(d.mergedCount)
                                              : table[2 * n + e] - (i > 0 ? table[2 * n + i - 1] : 0);
      draw.counts = {&draw.singleCount, 1};
      return;
    case RunDrawType::LineStrips:
    case RunDrawType::TriangleStrips: return StripDraws(record, d, walk, i, e, runEnd, lastPending, draw);
  }
}

}  // namespace

void ReplayStateLog(CaptureReplayRecord& record) {
  if (record.logCursor.pos == record.currentPacket) return;
  gl::DriverContext& context = record.context;
  gl::VertexEmission& emission = context.emission;

  // The waiting range is taken first, so that whatever flushes from here finds nothing more to draw.
  PacketCursor walk = record.logCursor;
  record.logCursor = PacketCursor::At(record.packetList, record.currentPacket, walk.block);
  record.currentReaders = 0;
  if (!record.logCursor.block) record.logCursor.block = walk.block;

  // What was drawn live before the accepted draws reaches the device before them.
  gl::FlushPendingWork(context);
  if (record.captureFlags.any()) {
    record.captureFlags.clear(CaptureFlag::RestartAtNextDraw | CaptureFlag::InListExecution);
    ResetDrawCapture(record);
    if (record.captureFlags.any(CaptureFlag::UploadsQueued)) FlushPatchUploads(record);
  }
  // A state that refuses draws refuses the accepted ones as it would have refused them live.
  const bool drawable = gl::ValidateForDraw(context);

  DrawPacket* const lastPending = LastPending(record, walk);
  for (; walk.pos && walk.pos != record.currentPacket; walk.advance()) {
    DrawPacket& packet = *walk.pos;
    if (packet.dropped() || !packet.descriptor) continue;
    const VertexDescriptor& d = *packet.descriptor;
    record.drawnFormatFlags = packet.formatFlags;
    ReplayDraw draw;
    DrawFor(record, walk, lastPending, draw);
    record.replayedWork += draw.packets;
    if (drawable && d.vertexBlock && d.vertexBlock->gpuAddress.buffer && draw.indexBlock &&
        draw.indexBlock->gpuAddress.buffer) {
      // The attributes that the run carried read the current values, which the match found equal to those recorded.
      emission.fetch.setSources(
          d.layout, d.vertexBlock->gpuAddress + (d.positionOffset - d.layout.offset(context::Attribute::Position)));
      emission.fetch.latchCurrentValues(d.layout.mask());
      const auto continues = emission.continueStrip(d.continuesStrip);
      emission.drawElements(
          draw.mode, draw.indexBlock->gpuAddress,
          {draw.wideIndices ? hw::HwIndexType::Index32 : hw::HwIndexType::Index16, draw.counts, draw.starts});
      ++record.replayDrawCalls;
    }
    while (walk.pos != draw.lastCovered && walk.pos && walk.pos != record.currentPacket) walk.advance();
    if (!walk.pos || walk.pos == record.currentPacket) break;
  }
}

void DrawAcceptedPackets(CaptureReplayRecord& record) {
  record.streamCursor.settle();
  if (record.frameMode == CaptureMode::Replaying && record.logCursor.pos != record.currentPacket)
    ReplayStateLog(record);
}

}  // namespace vek::capture

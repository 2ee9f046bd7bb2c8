/*
 * Turns a recording into text without changing it. PrintCaptureStream walks the token blocks from
 * first to last, one entry per token, and then appends what PrintPackets makes of the packet list.
 * Both sections number a packet by its place in that list, so a number beside a token can be
 * looked up among the packets.
 */
#include "capture/stream/capture_printer.h"

#include <algorithm>
#include <cinttypes>

#include "base/text.h"
#include "capture/capture_record.h"
#include "capture/draw/draw_page_record.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/vertex_descriptor.h"

namespace vek::capture {
namespace {

// The switch has no default case, so a key that is none of these markers falls through to the last
// return.
const char* MarkerName(uint64_t key) {
  switch (static_cast<Marker>(key)) {
    case Marker::SegmentEnd: return "segment-end";
    case Marker::ChunkEnd: return "chunk-end";
    case Marker::BlockLink: return "block-link";
    case Marker::Trap: return "trap";
    case Marker::Park: return "park";
  }
  return "marker?";
}

// Tells draw tokens from calls by where their status points. The bound is the block's allocated
// size, not its `end`, which a cut moves down to the low position while entries at the high end
// remain.
bool InDrawData(const ReserveArea& area, const void* status) {
  const auto* p = static_cast<const std::byte*>(status);
  for (const CaptureBlock* block = area.first(); block; block = block->next)
    if (p >= block->elements() && p < reinterpret_cast<const std::byte*>(block) + block->size) return true;
  return false;
}

/// The number of the packet in the list, or -1.
long PacketNumber(const CaptureReplayRecord& record, const DrawPacket* packet) {
  // Counts from the start of the list for each lookup, so printing time grows with tokens times
  // packets. A null packet gives -1, as the loop stops before it could compare one.
  long number = 0;
  for (auto cursor = StreamCursor<DrawPacket>::AtStart(record.packetList); cursor.pos; cursor.advance(), ++number)
    if (cursor.pos == packet) return number;
  return -1;
}

// Indexed by the descriptor's type, so the order must follow that enumeration.
constexpr const char* kRunDrawTypes[] = {"separate", "merged", "line-strips", "triangle-strips"};

/// After the last packet of its run.
void PrintDescriptor(std::string& text, const CaptureReplayRecord& record, const VertexDescriptor& d) {
  AppendFormat(text, "      run mode %u %s draws %u words %u position +%" PRIu64 " merged %" PRIu64 "%s%s%s%s\n",
               d.mode, kRunDrawTypes[static_cast<size_t>(d.type)], d.drawCount, d.wordsPerVertex, d.positionOffset,
               d.mergedCount, d.wideIndices ? " wide" : "", d.applicationIndices ? " application-indices" : "",
               d.restartIndices ? " restart" : "", d.mixedModes ? " mixed" : "");
  text += "      starts";
  for (const uint32_t start : d.starts()) AppendFormat(text, " %u", start);
  text += " counts";
  for (const uint32_t count : d.counts()) AppendFormat(text, " %u", count);
  // Null when the run carries no values; the line then goes straight on to the last packet.
  if (const CarriedValueRecord* carried = d.carried) {
    text += " carried";
    for (uint32_t i = 0; i < carried->count; ++i)
      AppendFormat(text, " %016" PRIx64 "@+%" PRIu64, carried->values[i].hash, carried->values[i].offset);
  }
  AppendFormat(text, " last packet %ld\n", PacketNumber(record, d.lastPacket));
}

void PrintToken(std::string& text, const CaptureReplayRecord& record, const Token& token, size_t index) {
  // The cast only satisfies `companionOf`, which takes a mutable token; nothing is written through
  // it.
  const TokenCompanion& companion = record.companionOf(const_cast<Token*>(&token));
  AppendFormat(text, "%5zu ", index);
  if (record.isMarker(token)) {
    AppendFormat(text, "%-11s", MarkerName(token.key));
    if (token.key == static_cast<uint64_t>(Marker::ChunkEnd))
      AppendFormat(text, " packet %ld", PacketNumber(record, companion.packet));
  } else if (InDrawData(record.drawDataArea, token.status)) {
    // The cast holds only because the status was just found inside the draw data area.
    const auto& draw = *static_cast<const DrawPageRecord*>(token.status);
    AppendFormat(text, "draw        key %016" PRIx64 " hash %016" PRIx64 " next packet %ld%s", token.key,
                 companion.hash, PacketNumber(record, draw.packet), draw.carriesAttributes ? " carries" : "");
    for (const PageHashEntry& page : draw.pages())
      AppendFormat(text, "\n              page %p +%zu hash %016" PRIx64, static_cast<const void*>(page.start),
                   page.length, page.hash);
  } else {
    // The two tags are recognised by their address within this record, and any other status is
    // reported as a page.
    const char* status = token.status == &record.pointerTokenTag ? "pointer"
                         : token.status == &record.valueTokenTag ? "value"
                                                                 : "page";
    AppendFormat(text, "call        key %016" PRIx64 " hash %016" PRIx64 " %s vertex %u chunk %u", token.key,
                 companion.hash, status, companion.info.vertex, companion.info.chunkEnds);
  }
  text += '\n';
}

}  // namespace

std::string PrintCaptureStream(const CaptureReplayRecord& record) {
  std::string text = "tokens\n";
  const PairedBlockList& stream = record.tokenStream;
  size_t index = 0;
  for (const CaptureBlock* block = stream.first(); block; block = block->next) {
    // In the block still being filled `end` marks its room, so the walk stops at the next free
    // element instead of reading memory that holds no token yet.
    const std::byte* stop = stream.usedEnd(block);
    for (auto* token = reinterpret_cast<const Token*>(block->elements());
         reinterpret_cast<const std::byte*>(token) < stop; ++token, ++index) {
      // The token under the cursor gets this line alone, without its key or companion. It still
      // takes an index, so the numbers after it match its place in the stream: with the cursor at
      // 7, the next line is 8.
      if (token == record.streamCursor.pos) {
        AppendFormat(text, "%5zu (cursor)\n", index);
        continue;
      }
      PrintToken(text, record, *token, index);
    }
  }
  return text + PrintPackets(record);
}

std::string PrintPackets(const CaptureReplayRecord& record) {
  std::string text = "packets\n";
  long number = 0;
  // Starts at the same place and steps the same way as PacketNumber, which keeps the numbers of
  // both sections equal.
  for (auto cursor = StreamCursor<DrawPacket>::AtStart(record.packetList); cursor.pos; cursor.advance(), ++number) {
    const DrawPacket& p = *cursor.pos;
    AppendFormat(text, "%5ld mode %u count %u format %u flags %04x hash %016" PRIx64 " sequence %u%s%s%s%s%s%s\n",
                 number, p.mode, p.count, p.formatId, p.formatFlags, p.hash, p.sequence,
                 p.continued ? " continued" : "", p.continuation ? " continuation" : "", p.arrayDraw ? " array" : "",
                 p.settled ? " settled" : "", p.dropped() ? " dropped" : "",
                 cursor.pos == record.currentPacket ? " (current)" : "");
    // Packets of one run can share a descriptor, so it is printed only at the packet it names as
    // its last. If packets 3 to 5 share one, it follows packet 5.
    if (const VertexDescriptor* d = p.descriptor; d && d->lastPacket == cursor.pos) PrintDescriptor(text, record, *d);
  }
  return text;
}

}  // namespace vek::capture

#include "capture/replay/replay_matching.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "base/hash.h"
#include "capture/capture_record.h"
#include "capture/draw/draw_page_record.h"
#include "capture/hash/vertex_formats.h"
#include "capture/immediate/attribute_resolution.h"
#include "capture/immediate/recapture.h"
#include "capture/immediate/recapture_state.h"
#include "capture/replay/replay_misses.h"
#include "capture/replay/replay_state_log.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "capture/stream/vertex_descriptor.h"
#include "device/page_tracker/page_tracker.h"
#include "gl/driver_context.h"

namespace vek::capture {

using context::Attribute;

namespace {

/// Draws of more vertices than this may look for their token further on by its hash alone.
constexpr uint32_t kResyncVertices = 16;

constexpr context::Attribute kCarriedAttributeOf[] = {context::Attribute::Normal, context::Attribute::Color,
                                                      context::Attribute::TexCoord0};

bool HasKey(const CaptureReplayRecord& record, uint64_t key) {
  const Token* token = record.streamCursor.pos;
  return token && token->key == key && !record.isMarker(*token);
}

/// Goes past a `ChunkEndMarker` or a `BlockLinkMarker` at the cursor; false when the cursor stands on neither.
bool PassMarker(CaptureReplayRecord& record) {
  StreamCursor<Token>& cursor = record.streamCursor;
  if (!cursor.pos || !record.isMarker(*cursor.pos)) return false;
  switch (static_cast<Marker>(cursor.pos->key)) {
    case Marker::ChunkEnd:
      // The commands were handed over here: what was accepted before is drawn before the search goes on.
      if (DrawPacket* packet = record.companionOf(cursor.pos).packet) record.currentPacket = packet;
      cursor.advance();
      if (record.currentPacket != record.logCursor.pos) ReplayStateLog(record);
      return true;
    case Marker::BlockLink: cursor.toNextBlock(); return true;
    default: return false;
  }
}

/// The calls dropped after a miss end at a draw: the replay goes back to the recording where it left it, at the
/// packet it had reached.
bool LeavePark(CaptureReplayRecord& record) {
  if (!IsParked(record)) return false;
  Unpark(record);
  return true;
}

uint64_t CarriedHashOf(const AttribHashRecord& hashes, size_t group) {
  return group == 0 ? hashes.normal : group == 1 ? hashes.color : hashes.texCoord;
}

}  // namespace

TokenSearch SeekReplayToken(CaptureReplayRecord& record, uint64_t key, uint32_t count) {
  TokenSearch search;
  if (HasKey(record, key)) return {.found = true};
  for (bool parkTaken = false;;) {
    bool passed = false;
    while (PassMarker(record)) passed = true;
    // A marker at the end of the last block leaves nothing to compare with.
    if (!record.streamCursor.pos) break;
    if (passed) {
      if (HasKey(record, key)) break;
      continue;
    }
    if (!parkTaken && LeavePark(record)) {
      parkTaken = search.parked = true;
      if (HasKey(record, key)) break;
      continue;
    }
    if (count > kResyncVertices && ResyncReplayByHash(record, key)) search.parked = false;
    break;
  }
  if (search.parked) EndReplaySegment(record);
  search.found = HasKey(record, key);
  return search;
}

namespace {

/// The record of the draw that `token` stands for when `packet` is the one expected there, or null.
DrawPageRecord* DrawRecordAt(const CaptureReplayRecord& record, const Token* token, const DrawPacket* packet) {
  // Only the token that began the expected packet's array draw names a draw record.
  if (!token || record.isMarker(*token) || !packet || !packet->arrayDraw || packet->continuation ||
      packet->beginToken != token)
    return nullptr;
  return static_cast<DrawPageRecord*>(const_cast<void*>(token->status));
}

}  // namespace

DrawPageRecord* DrawRecordAtCursor(const CaptureReplayRecord& record) {
  return DrawRecordAt(record, record.streamCursor.pos, record.currentPacket);
}

bool CheckCurrentAttribs(const CaptureReplayRecord& record, const DrawPacket& packet) {
  const VertexFormatFlags carried = packet.formatFlags & kCarriedGroups;
  if (carried == 0) return true;
  const context::AttributeMask changed = record.context.emission.fetch.changedCurrentValues(0);
  const CarriedValueRecord* values = packet.descriptor ? packet.descriptor->carried : nullptr;
  const AttribHashRecord now = CurrentAttribHashes(record);
  uint32_t slot = 0;
  for (size_t group = 0; group < std::size(kCarriedAttributeOf); ++group) {
    if (!(carried & kCarriedMarkOf[group])) continue;
    // Each carried value has its slot, whether or not it is compared.
    const uint32_t at = slot++;
    if (!(changed & context::MaskOf(kCarriedAttributeOf[group]))) continue;
    if (!values || at >= values->count || values->values[at].hash != CarriedHashOf(now, group)) return false;
  }
  return true;
}

namespace {

/// Of how many ranges of the next draw the first page is asked for as a draw is accepted. The processor's own prefetch
/// stops at each page, and the arrays of a repeated frame have mostly left the cache by the time it comes round again;
/// the hash asks for the later pages of a range, and for the first of the ranges after these, itself as it goes.
constexpr size_t kRangesAhead = 2;
/// How many pages a draw's check hashes at once: the pages of most draws, so that the hash can ask for each page's
/// bytes before it comes to it.
constexpr size_t kPagesHashedTogether = 16;

/// Asks for the bytes of page `i` of the draw, unless its status says it is not read.
void PrefetchPage(const DrawPageRecord& draw, size_t i) {
  if (i >= draw.pageCount || !device::PageMayHaveChanged(*static_cast<const uint8_t*>(draw.statuses[i]))) return;
  const PageHashEntry& page = draw.entries[i];
  for (size_t at = 0; at < page.length; at += kHashStripeBytes) __builtin_prefetch(page.start + at);
}

template <class T>
void PrefetchAll(std::span<T> items) {
  const auto* const bytes = reinterpret_cast<const std::byte*>(items.data());
  for (size_t at = 0; at < items.size_bytes(); at += kHashStripeBytes) __builtin_prefetch(bytes + at);
}

/// What the next draws' checks read, which a frame's drawing has mostly put out of the caches. Each record is asked for
/// a draw before it is read, so that it has come by then and the reads of pages never wait behind a read of a record:
/// the next draw's first pages, the page list and statuses of the draw after it, and the record and packet of the one
/// after that.
void PrefetchNextDraws(const CaptureReplayRecord& record) {
  const DrawPageRecord* next = DrawRecordAtCursor(record);
  if (!next) return;
  for (size_t i = 0, range = 0; range < kRangesAhead && i < next->pageCount; ++range) {
    PrefetchPage(*next, i);
    i += std::max<size_t>(next->entries[i].rangePieces, 1);
  }
  StreamCursor<Token> cursor = record.streamCursor;
  cursor.advance();
  const DrawPageRecord* second = DrawRecordAt(record, cursor.pos, next->packet);
  if (!second) return;
  PrefetchAll(second->pageStatuses());
  PrefetchAll(second->pages());
  __builtin_prefetch(second->packet);
  cursor.advance();
  if (cursor.pos && !record.isMarker(*cursor.pos)) __builtin_prefetch(cursor.pos->status);
}

}  // namespace

template <PageCheck P>
bool CheckRecordedPages(CaptureReplayRecord& record, DrawPageRecord& draw) {
  // Statuses that could not be brought up to date say nothing, so every page is hashed again.
  const bool statusesKnown =
      P == PageCheck::Changed &&
      (!record.pageTracker || device::RefreshUserPageStates(*record.pageTracker, draw.pageStatuses()));
  const auto fail = [&draw] {
    // An array draw is compared by its whole data from then on; an indexed one only while it is small, so that it
    // keeps its pages.
    if (draw.indexSize == 0) draw.pageCount = 0;
    return false;
  };
  // The pages are hashed many at a time, which keeps the reading going from one page to the next.
  std::array<std::span<const std::byte>, kPagesHashedTogether> ranges;
  std::array<uint64_t, kPagesHashedTogether> hashes;
  std::array<uint64_t, kPagesHashedTogether> recorded;
  size_t pending = 0;
  const auto hashPending = [&] {
    const size_t count = std::exchange(pending, 0);
    HashByteRanges(0, std::span(ranges).first(count), hashes);
    return std::equal(recorded.begin(), recorded.begin() + static_cast<ptrdiff_t>(count), hashes.begin());
  };
  const auto add = [&](std::span<const std::byte> bytes, uint64_t hash) {
    record.hashedBytes += bytes.size();
    ranges[pending] = bytes;
    recorded[pending++] = hash;
    return pending < kPagesHashedTogether || hashPending();
  };
  const auto written = [&](size_t i) {
    return !statusesKnown || device::PageMayHaveChanged(*static_cast<const uint8_t*>(draw.statuses[i]));
  };
  for (size_t i = 0; i < draw.pageCount; ++i) {
    if (!written(i)) continue;
    const PageHashEntry& page = draw.entries[i];
    // A range whose every page reads written is hashed whole: its bytes are as they were exactly when those of each of
    // its pieces are, and one hash ends where several would.
    if (const size_t pieces = page.rangePieces; pieces > 1 && pieces <= draw.pageCount - i) {
      size_t firstUnwritten = i + 1;
      while (firstUnwritten < i + pieces && written(firstUnwritten)) ++firstUnwritten;
      if (firstUnwritten == i + pieces) {
        const PageHashEntry& last = draw.entries[i + pieces - 1];
        if (!add({page.start, static_cast<size_t>(last.start + last.length - page.start)}, page.rangeHash))
          return fail();
        i += pieces - 1;
        continue;
      }
    }
    if (page.length == 0 || !add({page.start, page.length}, page.hash)) return fail();
  }
  if (pending != 0 && !hashPending()) return fail();
  return true;
}

template bool CheckRecordedPages<PageCheck::Changed>(CaptureReplayRecord&, DrawPageRecord&);
template bool CheckRecordedPages<PageCheck::AllPages>(CaptureReplayRecord&, DrawPageRecord&);

void AcceptReplayDraw(CaptureReplayRecord& record, const DrawPageRecord& draw) {
  if (record.currentPacket) NoteCurrentReaders(record, *record.currentPacket);
  record.streamCursor.advance();
  record.currentPacket = draw.packet;
  // The draw that the recording expects next begins on pages that the check of this one did not reach.
  PrefetchNextDraws(record);
}

}  // namespace vek::capture

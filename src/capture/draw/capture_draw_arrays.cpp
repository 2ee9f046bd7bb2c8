#include "capture/draw/capture_draw_arrays.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "capture/capture_record.h"
#include "capture/draw/array_classification.h"
#include "capture/draw/draw_capture_steps.h"
#include "capture/draw/draw_page_record.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "gl/driver_context.h"

namespace vek::capture {
namespace {

template <VertexFormatId F>
AddressRangeList RangesOf(const HashedArraySources& arrays, int32_t first, int32_t count) {
  constexpr VertexFormat format = FormatOf(F);
  AddressRangeList list;
  for (size_t a = 0; a < format.arrayCount; ++a) {
    const ArrayLayout& layout = format.arrays[a];
    const HashedArraySource& source = arrays[static_cast<size_t>(layout.array)];
    MergeAddressRange(list, {.start = source.base + int64_t{first} * source.stride,
                             .length = size_t(count - 1) * source.stride + layout.elementSize(),
                             .tag = kRangeTagOf[static_cast<size_t>(layout.array)]});
  }
  return list;
}

/// Whether every vertex's z is zero, of either sign. A NaN is not; positions of doubles never count as flat.
template <VertexFormatId F>
bool HasFlatZ(const HashedArraySources& arrays, int32_t first, int32_t count) {
  if constexpr (!FormatOf(F).floatPosition) {
    return false;
  } else {
    const HashedArraySource& position = arrays[static_cast<size_t>(HashedArray::Position)];
    const std::byte* vertex = position.base + int64_t{first} * position.stride;
    for (int32_t k = 0; k < count; ++k, vertex += position.stride) {
      float z;
      std::memcpy(&z, vertex + 2 * sizeof(float), sizeof(z));
      if (z != 0.0f) return false;
    }
    return true;
  }
}

/// The capture routine of one format: its arrays, element sizes and words are constants, so that the loops over the
/// vertices ask nothing of the layout. The draw token takes the slot at the cursor, which the draw's packet names.
template <VertexFormatId F, PageMode M>
void CaptureDrawArrays(CaptureReplayRecord& record, GLenum mode, int32_t first, int32_t count) {
  Token* const token = OpenCapturedDraw(record, mode, FormatOf(F).flags);
  if (!token) return;
  const HashedArraySources arrays = HashedArraysOf(record.context);
  const AddressRangeList ranges = RangesOf<F>(arrays, first, count);
  size_t pageCount = 0;
  for (const AddressRange& range : ranges.used()) pageCount += PagesTouched(range, record.pageSize);

  record.drawHash =
      Hash64(record.arrayHash).add(mode).add(static_cast<uint32_t>(first)).add(static_cast<uint32_t>(count));
  DrawPageRecord* pageRecord = ReservePageRecord(
      record,
      {.pageCount = pageCount, .count = static_cast<uint32_t>(count), .mode = static_cast<uint8_t>(mode), .format = F});
  if (!pageRecord) return CutCaptureSegment(record, token);
  if (!WritePageStatuses<M>(record, ranges.used(), pageRecord->statuses)) return CutCaptureSegment(record, token);
  PageHashEntry* entry = pageRecord->entries;
  for (const AddressRange& range : ranges.used()) entry += WritePageEntries(range, record.pageSize, entry);

  record.flatLineStrip = HasFlatZ<F>(arrays, first, count);
  *token = {.key = record.drawHash.value(), .status = pageRecord};
  record.companionOf(token) = {.hash = HashVertices<F>(mode, arrays, SequentialVertices{first, count})};
  CompleteCapturedDraw(record, token);
}

using CaptureRoutine = void (*)(CaptureReplayRecord&, GLenum, int32_t, int32_t);

template <PageMode M>
constexpr auto kCaptureRoutines = []<size_t... F>(std::index_sequence<F...>) {
  return std::array<CaptureRoutine, kFormatRoutineCount>{&CaptureDrawArrays<F, M>...};
}
(std::make_index_sequence<kFormatRoutineCount>{});

template <PageMode M>
bool CaptureDrawArraysIn(CaptureReplayRecord& record, GLenum mode, int32_t first, int32_t count) {
  VertexFormatId format = record.arrayFormat;
  if (format >= kFormatRoutineCount) format = ClassifyArrays(record);
  if (format >= kFormatRoutineCount) {
    SealCaptureSegment(record, false);
    return false;
  }
  kCaptureRoutines<M>[format](record, mode, first, count);
  return HasOpenArrayDraw(record);
}

}  // namespace

bool CaptureDrawArraysPaged(CaptureReplayRecord& record, GLenum mode, int32_t first, int32_t count) {
  return CaptureDrawArraysIn<PageMode::Translated>(record, mode, first, count);
}

bool CaptureDrawArraysPlain(CaptureReplayRecord& record, GLenum mode, int32_t first, int32_t count) {
  return CaptureDrawArraysIn<PageMode::Plain>(record, mode, first, count);
}

bool HasOpenArrayDraw(const CaptureReplayRecord& record) {
  return record.capturing && record.segmentStart && record.currentPacket && record.currentPacket->arrayDraw;
}

void CaptureDrawHook(CaptureReplayRecord& record, uint32_t count) {
  if (!HasOpenArrayDraw(record)) return;
  // The token may have moved behind a marker since it was written, but it still names the draw's record.
  auto* pageRecord = static_cast<DrawPageRecord*>(const_cast<void*>(record.segmentStart->status));
  if (!EndDrawPacket(record, count, false)) return SealCaptureSegment(record, false);
  const DrawPacket* drawn = pageRecord->packet;
  pageRecord->carriesAttributes = drawn && (drawn->formatFlags & kCarriedGroups);
  pageRecord->packet = record.currentPacket;
  if (record.captureFlags.take(CaptureFlag::ChunkMarkerLost)) {
    Token* const marker = record.streamCursor.pos;
    if (!marker) return SealCaptureSegment(record, false);
    record.writeMarker(marker, Marker::ChunkEnd, record.currentPacket);
    if (!TakeNextToken(record)) {
      record.disableRequested = true;
      return SealCaptureSegment(record, false);
    }
  }
  record.segmentStart = nullptr;
}

void CaptureDrawPiece(CaptureReplayRecord& record, GLenum mode, uint32_t count, uint32_t repeated) {
  if (!HasOpenArrayDraw(record)) return;
  record.lastPacket = record.currentPacket;
  if (!EndDrawPacket(record, count, true)) return SealCaptureSegment(record, false);
  RecordBatchPacket(record, mode, 0, repeated);
}

bool CaptureArrayDraw(CaptureReplayRecord& record, GLenum mode, uint32_t first, uint32_t count) {
  const auto start = static_cast<int32_t>(first), vertices = static_cast<int32_t>(count);
  return record.pageTracker ? CaptureDrawArraysPaged(record, mode, start, vertices)
                            : CaptureDrawArraysPlain(record, mode, start, vertices);
}

}  // namespace vek::capture

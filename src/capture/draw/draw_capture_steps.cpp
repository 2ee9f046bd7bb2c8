#include "capture/draw/draw_capture_steps.h"

#include <algorithm>
#include <memory>
#include <new>

#include "capture/capture_record.h"
#include "capture/stream/draw_packet.h"
#include "capture/stream/segments.h"
#include "device/page_tracker/page_tracker.h"

namespace vek::capture {

template <PageMode M>
bool WritePageStatuses(CaptureReplayRecord& record, std::span<const AddressRange> ranges, const void** statuses) {
  for (const AddressRange& range : ranges) {
    const size_t pages = PagesTouched(range, record.pageSize);
    if constexpr (M == PageMode::Plain) {
      std::fill_n(statuses, pages, &record.pointerTokenTag);
    } else if (device::LookupUserPages(range.start, range.length, *record.pageTracker, static_cast<unsigned>(range.tag),
                                       {statuses, pages}) != pages) {
      return false;
    }
    statuses += pages;
  }
  return true;
}

template bool WritePageStatuses<PageMode::Translated>(CaptureReplayRecord&, std::span<const AddressRange>,
                                                      const void**);
template bool WritePageStatuses<PageMode::Plain>(CaptureReplayRecord&, std::span<const AddressRange>, const void**);

Token* OpenCapturedDraw(CaptureReplayRecord& record, GLenum mode, VertexFormatFlags flags) {
  Token* const token = record.streamCursor.pos;
  if (!token) {
    FinishCaptureSegment(record, false);
    return nullptr;
  }
  if (!BeginCaptureDraw(record, mode)) return nullptr;
  record.currentPacket->arrayDraw = true;
  record.vertexFlags = record.primitiveFlags = flags;
  record.segmentStart = token;
  return token;
}

DrawPageRecord* ReservePageRecord(CaptureReplayRecord& record, const DrawPageRecord& head) {
  const size_t pageCount = head.pageCount;
  const ReserveArea::Reservation space =
      record.drawDataArea.reserve(sizeof(DrawPageRecord) + pageCount * sizeof(const void*), alignof(DrawPageRecord),
                                  pageCount * sizeof(PageHashEntry), alignof(PageHashEntry));
  if (!space.low || (pageCount != 0 && !space.high)) {
    record.disableRequested = true;
    return nullptr;
  }
  auto* pageRecord = new (space.low) DrawPageRecord(head);
  pageRecord->packet = record.currentPacket;
  if (pageCount == 0) return pageRecord;
  pageRecord->statuses = reinterpret_cast<const void**>(space.low + sizeof(DrawPageRecord));
  std::uninitialized_value_construct_n(pageRecord->statuses, pageCount);
  pageRecord->entries = reinterpret_cast<PageHashEntry*>(space.high);
  std::uninitialized_value_construct_n(pageRecord->entries, pageCount);
  return pageRecord;
}

void CutCaptureSegment(CaptureReplayRecord& record, Token* token) {
  record.streamCursor = StreamCursor<Token>::At(record.tokenStream, token, record.streamCursor.block);
  record.segmentStart = token;
  SealCaptureSegment(record, false);
}

void CompleteCapturedDraw(CaptureReplayRecord& record, Token* token) {
  record.referencePacket = record.currentPacket;
  if (!TakeNextToken(record)) CutCaptureSegment(record, token);
}

}  // namespace vek::capture

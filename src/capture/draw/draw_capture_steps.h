#pragma once

#include <cstddef>
#include <span>

#include "capture/draw/draw_page_record.h"
#include "capture/hash/vertex_formats.h"
#include "vek/gl.h"

namespace vek::capture {

struct CaptureReplayRecord;
struct Token;

/// The steps that the captures of array draws and of indexed draws share.

/// Where the status of each page that a draw reads comes from: the page tracker, or nowhere, so that every page reads
/// as one whose data may have changed.
enum class PageMode { Translated, Plain };

/// The tag of each hashed array's range, by `HashedArray`.
inline constexpr AddressRange::Tag kRangeTagOf[kHashedArrayCount] = {
    AddressRange::Tag::Normal, AddressRange::Tag::Color, AddressRange::Tag::TexCoord, AddressRange::Tag::Position};

/// Writes the status of every page of the ranges, in order; false when the tracker cannot give them.
template <PageMode M>
bool WritePageStatuses(CaptureReplayRecord& record, std::span<const AddressRange> ranges, const void** statuses);

/// Opens the packet of a draw from arrays of `flags`, whose token takes the slot at the cursor. Null when the draw is
/// not recorded: the segment has then ended.
Token* OpenCapturedDraw(CaptureReplayRecord& record, GLenum mode, VertexFormatFlags flags);

/// A record with room for `head.pageCount` statuses and entries, which starts as `head` with the current packet. Null
/// when the draw-data area can give no room; the cache is then given up at the segment's end.
DrawPageRecord* ReservePageRecord(CaptureReplayRecord& record, const DrawPageRecord& head);

/// Gives the draw up so that no replay matches it: its token becomes the end of the recording, and the segment ends.
void CutCaptureSegment(CaptureReplayRecord& record, Token* token);

/// The last step of every captured draw: the stream moves on past its token, or, when it cannot, the segment ends at
/// the draw.
void CompleteCapturedDraw(CaptureReplayRecord& record, Token* token);

}  // namespace vek::capture

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vek::capture {

struct CaptureReplayRecord;
struct CapturedCommandBlock;

/// Recorded vertex data that a replay patched in place: the byte ranges patched so far, which may not overlap, and
/// the uploads into the GPU copies that wait, merged where they lie close together.
struct PatchUploads {
  static constexpr size_t kMaxRanges = 64;
  static constexpr size_t kMaxUploads = 64;

  struct Range {
    const std::byte* start = nullptr;
    /// Past the last byte.
    const std::byte* end = nullptr;
  };
  struct Upload {
    CapturedCommandBlock* buffer = nullptr;
    /// Aligned to 16 bytes; the size is a multiple of 16.
    size_t start = 0;
    size_t size = 0;
    /// Bytes of the gaps merged in.
    size_t slack = 0;
  };

  /// In use: the record's `patchRangeCount`.
  std::array<Range, kMaxRanges> ranges;
  std::array<Upload, kMaxUploads> uploads;
  size_t uploadCount = 0;
};

/// False, with patching forbidden for the rest of the replay, when the range overlaps one patched before or the table
/// is full; the caller then draws live.
bool RegisterPatchRange(CaptureReplayRecord& record, const CapturedCommandBlock& buffer, size_t offset, size_t length);
void QueuePatchUpload(CaptureReplayRecord& record, CapturedCommandBlock& buffer, size_t offset, size_t length);
/// Copies what waits into the GPU copies and counts it for the frame.
void FlushPatchUploads(CaptureReplayRecord& record);

}  // namespace vek::capture

#include "capture/stream/patch_uploads.h"

#include <algorithm>

#include "capture/capture_record.h"
#include "device/memory/gpu_heap.h"
#include "gl/driver_context.h"
#include "gl/meta/linear_copy.h"
#include "gl/meta/multi_gpu.h"

namespace vek::capture {
namespace {

/// Uploads of one buffer closer than this are made one, gaps included.
constexpr ptrdiff_t kMergeDistance = 4096;

bool ForbidPatching(CaptureReplayRecord& record) {
  record.patchAllowed = false;
  record.patchConflict = true;
  return false;
}

}  // namespace

bool RegisterPatchRange(CaptureReplayRecord& record, const CapturedCommandBlock& buffer, size_t offset, size_t length) {
  const std::byte* base = buffer.cpuCopy;
  const std::byte* low = base + (offset & ~size_t{3});
  const std::byte* high = base + ((offset + length) & ~size_t{3});  // past the last word
  PatchUploads::Range* endsAtLow = nullptr;
  PatchUploads::Range* startsAtHigh = nullptr;
  for (uint32_t i = 0; i < record.patchRangeCount; ++i) {
    PatchUploads::Range& range = record.patches.ranges[i];
    if (low < range.end && range.start < high) return ForbidPatching(record);
    if (range.end == low) endsAtLow = &range;
    if (range.start == high) startsAtHigh = &range;
  }
  if (endsAtLow) {
    endsAtLow->end = high;
    return true;
  }
  if (startsAtHigh) {
    startsAtHigh->start = low;
    return true;
  }
  if (record.patchRangeCount == PatchUploads::kMaxRanges) return ForbidPatching(record);
  record.patches.ranges[record.patchRangeCount++] = {low, high};
  return true;
}

void QueuePatchUpload(CaptureReplayRecord& record, CapturedCommandBlock& buffer, size_t offset, size_t length) {
  PatchUploads& patches = record.patches;
  const size_t start = offset & ~size_t{15};
  // Whole units of 16 bytes, but for the last of the block, whose copy ends at the block's end.
  const size_t size = std::min(((offset & 15) + length + 15) & ~size_t{15}, buffer.size - start);
  if (patches.uploadCount > 0) {
    PatchUploads::Upload& last = patches.uploads[patches.uploadCount - 1];
    const ptrdiff_t gap = static_cast<ptrdiff_t>(start) - static_cast<ptrdiff_t>(last.start + last.size);
    if (last.buffer == &buffer && gap >= -16 && gap < kMergeDistance) {
      // A range that overlaps the last by up to one unit grows it by what lies beyond.
      const size_t end = std::max(last.start + last.size, start + size);
      last.slack += gap > 0 ? static_cast<size_t>(gap) : 0;
      last.size = end - last.start;
      return;
    }
  }
  if (patches.uploadCount == PatchUploads::kMaxUploads) FlushPatchUploads(record);
  patches.uploads[patches.uploadCount++] = {&buffer, start, size, 0};
  record.captureFlags.set(CaptureFlag::UploadsQueued);
}

void FlushPatchUploads(CaptureReplayRecord& record) {
  record.captureFlags.clear(CaptureFlag::UploadsQueued);
  PatchUploads& patches = record.patches;
  for (size_t i = 0; i < patches.uploadCount; ++i) {
    const PatchUploads::Upload& upload = patches.uploads[i];
    ++record.uploadCount;
    record.uploadBytes += upload.size;
    record.uploadSlack += upload.slack;
    CapturedCommandBlock& buffer = *upload.buffer;
    if (!buffer.gpuMemory || !buffer.cpuCopy || upload.start + upload.size > buffer.size) continue;
    // The recording is drawn again in later frames, on whichever GPU draws them: the GPUs that did not write a copy
    // in system memory wait for those that did.
    const device::GpuSurface& surface = buffer.gpuMemory->surface();
    const uint32_t writers = gl::GpusThatWrite(record.context, surface);
    if (gl::WriteGpuStorage(record.context, *buffer.gpuMemory, upload.start,
                            {buffer.cpuCopy + upload.start, upload.size}))
      gl::LetEveryGpuRead(record.context, surface, writers);
  }
  patches.uploadCount = 0;
}

}  // namespace vek::capture

/*
 * Keeps a processor-readable image of a buffer for software vertex work, copying only what is
 * stale. GPU writes take their range out of the current set and leave a marker in the writing
 * context's stream; a sync then looks for the gaps in that set and fills them from a mapping, from
 * the processor's window or by a GPU copy. Buffers in system memory need no shadow: they are read
 * in place once the recorded writes have run. The lock covers the set, the shadow and the pending
 * writes together.
 */
#include "device/resource/stream_buffer.h"

#include <algorithm>
#include <cstring>

namespace vek::device {

// Removing first cuts back whatever overlaps, which keeps the ranges disjoint. Adding 50 to 150 to
// a set with 0 to 100 leaves 0 to 50 and 50 to 150; neighbours that touch are not merged.
void ByteRanges::add(Range range) {
  remove(range);
  if (range.first < range.end) ends_[range.first] = range.end;
}

void ByteRanges::remove(Range range) {
  if (range.first >= range.end) return;
  auto each = ends_.upper_bound(range.first);
  // The range that starts at or before `range.first` may reach into it, so the walk begins one
  // entry earlier.
  if (each != ends_.begin()) --each;
  while (each != ends_.end() && each->first < range.end) {
    // Copied out of the map, since the erase below destroys the entry. Removing 40 to 60 from 0 to
    // 100 puts back 0 to 40 and 60 to 100.
    const auto [first, end] = *each;
    if (end <= range.first) {
      ++each;
      continue;
    }
    each = ends_.erase(each);
    if (first < range.first) ends_[first] = range.first;
    if (end > range.end) ends_[range.end] = end;
  }
}

// Moves `range.first` forward past each range held and notes the gaps on the way. With 0 to 10 and
// 20 to 30 in the set, asking for 5 to 40 gives 10 to 20 and 30 to 40.
std::vector<ByteRanges::Range> ByteRanges::missing(Range range) const {
  std::vector<Range> gaps;
  auto each = ends_.upper_bound(range.first);
  if (each != ends_.begin()) --each;
  for (; each != ends_.end() && each->first < range.end; ++each) {
    if (each->first > range.first) gaps.push_back({range.first, each->first});
    range.first = std::max(range.first, each->second);
  }
  if (range.first < range.end) gaps.push_back(range);
  return gaps;
}

std::byte* HwStreamBuffer::map(HwContext& context, MapMode mode) {
  const std::lock_guard lock(lock_);
  return HwSurface::map(context, mode == MapMode::Discard ? MapMode::ReadWrite : mode);
}

void HwStreamBuffer::unmap(HwContext& context) {
  const std::lock_guard lock(lock_);
  // Worked out before the base class unmaps, since the mapping is gone afterwards.
  const bool copiesBack = mappedAddress() && mapMode_ != MapMode::Read && getStorage()->list != AllocationList::System;
  // The mapping holds the bytes that the copy back gives the buffer: the shadow takes them here, rather than fetching
  // the whole buffer back through the GPU at the next software draw.
  const bool keepsShadow = copiesBack && context.softVapPipeline();
  if (keepsShadow) {
    shadow_.resize(storageSize_);
    std::memcpy(shadow_.data(), mappedAddress(), storageSize_);
  }
  HwSurface::unmap(context);
  if (!copiesBack) return;
  // Follows the unmapping, so that the marker lies behind the copy back. It also marks the whole
  // buffer stale, which is why the shadow is declared current only after it.
  recordGpuWrite(context, {0, storageSize_});
  if (keepsShadow) current_.add({0, storageSize_});
}

void HwStreamBuffer::noteCpuWrite(HwContext&, uint64_t offset, uint64_t bytes) {
  const std::lock_guard lock(lock_);
  current_.remove({offset, offset + bytes});
}

void HwStreamBuffer::noteGpuWrite(HwContext& context, uint64_t offset, uint64_t bytes) {
  recordGpuWrite(context, {offset, offset + bytes});
}

void HwStreamBuffer::keepCopiedBytes(HwContext& context, uint64_t offset, std::span<const std::byte> bytes) {
  if (!context.softVapPipeline()) return;
  const std::lock_guard lock(lock_);
  // Comparing with the room left, rather than adding offset and size, cannot overflow.
  if (offset > storageSize_ || bytes.size() > storageSize_ - offset) return;
  // The copy's pending write stays recorded: another context still takes these bytes as stale until it has run.
  shadow_.resize(storageSize_);
  std::memcpy(&shadow_[offset], bytes.data(), bytes.size());
  current_.add({offset, offset + bytes.size()});
}

void HwStreamBuffer::copyFrom(HwContext& context, HwResource& source, const ByteCopy& copy) {
  HwSurface::copyFrom(context, source, copy);
  // Takes the byte count before the base class rounds it down to whole elements, so the range
  // covers at least what was copied.
  recordGpuWrite(context, {copy.destinationOffset, copy.destinationOffset + copy.bytes});
}

ResourceResult HwStreamBuffer::writeRect(HwContext& context, const RectUpload& upload) {
  const ResourceResult result = HwSurface::writeRect(context, upload);
  const uint64_t elementBytes = GetSurfaceFormatInfo(upload.format).bytesPerElement();
  recordGpuWrite(context, {upload.x * elementBytes, (uint64_t{upload.x} + upload.width) * elementBytes});
  return result;
}

// Must be called after the write has been recorded: the marker issued here stands for everything
// before it in the stream. Without the software vertex pipeline nothing is tracked. Markers that
// have been reached are dropped on the way, which keeps the list from growing with every write.
void HwStreamBuffer::recordGpuWrite(HwContext& context, ByteRanges::Range range) {
  if (!context.softVapPipeline()) return;
  const std::lock_guard lock(lock_);
  current_.remove(range);
  std::erase_if(pendingWrites_, [&](const PendingWrite& write) { return write.marker->isAvailable(context); });
  auto marker = MakeRef<HwMarker>();
  marker->issue(context);
  pendingWrites_.push_back({range, std::move(marker), context.kernelContext().serial()});
}

// The caller holds the lock, so a wait here also holds up other threads that need this buffer.
bool HwStreamBuffer::gpuWritesHaveLanded(HwContext& context, bool wait) {
  std::erase_if(pendingWrites_, [&](const PendingWrite& write) {
    return wait ? write.marker->wait(context) : write.marker->isAvailable(context);
  });
  return pendingWrites_.empty();
}

bool HwStreamBuffer::fetchWholeShadow(HwContext& context) {
  // The copy goes into this context's stream behind the writes that it has recorded itself; of another context's, it
  // holds only those that have run by now.
  const uint32_t self = context.kernelContext().serial();
  // Has to come before the mapping. A write of another context that finishes only after the copy
  // was taken would otherwise be forgotten, although the copy missed it.
  std::erase_if(pendingWrites_,
                [&](const PendingWrite& write) { return write.writer == self || write.marker->isAvailable(context); });
  const ResourceMapping whole(context, *this, MapMode::Read);
  if (!whole) return false;
  std::memcpy(shadow_.data(), whole.data(), shadow_.size());
  current_.add({0, storageSize_});
  // These ranges stay stale although the call succeeds, so the next sync that covers them copies
  // again.
  for (const PendingWrite& write : pendingWrites_) current_.remove(write.range);
  return true;
}

const std::byte* HwStreamBuffer::sync(HwContext& context, ByteRanges::Range range, bool wait) {
  const std::lock_guard lock(lock_);
  if (!storage_) return nullptr;
  range.end = std::min(range.end, storageSize_);
  if (!window_) window_ = context.kernelContext().mapSubRange(*storage_, 0, storageSize_);
  // The shadow is brought up to date for the range alone, but the pointer returned is to its
  // start, as it is for the window.
  if (storage_->list != AllocationList::System) return refreshShadow(context, range, wait) ? shadow_.data() : nullptr;
  return window_ && gpuWritesHaveLanded(context, wait) ? window_->description().cpuAddress : nullptr;
}

const std::byte* HwStreamBuffer::mappedContents(HwContext& context) {
  const std::lock_guard lock(lock_);
  const std::byte* contents = mappedAddress();
  if (contents && storage_ && storage_->list == AllocationList::System) context.finishWrites();
  return contents;
}

// Expects the lock to be held and `range` to be cut to the storage. It tries the cheapest source
// first; without `wait` it fails rather than fetch through the GPU.
bool HwStreamBuffer::refreshShadow(HwContext& context, ByteRanges::Range range, bool wait) {
  shadow_.resize(storageSize_);
  const std::vector<ByteRanges::Range> stale = current_.missing(range);
  if (stale.empty()) return true;

  // While it is mapped, the newest contents are those of the mapping.
  const std::byte* contents = mappedAddress();
  if (!contents && window_ && gpuWritesHaveLanded(context, wait)) contents = window_->description().cpuAddress;
  if (contents) {
    // Shadow and contents both count from the buffer's first byte, so one offset serves both. If 0
    // to 100 is current and 50 to 200 is asked for, only 100 to 200 is copied.
    for (const auto [first, end] : stale) std::memcpy(&shadow_[first], contents + first, end - first);
    current_.add(range);
    return true;
  }

  // Hidden video memory takes a copy by the GPU, so all of it is fetched at once.
  return wait && fetchWholeShadow(context);
}

// The window, the shadow and the pending writes all describe the old storage, so they go before it
// does.
void HwStreamBuffer::releaseStorage() {
  const std::lock_guard lock(lock_);
  window_.reset();
  shadow_ = {};
  current_ = {};
  pendingWrites_.clear();
  HwSurface::releaseStorage();
}

const std::byte* SyncStreamBuffer(HwContext& context, HwResource& buffer, ByteRanges::Range range, bool wait) {
  auto* stream = dynamic_cast<HwStreamBuffer*>(&buffer);
  // Any other kind of buffer has no shadow, so `range` and `wait` play no part and its present
  // mapping is the answer.
  return stream ? stream->sync(context, range, wait) : buffer.mappedAddress();
}

const std::byte* MappedStreamContents(HwContext& context, HwResource& buffer) {
  auto* stream = dynamic_cast<HwStreamBuffer*>(&buffer);
  return stream ? stream->mappedContents(context) : buffer.mappedAddress();
}

}  // namespace vek::device

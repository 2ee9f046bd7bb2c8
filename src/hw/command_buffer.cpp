/*
 * Manages the life of a command stream: where it starts, when it counts as full and how it is
 * handed on. Closing the outermost group, `reserve` and `setAutoFlush` all lead to `handOn`, which
 * fires the armed range and then calls the flush callback. That callback is expected to `reset`
 * the buffer, and since `reset` also drops the callback, `attach` has to follow it.
 */
#include "hw/command_buffer.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vek::hw {

void CommandBuffer::reset(const CommandStorage& storage, HeadRoom headRoom, bool highRelocations) {
  start_ = write_ = storage.dwords.data();
  end_ = start_ + storage.dwords.size();
  // Clamped so that the threshold never lies before the start. With 600 dwords and a head-room of
  // 1024 it is the start itself, and each outermost group is then past it.
  limit_ = end_ - std::min<size_t>(headRoom.dwords, storage.dwords.size());
  relocStart_ = relocWrite_ = storage.relocations.empty() ? nullptr : storage.relocations.data();
  relocEnd_ = relocStart_ + storage.relocations.size();
  relocLimit_ = relocEnd_ - std::min<size_t>(headRoom.relocations, storage.relocations.size());
  // A range that is still armed goes on in the new stream.
  rangeStart_ = start_;
  rangeRelocStart_ = relocStart_;
  flush_ = {};
  nesting_ = 0;
  highRelocations_ = highRelocations;
  state_ = State::Detached;
}

void CommandBuffer::attach(FlushCallback flush) {
  flush_ = flush;
  state_ = State::Attached;
}

void CommandBuffer::setAutoFlush(bool on) {
  autoFlush_ = on;
  if (on && write_ != start_ && pastThreshold()) handOn();
}

CommandBufferUsage CommandBuffer::takeUsage() {
  state_ = State::Reported;
  return {static_cast<uint32_t>(written().size_bytes()), static_cast<uint32_t>(relocations().size())};
}

void CommandBuffer::armRange(RangeCallback callback) {
  range_ = callback;
  rangeStart_ = write_;
  rangeRelocStart_ = relocWrite_;
}

void CommandBuffer::fireRange() {
  // Disarmed before the call, so a range fires once at most and its callback may arm the next. An
  // empty range is dropped without a call.
  const RangeCallback range = std::exchange(range_, {});
  if (range.function != nullptr && rangeStart_ != write_)
    range.function(range.context, {rangeStart_, write_}, {rangeRelocStart_, relocWrite_});
}

void CommandBuffer::reserve(size_t dwords, size_t relocations) {
  // The first test matters for a request of 0 dwords, which would otherwise fit even past the
  // threshold.
  const bool fits = write_ <= limit_ && dwords <= dwordsLeft() && relocations <= relocationsLeft();
  if (!fits && autoFlush_ && write_ != start_) handOn();
}

size_t CommandBuffer::relocationsLeft() const {
  // Keeps relocations from ever forcing a flush when none are recorded.
  if (relocStart_ == nullptr) return std::numeric_limits<uint32_t>::max();
  return relocWrite_ < relocLimit_ ? static_cast<size_t>(relocLimit_ - relocWrite_) : 0;
}

void CommandBuffer::relocatePair(RelocationEntry entry, const uint32_t* place, uint32_t highValue,
                                 const uint32_t* highPlace) {
  // Tells the reader of the list that the entry for the high bits comes next, so the two must stay
  // adjacent.
  entry.highFollows = highRelocations_;
  relocate(entry, place);
  if (!highRelocations_) return;
  entry.kind = HighRelocationKind(entry.kind);
  entry.value = highValue;
  entry.highFollows = 0;
  relocate(entry, highPlace);
}

void CommandBuffer::handOn() {
  // Comes first, because the range points into storage that the flush gives away.
  fireRange();
  if (write_ == start_ || !autoFlush_ || flush_.function == nullptr) return;
  // The callback resets the buffer under any group that is still open.
  const uint32_t nesting = std::exchange(nesting_, 0);
  flush_.function(flush_.context);
  // Restored so that the groups still open can count down to 0 without wrapping.
  nesting_ = nesting;
}

}  // namespace vek::hw

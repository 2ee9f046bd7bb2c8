#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vek::platform {

/// Whether this system can report which pages of the process were written since they were watched.
bool WrittenPagesSupported();

/// Starts watching [start, start + size), both page aligned, for writes: its private anonymous pages read untouched
/// until the process writes them, by a store or through a system call. Pages of any other kind are not watched.
/// False when nothing could be watched.
bool WatchWrittenPages(uintptr_t start, size_t size);
void UnwatchWrittenPages(uintptr_t start, size_t size);

/// One answer per page from `start`: true only for a page that is present, private, anonymous and still untouched
/// since it was watched. False, with every answer false, when the system cannot tell.
bool ReadUntouchedPages(uintptr_t start, std::span<bool> untouched);

/// The pages of one region that a live table describes: 2 MB.
constexpr size_t kLiveTablePages = 512;

/// The two values that a live table's entries take.
struct LiveEntryValues {
  uint64_t untouched = 0;
  uint64_t written = 0;
};

/// Whether this system can keep live tables: it must let us see the faults of its own system calls on our memory.
bool LiveWrittenPagesSupported();

/// Starts watching the region of `kLiveTablePages` pages at `region` (aligned to its size) and returns its table, one
/// entry per page: `untouched` for a page that is present, private, anonymous and not written since, `written` for
/// any other. The entries stay current without a system call, since a write, an unmap or a discard of a page marks it
/// before the writer goes on. The table lies in memory that is never watched. Null when the system cannot, or when
/// every table is taken. A region has at most one table.
const uint64_t* WatchRegionLive(uintptr_t region, LiveEntryValues values);
/// The table's memory stays readable, and may be handed out again.
void UnwatchRegionLive(uintptr_t region);

/// A word that is nonzero while live tables are being marked for pages that were unmapped, discarded or moved. The
/// call that took the pages away may return before their marks are written, but never before this word is set, so a
/// reader that finds it 0 (with acquire order) sees every mark of the calls that returned before. Null until the live
/// road is open.
const uint64_t* LiveMarkingWord();

/// For tests: holds the marks of unmaps, discards and moves back until released, as a preempted watcher would.
void HoldLiveMarks(bool held);

}  // namespace vek::platform

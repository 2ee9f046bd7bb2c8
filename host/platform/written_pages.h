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

}  // namespace vek::platform

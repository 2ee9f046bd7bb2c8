#include "capture/draw/draw_page_record.h"

#include <algorithm>

#include "base/hash.h"

namespace vek::capture {
namespace {

uintptr_t AddressOf(const std::byte* p) { return reinterpret_cast<uintptr_t>(p); }

bool Contains(const AddressRange& range, const std::byte* p) { return p >= range.start && p <= range.end(); }

}  // namespace

void MergeAddressRange(AddressRangeList& list, const AddressRange& range) {
  for (AddressRange& listed : std::span(list.ranges, list.count)) {
    if (!Contains(listed, range.start) && !Contains(listed, range.end())) continue;
    const std::byte* const end = std::max(listed.end(), range.end());
    listed.start = std::min(listed.start, range.start);
    listed.length = static_cast<size_t>(end - listed.start);
    listed.tag = AddressRange::Tag::Merged;
    return;
  }
  if (list.count < AddressRangeList::kCapacity) list.ranges[list.count++] = range;
}

size_t PagesTouched(const AddressRange& range, size_t pageSize) {
  if (range.length == 0) return 0;
  const uintptr_t mask = ~uintptr_t{pageSize - 1};
  return ((AddressOf(range.end() - 1) & mask) - (AddressOf(range.start) & mask)) / pageSize + 1;
}

size_t WritePageEntries(const AddressRange& range, size_t pageSize, PageHashEntry* entries, bool sparse) {
  if (sparse) {
    const size_t pages = PagesTouched(range, pageSize);
    std::fill_n(entries, pages, PageHashEntry{.start = range.start});
    return pages;
  }
  size_t written = 0;
  for (const std::byte* start = range.start; start < range.end(); ++written) {
    const uintptr_t pageEnd = (AddressOf(start) | (pageSize - 1)) + 1;
    const std::byte* const end = std::min(range.end(), start + (pageEnd - AddressOf(start)));
    const size_t length = static_cast<size_t>(end - start);
    entries[written] = {HashBytes(0, {start, length}), start, length};
    start = end;
  }
  if (written > 1) {
    entries[0].rangePieces = static_cast<uint32_t>(written);
    entries[0].rangeHash = HashBytes(0, {range.start, range.length});
  }
  return written;
}

}  // namespace vek::capture

#include "kernel/client_page_tables.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "hw/chip/escapes.h"
#include "platform/written_pages.h"

namespace vek::kernel {
namespace {

using escape::PageTableBlock;
using escape::PageTableRefreshBlock;
using escape::PageTableRequest;
using escape::PageTableRun;

constexpr size_t kTableBytes = escape::kPageTableEntries * sizeof(uint64_t);
/// A read of the page map costs about what a hundred more pages in it cost, so runs closer than this share one read.
constexpr uint64_t kSharedReadGap = 64 * platform::kPageSize;

/// Writes one entry for each page: present, and dirty unless the page is still untouched.
void WriteEntries(std::byte* entries, std::span<const bool> untouched) {
  for (size_t i = 0; i < untouched.size(); ++i) {
    const uint64_t entry = escape::kPageEntryPresent | (untouched[i] ? 0 : escape::kPageEntryDirty);
    std::memcpy(entries + i * sizeof entry, &entry, sizeof entry);
  }
}

/// A run that a refresh names, placed at the pages that its entries describe.
struct NamedRun {
  uint64_t firstPage = 0;
  uint32_t count = 0;
  std::byte* entries = nullptr;

  uint64_t endPage() const { return firstPage + uint64_t{count} * platform::kPageSize; }
};

}  // namespace

int ClientPageTables::answer(std::span<const std::byte> input, std::span<std::byte> output) {
  if (refused_ || input.size() < sizeof(PageTableRequest)) return 0;
  PageTableRequest request;
  std::memcpy(&request, input.data(), sizeof request);
  if (request == PageTableRequest::Refresh) return refresh(input) ? 1 : 0;
  if (input.size() < sizeof(PageTableBlock)) return 0;
  PageTableBlock block;
  std::memcpy(&block, input.data(), sizeof block);
  switch (block.request) {
    case PageTableRequest::Map: {
      if (output.size() < sizeof(PageTableBlock)) return 0;
      bool live = false;
      block.address = map(block.address, live);
      block.flags = live ? escape::kPageTableLive : 0;
      const uint64_t* marking = live ? platform::LiveMarkingWord() : nullptr;
      block.marking = reinterpret_cast<uint64_t>(marking);
      std::memcpy(output.data(), &block, sizeof block);
      return 1;
    }
    case PageTableRequest::Unmap: return unmap(block.address) ? 1 : 0;
    case PageTableRequest::Refresh: break;
  }
  return 0;
}

uint64_t ClientPageTables::map(uint64_t entryAddress, bool& live) {
  if (entryAddress < escape::kPageEntryWindow || entryAddress % sizeof(uint64_t) != 0 ||
      entryAddress - escape::kPageEntryWindow > escape::kPageEntryMask) {
    faults_.record("a page-table map names 0x%llX, which is no page-table entry",
                   static_cast<unsigned long long>(entryAddress));
    return 0;
  }
  const uint64_t tableOffset = (entryAddress - escape::kPageEntryWindow) & ~uint64_t{kTableBytes - 1};
  const uint64_t region = tableOffset / sizeof(uint64_t) * platform::kPageSize;
  // A region keeps the kind of table that its first map chose, so that it is watched one way only.
  Region& watched = regions_[region];
  if (watched.maps == 0) watched.live = !preferPageMap_ && platform::LiveWrittenPagesSupported();
  live = watched.live;
  const uint64_t address = live ? mapLive(region) : mapFromPageMap(region);
  if (address == 0) {
    if (watched.maps == 0) regions_.erase(region);
    return 0;
  }
  ++watched.maps;
  return address;
}

uint64_t ClientPageTables::mapLive(uint64_t region) {
  for (auto& [address, table] : tables_) {
    if (table.region == region) {
      ++table.maps;
      return address;
    }
  }
  const platform::LiveEntryValues values{.untouched = escape::kPageEntryPresent,
                                         .written = escape::kPageEntryPresent | escape::kPageEntryDirty};
  const uint64_t* entries = platform::WatchRegionLive(region, values);
  if (!entries) return 0;
  const auto address = reinterpret_cast<uint64_t>(entries);
  tables_.try_emplace(address, Table{.region = region, .live = true});
  return address;
}

uint64_t ClientPageTables::mapFromPageMap(uint64_t region) {
  platform::Pages page(kTableBytes);
  if (!page) return 0;
  // The region is watched from its first table on, so that what is written after the mapping shows.
  if (regions_[region].maps == 0) platform::WatchWrittenPages(region, escape::kPageTableRegion);
  const auto address = reinterpret_cast<uint64_t>(page.data());
  std::byte* entries = page.data();
  Table& table =
      tables_.try_emplace(address, Table{.page = std::move(page), .entries = entries, .region = region}).first->second;
  rewrite(table);
  return address;
}

bool ClientPageTables::unmap(uint64_t tableAddress) {
  const auto found = tables_.find(tableAddress);
  if (found == tables_.end()) {
    faults_.record("a page-table unmap names 0x%llX, which was not mapped",
                   static_cast<unsigned long long>(tableAddress));
    return false;
  }
  const uint64_t region = found->second.region;
  if (--found->second.maps == 0) tables_.erase(found);
  const auto watched = regions_.find(region);
  if (--watched->second.maps == 0) {
    if (watched->second.live)
      platform::UnwatchRegionLive(region);
    else
      platform::UnwatchWrittenPages(region, escape::kPageTableRegion);
    regions_.erase(watched);
  }
  return true;
}

// Only the named entries are read, since a draw asks about a few pages of tables that describe many; neighbouring
// runs, also of neighbouring tables, are read from the page map together.
bool ClientPageTables::refresh(std::span<const std::byte> input) {
  PageTableRefreshBlock head;
  if (input.size() < sizeof head) return false;
  std::memcpy(&head, input.data(), sizeof head);
  if (head.runs == 0 || head.runs > escape::kMostRefreshRuns ||
      input.size() < sizeof head + head.runs * sizeof(PageTableRun)) {
    faults_.record("a page-table refresh names %u runs in %zu bytes", head.runs, input.size());
    return false;
  }
  std::array<NamedRun, escape::kMostRefreshRuns> named;
  size_t stale = 0;
  for (uint32_t r = 0; r < head.runs; ++r) {
    PageTableRun run;
    std::memcpy(&run, input.data() + sizeof head + r * sizeof run, sizeof run);
    const auto found = tables_.find(run.table);
    if (found == tables_.end() || run.count == 0 || run.first >= escape::kPageTableEntries ||
        run.count > escape::kPageTableEntries - run.first) {
      faults_.record("a page-table refresh names %u entries from %u of 0x%llX, which are not all mapped", run.count,
                     run.first, static_cast<unsigned long long>(run.table));
      return false;
    }
    const Table& table = found->second;
    // Live entries are up to date already.
    if (table.live) continue;
    named[stale++] = {table.region + uint64_t{run.first} * platform::kPageSize, run.count,
                      table.entries + run.first * sizeof(uint64_t)};
  }
  const std::span<NamedRun> runs(named.data(), stale);
  std::ranges::sort(runs, {}, &NamedRun::firstPage);
  std::array<bool, escape::kPageTableEntries> untouched;
  for (size_t r = 0; r < runs.size();) {
    // The runs after the first that start near what one read takes in, as long as a table's span holds them all.
    const uint64_t start = runs[r].firstPage;
    uint64_t end = runs[r].endPage();
    size_t past = r + 1;
    for (; past < runs.size() && runs[past].firstPage <= end + kSharedReadGap &&
           runs[past].endPage() - start <= escape::kPageTableRegion;
         ++past)
      end = std::max(end, runs[past].endPage());
    platform::ReadUntouchedPages(start, {untouched.data(), (end - start) / platform::kPageSize});
    ++pageMapReads_;
    for (; r < past; ++r)
      WriteEntries(runs[r].entries,
                   {untouched.data() + (runs[r].firstPage - start) / platform::kPageSize, runs[r].count});
  }
  return true;
}

size_t ClientPageTables::mappedTables() const {
  size_t maps = 0;
  for (const auto& [region, watched] : regions_) maps += watched.maps;
  return maps;
}

void ClientPageTables::rewrite(Table& table) {
  std::array<bool, escape::kPageTableEntries> untouched;
  platform::ReadUntouchedPages(table.region, untouched);  // Unknown pages read as written.
  WriteEntries(table.entries, untouched);
}

}  // namespace vek::kernel

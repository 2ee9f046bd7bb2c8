#include "kernel/client_page_tables.h"

#include <array>
#include <cstring>

#include "hw/chip/escapes.h"
#include "platform/written_pages.h"

namespace vek::kernel {
namespace {

using escape::PageTableBlock;
using escape::PageTableRequest;

constexpr size_t kTableBytes = escape::kPageTableEntries * sizeof(uint64_t);

}  // namespace

int ClientPageTables::answer(std::span<const std::byte> input, std::span<std::byte> output) {
  if (refused_ || input.size() < sizeof(PageTableBlock)) return 0;
  PageTableBlock block;
  std::memcpy(&block, input.data(), sizeof block);
  switch (block.request) {
    case PageTableRequest::Map: {
      if (output.size() < sizeof(PageTableBlock)) return 0;
      block.address = map(block.address);
      std::memcpy(output.data(), &block, sizeof block);
      return 1;
    }
    case PageTableRequest::Unmap: return unmap(block.address) ? 1 : 0;
    case PageTableRequest::Refresh:
      for (auto& [address, table] : tables_) rewrite(table);
      return 1;
  }
  return 0;
}

uint64_t ClientPageTables::map(uint64_t entryAddress) {
  if (entryAddress < escape::kPageEntryWindow || entryAddress % sizeof(uint64_t) != 0 ||
      entryAddress - escape::kPageEntryWindow > escape::kPageEntryMask) {
    faults_.record("a page-table map names 0x%llX, which is no page-table entry",
                   static_cast<unsigned long long>(entryAddress));
    return 0;
  }
  const uint64_t tableOffset = (entryAddress - escape::kPageEntryWindow) & ~uint64_t{kTableBytes - 1};
  const uint64_t region = tableOffset / sizeof(uint64_t) * platform::kPageSize;
  platform::Pages page(kTableBytes);
  if (!page) return 0;
  // The region is watched from its first table on, so that what is written after the mapping shows.
  if (regions_[region]++ == 0) platform::WatchWrittenPages(region, escape::kPageTableRegion);
  const auto address = reinterpret_cast<uint64_t>(page.data());
  Table& table = tables_.try_emplace(address, Table{std::move(page), region}).first->second;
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
  tables_.erase(found);
  if (const auto watched = regions_.find(region); --watched->second == 0) {
    regions_.erase(watched);
    platform::UnwatchWrittenPages(region, escape::kPageTableRegion);
  }
  return true;
}

void ClientPageTables::rewrite(Table& table) {
  std::array<bool, escape::kPageTableEntries> untouched{};
  platform::ReadUntouchedPages(table.region, untouched);  // Unknown pages read as written.
  std::array<uint64_t, escape::kPageTableEntries> entries{};
  for (size_t i = 0; i < entries.size(); ++i)
    entries[i] = escape::kPageEntryPresent | (untouched[i] ? 0 : escape::kPageEntryDirty);
  std::memcpy(table.page.data(), entries.data(), kTableBytes);
}

}  // namespace vek::kernel

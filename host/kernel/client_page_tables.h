#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

#include "gpu/fault_list.h"
#include "platform/memory.h"

namespace vek::kernel {

/// The page tables of client memory that the driver maps into its process to learn which pages were written. Each
/// mapped page-table page is a page of the process holding 512 entries for one 2 MB region: present and dirty for a
/// written page, present and clean for one still untouched since its region was first mapped. Where the system lets
/// us, the entries are live, as real page tables are, and the map says so; elsewhere they are read from the system's
/// page map when a refresh names them.
class ClientPageTables {
 public:
  explicit ClientPageTables(gpu::FaultList& faults) : faults_(faults) {}

  /// Answers a page-table request of the display-usage escape; 0 refuses it.
  int answer(std::span<const std::byte> input, std::span<std::byte> output);

  /// Refuses every request from now on, as a system without the mechanism does.
  void refuse(bool refused) { refused_ = refused; }
  /// Has the tables mapped from now on read from the page map even where they could be live.
  void preferPageMap(bool preferred) { preferPageMap_ = preferred; }
  /// Maps not yet undone.
  size_t mappedTables() const;
  /// How many times a refresh has read the system's page map.
  uint64_t pageMapReads() const { return pageMapReads_; }

 private:
  /// A live table lies in the platform's memory and is shared by every map of its region; the others are pages of
  /// their own, one for each map.
  struct Table {
    platform::Pages page;
    std::byte* entries = nullptr;
    uint64_t region = 0;
    size_t maps = 1;
    bool live = false;
  };

  uint64_t map(uint64_t entryAddress, bool& live);
  uint64_t mapLive(uint64_t region);
  uint64_t mapFromPageMap(uint64_t region);
  bool unmap(uint64_t tableAddress);
  bool refresh(std::span<const std::byte> input);
  void rewrite(Table& table);

  gpu::FaultList& faults_;
  bool refused_ = false;
  bool preferPageMap_ = false;
  /// By the page-table page's address.
  std::map<uint64_t, Table> tables_;
  /// How many maps describe a region, and how it is watched: from its first map to its last.
  struct Region {
    size_t maps = 0;
    bool live = false;
  };
  std::map<uint64_t, Region> regions_;
  uint64_t pageMapReads_ = 0;
};

}  // namespace vek::kernel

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
/// written page, present and clean for one still untouched since its region was first mapped.
class ClientPageTables {
 public:
  explicit ClientPageTables(gpu::FaultList& faults) : faults_(faults) {}

  /// Answers a page-table request of the display-usage escape; 0 refuses it.
  int answer(std::span<const std::byte> input, std::span<std::byte> output);

  /// Refuses every request from now on, as a system without the mechanism does.
  void refuse(bool refused) { refused_ = refused; }
  size_t mappedTables() const { return tables_.size(); }
  /// How many times a refresh has read the system's page map.
  uint64_t pageMapReads() const { return pageMapReads_; }

 private:
  struct Table {
    platform::Pages page;
    uint64_t region = 0;
  };

  uint64_t map(uint64_t entryAddress);
  bool unmap(uint64_t tableAddress);
  bool refresh(std::span<const std::byte> input);
  void rewrite(Table& table);

  gpu::FaultList& faults_;
  bool refused_ = false;
  /// By the page-table page's address.
  std::map<uint64_t, Table> tables_;
  /// How many mapped tables describe each region; a region is watched from its first table to its last.
  std::map<uint64_t, size_t> regions_;
  uint64_t pageMapReads_ = 0;
};

}  // namespace vek::kernel

#pragma once

#include "device/submit/kernel_memory.h"
#include "hw/entries/query_entries.h"

namespace vek {

class HwContext;

/// System memory that the GPU writes a query's results to, mapped for as long as it exists.
class QueryMemory {
 public:
  /// True at once when it has been allocated before.
  bool allocate(HwContext& context, MemoryNeed need);
  explicit operator bool() const { return mapping_ != nullptr; }

  ResultMemory place() const { return {memory_->description().address(), mapping_->description().cpuAddress}; }

 private:
  GpuAllocation memory_;
  GpuAllocation mapping_;
};

}  // namespace vek

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "hw/entries/layer_entry.h"
#include "hw/entries/sync_entries.h"
#include "hw/entries/target_entries.h"
#include "hw/surface_description.h"

namespace vek::hw {

/// GPU memory that the GPU writes results to and the CPU reads them from.
struct ResultMemory {
  SurfaceAddressRef gpu;
  std::byte* cpu = nullptr;
};

/// An occlusion query as both generations keep it. Its memory has a block for each slot.
struct LayerOcclusionQuery {
  ResultMemory memory;
  uint32_t slot = 0;
  bool ended = true;
};

/// The memory in which linked GPUs signal each other.
struct SignalMemoryLayout {
  uint32_t size = 0;
  uint32_t alignment = 0;
  uint32_t slotSize = 0;
  uint32_t initialWord = 0;
};

struct QueryEntries {
  ContextEntry<MemoryNeed, uint32_t /*slots*/> getQueryMemorySize;
  /// The block sets are those of the bound framebuffer; there may be none.
  ContextEntry<void, LayerOcclusionQuery&, uint32_t /*slot*/, std::span<TargetBlockSet>> beginOcclusionQuery;
  ContextEntry<void, LayerOcclusionQuery&, std::span<TargetBlockSet>> endOcclusionQuery;
  /// Only once the GPU has passed the slot's end.
  ContextEntry<uint64_t, const LayerOcclusionQuery&, uint32_t /*slot*/> getOcclusionResult;
  ContextEntry<SignalMemoryLayout, uint32_t /*slots*/> getQueryResultSizes;
};

inline constexpr uint32_t kSelectableCounterBlocks = 46;
inline constexpr uint32_t kCounterSelectionSlots = 8;
inline constexpr uint32_t kCounterSelectionSize = kSelectableCounterBlocks * kCounterSelectionSlots;
inline constexpr uint32_t kNoCounter = 0xFFFFFFFF;

/// For each block in turn, eight counter numbers or `kNoCounter`. Results have the same shape.
using HwCounterSelection = std::array<uint32_t, kCounterSelectionSize>;
using CounterResults = std::array<uint64_t, kCounterSelectionSize>;

struct PerfMonitorState : LayerRecord {
  uint32_t registerCount = 0;  ///< Two for each counter that is being counted.
};

/// A monitor is created or reselected, has its offsets assigned, is started and then sampled.
struct CounterEntries {
  ContextEntry<MemoryNeed, uint32_t /*registers*/> getResultBufferSize;
  /// Null when nothing of the selection can be counted.
  ContextEntry<std::unique_ptr<PerfMonitorState>, const HwCounterSelection&, const ResultMemory&> createPerfMonitor;
  ContextEntry<bool, PerfMonitorState&, const HwCounterSelection&> reselectCounters;
  ContextEntry<void, PerfMonitorState&> assignResultOffsets;
  ContextEntry<void, const PerfMonitorState&> emitCounterStart;
  ContextEntry<void, const PerfMonitorState&> emitCounterSample;
  ContextEntry<void, const PerfMonitorState&, CounterResults&> readCounterResults;
};

}  // namespace vek::hw

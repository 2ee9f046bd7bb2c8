/*
 * Counts samples between the begin and the end of an occlusion query. GPU events store a begin and
 * an end count for each render back end in the query's slot, and the CPU later sums the
 * differences. The end goes to the slot that the begin noted in the query, so the two must be
 * called in that order. A result holds once the GPU has executed the end event.
 */
#include <cstring>

#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::LayerOcclusionQuery;
using hw::TargetBlockSet;

namespace {

// Room for 128 / 16 = 8 back ends.
constexpr uint32_t kSlotBytes = 128;
constexpr uint32_t kSignalBytes = 16;

/// What one render back end stores in a slot.
struct BackEndCounts {
  uint64_t begin;
  uint64_t end;
};

void EmitSampleCount(LayerContext& context, const LayerOcclusionQuery& query, size_t member) {
  PacketWriter out(context);
  const hw::SurfaceAddressRef& memory = query.memory.gpu;
  // `member` is 0 for the begin count and 8 for the end: the end in slot 3 starts at 3 * 128 + 8 =
  // 392.
  const uint64_t address = memory.gpuAddress() + query.slot * kSlotBytes + member;
  // Covers the event packet that follows, a header and three data dwords.
  out.predicate(4);
  const uint32_t* data = out.packet(pm4::Opcode::EventWrite,
                                    {ToUnderlying(pm4::Event::SampleCount), hw::Low32(address), hw::High32(address)});
  out.relocateOffset(memory, RelocationKind::EventWrite, data + 1);
}

/// Pixels that change nothing are dropped early unless they have to be counted.
void SetCounting(LayerContext& context, bool on, std::span<TargetBlockSet> sets) {
  if (context.traits.late)
    SetDepthCountControl(context, on, sets);
  else
    PacketWriter(context).setField<reg::depth_render_override::KeepNoOpPixels>(reg::kDepthRenderOverride, on);
}

hw::MemoryNeed GetQueryMemorySize(LayerContext&, uint32_t slots) { return {uint64_t{slots} * kSlotBytes, 8}; }

void BeginOcclusionQuery(LayerContext& context, LayerOcclusionQuery& query, uint32_t slot,
                         std::span<TargetBlockSet> sets) {
  PacketWriter group(context);
  query.slot = slot;
  query.ended = false;
  // The CPU clears the slot at once, before the events recorded below can run, so the GPU must
  // have finished with the slot's previous use.
  std::memset(query.memory.cpu + slot * kSlotBytes, 0, context.device.units.renderBackEnds * sizeof(BackEndCounts));
  SetCounting(context, true, sets);
  EmitSampleCount(context, query, offsetof(BackEndCounts, begin));
}

void EndOcclusionQuery(LayerContext& context, LayerOcclusionQuery& query, std::span<TargetBlockSet> sets) {
  PacketWriter group(context);
  query.ended = true;
  // Sampled before counting is switched off, the reverse of the begin, so that the counting mode
  // spans the whole interval.
  EmitSampleCount(context, query, offsetof(BackEndCounts, end));
  SetCounting(context, false, sets);
}

uint64_t GetOcclusionResult(LayerContext& context, const LayerOcclusionQuery& query, uint32_t slot) {
  uint64_t samples = 0;
  for (uint32_t unit = 0; unit < context.device.units.renderBackEnds; ++unit) {
    const auto counts =
        LoadUnaligned<BackEndCounts>(query.memory.cpu + slot * kSlotBytes + unit * sizeof(BackEndCounts));
    // Back ends that stored 100 to 130 and 50 to 50 add 30 and 0.
    samples += counts.end - counts.begin;
  }
  return samples;
}

hw::SignalMemoryLayout GetQueryResultSizes(LayerContext&, uint32_t slots) {
  return {.size = slots * kSignalBytes, .alignment = kSignalBytes, .slotSize = kSignalBytes, .initialWord = 0};
}

}  // namespace

void InstallQueryEntries(hw::QueryEntries& entries) {
  entries.getQueryMemorySize = hw::Bind<GetQueryMemorySize>;
  entries.beginOcclusionQuery = hw::Bind<BeginOcclusionQuery>;
  entries.endOcclusionQuery = hw::Bind<EndOcclusionQuery>;
  entries.getOcclusionResult = hw::Bind<GetOcclusionResult>;
  entries.getQueryResultSizes = hw::Bind<GetQueryResultSizes>;
}

}  // namespace vek::yolt

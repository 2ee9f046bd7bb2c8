/*
 * Runs occlusion queries whose count is spread over the pipes. Beginning a query resets the
 * counters, ending it has every pipe store its own count, and the result is the sum that the CPU
 * takes over those stores. Ending and summing work out the same places from slot, pipe count and
 * pipe, so the pipe count must not change between them.
 */
#include <cstring>

#include "hw/vorn/vorn_groups.h"

namespace vek::vorn {

using hw::LayerOcclusionQuery;

namespace {

/// Each pipe stores its count in a 16-byte result of its own.
constexpr uint32_t kResultBytes = 16;
constexpr uint32_t kUnwritten = 0xFFFFFFFF;

hw::MemoryNeed GetOcclusionBufferSize(LayerContext& context, uint32_t slots) {
  return {uint64_t{context.pipeCount} * slots * kResultBytes, kResultBytes};
}

void BeginOcclusionQuery(LayerContext& context, LayerOcclusionQuery& query, uint32_t slot,
                         std::span<hw::TargetBlockSet>) {
  query.slot = slot;
  query.ended = false;
  PacketWriter(context).write(reg::kOcclusionReset, 0);
}

/// Has every pipe store its count. Chips with more pipes than their class names pick them with a register of their
/// own, while the depth unit's bypass is held off.
void EndOcclusionQuery(LayerContext& context, LayerOcclusionQuery& query, std::span<hw::TargetBlockSet>) {
  const uint32_t pipes = context.pipeCount;
  // With four pipes, slot 3 starts at byte 192 and its pipes store at 192, 208, 224 and 240.
  const uint64_t first = uint64_t{query.slot} * pipes * kResultBytes;
  // The marks go in before the store packets are written, so they cannot overwrite a fresh count.
  for (uint32_t pipe = 0; pipe < pipes; ++pipe)
    std::memcpy(query.memory.cpu + first + pipe * kResultBytes, &kUnwritten, sizeof kUnwritten);
  query.ended = true;

  const bool ownSelect = pipes != context.pipeClass;
  const uint32_t select = ownSelect ? reg::kQueryPipeSelect : reg::kPipeSelect;
  PacketWriter out(context);
  out.reserve(16 + 4 * pipes, pipes);
  // Taken before the zeros are written, as this value is put back at the end.
  const uint32_t bypass = context.image(reg::kDepthBypass);
  if (ownSelect)
    for (int i = 0; i < 2; ++i) out.set(reg::kDepthBypass, 0);
  out.select(4 * pipes);
  const hw::SurfaceAddressRef& memory = query.memory.gpu;
  for (uint32_t pipe = 0; pipe < pipes; ++pipe) {
    // One bit selects one pipe, so the store that follows reaches that pipe alone.
    out.write(select, 1u << pipe);
    const uint32_t address = hw::Low32(memory.gpuAddress() + first + pipe * kResultBytes);
    const uint32_t* place = out.write(reg::kOcclusionStore, address);
    out.relocate(hw::Relocation(memory, RelocationKind::OcclusionResult, address, 0, true), place);
  }
  // Selects all pipes again, 0xF for four; otherwise only the last would stay selected.
  out.write(select, (1u << pipes) - 1);
  if (ownSelect)
    for (int i = 0; i < 2; ++i) out.set(reg::kDepthBypass, bypass);
}

uint64_t SumOcclusionResults(LayerContext& context, const LayerOcclusionQuery& query, uint32_t slot) {
  const uint32_t pipes = context.pipeCount;
  // Wider than one count, since several 32-bit counts can add up past 32 bits.
  uint64_t sum = 0;
  for (uint32_t pipe = 0; pipe < pipes; ++pipe) {
    uint32_t count;
    std::memcpy(&count, query.memory.cpu + (uint64_t{slot} * pipes + pipe) * kResultBytes, sizeof count);
    sum += count;
  }
  return sum;
}

hw::SignalMemoryLayout GetOcclusionLayout(LayerContext&, uint32_t slots) {
  return {.size = slots * kResultBytes, .alignment = kResultBytes, .slotSize = kResultBytes, .initialWord = 2};
}

}  // namespace

void InstallQueryEntries(hw::QueryEntries& entries) {
  entries.getQueryMemorySize = hw::Bind<GetOcclusionBufferSize>;
  entries.beginOcclusionQuery = hw::Bind<BeginOcclusionQuery>;
  entries.endOcclusionQuery = hw::Bind<EndOcclusionQuery>;
  entries.getOcclusionResult = hw::Bind<SumOcclusionResults>;
  entries.getQueryResultSizes = hw::Bind<GetOcclusionLayout>;
}

}  // namespace vek::vorn

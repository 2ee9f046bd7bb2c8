/*
 * Runs the hardware performance counters of a monitor. `ReselectCounters` gives the selected
 * counters slots in their blocks, and `AssignResultOffsets` must then place them in the result
 * buffer before a sample is emitted. `EmitCounterStart` selects, resets and starts the counters;
 * `EmitCounterSample` freezes them and copies their registers to the buffer. Once the GPU has done
 * so, `ReadCounterResults` joins the halves of each count on the CPU. A monitor with no counters
 * emits and reads nothing.
 */
#include <algorithm>

#include "hw/chip/counter_registers.h"
#include "hw/yolt/yolt_groups.h"

namespace vek::yolt {

using hw::HwCounterSelection;

namespace {

using pm4::Event;

// Each 32-bit register value has 16 bytes to itself, so a counter takes 32.
constexpr uint32_t kResultStride = 16;
constexpr uint32_t kSampleRecordBytes = 64;
constexpr uint32_t kSharedShaderSlots = 8;

/// The values of `reg::kCounterControl`.
constexpr uint32_t kCountersReset = 0;
constexpr uint32_t kCountersRunning = 1;
constexpr uint32_t kCountersFrozen = 0x402;

struct ActiveCounter {
  uint32_t blockIndex;
  uint32_t counter;
  uint32_t list;  ///< The block whose slots it takes.
  uint32_t slot;
  uint32_t offset = 0;  ///< Of its low word in the result buffer; the high word is the next result.
};

struct PerfMonitor final : hw::PerfMonitorState {
  HwCounterSelection selection{};
  hw::ResultMemory memory;
  std::vector<ActiveCounter> counters;  ///< By list, then by slot.
  uint32_t sampleRecords = 0;           ///< The offset of the first of the two.

  const ActiveCounter* find(uint32_t block, uint32_t counter) const {
    for (const ActiveCounter& active : counters)
      if (active.blockIndex == block && active.counter == counter) return &active;
    return nullptr;
  }
};

/// Counters for which their block has no slot left are not counted, and read as 0.
bool ReselectCounters(LayerContext& context, PerfMonitor& monitor, const HwCounterSelection& selection) {
  monitor.selection = selection;
  monitor.counters.clear();
  std::array<uint32_t, hw::kSelectableCounterBlocks> used{};
  // Going by position first lets each block place its first counter before another places its
  // second. If two shader blocks ask for eight counters each, both get their first four of the
  // shared slots.
  for (uint32_t position = 0; position < hw::kCounterSelectionSlots; ++position) {
    for (uint32_t index = 0; index < hw::kSelectableCounterBlocks; ++index) {
      const uint32_t counter = selection[index * hw::kCounterSelectionSlots + position];
      // A counter selected twice takes one slot; both selections find the same entry when the
      // results are read.
      if (counter == hw::kNoCounter || monitor.find(index, counter) != nullptr) continue;
      const CounterBlock block = CounterBlockAt(context.device.family, index);
      const bool shared = block.kind == CounterSelect::Shader;
      // All shader blocks draw on one set of slots, counted under the first of them.
      const uint32_t list = shared ? kFirstShaderBlock : index;
      if (used[list] < (shared ? kSharedShaderSlots : block.slots))
        monitor.counters.push_back({index, counter, list, used[list]++});
    }
  }
  // Slots were handed out in rising order and the sort is stable, so slot 0 leads its list.
  // `EmitSelects` depends on this for its clears.
  std::ranges::stable_sort(monitor.counters, {}, &ActiveCounter::list);
  // A low and a high register for each counter.
  monitor.registerCount = 2 * static_cast<uint32_t>(monitor.counters.size());
  return monitor.registerCount != 0;
}

std::unique_ptr<hw::PerfMonitorState> CreatePerfMonitor(LayerContext& context, const HwCounterSelection& selection,
                                                        const hw::ResultMemory& memory) {
  auto monitor = std::make_unique<PerfMonitor>();
  monitor->memory = memory;
  // Nothing to monitor if no selected counter got a slot.
  if (!ReselectCounters(context, *monitor, selection)) return nullptr;
  return monitor;
}

hw::MemoryNeed GetResultBufferSize(LayerContext&, uint32_t registers) {
  // Three counters have 6 registers and need 6 * 16 + 2 * 64 = 224 bytes.
  return {uint64_t{registers} * kResultStride + 2 * kSampleRecordBytes, kResultStride};
}

void AssignResultOffsets(LayerContext&, PerfMonitor& monitor) {
  uint32_t offset = 0;
  // `std::exchange` yields the offset before the step: 0, 32, 64 for three counters, with the
  // sample records following at 96.
  for (ActiveCounter& active : monitor.counters) active.offset = std::exchange(offset, offset + 2 * kResultStride);
  monitor.sampleRecords = offset;
}

void ClearRegisters(PacketWriter& out, uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) out.write(first + i, 0);
}

void EmitSelects(LayerContext& context, PacketWriter& out, const PerfMonitor& monitor) {
  uint32_t nibbles = 0;
  uint32_t nibbleRegister = 0;
  for (const ActiveCounter& active : monitor.counters) {
    const CounterBlock block = CounterBlockAt(context.device.family, active.blockIndex);
    const uint32_t select = block.select.at(active.slot);
    const uint32_t number = active.counter & LowMask(block.selectBits);
    switch (block.kind) {
      case CounterSelect::Color:
        // Done at slot 0, which comes first, so the clear runs once and ahead of the block's
        // selects.
        if (active.slot == 0) ClearRegisters(out, block.low.first, 2 * block.slots);
        [[fallthrough]];
      case CounterSelect::Plain: out.write(select, number); break;
      // Counter 5 is written as 11.
      case CounterSelect::Doubled: out.write(select, 2 * number + 1); break;
      case CounterSelect::Shader:
        // Slot 0 occurs once for all shader blocks together, so the shared setup is not repeated
        // for each stage.
        if (active.slot == 0) {
          out.write(reg::kShaderCounterEnable, 1);
          ClearRegisters(out, 0x2344, 16);
        }
        // Stage code 2 and counter 0x15 make 0x215.
        out.write(select, block.stageCode << 8 | number);
        break;
      case CounterSelect::Direct: out.writeDirect(select, number); break;
      case CounterSelect::LowNibble:
      case CounterSelect::HighNibble:
        // Two blocks have their selects in one register, so the halves are gathered and written
        // once after the loop; separate writes would overwrite each other. Low 3 and high 5 make
        // 0x53.
        nibbles |= number << (block.kind == CounterSelect::HighNibble ? 4 : 0);
        nibbleRegister = select;
        break;
    }
  }
  if (nibbleRegister != 0) out.writeDirect(nibbleRegister, nibbles);
}

void SetCounterControl(PacketWriter& out, uint32_t state) {
  out.write(reg::kCounterGate, 0);
  out.write(reg::kCounterControl, state);
}

// Every GPU runs the selects and the controls, but only those that draw under the device mask write what they
// counted: linked GPUs that take turns at frames would each write over the other's counts.

void EmitSampleRecord(PacketWriter& out, const PerfMonitor& monitor, uint32_t which) {
  // Record 0 is taken at the start and record 1 at the sample, 64 bytes apart.
  const uint64_t address = monitor.memory.gpu.gpuAddress() + monitor.sampleRecords + which * kSampleRecordBytes;
  out.predicate(4);
  const uint32_t* data = out.packet(pm4::Opcode::EventWrite,
                                    {ToUnderlying(Event::StatisticsSample), hw::Low32(address), hw::High32(address)});
  out.relocateAddress(hw::Relocation(monitor.memory.gpu, RelocationKind::CounterResult, hw::Low32(address), 1, true),
                      data + 1);
}

void EmitCounterStart(LayerContext& context, const PerfMonitor& monitor) {
  if (monitor.registerCount == 0) return;
  PacketWriter out(context);
  out.buffer().reserve(2 * monitor.registerCount + 128);
  out.waitUntilIdle();
  EmitSelects(context, out, monitor);
  // Reset before running, so that counts from an earlier run are not carried over.
  SetCounterControl(out, kCountersReset);
  SetCounterControl(out, kCountersRunning);
  out.event(Event::CountersStart);
  out.event(Event::StatisticsStart);
  EmitSampleRecord(out, monitor, 0);
}

void EmitRegisterCopy(PacketWriter& out, uint32_t reg, const hw::SurfaceAddressRef& result) {
  // Register 0 means that the counter lacks this half. A zero is stored instead, so that the CPU
  // does not join a stale word to the other half.
  if (reg == 0) {
    out.predicate(5);
    return EmitMemoryWrite(out, result, 0);
  }
  const uint64_t address = result.gpuAddress();
  // Covers the copy packet, a header and five data dwords.
  out.predicate(6);
  const uint32_t* data =
      out.packet(pm4::Opcode::CopyData, {pm4::kCopyToMemory, reg, 0, hw::Low32(address), hw::High32(address)});
  out.relocateOffset(result, RelocationKind::CounterResult, data + 3);
}

void EmitCounterSample(LayerContext& context, const PerfMonitor& monitor) {
  if (monitor.registerCount == 0) return;
  PacketWriter out(context);
  // A register takes up to 8 dwords, 2 for the predicate and 6 for the copy, and a pair of
  // relocations; the sample record needs one more pair.
  out.buffer().reserve(8 * monitor.registerCount + 34, 2 * monitor.registerCount + 2);
  // Earlier work has to finish before the counters are frozen, or its last part would go
  // uncounted. The second wait lets the sampling events finish before the registers are copied.
  out.waitUntilIdle();
  SetCounterControl(out, kCountersFrozen);
  out.event(Event::CountersSample);
  out.event(Event::CountersStop);
  EmitSampleRecord(out, monitor, 1);
  out.waitUntilIdle();
  for (const ActiveCounter& active : monitor.counters) {
    const CounterBlock block = CounterBlockAt(context.device.family, active.blockIndex);
    EmitRegisterCopy(out, block.low.at(active.slot), monitor.memory.gpu.advanced(active.offset));
    EmitRegisterCopy(out, block.high.at(active.slot), monitor.memory.gpu.advanced(active.offset + kResultStride));
  }
}

void ReadCounterResults(LayerContext&, const PerfMonitor& monitor, hw::CounterResults& results) {
  if (monitor.registerCount == 0) return;
  const auto word = [&](uint32_t offset) { return uint64_t{LoadUnaligned<uint32_t>(monitor.memory.cpu + offset)}; };
  // The same layout as in `ReselectCounters`: the quotient is the block's index. Results of unused
  // selection entries are left untouched.
  for (uint32_t i = 0; i < hw::kCounterSelectionSize; ++i) {
    if (monitor.selection[i] == hw::kNoCounter) continue;
    const ActiveCounter* active = monitor.find(i / hw::kCounterSelectionSlots, monitor.selection[i]);
    // `word` returns 64 bits, so the shift keeps the high half: low 5 and high 1 give 0x100000005.
    results[i] = active != nullptr ? word(active->offset) | word(active->offset + kResultStride) << 32 : 0;
  }
}

}  // namespace

void InstallCounterEntries(hw::CounterEntries& entries) {
  entries.getResultBufferSize = hw::Bind<GetResultBufferSize>;
  entries.createPerfMonitor = hw::Bind<CreatePerfMonitor>;
  entries.reselectCounters = hw::Bind<ReselectCounters>;
  entries.assignResultOffsets = hw::Bind<AssignResultOffsets>;
  entries.emitCounterStart = hw::Bind<EmitCounterStart>;
  entries.emitCounterSample = hw::Bind<EmitCounterSample>;
  entries.readCounterResults = hw::Bind<ReadCounterResults>;
}

}  // namespace vek::yolt
